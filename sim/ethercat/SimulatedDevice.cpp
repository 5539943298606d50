// Controller and application model of one simulated slave. Register writes are filtered through
// a mask of what the EtherCAT side may write; their side effects (AL control, EEPROM commands,
// sync manager activation, DC latches) run after the datagram's bytes, as an ESC evaluates a
// register write once the datagram has passed.
#include "sim/ethercat/SimulatedDevice.h"

#include "sim/ethercat/Sii.h"

#include <algorithm>
#include <cstring>

namespace ecsim {

namespace {

// Per-position delay: it staggers each device's local time by its index among active devices and
// spaces the port receive-time latches.
constexpr uint64_t kHopDelayNs = 200;

// Half-open ranges intersect. Example: a 4-byte access at 0x0120 overlaps a 2-byte register at
// 0x0122 but not one at 0x0124; a zero-length access never overlaps.
bool overlaps(uint32_t start, uint32_t length, uint32_t regStart, uint32_t regLength)
{
    return start < regStart + regLength && regStart < start + length;
}

// Only these five codes count as states; any other value requested through AL control is answered
// as an invalid request.
bool isState(uint8_t value)
{
    return value == AlState::kInit || value == AlState::kPreOp || value == AlState::kBoot ||
        value == AlState::kSafeOp || value == AlState::kOp;
}

}  // namespace

SimulatedDevice::SimulatedDevice(const DeviceProfile& profile)
    : prof(profile), sii(profile.sii), coe(prof.dictionary, profile.coeCompleteAccess, profile.coeSdoInfo),
      foe(prof.files, profile.foeOnlyInBootstrap)
{
    // Register space is followed by process RAM. A ramKiB of 0 still gets 1 KiB, so SM areas in
    // the first KiB of RAM always exist.
    mem.assign(kRegisterSpaceBytes + size_t(std::max<uint8_t>(prof.ramKiB, 1)) * 1024, 0);
    // The mask covers register space only. Bytes left at 0 stay read-only from the EtherCAT side,
    // although writes to them still count.
    writableMask.assign(kRegisterSpaceBytes, 0);
    auto allow = [&](uint32_t from, uint32_t count, uint8_t mask = 0xFF) {
        for (uint32_t i = 0; i < count; ++i) writableMask[from + i] = mask;
    };
    allow(EscRegister::kStationAddress, 2);
    allow(EscRegister::kDlControl, 4);
    allow(EscRegister::kPhysicalRwOffset, 2);
    allow(EscRegister::kAlControl, 2);
    allow(EscRegister::kEventMask, 2);
    allow(EscRegister::kRxErrorCounters, kRxErrorCounterBytes);
    allow(EscRegister::kWatchdogDivider, 2);
    allow(EscRegister::kWatchdogTimePdi, 2);
    allow(EscRegister::kWatchdogTimeProcessData, 2);
    allow(EscRegister::kWatchdogCounterProcessData, 2);
    // Only the low two bits are writable; eepromOwnershipWritten reads them as offer and force.
    allow(EscRegister::kEepromConfig, 1, 0x03);
    allow(EscRegister::kEepromControl, 2, 0xFF);
    allow(EscRegister::kEepromAddress, 4);
    allow(EscRegister::kEepromData, 8);
    allow(EscRegister::kFmmu0, kMaxFmmus * kFmmuBytes);
    // Each sync manager gets writable start, length and control bytes, plus the low two bits of
    // its activate byte. Status and PDI-control bytes stay read-only, so only the device changes
    // them.
    for (int sm = 0; sm < kMaxSyncManagers; ++sm) {
        allow(syncManagerRegister(sm, SyncManagerByte::kStart), 5);  // start, length, control
        allow(syncManagerRegister(sm, SyncManagerByte::kActivate), 1, 0x03);
    }
    // Without distributed clocks, the DC registers stay read-only.
    if (prof.distributedClocks) {
        allow(EscRegister::kDcReceiveTimePort0, 1);
        allow(EscRegister::kDcSystemTime, 8);
        allow(EscRegister::kDcSystemTimeOffset, 12);  // offset and delay
        allow(EscRegister::kDcSpeedCounterStart, 6);  // speed counter and filter depths
        allow(EscRegister::kDcCycleUnitControl, 4);
        allow(EscRegister::kDcStartTime0, 0x18);  // start time, and cycle times 0 and 1
    }
    // The per-device clock offset is kept below one second. Example: serial 2 gives 2000006 ns.
    clockOffsetNs = uint64_t(prof.serialNumber) * 1000003u % 1000000000u;
    // powerCycle needs prof and sii already initialised, since it reads identity and SII words
    // from them.
    powerCycle();
}

// Stores the value little-endian. The caller keeps the address inside mem; no bounds check is
// made. The same holds for the 32- and 64-bit setters below.
void SimulatedDevice::setRegister16(uint16_t address, uint16_t value)
{
    mem[address] = uint8_t(value);
    mem[address + 1u] = uint8_t(value >> 8);
}

void SimulatedDevice::setRegister32(uint16_t address, uint32_t value)
{
    for (unsigned i = 0; i < 4; ++i) mem[address + i] = uint8_t(value >> (8 * i));
}

void SimulatedDevice::setRegister64(uint16_t address, uint64_t value)
{
    for (unsigned i = 0; i < 8; ++i) mem[address + i] = uint8_t(value >> (8 * i));
}

void SimulatedDevice::powerCycle()
{
    // Clears RAM and every FMMU and SM configuration too, so the master must configure the device
    // again after this.
    std::fill(mem.begin(), mem.end(), 0);
    mem[EscRegister::kType] = prof.escType;
    mem[EscRegister::kRevision] = prof.escRevision;
    setRegister16(EscRegister::kBuild, prof.escBuild);
    mem[EscRegister::kFmmuCount] = prof.fmmuCount;
    mem[EscRegister::kSyncManagerCount] = prof.syncManagerCount;
    mem[EscRegister::kRamSize] = prof.ramKiB;
    mem[EscRegister::kPortDescriptor] = prof.portDescriptor;
    setRegister16(EscRegister::kFeatures, uint16_t(prof.distributedClocks ? 0x000C : 0x0000));
    // Station alias and PDI control come from SII words; if the image is too short for them, they
    // read as 0xFFFF.
    setRegister16(EscRegister::kStationAlias, siiWord(sii, SiiWord::kAlias));
    mem[EscRegister::kDlControl] = 0x01;
    setRegister16(EscRegister::kAlControl, AlState::kInit);
    setRegister16(EscRegister::kPdiControl, siiWord(sii, SiiWord::kPdiControl));
    setRegister16(EscRegister::kWatchdogDivider, 2498);
    setRegister16(EscRegister::kWatchdogTimePdi, 1000);
    setRegister16(EscRegister::kWatchdogTimeProcessData, 1000);
    mem[EscRegister::kWatchdogStatusProcessData] = 0x01;

    state = AlState::kInit;
    errorIndicated = false;
    setRegister16(EscRegister::kAlStatus, AlState::kInit);
    sm0Full = sm1Full = requestPending = sm1Read = false;
    request.clear();
    outbox.clear();
    lastRead.clear();
    lastRequestCounter = 0;
    replyCounter = 0;
    repeatToggle = 0;
    smActivate.fill(0);
    outputsSeen = false;
    outputsWritten.fill(false);
    coe.reset();
    foe.reset();
    eepromOfferedToPdi = false;
    pdiAccessing = false;
    pdiReleaseAt.reset();
    eepromBusyUntil = {};
    // A bad header checksum is reported in the EEPROM status from power-up until a reload finds
    // the header valid.
    eepromErrors = siiHeaderChecksumValid(sii) ? 0 : EepromStatus::kChecksumError;
    eepromCommand = 0;
    // The state is INIT here, so every SM gets its PDI deactivate bit set.
    applySmDeactivation();
}

bool SimulatedDevice::answersTo(uint16_t configuredAddress) const
{
    // The alias counts only when bit 0 of the DL alias register enables it; the station address
    // always counts.
    if (configuredAddress == stationAddress()) return true;
    return (mem[EscRegister::kDlAlias] & 0x01) != 0 &&
        configuredAddress == register16(EscRegister::kStationAlias);
}

std::vector<uint8_t> SimulatedDevice::memory(uint16_t address, uint16_t length) const
{
    std::vector<uint8_t> out(length, 0);
    // Bytes past the end of mem come back as 0 instead of failing, so the result always has the
    // requested length.
    for (uint32_t i = 0; i < length; ++i)
        if (uint32_t(address) + i < mem.size()) out[i] = mem[address + i];
    return out;
}

uint64_t SimulatedDevice::localTimeNs(const FrameContext& context) const
{
    // Example: the device at active index 3 sees the segment time plus its own offset plus 600 ns.
    return context.segmentTimeNs + clockOffsetNs + context.activeIndex * kHopDelayNs;
}

int SimulatedDevice::roleOf(int sm) const
{
    // Sync managers beyond the profile's list have no role, so mapping, watchdog and deactivation
    // treat them as unused.
    if (sm < 0 || size_t(sm) >= prof.syncManagers.size()) return SyncManagerType::kUnused;
    return prof.syncManagers[size_t(sm)].type;
}

// ---------------------------------------------------------------------------------------------
// Frame hooks

void SimulatedDevice::beginFrame(const FrameContext& context)
{
    // DL status: port 0 link and communication; port 1 open towards the next device unless last.
    bool last = context.activeIndex + 1 >= context.activeCount;
    uint16_t dlStatus = last ? 0x5610 : 0x5A30;
    // Bit 0 of DL status is set only while the SII header checksum is valid.
    if (siiHeaderChecksumValid(sii)) dlStatus |= 0x0001;
    setRegister16(EscRegister::kDlStatus, dlStatus);

    // The system time register is recomputed at each frame start from local time plus the written
    // offset; without DC it reads 0.
    uint64_t systemTime =
        !prof.distributedClocks ? 0 : localTimeNs(context) + register64(EscRegister::kDcSystemTimeOffset);
    setRegister64(EscRegister::kDcSystemTime, systemTime);

    // A delayed release of the EEPROM by the PDI takes effect at the first frame at or after its
    // deadline.
    if (pdiReleaseAt && context.now >= *pdiReleaseAt) {
        pdiAccessing = false;
        pdiReleaseAt.reset();
    }
    refreshEepromStatus(context);
    // Answers that became due since the last frame are in SM1 before this frame reads it.
    postNextMessage(context);

    // Sync manager watchdog on the output SM: restarted by each complete write, checked in OP.
    if (state == AlState::kOp && !errorIndicated) {
        for (int sm = 0; sm < int(prof.syncManagers.size()); ++sm) {
            // Only enabled output SMs whose control byte has bit 6 set are watched.
            if (roleOf(sm) != SyncManagerType::kOutputs || !smEnabled(sm) || (smControl(sm) & 0x40) == 0)
                continue;
            // One watchdog tick is (divider + 2) * 40 ns. With the power-up values 2498 and 1000,
            // the period is 2500 * 40 * 1000 = 100000000 ns, i.e. 100 ms.
            uint64_t periodNs = (uint64_t(register16(EscRegister::kWatchdogDivider)) + 2) * 40 *
                register16(EscRegister::kWatchdogTimeProcessData);
            // A zero watchdog time turns the check off for this SM.
            if (periodNs == 0) continue;
            // lastOutputWrite is restarted on entering OP and by each decoded output write.
            if (context.now - lastOutputWrite > std::chrono::nanoseconds(periodNs)) {
                mem[EscRegister::kWatchdogStatusProcessData] =
                    uint8_t(mem[EscRegister::kWatchdogStatusProcessData] & ~0x01);
                uint16_t expiries = register16(EscRegister::kWatchdogCounterProcessData);
                setRegister16(EscRegister::kWatchdogCounterProcessData, uint16_t(expiries + 1));
                // The state is now SAFE-OP, so later frames skip this check until OP is requested
                // again.
                enterState(AlState::kSafeOp);
                setError(0x001B);
            }
        }
    }
    // Runs last so that SM1 status reflects a message that postNextMessage just placed.
    refreshSmStatus();
}

void SimulatedDevice::refreshSmStatus()
{
    for (int sm = 0; sm < kMaxSyncManagers; ++sm) {
        // Status byte: bit3 mailbox full.
        bool full = smIsMailbox(sm) &&
            ((sm == 0 && smEcatWrites(sm) && sm0Full) || (sm == 1 && !smEcatWrites(sm) && sm1Full));
        mem[syncManagerRegister(sm, SyncManagerByte::kStatus)] = full ? 0x08 : 0x00;
    }
}

void SimulatedDevice::endFrame(const FrameContext& context)
{
    // The request completed by this frame's datagrams is taken once, after the whole frame, as an
    // application would read it.
    if (requestPending) {
        requestPending = false;
        takeMailboxRequest(context);
    }
    // Decoding happens before inputs are refreshed, so loopback inputs already carry this frame's
    // outputs.
    for (int sm = 0; sm < int(outputsWritten.size()); ++sm) {
        if (outputsWritten[size_t(sm)]) {
            outputsWritten[size_t(sm)] = false;
            decodeOutputs(sm);
        }
    }
    if (state == AlState::kSafeOp || state == AlState::kOp) refreshInputs();
    // An answer queued without delay lands in SM1 here, ready for the next frame.
    postNextMessage(context);
}

// ---------------------------------------------------------------------------------------------
// Byte access through the sync managers

int SimulatedDevice::syncManagerAt(uint32_t address) const
{
    // The first enabled SM whose area holds the address wins; a zero length excludes an SM.
    for (int sm = 0; sm < std::min<int>(prof.syncManagerCount, kMaxSyncManagers); ++sm) {
        uint16_t length = smLength(sm);
        if (length == 0 || !smEnabled(sm)) continue;
        uint32_t start = smStart(sm);
        if (address >= start && address < start + length) return sm;
    }
    return -1;
}

// A false result means the byte leaves the datagram as it was and adds nothing to the working
// counter.
bool SimulatedDevice::readByte(uint32_t address, uint8_t& value)
{
    if (address >= mem.size()) return false;
    int sm = syncManagerAt(address);
    if (sm >= 0) {
        // An SM whose PDI deactivate bit is set blocks both reads and writes through its area.
        if (smDeactivatedByPdi(sm)) return false;
        uint32_t lastByte = uint32_t(smStart(sm)) + smLength(sm) - 1;
        if (smIsMailbox(sm)) {
            if (smEcatWrites(sm) || sm != 1 || !sm1Full)
                return false;  // reads of an empty mailbox leave the datagram as it was
            value = mem[address];
            // Reading the last byte marks the answer as read; afterRead then frees SM1 once the
            // whole datagram is done.
            if (address == lastByte) sm1Read = true;
            return true;
        }
        // Process-data areas read in either direction, so outputs can be read back.
        value = mem[address];
        return true;
    }
    value = mem[address];
    return true;
}

bool SimulatedDevice::writeByte(uint32_t address, uint8_t value, uint8_t mask)
{
    if (address >= mem.size()) return false;
    int sm = syncManagerAt(address);
    if (address < kRegisterSpaceBytes && sm < 0) {
        // Example: writing 0xFF to the EEPROM config byte stores only 0x03. The caller's bit mask
        // narrows this further for FMMU bit accesses.
        uint8_t writable = uint8_t(writableMask[address] & mask);
        if (writable == 0) return true;  // a register access counts even where the bits are read-only
        mem[address] = uint8_t((mem[address] & ~writable) | (value & writable));
        return true;
    }
    if (sm >= 0) {
        if (smDeactivatedByPdi(sm)) return false;
        uint32_t lastByte = uint32_t(smStart(sm)) + smLength(sm) - 1;
        if (smIsMailbox(sm)) {
            // SM0 accepts bytes only while empty. Writing its last byte marks it full and leaves
            // the request for endFrame.
            if (!smEcatWrites(sm) || sm != 0 || sm0Full) return false;
            mem[address] = value;
            if (address == lastByte) {
                sm0Full = true;
                requestPending = true;
            }
            return true;
        }
        // Writes go through only for SMs in the EtherCAT-writes direction. The write that reaches
        // the last byte flags the SM so endFrame decodes its outputs.
        if (!smEcatWrites(sm)) return false;
        mem[address] = uint8_t((mem[address] & ~mask) | (value & mask));
        if (address == lastByte) outputsWritten[size_t(sm)] = true;
        return true;
    }
    // RAM outside every SM is written directly.
    mem[address] = uint8_t((mem[address] & ~mask) | (value & mask));
    return true;
}

uint16_t SimulatedDevice::physical(bool read, bool write, bool orRead, uint16_t address, uint8_t* data,
                                   uint16_t length, const FrameContext& context)
{
    std::vector<uint8_t> incoming;
    // The incoming bytes are copied because the read loop overwrites data first; a read-write
    // therefore returns the old content and still writes the new.
    if (write) incoming.assign(data, data + length);
    bool readHit = false;
    bool writeHit = false;
    bool sm0WasFull = sm0Full;
    if (read) {
        // EEPROM and SM status registers are refreshed only when this read touches them.
        if (overlaps(address, length, EscRegister::kEepromConfig, 0x10)) refreshEepromStatus(context);
        if (overlaps(address, length, EscRegister::kSyncManager0, kMaxSyncManagers * kSyncManagerBytes))
            refreshSmStatus();
        for (uint32_t i = 0; i < length; ++i) {
            uint8_t value = 0;
            if (readByte(uint32_t(address) + i, value)) {
                data[i] = orRead ? uint8_t(data[i] | value) : value;
                readHit = true;
            }
        }
        afterRead(context);
    }
    if (write) {
        for (uint32_t i = 0; i < length; ++i)
            if (writeByte(uint32_t(address) + i, incoming[i])) writeHit = true;
        // afterWrite can withdraw the hit when a refusal or a refused EEPROM command makes the
        // write not count.
        if (writeHit && !afterWrite(address, length, context)) writeHit = false;
        // If this write filled SM0 but did not count, SM0 goes back to empty and the request is
        // never taken.
        if (!sm0WasFull && sm0Full && !writeHit) sm0Full = requestPending = false;
    }
    // Working counter: a read hit gives 1, a write hit 2, both 3. Single-direction commands give 1
    // for any hit.
    if (read && write) return uint16_t((readHit ? 1 : 0) + (writeHit ? 2 : 0));
    return (readHit || writeHit) ? 1 : 0;
}

uint16_t SimulatedDevice::logical(bool read, bool write, uint32_t address, uint8_t* data, uint16_t length,
                                  const FrameContext& context)
{
    std::vector<uint8_t> incoming(data, data + length);
    bool readHit = false;
    bool writeHit = false;
    const uint64_t datagramStartBit = uint64_t(address) * 8;
    const uint64_t datagramEndBit = datagramStartBit + uint64_t(length) * 8;  // exclusive
    // Each enabled FMMU maps the overlap of the datagram and its logical bit window onto physical
    // memory. Hits from all FMMUs add to the same counter flags.
    for (int k = 0; k < std::min<int>(prof.fmmuCount, kMaxFmmus); ++k) {
        const uint8_t* f = &mem[fmmuRegister(k)];
        // The 16-byte FMMU entry holds logical start (bytes 0-3), length (4-5), start and stop
        // bits (6-7), physical start (8-9) and bit (10), type (11) and enable (12).
        if ((f[12] & 0x01) == 0) continue;
        uint32_t logStart =
            uint32_t(f[0]) | uint32_t(f[1]) << 8 | uint32_t(f[2]) << 16 | uint32_t(f[3]) << 24;
        uint16_t logLength = uint16_t(f[4] | f[5] << 8);
        uint8_t startBit = f[6] & 7, stopBit = f[7] & 7;
        uint16_t physStart = uint16_t(f[8] | f[9] << 8);
        uint8_t physBit = f[10] & 7;
        uint8_t type = f[11];
        if (logLength == 0) continue;
        // Type bit 0 allows reads and bit 1 allows writes through this FMMU.
        bool doRead = read && (type & 0x01) != 0;
        bool doWrite = write && (type & 0x02) != 0;
        if (!doRead && !doWrite) continue;
        uint64_t windowStart = uint64_t(logStart) * 8 + startBit;
        // Example: logical start 0x1000, length 2, bits 0 and 7 give bits 32768 to 32784, i.e. 16
        // bits.
        uint64_t windowEnd = (uint64_t(logStart) + logLength - 1) * 8 + stopBit + 1;  // exclusive
        uint64_t from = std::max(windowStart, datagramStartBit);
        uint64_t to = std::min(windowEnd, datagramEndBit);
        if (from >= to) continue;
        // A byte-aligned window copies whole bytes. Otherwise each bit is moved on its own with
        // masks, so the neighbouring bits of a physical byte stay untouched.
        bool byteAligned = startBit == 0 && stopBit == 7 && physBit == 0;
        uint64_t physBase = uint64_t(physStart) * 8 + physBit;
        if (byteAligned) {
            for (uint64_t bit = from; bit < to; bit += 8) {
                size_t offset = size_t((bit - datagramStartBit) / 8);
                // A bit's distance from windowStart is added to the physical base, then divided by
                // 8 to get the physical byte.
                uint32_t phys = uint32_t((physBase + (bit - windowStart)) / 8);
                // For each byte, the write comes before the read, so a read-write through a
                // two-way FMMU returns what it just wrote.
                if (doWrite && writeByte(phys, incoming[offset])) writeHit = true;
                uint8_t value = 0;
                if (doRead && readByte(phys, value)) {
                    data[offset] = value;
                    readHit = true;
                }
            }
        } else {
            for (uint64_t bit = from; bit < to; ++bit) {
                size_t offset = size_t((bit - datagramStartBit) / 8);
                uint8_t datagramMask = uint8_t(1u << ((bit - datagramStartBit) % 8));
                uint64_t physBitIndex = physBase + (bit - windowStart);
                uint32_t phys = uint32_t(physBitIndex / 8);
                uint8_t physMask = uint8_t(1u << (physBitIndex % 8));
                if (doWrite) {
                    // The masked writeByte path changes only physMask's bit in the physical byte.
                    uint8_t value = (incoming[offset] & datagramMask) != 0 ? physMask : 0;
                    if (writeByte(phys, value, physMask)) writeHit = true;
                }
                uint8_t value = 0;
                if (doRead && readByte(phys, value)) {
                    data[offset] = uint8_t((data[offset] & ~datagramMask) |
                                           ((value & physMask) != 0 ? datagramMask : 0));
                    readHit = true;
                }
            }
        }
    }
    // afterRead runs even for a pure write; it only acts once SM1's last byte has been read.
    afterRead(context);
    if (read && write) return uint16_t((readHit ? 1 : 0) + (writeHit ? 2 : 0));
    return (readHit || writeHit) ? 1 : 0;
}

void SimulatedDevice::afterRead(const FrameContext&)
{
    // Once SM1's last byte has been read, the mailbox is empty. Its content is kept in lastRead so
    // that a repeat request can put it back.
    if (sm1Read) {
        sm1Read = false;
        sm1Full = false;
        lastRead = memory(smStart(1), smLength(1));
    }
}

bool SimulatedDevice::afterWrite(uint16_t address, uint16_t length, const FrameContext& context)
{
    constexpr uint32_t kRxErrorsEnd = EscRegister::kRxErrorCounters + kRxErrorCounterBytes;
    // Only the counter bytes this write actually covered are cleared.
    if (overlaps(address, length, EscRegister::kRxErrorCounters, kRxErrorCounterBytes))
        for (uint32_t a = std::max<uint32_t>(address, EscRegister::kRxErrorCounters);
             a < std::min<uint32_t>(address + length, kRxErrorsEnd); ++a)
            mem[a] = 0;  // error counters: any write clears
    if (overlaps(address, length, EscRegister::kWatchdogCounterProcessData, 2))
        setRegister16(EscRegister::kWatchdogCounterProcessData, 0);
    if (overlaps(address, length, EscRegister::kAlControl, 2))
        alControlWritten(register16(EscRegister::kAlControl), context);
    if (overlaps(address, length, EscRegister::kEepromConfig, 1)) eepromOwnershipWritten(context);
    bool taken = true;
    // The command takes effect with the write of the control word's high byte.
    if (overlaps(address, length, EscRegister::kEepromControl + 1u, 1))
        taken = eepromCommandWritten(register16(EscRegister::kEepromControl), context);
    refreshEepromStatus(context);
    // Each SM whose registers this write touches is re-evaluated for activation edges and repeat
    // toggles.
    for (int sm = 0; sm < kMaxSyncManagers; ++sm)
        if (overlaps(address, length, syncManagerRegister(sm, 0), kSyncManagerBytes)) syncManagerWritten(sm);
    if (prof.distributedClocks && overlaps(address, length, EscRegister::kDcReceiveTimePort0, 1))
        latchReceiveTimes(context);
    if (prof.distributedClocks && overlaps(address, length, EscRegister::kDcSystemTime, 8)) {
        // A written system time is what the DC control loop compares with; keep the difference.
        uint64_t written = register64(EscRegister::kDcSystemTime);
        uint64_t own = localTimeNs(context);
        // The difference is sign and magnitude: bit 31 is set when local time is ahead, and the
        // magnitude is capped at 0x7FFFFFFF. Example: written 1000 and own 1500 give 0x800001F4.
        uint32_t difference = written >= own
            ? uint32_t(std::min<uint64_t>(written - own, 0x7FFFFFFF))
            : uint32_t(0x80000000u | std::min<uint64_t>(own - written, 0x7FFFFFFF));
        setRegister32(EscRegister::kDcSystemTimeDifference, difference);
    }

    // A mailbox request that a refusal knob turns away before it is taken.
    if (sm0Full && requestPending && context.faults && context.knobs && smLength(0) >= 8) {
        std::vector<uint8_t> message = memory(smStart(0), smLength(0));
        // The mailbox type is the low nibble of header byte 5. The body follows the 6-byte header,
        // and its length comes from bytes 0-1, capped by the buffer.
        uint8_t type = message[5] & 0x0F;
        const uint8_t* body = message.data() + 6;
        size_t bodyLength = std::min<size_t>(readU16(message.data()), message.size() - 6);
        std::optional<TransferKind> kind;
        if (type == MailboxType::kCoE && CoeServer::isUploadInitiate(body, bodyLength))
            kind = TransferKind::SdoUpload;
        else if (type == MailboxType::kCoE && CoeServer::isDownloadInitiate(body, bodyLength))
            kind = TransferKind::SdoDownload;
        else if (type == MailboxType::kFoE && FoeServer::isRequest(body, bodyLength))
            kind = TransferKind::Foe;
        if (kind) {
            auto pending = context.faults->refusals.find(*kind);
            if (pending != context.faults->refusals.end() && pending->second.count > 0 &&
                pending->second.style == RefusalStyle::NoWorkingCounter &&
                context.knobs->takeRefusal(context.position, *kind)) {
                sm0Full = requestPending = false;
                taken = false;
            }
        }
    }
    return taken;
}

// ---------------------------------------------------------------------------------------------
// AL state machine

void SimulatedDevice::setError(uint16_t code)
{
    errorIndicated = true;
    // The error bit is ORed onto the current state, and the code stays until acknowledged or until
    // INIT is requested.
    setRegister16(EscRegister::kAlStatus, uint16_t(state | AlState::kError));
    setRegister16(EscRegister::kAlStatusCode, code);
}

void SimulatedDevice::enterState(uint8_t newState)
{
    uint8_t previous = state;
    state = newState;
    // The error indication survives the state change; only alControlWritten clears it.
    setRegister16(EscRegister::kAlStatus, uint16_t(state | (errorIndicated ? AlState::kError : 0)));
    // Entering INIT drops every mailbox exchange, including queued answers and the repeat buffer.
    if (newState == AlState::kInit) {
        coe.reset();
        foe.reset();
        outbox.clear();
        sm0Full = sm1Full = requestPending = false;
        lastRead.clear();
        lastRequestCounter = 0;
    }
    // Clearing outputsSeen here makes a following OP request wait for fresh outputs when the
    // profile requires them.
    if ((newState == AlState::kSafeOp && previous == AlState::kPreOp) || newState == AlState::kInit)
        outputsSeen = false;
    applySmDeactivation();
}

void SimulatedDevice::applySmDeactivation()
{
    for (int sm = 0; sm < kMaxSyncManagers; ++sm) {
        int role = roleOf(sm);
        bool active = false;
        if (role == SyncManagerType::kMailboxOut || role == SyncManagerType::kMailboxIn)
            active = state != AlState::kInit;
        else if (role == SyncManagerType::kOutputs || role == SyncManagerType::kInputs)
            active = state == AlState::kSafeOp || state == AlState::kOp;
        uint8_t& pdi = mem[syncManagerRegister(sm, SyncManagerByte::kPdiControl)];
        // Bit 0 of PDI control deactivates the SM. Mailbox SMs are active outside INIT,
        // process-data SMs only in SAFE-OP and OP, and unused roles are always deactivated.
        pdi = uint8_t(active ? (pdi & ~0x01) : (pdi | 0x01));
    }
}

bool SimulatedDevice::mailboxConfigurationValid(bool bootstrap) const
{
    // Without a mailbox, any SM setup is accepted.
    if (!prof.hasMailbox()) return true;
    uint16_t outStart = bootstrap ? prof.bootMailboxOutStart : prof.mailboxOutStart;
    uint16_t outSize = bootstrap ? prof.bootMailboxOutSize : prof.mailboxOutSize;
    uint16_t inStart = bootstrap ? prof.bootMailboxInStart : prof.mailboxInStart;
    uint16_t inSize = bootstrap ? prof.bootMailboxInSize : prof.mailboxInSize;
    // Each SM must be enabled, match the profile's start and size for the requested mode, and have
    // exactly the control low nibble compared here.
    bool sm0 =
        smEnabled(0) && smStart(0) == outStart && smLength(0) == outSize && (smControl(0) & 0x0F) == 0x06;
    bool sm1 =
        smEnabled(1) && smStart(1) == inStart && smLength(1) == inSize && (smControl(1) & 0x0F) == 0x02;
    return sm0 && sm1;
}

uint16_t SimulatedDevice::processDataConfigurationError() const
{
    for (int sm = 0; sm < int(prof.syncManagers.size()); ++sm) {
        int role = roleOf(sm);
        if (role != SyncManagerType::kOutputs && role != SyncManagerType::kInputs) continue;
        unsigned bits = 0;
        for (const auto& entry : currentMapping(sm)) bits += entry.bits;
        // Mapped bits round up to bytes: 12 bits need 2. The SM must be enabled, exactly that
        // long, point in the right direction and not be a mailbox; an empty mapping needs the SM
        // disabled or zero-length.
        uint16_t expected = uint16_t((bits + 7) / 8);
        bool outputs = role == SyncManagerType::kOutputs;
        bool ok;
        if (expected == 0)
            ok = !smEnabled(sm) || smLength(sm) == 0;
        else
            ok = smEnabled(sm) && smLength(sm) == expected && smEcatWrites(sm) == outputs && !smIsMailbox(sm);
        // Reports the code for the first SM that fails.
        if (!ok) return outputs ? 0x001D : 0x001E;
    }
    return 0;
}

void SimulatedDevice::alControlWritten(uint16_t value, const FrameContext& context)
{
    // The low nibble is the requested state and bit 4 the acknowledge.
    uint8_t requested = uint8_t(value & 0x0F);
    bool acknowledge = (value & 0x10) != 0;
    if (errorIndicated) {
        // With the error indicated, only an acknowledge or a request for INIT is taken.
        if (!acknowledge && requested != AlState::kInit) return;
        // Clearing happens before the request is checked, so one write can acknowledge and change
        // state.
        errorIndicated = false;
        setRegister16(EscRegister::kAlStatus, state);
        setRegister16(EscRegister::kAlStatusCode, 0);
    }
    if (!isState(requested)) {
        // An invalid request also takes an OP device down to SAFE-OP.
        if (state == AlState::kOp) enterState(AlState::kSafeOp);
        setError(0x0012);
        return;
    }
    // A request for the current state does nothing beyond any acknowledge.
    if (requested == state) return;
    if (context.faults) {
        auto refused = context.faults->refusedStates.find(requested);
        // Configured faults can refuse a state with a given status code before any other check.
        if (refused != context.faults->refusedStates.end()) {
            setError(refused->second);
            return;
        }
    }
    switch (requested) {
    case AlState::kInit: enterState(AlState::kInit); return;
    case AlState::kPreOp:
        if (state == AlState::kInit) {
            if (!mailboxConfigurationValid(false)) return setError(0x0016);
            enterState(AlState::kPreOp);
            return;
        }
        if (state == AlState::kSafeOp || state == AlState::kOp) {
            enterState(AlState::kPreOp);
            return;
        }
        break;
    case AlState::kBoot:
        if (state == AlState::kInit) {
            if (!prof.supportsBootstrap) return setError(0x0013);
            if (!mailboxConfigurationValid(true)) return setError(0x0015);
            enterState(AlState::kBoot);
            return;
        }
        break;
    case AlState::kSafeOp:
        if (state == AlState::kPreOp) {
            if (uint16_t code = processDataConfigurationError()) return setError(code);
            enterState(AlState::kSafeOp);
            refreshInputs();
            return;
        }
        if (state == AlState::kOp) {
            enterState(AlState::kSafeOp);
            return;
        }
        break;
    case AlState::kOp:
        if (state == AlState::kSafeOp) {
            bool hasOutputs = false;
            for (int sm = 0; sm < int(prof.syncManagers.size()); ++sm)
                if (roleOf(sm) == SyncManagerType::kOutputs && !currentMapping(sm).empty()) hasOutputs = true;
            // outputsSeen is set only by decodeOutputs, so outputs must have been written since
            // PRE-OP to SAFE-OP.
            if (prof.requireOutputsForOp && hasOutputs && !outputsSeen) return setError(0x001B);
            lastOutputWrite = context.now;
            mem[EscRegister::kWatchdogStatusProcessData] =
                uint8_t(mem[EscRegister::kWatchdogStatusProcessData] | 0x01);
            enterState(AlState::kOp);
            return;
        }
        break;
    default: break;
    }
    // Any transition not handled above, e.g. INIT to SAFE-OP, ends here.
    setError(0x0011);
}

// ---------------------------------------------------------------------------------------------
// SII EEPROM interface

void SimulatedDevice::eepromOwnershipWritten(const FrameContext& context)
{
    uint8_t value = mem[EscRegister::kEepromConfig];
    bool offer = (value & 0x01) != 0;
    bool force = (value & 0x02) != 0;
    // Setting offer hands the EEPROM to the PDI at once. Force takes it back at once. Clearing
    // offer without force releases it after an optional fault delay.
    eepromOfferedToPdi = offer;
    if (offer) {
        pdiAccessing = true;
        pdiReleaseAt.reset();
    } else if (force) {
        pdiAccessing = false;
        pdiReleaseAt.reset();
    } else if (pdiAccessing) {
        auto delay = context.faults ? context.faults->pdiReleaseDelay : std::chrono::microseconds(0);
        if (delay.count() <= 0)
            pdiAccessing = false;
        else
            pdiReleaseAt = context.now + delay;
    }
    // Only the offer bit is kept in the register, so a set force bit does not stick.
    mem[EscRegister::kEepromConfig] = uint8_t(offer ? 1 : 0);
    mem[EscRegister::kEepromPdiAccess] = pdiAccessing ? 1 : 0;
}

void SimulatedDevice::refreshEepromStatus(const FrameContext& context)
{
    bool busy = context.now < eepromBusyUntil;
    uint16_t status = uint16_t((prof.eeprom8ByteReads ? EepromStatus::kReadsEightBytes : 0) | eepromErrors);
    // The busy bit and the running command's bits show only until the busy time ends; error bits
    // persist.
    if (busy) status = uint16_t(status | EepromStatus::kBusy | eepromCommand);
    setRegister16(EscRegister::kEepromControl, status);
    mem[EscRegister::kEepromPdiAccess] = pdiAccessing ? 1 : 0;
}

bool SimulatedDevice::eepromCommandWritten(uint16_t value, const FrameContext& context)
{
    // Commands are ignored while the PDI holds the EEPROM or a command is still running.
    if (pdiAccessing || context.now < eepromBusyUntil) return true;
    uint16_t command = uint16_t(value & EepromCommand::kMask);
    // A command of zero clears every error except the checksum error.
    if (command == EepromCommand::kNone) {
        eepromErrors = uint16_t(eepromErrors & EepromStatus::kChecksumError);
        return true;
    }
    // Without a fault configuration, each command keeps the EEPROM busy for 20 µs.
    auto busyTime = context.faults ? context.faults->eepromBusyTime : std::chrono::microseconds(20);
    if (context.faults && context.knobs) {
        auto pending = context.faults->refusals.find(TransferKind::Eeprom);
        if (pending != context.faults->refusals.end() && pending->second.count > 0) {
            auto refusal = context.knobs->takeRefusal(context.position, TransferKind::Eeprom);
            // A NoWorkingCounter refusal makes the control write not count. Other refusal styles
            // run busy and end with a command error.
            if (refusal && refusal->style == RefusalStyle::NoWorkingCounter) return false;
            if (refusal) {
                eepromErrors = uint16_t(eepromErrors | EepromStatus::kCommandError);
                eepromCommand = command;
                eepromBusyUntil = context.now + busyTime;
                return true;
            }
        }
    }
    eepromErrors = uint16_t(eepromErrors & EepromStatus::kChecksumError);
    eepromCommand = command;
    eepromBusyUntil = context.now + busyTime;
    // The 32-bit address register holds a word address into the SII image.
    uint32_t word = register32(EscRegister::kEepromAddress);
    switch (command) {
    case EepromCommand::kRead: {
        // Reads fill 4 or 2 data words, depending on the read size; words past the image read as
        // 0xFFFF.
        unsigned words = prof.eeprom8ByteReads ? 4 : 2;
        for (unsigned i = 0; i < words; ++i)
            setRegister16(uint16_t(EscRegister::kEepromData + 2 * i), siiWord(sii, word + i));
        break;
    }
    case EepromCommand::kWrite:
        // The write-enable bit must be set in the same control write as the command.
        if ((value & EepromStatus::kWriteEnable) == 0) {
            eepromErrors = uint16_t(eepromErrors | EepromStatus::kWriteEnableError);
            break;
        }
        // A write past the end of the image is a command error; the image never grows.
        if (size_t(word) * 2 + 1 >= sii.size()) {
            eepromErrors = uint16_t(eepromErrors | EepromStatus::kCommandError);
            break;
        }
        // Only the low data word is written, to the word at the address.
        sii[size_t(word) * 2] = mem[EscRegister::kEepromData];
        sii[size_t(word) * 2 + 1] = mem[EscRegister::kEepromData + 1u];
        break;
    case EepromCommand::kReload:
        // Reload re-reads the alias and re-checks the header, so a rewritten header can clear the
        // checksum error.
        setRegister16(EscRegister::kStationAlias, siiWord(sii, SiiWord::kAlias));
        eepromErrors = siiHeaderChecksumValid(sii) ? 0 : EepromStatus::kChecksumError;
        break;
    default: eepromErrors = uint16_t(eepromErrors | EepromStatus::kCommandError); break;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Sync managers and DC

void SimulatedDevice::syncManagerWritten(int sm)
{
    uint8_t activate = mem[syncManagerRegister(sm, SyncManagerByte::kActivate)];
    uint8_t before = smActivate[size_t(sm)];
    smActivate[size_t(sm)] = activate;
    // A falling edge of activate bit 0 empties that mailbox buffer.
    if ((activate & 0x01) == 0 && (before & 0x01) != 0) {
        if (sm == 0) sm0Full = requestPending = false;
        if (sm == 1) sm1Full = false;
    }
    // A toggle of activate bit 1 is a repeat request; the new bit value is mirrored into bit 1 of
    // SM1's PDI control byte.
    if (sm == 1 && ((activate ^ before) & 0x02) != 0) {
        // Repeat request: put the last message read out back, unless the buffer is still full.
        if (!sm1Full && !lastRead.empty() && smEnabled(1) && !smDeactivatedByPdi(1)) writeToSm1(lastRead);
        uint8_t& pdi = mem[syncManagerRegister(1, SyncManagerByte::kPdiControl)];
        pdi = uint8_t((pdi & ~0x02) | (activate & 0x02));
    }
}

void SimulatedDevice::latchReceiveTimes(const FrameContext& context)
{
    uint64_t port0 = localTimeNs(context);
    bool last = context.activeIndex + 1 >= context.activeCount;
    // The frame returns through the downstream devices, two hops each. Example: index 0 of 3 gives
    // port0 + 800 ns.
    uint64_t port1 = last ? 0 : port0 + 2 * kHopDelayNs * (context.activeCount - 1 - context.activeIndex);
    setRegister32(EscRegister::kDcReceiveTimePort0, uint32_t(port0));
    setRegister32(EscRegister::kDcReceiveTimePort1, uint32_t(port1));
    setRegister32(EscRegister::kDcReceiveTimePort2, 0);
    setRegister32(EscRegister::kDcReceiveTimePort3, 0);
    setRegister64(EscRegister::kDcReceiveTimeUnit, port0);
}

// ---------------------------------------------------------------------------------------------
// Mailbox

bool SimulatedDevice::mailboxAvailable() const
{
    return prof.hasMailbox() && state != AlState::kInit && smEnabled(0) && smEnabled(1) &&
        !smDeactivatedByPdi(1);
}

void SimulatedDevice::queueMessage(uint8_t type, std::vector<uint8_t> data, Clock::time_point readyAt)
{
    // The counter cycles 1 to 7 and skips 0: after 7 comes 1.
    replyCounter = uint8_t(replyCounter % 7 + 1);
    std::vector<uint8_t> message;
    // The 6-byte header holds the data length, address 0, a zero byte, and the type in the low
    // nibble with the counter in bits 4-6.
    appendU16(message, uint16_t(data.size()));
    appendU16(message, 0);
    message.push_back(0);
    message.push_back(uint8_t(type | replyCounter << 4));
    message.insert(message.end(), data.begin(), data.end());
    outbox.push_back(Outgoing{std::move(message), readyAt});
}

void SimulatedDevice::queueEmergency(uint16_t errorCode, uint8_t errorRegister)
{
    // Emergencies are due at once and are sent only by devices with CoE.
    if (prof.hasCoe())
        queueMessage(MailboxType::kCoE, CoeServer::emergency(errorCode, errorRegister), Clock::now());
}

void SimulatedDevice::writeToSm1(const std::vector<uint8_t>& message)
{
    uint16_t start = smStart(1);
    uint16_t length = smLength(1);
    // The rest of SM1 is zero-filled, and SM1 is marked full for EtherCAT to read.
    for (uint32_t i = 0; i < length && uint32_t(start) + i < mem.size(); ++i)
        mem[start + i] = i < message.size() ? message[i] : 0;
    sm1Full = true;
}

void SimulatedDevice::postNextMessage(const FrameContext& context)
{
    // At most one message is posted per call, and only once SM1 is empty and the front message is
    // due.
    if (sm1Full || outbox.empty() || !mailboxAvailable()) return;
    if (context.now < outbox.front().readyAt) return;
    std::vector<uint8_t> message = std::move(outbox.front().message);
    outbox.pop_front();
    // Messages longer than SM1 are truncated to its length.
    if (message.size() > smLength(1)) message.resize(smLength(1));
    writeToSm1(message);
}

void SimulatedDevice::takeMailboxRequest(const FrameContext& context)
{
    std::vector<uint8_t> message = memory(smStart(0), smLength(0));
    sm0Full = false;  // the application has read it
    if (!mailboxAvailable() || message.size() < 6) return;
    auto readyAt =
        context.now + (context.faults ? context.faults->mailboxDelay : std::chrono::microseconds(0));
    auto mailboxError = [&](uint16_t detail) {
        std::vector<uint8_t> data;
        appendU16(data, 0x0001);
        appendU16(data, detail);
        queueMessage(MailboxType::kError, data, readyAt);
    };
    size_t length = readU16(message.data());
    uint8_t type = message[5] & 0x0F;
    uint8_t counter = uint8_t(message[5] >> 4 & 0x07);
    // A length beyond the buffer is answered with a mailbox error with detail 8, and the counter
    // is not recorded.
    if (length > message.size() - 6) return mailboxError(8);
    if (counter != 0 && counter == lastRequestCounter) return;  // a retried write of a message already taken
    lastRequestCounter = counter;
    // A body shorter than 2 bytes is answered with a mailbox error with detail 6.
    if (length < 2) return mailboxError(6);
    std::vector<uint8_t> body(message.begin() + 6, message.begin() + 6 + long(length));

    MailboxContext mailbox;
    mailbox.alState = state;
    // message.size() >= 6 here, so SM0's length is at least 6 and this cannot wrap.
    mailbox.requestCapacity = smLength(0) - 6u;
    mailbox.replyCapacity = smLength(1) >= 6 ? smLength(1) - 6u : 0;
    mailbox.faults = context.faults;
    mailbox.knobs = context.knobs;
    mailbox.position = context.position;

    // CoE is not served in BOOT; such requests end in the error with detail 2.
    if (type == MailboxType::kCoE && prof.hasCoe() && state != AlState::kBoot) {
        for (auto& answer : coe.handle(body, mailbox))
            queueMessage(MailboxType::kCoE, std::move(answer), readyAt);
        return;
    }
    if (type == MailboxType::kFoE && prof.hasFoe()) {
        auto answer = foe.handle(body, mailbox);
        if (!answer.empty()) queueMessage(MailboxType::kFoE, std::move(answer), readyAt);
        return;
    }
    if (type == MailboxType::kSoE && (prof.mailboxProtocols & MailboxProtocol::kSoE)) {
        for (auto& answer : soe.handle(body, mailbox))
            queueMessage(MailboxType::kSoE, std::move(answer), readyAt);
        return;
    }
    mailboxError(2);
}

// ---------------------------------------------------------------------------------------------
// Process data

std::vector<SimulatedDevice::MappedEntry> SimulatedDevice::currentMapping(int sm) const
{
    std::vector<MappedEntry> mapping;
    int role = roleOf(sm);
    // With CoE, object 0x1C10 + sm lists the assigned PDOs. Each PDO entry packs index, subindex
    // and bit length: 0x60000108 is index 0x6000, subindex 1, 8 bits.
    const CoeObject* assignment = prof.hasCoe() ? prof.dictionary.find(uint16_t(0x1C10 + sm)) : nullptr;
    if (assignment) {
        uint8_t count = uint8_t(prof.dictionary.number(assignment->index, 0).value_or(0));
        for (uint8_t i = 1; i <= count; ++i) {
            uint16_t pdo = uint16_t(prof.dictionary.number(assignment->index, i).value_or(0));
            uint8_t entries = uint8_t(prof.dictionary.number(pdo, 0).value_or(0));
            for (uint8_t e = 1; e <= entries; ++e) {
                uint32_t word = uint32_t(prof.dictionary.number(pdo, e).value_or(0));
                mapping.push_back({uint16_t(word >> 16), uint8_t(word >> 8), uint8_t(word)});
            }
        }
        return mapping;
    }
    // Without an assignment object, the profile's PDO lists for this SM are used.
    const auto& pdos = role == SyncManagerType::kOutputs ? prof.rxPdos : prof.txPdos;
    if (role != SyncManagerType::kOutputs && role != SyncManagerType::kInputs) return mapping;
    for (const auto& pdo : pdos)
        if (pdo.syncManager == sm)
            for (const auto& entry : pdo.entries)
                mapping.push_back({entry.index, entry.subindex, entry.bitLength});
    return mapping;
}

void SimulatedDevice::decodeOutputs(int sm)
{
    if (roleOf(sm) != SyncManagerType::kOutputs) return;
    outputsSeen = true;
    lastOutputWrite = Clock::now();
    std::vector<uint8_t> buffer = memory(smStart(sm), smLength(sm));
    size_t bit = 0;
    // Entries with index 0 are gaps that only advance the bit position. Bits past the buffer stay
    // 0 in the value.
    for (const auto& entry : currentMapping(sm)) {
        if (entry.index != 0) {
            std::vector<uint8_t> value((entry.bits + 7u) / 8u, 0);
            for (unsigned b = 0; b < entry.bits && (bit + b) / 8 < buffer.size(); ++b)
                if ((buffer[(bit + b) / 8] >> ((bit + b) % 8) & 1) != 0)
                    value[b / 8] = uint8_t(value[b / 8] | 1u << (b % 8));
            prof.dictionary.setBytes(entry.index, entry.subindex, std::move(value));
        }
        bit += entry.bits;
    }
}

void SimulatedDevice::refreshInputs()
{
    std::vector<MappedEntry> outputs;
    for (int sm = 0; sm < int(prof.syncManagers.size()); ++sm)
        if (roleOf(sm) == SyncManagerType::kOutputs)
            for (const auto& entry : currentMapping(sm))
                if (entry.index != 0) outputs.push_back(entry);
    for (int sm = 0; sm < int(prof.syncManagers.size()); ++sm) {
        if (roleOf(sm) != SyncManagerType::kInputs) continue;
        // Loopback copies the k-th mapped output entry into the k-th input entry, zero-padded or
        // cut to the input's size.
        if (prof.loopbackProcessData) {
            size_t k = 0;
            for (const auto& entry : currentMapping(sm)) {
                if (entry.index == 0) continue;
                if (k < outputs.size()) {
                    auto value = prof.dictionary.bytes(outputs[k].index, outputs[k].subindex)
                                     .value_or(std::vector<uint8_t>{});
                    value.resize((entry.bits + 7u) / 8u, 0);
                    prof.dictionary.setBytes(entry.index, entry.subindex, std::move(value));
                }
                ++k;
            }
        }
        // Encoding runs whether or not loopback is set.
        encodeInputs(sm);
    }
}

void SimulatedDevice::encodeInputs(int sm)
{
    uint16_t start = smStart(sm);
    uint16_t length = smLength(sm);
    // The SM is skipped when its area would run past memory.
    if (length == 0 || uint32_t(start) + length > mem.size()) return;
    // The buffer starts at zero, so gaps and entries without a value encode as 0 bits.
    std::vector<uint8_t> buffer(length, 0);
    size_t bit = 0;
    for (const auto& entry : currentMapping(sm)) {
        auto value = entry.index != 0 ? prof.dictionary.bytes(entry.index, entry.subindex) : std::nullopt;
        for (unsigned b = 0; b < entry.bits && (bit + b) / 8 < buffer.size(); ++b)
            if (value && b / 8 < value->size() && ((*value)[b / 8] >> (b % 8) & 1) != 0)
                buffer[(bit + b) / 8] = uint8_t(buffer[(bit + b) / 8] | 1u << ((bit + b) % 8));
        bit += entry.bits;
    }
    std::copy(buffer.begin(), buffer.end(), mem.begin() + start);
}

}  // namespace ecsim
