// The 1 ms process-data cycle and the PDO work done before the process image is built: the
// minimal mapping of this company's own devices, the PDO metadata of every device, and where
// each device's data lie in the image.
#include <algorithm>

#include <time.h>

#include "ethercat/Corvane.h"
#include "ethercat/CycleTrace.h"
#include "ethercat/platform/CycleTimer.h"

namespace {
// Microseconds handed to the cycle timer, so one send and receive runs every millisecond.
constexpr uint32_t kCyclePeriodUs = 1000;
// Timeout of every SDO write below that reassigns or remaps PDOs.
constexpr int kPdoWriteTimeoutUs = EC_TIMEOUTRXM;
// Mapping and assignment objects hold at most 254 entries (sub-index 0xFF is reserved).
constexpr uint32_t kMaxPdoEntries = 254;
constexpr uint32_t kOwnOutputMapping = 0x24002020;  // object 0x2400:0x20, 32 bits
constexpr uint32_t kOwnInputMapping = 0x25002020;   // object 0x2500:0x20, 32 bits
}  // namespace

// The master keeps the exchange apart from the configuration calls (see ethercat.h): a start of
// another object may re-enumerate and re-map the bus while this cycle runs.
void Corvane::exchangeProcessData()
{
    ec_send_processdata();
    ec_receive_processdata(EC_TIMEOUTRET);
}

