// Several Corvane objects on several threads act on the one bus of the process. Each case runs
// two operations of two objects side by side, over and over, against the simulated segment and
// checks every answer: a re-enumeration must never pull the device table from under another
// object's mailbox exchange, and two exchanges must never take each other's answers.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "ethercat/Corvane.h"
#include "tests/ethercat/bus/SimulatedBus.h"

namespace {

// Rounds of the first operation; the second one repeats until the first is through, at least
// this many times. A rescan restarts the bus to OPERATIONAL and takes far longer than a read.
constexpr int kRounds = 12;
constexpr int kRescanRounds = 3;

// An operation of one object; it returns what was wrong with its answer, or nothing.
using Operation = std::function<std::string(Corvane&, ecsim::Segment&)>;

struct SideBySide {
    const char* name;
    Operation first;
    Operation second;
    int firstRounds = kRounds;
};

void PrintTo(const SideBySide& pair, std::ostream* out)
{
    *out << pair.name;
}

std::string expectNumber(ResultLong result, int64_t expected, const char* what)
{
    if (!result.GetResult() || result.getLong() != expected) {
        return std::string(what) + ": " + (result.GetResult() ? "" : "failed, ") + result.GetMessage() +
            ", value " + std::to_string(result.getLong()) + " instead of " + std::to_string(expected);
    }
    return {};
}

std::string rescan(Corvane& corvane, ecsim::Segment&)
{
    Result rescanned = corvane.rescanBus(false);
    return rescanned.GetResult() ? std::string() : "rescan failed: " + rescanned.GetMessage();
}

std::string readOwnObject(Corvane& corvane, ecsim::Segment&)
{
    return expectNumber(corvane.readOdNumberRaw(1, 0x8000, 0), 42, "device 1 object 0x8000");
}

std::string readOtherObject(Corvane& corvane, ecsim::Segment&)
{
    return expectNumber(corvane.readOdNumberRaw(1, 0x2400, 1), 0x01020304, "device 1 object 0x2400:1");
}

std::string readName(Corvane& corvane, ecsim::Segment& segment)
{
    Result name = corvane.readOdString(2, 0x1008, false);
    const std::string& expected = segment.profile(2).name;
    return name.GetResult() && name.GetMessage() == expected ? std::string()
                                                             : "device 2 name: " + name.GetMessage();
}

std::string readVendorFromEeprom(Corvane& corvane, ecsim::Segment& segment)
{
    ResultLongArray read = corvane.readEsiEeprom(2, 0x0008, 2);
    const std::vector<uint32_t>& words = read.getLongArray();
    if (!read.GetResult() || words.size() != 2 || words[0] != segment.profile(2).vendorId ||
        words[1] != segment.profile(2).productCode) {
        return "device 2 EEPROM identity wrong: " + read.GetMessage();
    }
    return {};
}

std::string writeAndReadEeprom(Corvane& corvane, ecsim::Segment&)
{
    Result written = corvane.writeEsiEeprom(3, 0x0010, {0x34, 0x12, 0x78, 0x56});
    if (!written.GetResult()) {
        return "device 3 EEPROM write: " + written.GetMessage();
    }
    ResultLongArray read = corvane.readEsiEeprom(3, 0x0010, 1);
    if (!read.GetResult() || read.getLongArray().size() != 1 || read.getLongArray()[0] != 0x56781234u) {
        return "device 3 EEPROM read back wrong: " + read.GetMessage();
    }
    return {};
}

class SharedBus : public ::testing::TestWithParam<SideBySide> {
protected:
    static void SetUpTestSuite() { useTemporaryLogFolder(); }

    SimulatedBus bus{{ecsim::ownDeviceProfile(1), ecsim::foreignCoeProfile(1), ecsim::digitalIoProfile(1)}};
};

TEST_P(SharedBus, OperationsOfTwoObjectsOnTwoThreadsGetTheirOwnAnswers)
{
    bus.segment().setObjectValue(1, 0x8000, 0, {42, 0});
    bus.segment().setObjectValue(1, 0x2400, 1, {0x04, 0x03, 0x02, 0x01});
    auto first = std::make_unique<Corvane>();
    auto second = std::make_unique<Corvane>();
    {
        Result opened = first->openHardware(kSimulatedAdapter, false);
        ASSERT_TRUE(opened.GetResult()) << opened.GetMessage();
        Result started = first->startBusToOperational();
        ASSERT_TRUE(started.GetResult()) << started.GetMessage();
    }

    std::vector<std::string> firstFaults;
    std::vector<std::string> secondFaults;
    std::atomic<bool> firstDone{false};
    std::thread firstThread([&] {
        for (int round = 0; round < GetParam().firstRounds; ++round) {
            if (std::string fault = GetParam().first(*first, bus.segment()); !fault.empty()) {
                firstFaults.push_back("round " + std::to_string(round) + ": " + fault);
            }
        }
        firstDone = true;
    });
    std::thread secondThread([&] {
        for (int round = 0; round < kRounds || !firstDone; ++round) {
            if (std::string fault = GetParam().second(*second, bus.segment()); !fault.empty()) {
                secondFaults.push_back("round " + std::to_string(round) + ": " + fault);
            }
        }
    });
    firstThread.join();
    secondThread.join();

    EXPECT_EQ(firstFaults, std::vector<std::string>{});
    EXPECT_EQ(secondFaults, std::vector<std::string>{});
    first->closeHardware();
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, SharedBus,
    ::testing::Values(SideBySide{"RescanBesideObjectReads", rescan, readOwnObject, kRescanRounds},
                      SideBySide{"RescanBesideEepromReads", rescan, readVendorFromEeprom, kRescanRounds},
                      SideBySide{"ObjectReadsOfOneDevice", readOwnObject, readOtherObject},
                      SideBySide{"ObjectAndStringReads", readOwnObject, readName},
                      SideBySide{"EepromBesideObjectReads", writeAndReadEeprom, readName},
                      SideBySide{"EepromReadsBesideEepromWrites", writeAndReadEeprom, readVendorFromEeprom}),
    [](const ::testing::TestParamInfo<SideBySide>& pair) { return std::string(pair.param.name); });

}  // namespace
