/*
 * Reads the one-byte boot-mode status object to tell whether the device runs its application or
 * its bootloader. switchToBootloader writes the entry code byte by byte as system commands, then
 * polls that status. enterBootloader checks the status first and switches only when needed. A
 * switch that writes fine but never lands in the bootloader ends with a device reset.
 */
#include "iolink/firmware/Bootloader.h"

#include "iolink/firmware/DeviceObjects.h"
#include "iolink/link/ParameterChannel.h"
#include "iolink/link/LinkState.h"

namespace iolink {

namespace {
// The device needs a moment to restart into its bootloader; the reads themselves are the wait.
constexpr int kBootloaderEntryChecks = 4;
}  // namespace

BootmodeStatus readBootmodeStatus(const ParameterChannel& device)
{
    uint8_t answer[kIsduReadCapacity] = {};
    size_t length = 0;
    if (Result read = device.read(BOOTMODE_STATUS_INDEX, 0, answer, length); !read.getResult()) {
        return {Result(false, "Read bootmode status failed: " + read.getMessage())};
    }
    // Without this check, an empty answer would read as the zero-filled buffer, which would look
    // like the application mode.
    if (length == 0) {
        return {Result(false, "Read bootmode status failed, no answer received")};
    }
    // Only the first byte counts; any further bytes in the answer are ignored.
    switch (answer[0]) {
    case kBootmodeApplication: return {Result(true, ""), false};
    case kBootmodeBootloader: return {Result(true, ""), true};
    default: return {Result(false, "Invalid bootloader status")};
    }
}

Result switchToBootloader(const ParameterChannel& device)
{
    for (const uint8_t command : bootloaderEntryCode()) {
        // Stops at the first refused byte, so the rest of the code is never sent.
        if (Result written = device.writeRaw(SYSTEM_COMMAND_INDEX, &command, 1); !written.getResult()) {
            return Result(false, "Could not change to bootloader mode: " + written.getMessage());
        }
    }
    // The checks run back to back with no pause. A failed read ends the loop at once instead of
    // counting as one more check.
    for (int check = 0; check < kBootloaderEntryChecks; ++check) {
        const BootmodeStatus status = readBootmodeStatus(device);
        if (!status.result.getResult()) {
            return Result(false,
                          "Could not verify if device is in bootloader mode: " + status.result.getMessage());
        }
        if (status.inBootloader) {
            return Result(true, "");
        }
    }
    // This point is only reached after four answers that all named the application mode.
    requestDeviceRecovery(device);
    return Result(false, "Could not switch to bootloader mode");
}

Result enterBootloader(const ParameterChannel& device)
{
    const BootmodeStatus status = readBootmodeStatus(device);
    if (!status.result.getResult()) {
        return Result(false,
                      "Could not verify if device is in bootloader mode: " + status.result.getMessage());
    }
    if (status.inBootloader) {
        return Result(true, "");
    }
    // Messages from this path carry two prefixes, for example "Error switching to bootloader mode:
    // Could not change to bootloader mode: …".
    if (Result switched = switchToBootloader(device); !switched.getResult()) {
        return Result(false, "Error switching to bootloader mode: " + switched.getMessage());
    }
    return Result(true, "");
}

void requestDeviceRecovery(const ParameterChannel& device)
{
    // Written as a system command: a read request would carry the command byte nowhere.
    const uint8_t reset = kDeviceResetCommand;
    (void)device.writeRaw(SYSTEM_COMMAND_INDEX, &reset, 1);
}

}  // namespace iolink
