// System commands, boot mode and firmware activation of the simulated device.
#include "sim/iolink/Bootloader.h"

#include <algorithm>

#include "sim/iolink/DeviceProtocol.h"

namespace iolsim {

// The channel takes its limits from the configuration. The mode is read from startInBootloader
// only here, so setConfig later leaves it alone.
Bootloader::Bootloader(FirmwareConfig config)
    : configuration(config), channel(config.blob), bootloader(config.startInBootloader)
{}

// Each handler captures `this` and ignores the store argument; all three go through the locked
// public methods.
void Bootloader::install(ParameterStore& store)
{
    store.setHandler(param::kSystemCommand,
                     [this](ParameterStore&, const IsduRequest& r) -> std::optional<IsduAnswer> {
                         return systemCommand(r);
                     });
    store.setHandler(param::kBlobChannel,
                     [this](ParameterStore&, const IsduRequest& r) -> std::optional<IsduAnswer> {
                         return blobChannel(r);
                     });
    store.setHandler(param::kBootModeStatus,
                     [this](ParameterStore&, const IsduRequest& r) -> std::optional<IsduAnswer> {
                         return bootModeStatus(r);
                     });
}

IsduAnswer Bootloader::systemCommand(const IsduRequest& request)
{
    std::lock_guard lock(mutex);
    if (request.subindex != 0) return IsduAnswer::fail(isdu_error::kSubindexNotAvailable);
    if (!request.write) {
        // System commands are write-only. The library's recovery request arrives as this read.
        ++counters.systemCommandReads;
        return IsduAnswer::fail(isdu_error::kAccessDenied);
    }
    if (request.data.empty()) return IsduAnswer::fail(isdu_error::kLengthUnderrun);
    // Exactly one byte per write. Longer or empty writes are refused before anything is recorded.
    if (request.data.size() > 1) return IsduAnswer::fail(isdu_error::kLengthOverrun);
    const uint8_t command = request.data[0];
    // Recorded before it is interpreted, so unknown and out-of-order bytes show up in the log too.
    counters.systemCommands.push_back(command);

    // Activation and reset abandon any half-entered entry code.
    if (command == system_command::kActivateFirmware) {
        entryProgress = 0;
        return activate();
    }
    if (command == system_command::kDeviceReset) {
        entryProgress = 0;
        return reset();
    }
    const auto code = bootloaderEntryCode();
    // Indexing is in range because entryProgress goes back to 0 as soon as it reaches the code's
    // size.
    if (command == code[entryProgress]) {
        if (++entryProgress == code.size()) {
            entryProgress = 0;
            // With refuseBootloaderEntry the full code is still answered ok, so only the boot-mode
            // status shows that the device stayed in the application.
            if (!knobs.refuseBootloaderEntry) enterBootloader();
        }
        return IsduAnswer::ok();
    }
    // Out of order: the sequence starts again, possibly with this very byte.
    entryProgress = command == code[0] ? 1 : 0;
    // Any byte that occurs somewhere in the code is answered ok even out of order, which keeps a
    // wrong code silent. Other bytes fail.
    if (std::find(code.begin(), code.end(), command) != code.end()) return IsduAnswer::ok();
    return IsduAnswer::fail(isdu_error::kFunctionNotAvailable);
}

void Bootloader::enterBootloader()
{
    if (bootloader) return;  // already there (still restarting after an activation included)
    bootloader = true;
    // Entering clears a running post-activation countdown.
    counters.readsUntilApplication = 0;
    ++counters.bootloaderEntries;
    // The device restarted into its bootloader: a transfer under way is gone.
    channel.reset();
}

IsduAnswer Bootloader::activate()
{
    ++counters.activationCommands;
    // Each refusal uses up one unit of the knob, and this happens before the state checks.
    // refuseActivations = 2 therefore refuses the next two activations whatever the state, and
    // both still count in activationCommands.
    if (knobs.refuseActivations > 0) {
        --knobs.refuseActivations;
        return IsduAnswer::fail(knobs.refusalError);
    }
    // The countdown test stops a second activation while the device is still reporting the
    // restart.
    if (!bootloader || !pending || counters.readsUntilApplication > 0)
        return IsduAnswer::fail(isdu_error::kFunctionTemporarilyUnavailable);
    ++counters.activations;
    // Counted as accepted, but nothing is adopted and `pending` stays set, so a later activation
    // can still adopt the image.
    if (knobs.stayInBootloader) return IsduAnswer::ok();
    installed = channel.completed(blob_id::kFirmware) ? *channel.completed(blob_id::kFirmware)
                                                      : std::vector<uint8_t>{};
    pending = false;
    ++counters.firmwareUpdates;
    // Either the status keeps answering bootloader for the configured number of reads, or the
    // device leaves the bootloader at once.
    if (configuration.bootloaderReadsAfterActivation > 0)
        counters.readsUntilApplication = configuration.bootloaderReadsAfterActivation;
    else
        bootloader = false;
    IsduAnswer answer = IsduAnswer::ok();
    // The restart cycles travel in the answer, so the caller can make the device go silent after
    // answering.
    answer.deviceRestartCycles = configuration.activationRestartCycles;
    return answer;
}

IsduAnswer Bootloader::reset()
{
    ++counters.resets;
    // Only the transfer under way is dropped. Completed BLOBs and the installed image stay.
    channel.reset();
    pending = false;
    bootloader = false;
    counters.readsUntilApplication = 0;
    IsduAnswer answer = IsduAnswer::ok();
    answer.deviceRestartCycles = configuration.resetRestartCycles;
    return answer;
}

IsduAnswer Bootloader::blobChannel(const IsduRequest& request)
{
    std::lock_guard lock(mutex);
    const auto& d = request.data;
    // Checked before the channel sees the request. The channel's state and error counter stay
    // untouched, so a transfer already under way goes on.
    if (request.write && request.subindex == 0 && d.size() == 3 && d[0] == blob::kStart &&
        (d[1] << 8 | d[2]) == blob_id::kFirmware && configuration.firmwareBlobNeedsBootloader && !bootloader)
        return IsduAnswer::fail(blob_error::kSequence);
    // Completion is detected by the counter changing. The view's id still names the finished
    // transfer because the channel's reset keeps the id.
    const uint32_t completedBefore = channel.view().completed;
    IsduAnswer answer = channel.execute(request, knobs);
    BlobView v = channel.view();
    if (v.completed != completedBefore && v.id == blob_id::kFirmware) pending = true;
    return answer;
}

IsduAnswer Bootloader::bootModeStatus(const IsduRequest& request)
{
    std::lock_guard lock(mutex);
    if (request.subindex != 0) return IsduAnswer::fail(isdu_error::kSubindexNotAvailable);
    if (request.write) return IsduAnswer::fail(isdu_error::kAccessDenied);
    ++counters.statusReads;
    // Faulted answers return before the countdown, so they count in statusReads but do not use up
    // post-activation reads.
    switch (knobs.bootStatus) {
    case BootStatusFault::ReadError: return IsduAnswer::fail(knobs.refusalError);
    case BootStatusFault::NoData: return IsduAnswer::ok();
    case BootStatusFault::InvalidValue: return IsduAnswer::ok({2});
    default: break;
    }
    // For example, with 2 reads configured: the first read drops the count to 1 and answers
    // bootloader. The second drops it to 0, answers bootloader and leaves it. The third answers
    // application.
    if (bootloader && counters.readsUntilApplication > 0) {
        // Restarting after the activation: still the bootloader for this read.
        if (--counters.readsUntilApplication == 0) {
            IsduAnswer answer = IsduAnswer::ok({boot_mode::kBootloader});
            bootloader = false;
            return answer;
        }
        return IsduAnswer::ok({boot_mode::kBootloader});
    }
    return IsduAnswer::ok({bootloader ? boot_mode::kBootloader : boot_mode::kApplication});
}

FirmwareFaults Bootloader::faults() const
{
    std::lock_guard lock(mutex);
    // Returns a copy. activate() decrements refuseActivations, so this shows how many refusals are
    // left.
    return knobs;
}

void Bootloader::setFaults(const FirmwareFaults& k)
{
    std::lock_guard lock(mutex);
    knobs = k;
}

FirmwareView Bootloader::view() const
{
    std::lock_guard lock(mutex);
    FirmwareView v = counters;
    v.inBootloader = bootloader;
    v.entryProgress = entryProgress;
    v.firmwarePending = pending;
    v.blob = channel.view();
    return v;
}

std::optional<std::vector<uint8_t>> Bootloader::completedBlob(uint16_t id) const
{
    std::lock_guard lock(mutex);
    const auto* blob = channel.completed(id);
    if (!blob) return std::nullopt;
    return *blob;
}

std::vector<uint8_t> Bootloader::installedFirmware() const
{
    std::lock_guard lock(mutex);
    return installed;
}

// Switches mode directly. It does not count as a bootloader entry and does not drop the BLOB
// transfer.
void Bootloader::setBootloaderMode(bool on)
{
    std::lock_guard lock(mutex);
    bootloader = on;
    counters.readsUntilApplication = 0;
}

void Bootloader::setBlobLimits(BlobLimits limits)
{
    std::lock_guard lock(mutex);
    // Configuration and channel are updated together so that config() reports the limits the
    // channel applies.
    configuration.blob = limits;
    channel.setLimits(limits);
}

void Bootloader::setConfig(const FirmwareConfig& config)
{
    std::lock_guard lock(mutex);
    configuration = config;
    channel.setLimits(config.blob);
}

FirmwareConfig Bootloader::config() const
{
    std::lock_guard lock(mutex);
    return configuration;
}

}  // namespace iolsim
