// Fault knobs: a mutex-guarded table, read by the segment while it processes frames.
#include "sim/ethercat/FaultKnobs.h"

namespace ecsim {

// The rate is clamped into 0..1, so -0.2 becomes 0 and 1.5 becomes 1. Reseeding makes the loss
// pattern repeat for the same seed, because drawFrameLoss() takes both the loss draw and the side
// of each loss from this generator.
void FaultKnobs::setFrameLoss(double rate, uint64_t seed)
{
    std::lock_guard lock(mutex);
    lossRate = rate < 0.0 ? 0.0 : (rate > 1.0 ? 1.0 : rate);
    generator.seed(seed);
    ++changes;
}

double FaultKnobs::frameLossRate() const
{
    std::lock_guard lock(mutex);
    return lossRate;
}

void FaultKnobs::setFrameLossEvery(unsigned n)
{
    std::lock_guard lock(mutex);
    lossEvery = n;
    // Restarting the count means that with n = 3 the third frame after this call is the first one
    // lost. Clearing everyLosses makes that loss happen before processing again.
    framesSinceEvery = 0;
    everyLosses = 0;
    ++changes;
}

void FaultKnobs::limitFrameLoss(uint64_t frames)
{
    std::lock_guard lock(mutex);
    lossWindow = frames;
    // With frames = 0 the window is switched off. Otherwise lossWindowSet tells drawFrameLoss() to
    // count lossWindow down, so a used-up window (0 while set) can be told apart from no limit (0
    // while unset).
    lossWindowSet = frames != 0;
    ++changes;
}

uint64_t FaultKnobs::framesLost() const
{
    std::lock_guard lock(mutex);
    return lostFrames;
}

DeviceFaults FaultKnobs::device(size_t position) const
{
    std::lock_guard lock(mutex);
    auto found = devices.find(position);
    // An unknown position returns default knobs with everything off, and no entry is added to the
    // table.
    return found == devices.end() ? DeviceFaults{} : found->second;
}

void FaultKnobs::setDevice(size_t position, const DeviceFaults& faults)
{
    std::lock_guard lock(mutex);
    devices[position] = faults;
    ++changes;
}

void FaultKnobs::clearDevice(size_t position)
{
    std::lock_guard lock(mutex);
    devices.erase(position);
    // Recorded aborts go along with the knobs.
    receivedAborts.erase(position);
    ++changes;
}

void FaultKnobs::clearAll()
{
    std::lock_guard lock(mutex);
    devices.clear();
    receivedAborts.clear();
    lossRate = 0.0;
    lossEvery = 0;
    lossWindowSet = false;
    lossWindow = 0;
    // lostFrames, the generator and the every-nth counters are left as they are, so framesLost()
    // keeps counting across clearAll().
    ++changes;
}

void FaultKnobs::setSilent(size_t position, bool silent, bool loseAddressOnReturn)
{
    std::lock_guard lock(mutex);
    // operator[] creates a default entry for a position not yet in the table.
    auto& faults = devices[position];
    if (faults.silent && !silent) {
        // A return counts as a power cycle when the flag was given either when silencing or now.
        // Example: setSilent(2, true, true) then setSilent(2, false) raises powerCycles from 0 to
        // 1. The flag is then cleared so the next return is not counted unless asked for.
        if (faults.loseAddressOnReturn || loseAddressOnReturn) ++faults.powerCycles;
        faults.loseAddressOnReturn = false;
    } else if (silent) {
        // Silencing a device that is already silent replaces the earlier flag.
        faults.loseAddressOnReturn = loseAddressOnReturn;
    }
    faults.silent = silent;
    ++changes;
}

void FaultKnobs::refuseState(size_t position, uint8_t state, uint16_t alStatusCode)
{
    std::lock_guard lock(mutex);
    devices[position].refusedStates[state] = alStatusCode;
    ++changes;
}

void FaultKnobs::allowState(size_t position, uint8_t state)
{
    std::lock_guard lock(mutex);
    devices[position].refusedStates.erase(state);
    ++changes;
}

void FaultKnobs::abortSdo(size_t position, uint16_t index, uint8_t subindex, uint32_t abortCode)
{
    std::lock_guard lock(mutex);
    // The key is index << 8 | subindex, so 0x6040:00 becomes 0x604000.
    devices[position].sdoAborts[DeviceFaults::sdoKey(index, subindex)] = abortCode;
    ++changes;
}

void FaultKnobs::refuseNext(size_t position, TransferKind kind, unsigned count, RefusalStyle style,
                            uint32_t code)
{
    std::lock_guard lock(mutex);
    // This replaces any pending refusal of the same kind; counts are not added together.
    devices[position].refusals[kind] = Refusal{count, style, code};
    ++changes;
}

void FaultKnobs::failFoe(size_t position, const std::string& fileName, uint32_t errorCode)
{
    std::lock_guard lock(mutex);
    devices[position].foeErrors[fileName] = errorCode;
    ++changes;
}

void FaultKnobs::setFoeBusy(size_t position, unsigned count)
{
    std::lock_guard lock(mutex);
    devices[position].foeBusyCount = count;
    ++changes;
}

void FaultKnobs::setMailboxDelay(size_t position, std::chrono::microseconds delay)
{
    std::lock_guard lock(mutex);
    devices[position].mailboxDelay = delay;
    ++changes;
}

void FaultKnobs::setEepromBusyTime(size_t position, std::chrono::microseconds busy)
{
    std::lock_guard lock(mutex);
    devices[position].eepromBusyTime = busy;
    ++changes;
}

void FaultKnobs::setSdoDownloadReservedBits(size_t position, uint8_t bits)
{
    std::lock_guard lock(mutex);
    devices[position].sdoDownloadReservedBits = bits;
    ++changes;
}

void FaultKnobs::setShortDownloadSegmentReply(size_t position, bool shortReply)
{
    std::lock_guard lock(mutex);
    devices[position].shortDownloadSegmentReply = shortReply;
    ++changes;
}

void FaultKnobs::abortCompleteAccess(size_t position, uint32_t abortCode)
{
    std::lock_guard lock(mutex);
    devices[position].completeAccessAbort = abortCode;
    ++changes;
}

std::vector<ReceivedAbort> FaultKnobs::abortsReceived(size_t position) const
{
    std::lock_guard lock(mutex);
    auto found = receivedAborts.find(position);
    return found == receivedAborts.end() ? std::vector<ReceivedAbort>{} : found->second;
}

void FaultKnobs::noteAbortReceived(size_t position, const ReceivedAbort& abort)
{
    std::lock_guard lock(mutex);
    // changes is not bumped here, so generation() follows only knob changes and not recorded
    // aborts.
    receivedAborts[position].push_back(abort);
}

FaultKnobs::Loss FaultKnobs::drawFrameLoss()
{
    std::lock_guard lock(mutex);
    // The window is checked first. Once it is used up, neither knob loses frames. Each frame
    // inside the window uses up one slot, whether it is lost or not.
    if (lossWindowSet) {
        if (lossWindow == 0) return Loss::None;
        --lossWindow;
    }
    // Every-nth is checked before the rate. With n = 3, frames 3, 6 and 9 are lost before, after
    // and before processing, since everyLosses alternates its low bit.
    if (lossEvery > 0 && ++framesSinceEvery >= lossEvery) {
        framesSinceEvery = 0;
        ++lostFrames;
        return (everyLosses++ & 1u) != 0 ? Loss::AfterProcessing : Loss::BeforeProcessing;
    }
    // A rate of 0 returns early without drawing, so the generator does not move.
    if (lossRate <= 0.0) return Loss::None;
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    // The frame is lost when the uniform draw in [0, 1) is below the rate, so a rate of 1 loses
    // every frame.
    if (uniform(generator) >= lossRate) return Loss::None;
    ++lostFrames;
    return (generator() & 1u) != 0 ? Loss::AfterProcessing : Loss::BeforeProcessing;
}

std::optional<Refusal> FaultKnobs::takeRefusal(size_t position, TransferKind kind)
{
    std::lock_guard lock(mutex);
    auto device = devices.find(position);
    if (device == devices.end()) return std::nullopt;
    auto refusal = device->second.refusals.find(kind);
    // Entries whose count has reached 0 stay in the map but are treated as absent.
    if (refusal == device->second.refusals.end() || refusal->second.count == 0) return std::nullopt;
    --refusal->second.count;
    // The copy that is returned carries the count left after this one was taken.
    Refusal taken = refusal->second;
    ++changes;
    return taken;
}

bool FaultKnobs::takeFoeBusy(size_t position)
{
    std::lock_guard lock(mutex);
    auto device = devices.find(position);
    if (device == devices.end() || device->second.foeBusyCount == 0) return false;
    --device->second.foeBusyCount;
    ++changes;
    return true;
}

uint64_t FaultKnobs::generation() const
{
    std::lock_guard lock(mutex);
    return changes;
}

}  // namespace ecsim