// Timer callback, where user is the object given to startCycleTimer. Without an installed trace it
// does the plain exchange; with one it takes a monotonic start stamp before sending and records it
// with the working counter.
void Corvane::processDataCycle(void* user)
{
    CycleTrace* trace = CycleTrace::installed();
    if (trace == nullptr) {
        static_cast<Corvane*>(user)->exchangeProcessData();
        return;
    }
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    ec_send_processdata();
    const int workingCounter = ec_receive_processdata(EC_TIMEOUTRET);
    // Seconds and nanoseconds fold into one nanosecond count: tv_sec 2 and tv_nsec 500 give
    // 2000000500.
    trace->record(static_cast<int64_t>(start.tv_sec) * 1'000'000'000 + start.tv_nsec, workingCounter);
}

// Refuses while a timer id is held. A returned id of 0 means the timer did not start; the id then
// stays 0, so a later call may try again.
Result Corvane::startRealTimeExecution()
{
    if (realTimeTimerId != 0) {
        logger->warn("Thread already running");
        return Result(false, "Thread already running");
    }
    realTimeTimerId = platform::startCycleTimer(kCyclePeriodUs, &Corvane::processDataCycle, this);
    if (realTimeTimerId != 0) {
        logger->debug("Thread now running");
        return Result(true, "Thread now running");
    }
    logger->warn("Thread NOT running");
    return Result(false, "Thread NOT running");
}

// Succeeds even when no timer runs; resetting the id to 0 is what lets startRealTimeExecution
// start a new timer.
Result Corvane::stopRealTimeExecution()
{
    logger->debug("Stop real time execution");
    if (realTimeTimerId != 0) {
        platform::stopCycleTimer(realTimeTimerId);
        realTimeTimerId = 0;
    }
    logger->debug("Real time execution stopped");
    return Result(true, "");
}

// Assigns only PDO 0x1600 to the output assignment 0x1C12 and 0x1A00 to the input assignment
// 0x1C13, then maps one 32-bit entry into each, leaving one output and one input word on the
// device.
void Corvane::moveAwayPdoMapping(uint16_t deviceNumber)
{
    logger->debug("Move away PDO mapping on device {}", deviceNumber);
    setSyncManagerPdoAssignment(deviceNumber, 0x1C12, 0x1600);
    setSyncManagerPdoAssignment(deviceNumber, 0x1C13, 0x1A00);
    setPdoMapping(deviceNumber, 0x1600, {kOwnOutputMapping});
    setPdoMapping(deviceNumber, 0x1A00, {kOwnInputMapping});
}

// The assignment is edited in the order CoE requires: the count at sub-index 0 is set to 0, the
// PDO index is written to sub-index 1, and the count is set back to 1. Only the final write's
// result is returned.
int Corvane::setSyncManagerPdoAssignment(uint16_t deviceNumber, uint16_t smObject, uint16_t pdoIndex)
{
    logger->debug("Set sync manager PDO assignment");
    uint8_t count = 0;
    ec_SDOwrite(deviceNumber, smObject, 0, FALSE, 1, &count, kPdoWriteTimeoutUs);
    ec_SDOwrite(deviceNumber, smObject, 1, FALSE, 2, &pdoIndex, kPdoWriteTimeoutUs);
    count = 1;
    return ec_SDOwrite(deviceNumber, smObject, 0, FALSE, 1, &count, kPdoWriteTimeoutUs);
}

// Same clear, fill and set sequence for a mapping object: words go to sub-indices 1..n in vector
// order and n is written last. Sub-index and count are cast to 8 bits, so more than 255 words
// wrap.
int Corvane::setPdoMapping(uint16_t deviceNumber, uint16_t pdoObject, const std::vector<uint32_t>& words)
{
    logger->debug("Set PDO mapping on device {}", deviceNumber);
    uint8_t count = 0;
    ec_SDOwrite(deviceNumber, pdoObject, 0, FALSE, 1, &count, kPdoWriteTimeoutUs);
    for (size_t k = 0; k < words.size(); ++k) {
        uint32_t word = words[k];
        ec_SDOwrite(deviceNumber, pdoObject, static_cast<uint8>(k + 1), FALSE, 4, &word, kPdoWriteTimeoutUs);
    }
    count = static_cast<uint8_t>(words.size());
    return ec_SDOwrite(deviceNumber, pdoObject, 0, FALSE, 1, &count, kPdoWriteTimeoutUs);
}

// Takes the bus lock, clears both lists, then rebuilds them from each device's SII in both
// directions. With the adapter closed the lists stay empty. Per-device results are ignored.
void Corvane::readOutPdoMetadata()
{
    const auto oneAtATime = busOperation();
    logger->debug("Get Pdo metadata");
    outputPdoMappings.clear();
    inputPdoMappings.clear();
    if (!adapterOpen()) {
        return;
    }
    for (uint16_t device = 1; device <= ec_slavecount; ++device) {
        readDeviceInformation(device, 0);
        readDeviceInformation(device, 1);
    }
}

// Appends to the lists without clearing them, so repeated calls for one device add its mappings
// again.
Result Corvane::readOutSlaveInformation(uint16_t deviceNumber, uint8_t direction)
{
    const auto oneAtATime = busOperation();
    if (!usableDevice(deviceNumber, "Read slave information")) {
        return Result(false, "Fail");
    }
    return readDeviceInformation(deviceNumber, direction) ? Result(true, "Reading slave information...")
                                                          : Result(false, "Fail");
}

// For each SII slot that has a PDO index and a sync manager other than 0 or 255, reads the count
// at sub-index 0 of that PDO object and then each entry word. A nonzero direction fills
// outputPdoMappings and zero fills inputPdoMappings. Returns true only when the mapped bits equal
// the summed SII BitSize.
bool Corvane::readDeviceInformation(uint16_t deviceNumber, uint8_t direction)
{
    logger->debug("Read device {} information", deviceNumber);
    auto sii = std::make_unique<ec_eepromPDOt>();
    ec_siiPDO(deviceNumber, sii.get(), direction);

    uint16_t mappedBits = 0;
    std::vector<PdoMapping>& target = direction != 0 ? outputPdoMappings : inputPdoMappings;
    for (int slot = 0; slot < EC_MAXEEPDO; ++slot) {
        const uint16_t pdoIndex = sii->Index[slot];
        const uint16_t syncManager = sii->SyncM[slot];
        // A skipped slot adds nothing to mappedBits, but its BitSize still counts in siiBits
        // below.
        if (pdoIndex == 0 || syncManager == 0 || syncManager == 255) {
            continue;
        }
        uint32_t count = 0;
        // A failed count read appends a mapping with no entries for the device and returns false
        // at once, so later slots stay unread.
        if (!readOdRaw(deviceNumber, pdoIndex, 0, count)) {
            PdoMapping empty;
            empty.deviceNumber = deviceNumber;
            target.push_back(std::move(empty));
            return false;
        }
        PdoMapping mapping;
        mapping.deviceNumber = deviceNumber;
        const uint32_t entries = std::min(count, kMaxPdoEntries);
        for (uint32_t sub = 1; sub <= entries; ++sub) {
            uint32_t word = 0;
            readOdRaw(deviceNumber, pdoIndex, static_cast<uint8_t>(sub), word);
            const PdoEntry entry = PdoEntry::fromMappingWord(word);
            mapping.entries.push_back(entry);
            // Only whole bytes count: a 12-bit entry adds 1 byte while mappedBits gains 12, and a
            // 1-bit entry adds no bytes.
            mapping.byteLength += entry.bitLength / 8u;
            mapping.values.push_back(0);
            mappedBits = static_cast<uint16_t>(mappedBits + entry.bitLength);
        }
        target.push_back(std::move(mapping));
    }
    uint16_t siiBits = 0;
    for (int slot = 0; slot < EC_MAXEEPDO; ++slot) {
        siiBits = static_cast<uint16_t>(siiBits + sii->BitSize[slot]);
    }
    return mappedBits == siiBits;
}

// Must run after the image is mapped and readOutPdoMetadata has run. Each device's first mapping
// in each list gets a pointer into ioMap, outputs in outputPdoMappings and inputs in
// inputPdoMappings. A device without a mapping only gets the searched list logged.
void Corvane::configureMappingPointer()
{
    logger->debug("Configure mapping pointer");
    const auto attach = [this](uint16_t device, std::vector<PdoMapping>& mappings, uint8_t* data,
                               const char* side) {
        // find_if stops at the first match, so a device with several PDO mappings gets the pointer
        // only on its first.
        auto found = std::find_if(mappings.begin(), mappings.end(),
                                  [device](const PdoMapping& m) { return m.deviceNumber == device; });
        if (found != mappings.end()) {
            found->ioPointer = data;
            return;
        }
        logger->error("ERROR in mapping configuration: searching for device {}", device);
        logger->error("{} mappings: {}", side, mappings.size());
        for (const PdoMapping& mapping : mappings) {
            logger->error(mapping.describe());
        }
    };
    for (uint16_t device = 1; device <= ec_slavecount; ++device) {
        attach(device, outputPdoMappings, ec_slave[device].outputs, "TX");
        attach(device, inputPdoMappings, ec_slave[device].inputs, "RX");
    }
    logger->debug("Configure mapping pointer finished");
}
