// The bus service against a simulated segment in the test's own process: opening and describing
// the devices, the start to OPERATIONAL with its cycle, state switches, object dictionary, FoE
// and EEPROM, with the log lines the operations write and the refusals the simulator makes.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/ethercat/bus/CapturedLog.h"
#include "ethercat/Corvane.h"
#include "ethercat/DeviceState.h"
#include "ethercat/OwnVendor.h"
#include "tests/ethercat/bus/SimulatedBus.h"
#include "ethercat/master/ethercat.h"

using ecsim::RefusalStyle;
using ecsim::TransferKind;

namespace {

// Copies the characters without a terminator, so "  123  " gives 7 bytes, spaces included.
std::vector<uint8_t> bytesOf(const std::string& text)
{
    return {text.begin(), text.end()};
}

// Each test gets a fresh simulated bus with three devices, a Corvane created in SetUp, and a
// captured log. Members are destroyed in reverse order, so the Corvane goes before the bus it
// talks to.
class BusService : public ::testing::Test {
protected:
    // The log folder is set once for the whole suite, not once per test.
    static void SetUpTestSuite() { useTemporaryLogFolder(); }

    void SetUp() override
    {
        corvane = std::make_unique<Corvane>();
        corvane->setLoggingLevel(Debug);
    }

    // Closing here stops a cycle that a test left running, before the members are destroyed.
    void TearDown() override
    {
        if (corvane) {
            corvane->closeHardware();
        }
    }

    // own device, foreign CoE device, plain digital I/O: positions 1, 2, 3
    static std::vector<ecsim::DeviceProfile> mixedBus()
    {
        return {ecsim::ownDeviceProfile(1), ecsim::foreignCoeProfile(1), ecsim::digitalIoProfile(1)};
    }

    void open(bool collect = true)
    {
        // ASSERT inside a helper returns only from the helper, not from the calling test body.
        Result opened = corvane->openHardware(kSimulatedAdapter, collect);
        ASSERT_TRUE(opened.GetResult()) << opened.GetMessage();
    }

    void startToOperational()
    {
        Result started = corvane->startBusToOperational();
        ASSERT_TRUE(started.GetResult()) << started.GetMessage() << "\n" << log.text();
    }

    SimulatedBus bus{mixedBus()};
    std::unique_ptr<Corvane> corvane;
    CapturedLog log;
};

TEST_F(BusService, OpensEnumeratesAndDescribesEveryDevice)
{
    // This is set before opening because openHardware reads the descriptions. The test expects the
    // surrounding spaces trimmed away, giving "123".
    bus.segment().setObjectValue(1, 0x4040, 0, bytesOf("  123  "));
    Result opened = corvane->openHardware(kSimulatedAdapter, true);
    EXPECT_TRUE(opened.GetResult());
    EXPECT_EQ(opened.GetMessage(), "Hardware open.");
    EXPECT_TRUE(log.has('D', "3 slaves found and configured"));
    EXPECT_TRUE(log.has('D', "Hardware sim open"));
    // The line appears once per device, so three devices give three lines.
    EXPECT_EQ(log.count('D', "Switch from PRE-OP back into INIT state"), 3u);

    const auto devices = corvane->getEtherCatDeviceList();
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(corvane->getDeviceIdList(), (std::vector<int>{1, 2, 3}));
    // Device numbers run from 1 and addresses from 0x1001, so i = 2 gives device 3 at 0x1003.
    for (uint16_t i = 0; i < 3; ++i) {
        EXPECT_EQ(devices[i].getDeviceNumber(), i + 1);
        EXPECT_EQ(devices[i].getDeviceAddress(), 0x1001 + i);
        EXPECT_EQ(devices[i].getVendorId(), bus.segment().profile(i + 1).vendorId);
    }
    const auto& own = devices[0];
    EXPECT_EQ(own.getVendorId(), OWN_VENDOR_ID);
    EXPECT_EQ(own.getName(), bus.segment().profile(1).name);
    // The expected unique id is the hex of object 0x4041's bytes, upper-cased by the test itself.
    const auto uniqueBytes = *bus.segment().objectValue(1, 0x4041, 0);
    std::string expectedId = Corvane::bytesToHex(uniqueBytes.data(), uniqueBytes.size());
    for (char& c : expectedId) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(own.getUniqueId(), expectedId);
    EXPECT_EQ(own.getSerialNumber(), "123");
    EXPECT_EQ(own.getFirmwareVersion(), "1.4.2");

    const auto& foreign = devices[1];
    EXPECT_EQ(foreign.getName(), bus.segment().profile(2).name);
    // A device without its own id gets a placeholder from a running counter: the foreign device
    // takes 0X00000000 and the I/O device 0X00000001.
    EXPECT_EQ(foreign.getUniqueId(), "TMPNUMBER_0X00000000");
    EXPECT_EQ(foreign.getSerialNumber(), "unknown serial number");
    EXPECT_EQ(foreign.getFirmwareVersion(), "unknown firmware version");

    const auto& io = devices[2];
    EXPECT_EQ(io.getName(), "unknown device") << "no mailbox, no name object";
    EXPECT_EQ(io.getUniqueId(), "TMPNUMBER_0X00000001");

    // After openHardware every device is back in INIT.
    for (size_t position = 1; position <= 3; ++position) {
        EXPECT_EQ(bus.segment().status(position).alStatus, EC_STATE_INIT) << position;
    }
}

TEST_F(BusService, SecondOpenChangesNothing)
{
    // Opening without collection leaves the description list empty but still fills the id list.
    open(false);
    EXPECT_TRUE(corvane->getEtherCatDeviceList().empty()) << "no collection was asked for";
    EXPECT_EQ(corvane->getDeviceIdList().size(), 3u);
    const uint64_t before = bus.framesSent();
    // A second open with a different name reports success and logs that name, but sends no frame
    // at all.
    Result again = corvane->openHardware("some-other-adapter", true);
    EXPECT_TRUE(again.GetResult());
    EXPECT_EQ(again.GetMessage(), "Hardware already open.");
    EXPECT_TRUE(log.has('D', "Hardware some-other-adapter already open"));
    EXPECT_EQ(bus.framesSent(), before);
}

TEST_F(BusService, UnknownAdapterFailsToOpen)
{
    Result opened = corvane->openHardware("no-such-adapter", true);
    EXPECT_FALSE(opened.GetResult());
    // The message text, spelling included, is compared exactly.
    EXPECT_EQ(opened.GetMessage(), "Not able to load WinPCAP driver, try excecuting as root.");
    EXPECT_TRUE(log.has(
        'W', "Not able to load WinPCAP driver for ethernet device no-such-adapter, try excecuting as root"));
}

TEST_F(BusService, StartsToOperationalWithTheCycleRunning)
{
    open();
    startToOperational();
    EXPECT_TRUE(log.has('D', "All devices in OPERATIONAL"));
    EXPECT_TRUE(log.has('D', "Thread now running"));
    // A non-zero timer id shows the cycle was started. State 0 asks for the whole bus.
    EXPECT_NE(corvane->cycleTimerId(), 0u);
    EXPECT_TRUE(corvane->isBusOperational());
    EXPECT_EQ(corvane->getOneDeviceState(0), DeviceStateOperational);
    for (uint16_t device = 1; device <= 3; ++device) {
        EXPECT_EQ(corvane->getOneDeviceState(device), DeviceStateOperational) << device;
    }
    // The own device got the minimal mapping: one 4-byte output and one 4-byte input.
    EXPECT_EQ(ec_slave[1].Obytes, 4u);
    EXPECT_EQ(ec_slave[1].Ibytes, 4u);
    ASSERT_FALSE(corvane->outputMappings().empty());
    const PdoMapping& ownOutputs = corvane->outputMappings().front();
    EXPECT_EQ(ownOutputs.deviceNumber, 1u);
    ASSERT_EQ(ownOutputs.entries.size(), 1u);
    EXPECT_EQ(ownOutputs.entries[0].index, 0x2400);
    EXPECT_EQ(ownOutputs.entries[0].subIndex, 0x20);
    // The mapping points directly into the master's output image for device 1.
    EXPECT_EQ(ownOutputs.ioPointer, ec_slave[1].outputs);

    // Let the cycle run for a while: the devices stay in OPERATIONAL.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(corvane->getOneDeviceState(0), DeviceStateOperational);
}

// The refusal comes before anything is sent: the devices stay in OPERATIONAL under the first
// start's cycle.
TEST_F(BusService, SecondStartFailsButTheFirstCycleKeepsRunning)
{
    open();
    startToOperational();
    // The timer id is recorded to show that the refused second start leaves the first timer in
    // place.
    const uint32_t cycle = corvane->cycleTimerId();
    const uint64_t framesBefore = bus.framesSent();
    Result second = corvane->startBusToOperational();
    EXPECT_FALSE(second.GetResult());
    EXPECT_EQ(second.GetMessage(), "Thread already running");
    EXPECT_EQ(bus.framesSent(), framesBefore) << "the bus was touched";
    // The absence of this line shows the refusal came before any reconfiguration.
    EXPECT_FALSE(log.has('D', "Reconfigure if not the first start"));
    EXPECT_TRUE(log.has('W', "Thread already running"));
    EXPECT_TRUE(log.has('W', "Stop switch to OPERATIONAL"));
    EXPECT_EQ(corvane->cycleTimerId(), cycle);
    EXPECT_TRUE(corvane->isBusOperational());
    for (size_t device = 1; device <= 3; ++device) {
        EXPECT_EQ(bus.segment().status(device).alStatus, EC_STATE_OPERATIONAL) << device;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(corvane->getOneDeviceState(0), DeviceStateOperational);
}

TEST_F(BusService, RefusedOperationalIsReportedPerDevice)
{
    open();
    // Device 2 refuses OPERATIONAL with status code 0x001D. The log prints that code in decimal,
    // 0x001D = 29.
    bus.segment().faults().refuseState(2, EC_STATE_OPERATIONAL, 0x001D);
    Result started = corvane->startBusToOperational();
    EXPECT_FALSE(started.GetResult());
    EXPECT_EQ(started.GetMessage(), "Not all slaves reached OPERATIONAL state.");
    EXPECT_TRUE(log.has('E', "Not all slaves reached OPERATIONAL state, stop execution"));
    EXPECT_TRUE(
        log.has('D', std::string("Slave 2; State= 20; statusCode = 29 : ") + ec_ALstatuscode2string(0x001D)))
        << log.text();
    // A failed start leaves no cycle running: the timer id goes back to 0.
    EXPECT_EQ(corvane->cycleTimerId(), 0u) << "the cycle is stopped again";
    EXPECT_FALSE(corvane->isBusOperational());
}

TEST_F(BusService, BootstrapAndBackHandsTheEepromOver)
{
    open();
    startToOperational();
    // Entering BOOTSTRAP stops the cycle and offers the EEPROM to the PDI.
    Result boot = corvane->putDeviceInBootMode(1);
    EXPECT_TRUE(boot.GetResult()) << boot.GetMessage();
    EXPECT_EQ(boot.GetMessage(), "");
    EXPECT_EQ(corvane->cycleTimerId(), 0u);
    EXPECT_FALSE(corvane->isBusOperational());
    EXPECT_TRUE(bus.segment().status(1).eepromOfferedToPdi);
    EXPECT_EQ(corvane->getOneDeviceState(1), DeviceStateBootstrap);

    // A repeated request only reports that the device is already in BOOT mode.
    Result already = corvane->putDeviceInBootMode(1);
    EXPECT_EQ(already.GetMessage(), "Already in BOOT mode");

    // FoE files of this device are reachable in BOOTSTRAP only.
    const std::vector<char> image(10241, 'x');
    Result written = corvane->writeFileOverEtherCat(1, image, "firmware.bin");
    EXPECT_TRUE(written.GetResult()) << log.text();
    EXPECT_EQ(written.GetMessage(), "Writing file over ethercat...");
    EXPECT_EQ(bus.segment().file(1, "firmware.bin")->size(), image.size());
    ResultCharArray version = corvane->readFileOverEtherCat(1, "version.txt");
    EXPECT_TRUE(version.GetResult());
    const std::vector<char> versionBytes = version.getCharArray();
    EXPECT_EQ(std::string(versionBytes.begin(), versionBytes.end()), "1.4.2");

    // INIT takes the EEPROM back from the PDI, and a repeated INIT request is reported as already
    // done.
    Result init = corvane->putDeviceInInitMode(1);
    EXPECT_TRUE(init.GetResult()) << init.GetMessage();
    EXPECT_FALSE(bus.segment().status(1).eepromOfferedToPdi);
    EXPECT_EQ(corvane->getOneDeviceState(1), DeviceStateInit);
    EXPECT_EQ(corvane->putDeviceInInitMode(1).GetMessage(), "Already in INIT mode");

    // After the device returns, the whole bus (state 0) is OPERATIONAL again.
    Result back = corvane->putDeviceFromBootToOpMode(1);
    EXPECT_TRUE(back.GetResult());
    EXPECT_EQ(corvane->getOneDeviceState(0), DeviceStateOperational);
}

// Mailbox traffic needs PRE-OPERATIONAL or above; openHardware leaves the devices in INIT.
TEST_F(BusService, ObjectDictionaryReadsAndWrites)
{
    open();
    startToOperational();
    // The bytes are little-endian: 0x2A, 0x00 reads as 42.
    bus.segment().setObjectValue(1, 0x8000, 0, {0x2A, 0x00});
    ResultLong number = corvane->readOdNumberRaw(1, 0x8000, 0);
    EXPECT_TRUE(number.GetResult());
    EXPECT_EQ(number.GetMessage(), "Number read...");
    EXPECT_EQ(number.getLong(), 42);
    // Index and subindex are logged in decimal, 0x8000 = 32768.
    EXPECT_TRUE(log.has('D', "Read OD raw from device 1, index 32768, subindex 0"));
    EXPECT_TRUE(log.has('D', "Got value: 42"));

    bus.segment().setObjectValue(1, 0x2400, 1, {0xFF, 0xFF, 0xFF, 0xFF});
    // Four 0xFF bytes read back as -1, so the value is taken as a signed 32-bit number.
    EXPECT_EQ(corvane->readOdNumberRaw(1, 0x2400, 1).getLong(), -1);

    Result name = corvane->readOdString(1, 0x1008, false);
    EXPECT_EQ(name.GetMessage(), bus.segment().profile(1).name);
    bus.segment().setObjectValue(1, 0x4040, 0, {'a', 'b', 'c'});
    // With the hex flag the bytes are returned as hex text: "abc" becomes "616263".
    EXPECT_EQ(corvane->readOdString(1, 0x4040, true).GetMessage(), "616263");

    ResultLongArray array = corvane->readOdArray(1, 0x2400);
    EXPECT_TRUE(array.GetResult()) << log.text();
    // The array has 0x20 = 32 entries. Entry 0 holds the 0xFFFFFFFF written to subindex 1 above,
    // so the entries start at subindex 1.
    EXPECT_EQ(array.getLongArray().size(), 0x20u);
    EXPECT_EQ(array.getLongArray()[0], 0xFFFFFFFFu);

    // With size 2 only the low two bytes of 0x10305 are stored little-endian, 0x05 then 0x03, and
    // the 0x01 is dropped.
    Result write = corvane->writeOdNumberRaw(1, 0x8000, 0, 2, 0x10305);
    EXPECT_TRUE(write.GetResult());
    EXPECT_EQ(write.GetMessage(), "Number written...");
    EXPECT_EQ(*bus.segment().objectValue(1, 0x8000, 0), (std::vector<uint8_t>{0x05, 0x03}));

    // The abort stays in force until cleared, so the read after the failed write fails too.
    bus.segment().faults().abortSdo(1, 0x8000, 0, 0x06010002);
    Result aborted = corvane->writeOdNumberRaw(1, 0x8000, 0, 2, 7);
    EXPECT_FALSE(aborted.GetResult());
    EXPECT_EQ(aborted.GetMessage(), "Fail");
    EXPECT_FALSE(corvane->readOdNumberRaw(1, 0x8000, 0).GetResult());
}

// A refused transfer keeps its warning and adds one debug line naming the device, the object and
// what the device (or the bus) did.
TEST_F(BusService, RefusedTransfersNameTheirCauseInOneDebugLine)
{
    // fault may be nullptr when the simulator needs no setup; run returns the operation's
    // GetResult.
    struct Case {
        const char* name;
        void (*fault)(ecsim::FaultKnobs&);
        bool (*run)(Corvane&);
        const char* warning;
        const char* cause;
    };
    const Case cases[] = {
        {"object the device lacks", nullptr,
         [](Corvane& c) { return c.readOdNumberRaw(1, 0x2000, 1).GetResult(); },
         "Read number raw failed, retries: 5, working counter 0",
         "device 1 0x2000:01 aborted 0x06020000 (Object does not exist in the object dictionary)"},
        {"write the device refuses", [](ecsim::FaultKnobs& k) { k.abortSdo(1, 0x8000, 0, 0x06010002); },
         [](Corvane& c) { return c.writeOdNumberRaw(1, 0x8000, 0, 2, 7).GetResult(); },
         "Write OD raw failed, retries: 5, working counter 0",
         "device 1 0x8000:00 aborted 0x06010002 (Attempt to write to a read only object)"},
        {"request the mailbox does not take",
         [](ecsim::FaultKnobs& k) {
             // Fifteen refusals match readOdString's fifteen attempts, so every attempt goes
             // unanswered.
             k.refuseNext(1, TransferKind::SdoUpload, 15, RefusalStyle::NoWorkingCounter);
         },
         [](Corvane& c) { return c.readOdString(1, 0x1008, false).GetResult(); },
         "Read String failed, retries: 15, working counter 0.",
         "device 1 0x1008:00 no answer (working counter 0, expected 1)"},
        {"file the device does not have", [](ecsim::FaultKnobs& k) { k.failFoe(1, "missing.bin", 0x8001); },
         [](Corvane& c) { return c.readFileOverEtherCat(1, "missing.bin").GetResult(); },
         "Read file failed, retries: 1, working counter -5", "device 1 FoE error 0x8001 (Not found)"},
        {"EEPROM word not acknowledged",
         [](ecsim::FaultKnobs& k) {
             // 100000 refusals exceed any retry count, so the word is never read.
             k.refuseNext(2, TransferKind::Eeprom, 100000, RefusalStyle::ErrorAnswer);
         },
         [](Corvane& c) { return c.readEsiEeprom(2, 0x0008, 1).GetResult(); },
         "Read ESI EEPROM failed at word 8, retries: 2", "device 2 EEPROM word 0x0008 not read"},
    };
    open();
    startToOperational();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is cleared before each case so that the count of 1 covers only that case. Faults
        // are cleared right after the run so the next case starts without them.
        log.clear();
        if (c.fault) {
            c.fault(bus.segment().faults());
        }
        EXPECT_FALSE(c.run(*corvane));
        bus.segment().faults().clearAll();
        EXPECT_TRUE(log.has('W', c.warning)) << log.text();
        EXPECT_EQ(log.count('D', c.cause), 1u) << log.text();
    }
    // A transfer that succeeds names no cause, even after one that failed.
    log.clear();
    EXPECT_TRUE(corvane->readOdNumberRaw(1, 0x8000, 0).GetResult());
    // Searching for "device 1 " would catch any cause line left by this successful read.
    EXPECT_EQ(log.text().find("device 1 "), std::string::npos) << log.text();
}

TEST_F(BusService, GetDataTypePrintsTheTypeAndReadsTheListOnce)
{
    open();
    startToOperational();
    ::testing::internal::CaptureStdout();
    // The type name is printed to stdout and the returned int is 0. The second call for the same
    // index sends no frame because the list read by the first call is kept.
    ResultInt type = corvane->getDataType(1, 0x8000, 0);
    const uint64_t afterFirst = bus.framesSent();
    corvane->getDataType(1, 0x8000, 0);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(type.GetResult());
    EXPECT_EQ(type.GetMessage(), "Device data type");
    EXPECT_EQ(type.getInt(), 0);
    EXPECT_NE(printed.find("UNSIGNED16\n"), std::string::npos) << printed;
    EXPECT_EQ(bus.framesSent(), afterFirst) << "a listed index needs no request";
}

TEST_F(BusService, EsiEepromWritesWordsAndReadsDoubleWords)
{
    open();
    // Only whole 16-bit words are written. Word 0x0010 is byte offset 0x20, and the trailing odd
    // byte is dropped.
    Result written = corvane->writeEsiEeprom(2, 0x0010, {0x34, 0x12, 0x99});
    EXPECT_TRUE(written.GetResult());
    EXPECT_EQ(written.GetMessage(), "Eeprom written...");
    const auto eeprom = bus.segment().eeprom(2);
    EXPECT_EQ(eeprom[0x20], 0x34);
    EXPECT_EQ(eeprom[0x21], 0x12);
    EXPECT_NE(eeprom[0x22], 0x99) << "the odd byte is not written";

    // A controller that never acknowledges: five attempts, then "Fail".
    bus.segment().faults().refuseNext(2, TransferKind::Eeprom, 1000);
    Result refused = corvane->writeEsiEeprom(2, 0x0010, {1, 2});
    EXPECT_EQ(refused.GetMessage(), "Fail");
    EXPECT_TRUE(log.has('W', "Write ESI EEPROM failed, retries: 5, working counter 0")) << log.text();
    bus.segment().faults().clearAll();

    // Reading starts at word 0x0008 in double words, and the first one equals device 2's vendor
    // id.
    ResultLongArray read = corvane->readEsiEeprom(2, 0x0008, 4);
    ASSERT_EQ(read.getLongArray().size(), 4u);
    const uint32_t vendor = read.getLongArray()[0];
    EXPECT_EQ(vendor, bus.segment().profile(2).vendorId);
    // A count of 0 yields an empty array.
    EXPECT_TRUE(corvane->readEsiEeprom(2, 0x0008, 0).getLongArray().empty());
}

// A count beyond the EEPROM's 16-bit word address space (32768 double words) is refused before
// any transfer, as is an image larger than the EEPROM.
TEST_F(BusService, EsiEepromTransfersBeyondTheAddressSpaceFailAtOnce)
{
    open();
    const uint64_t before = bus.framesSent();
    // 0x8001 is one past the 32768 double-word limit, and 0xFFFFFFFF checks that a huge count is
    // refused too.
    for (uint32_t count : {0x8001u, 0x10000u, 0xFFFFFFFFu}) {
        ResultLongArray read = corvane->readEsiEeprom(2, 0, count);
        EXPECT_FALSE(read.GetResult()) << count;
        EXPECT_EQ(read.GetMessage(), "Fail");
        EXPECT_TRUE(read.getLongArray().empty());
    }
    // 2 * 0x10000 + 2 bytes is 0x10001 words, one more than the 16-bit word space holds.
    Result written = corvane->writeEsiEeprom(2, 0, std::vector<uint8_t>(2 * 0x10000 + 2, 0x5A));
    EXPECT_EQ(written.GetMessage(), "Fail");
    EXPECT_EQ(bus.framesSent(), before);
}

// A word the controller never delivers fails the read ("Fail"), whatever the cause; a word that
// really holds 0 is data.
TEST_F(BusService, UnreadableEepromWordFailsTheRead)
{
    struct Case {
        const char* name;
        void (*fault)(ecsim::FaultKnobs&);
    };
    const Case cases[] = {
        {"command not taken",
         [](ecsim::FaultKnobs& k) {
             k.refuseNext(2, TransferKind::Eeprom, 100000, RefusalStyle::NoWorkingCounter);
         }},
        {"command not acknowledged",
         [](ecsim::FaultKnobs& k) {
             k.refuseNext(2, TransferKind::Eeprom, 100000, RefusalStyle::ErrorAnswer);
         }},
        {"interface stays busy",
         [](ecsim::FaultKnobs& k) { k.setEepromBusyTime(2, std::chrono::seconds(30)); }},
    };
    open();
    // Zeros are written at word 0x0040 and read back, showing that a word holding 0 counts as
    // data.
    ASSERT_TRUE(corvane->writeEsiEeprom(2, 0x0040, {0, 0, 0, 0}).GetResult());
    ResultLongArray zero = corvane->readEsiEeprom(2, 0x0040, 1);
    EXPECT_EQ(zero.GetMessage(), "Number array read...");
    EXPECT_EQ(zero.getLongArray(), std::vector<uint32_t>{0u});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.fault(bus.segment().faults());
        // Whatever the fault, reading 8 double words gives "Fail" and an empty array, never a
        // partial one.
        ResultLongArray read = corvane->readEsiEeprom(2, 0x0008, 8);
        EXPECT_FALSE(read.GetResult());
        EXPECT_EQ(read.GetMessage(), "Fail");
        EXPECT_TRUE(read.getLongArray().empty());
        bus.segment().faults().clearAll();
    }
}

TEST_F(BusService, DeviceNumbersOffTheBusSendNothing)
{
    open();
    const uint64_t before = bus.framesSent();
    // The ids cover 0, 4 (one past the three devices), 199, 200 and 65535. Device 0 skips
    // getOneDeviceState because 0 means the whole bus there.
    for (uint16_t device : {uint16_t{0}, uint16_t{4}, uint16_t{199}, uint16_t{200}, uint16_t{65535}}) {
        EXPECT_EQ(corvane->readOdNumberRaw(device, 0x1008, 0).GetMessage(), "Fail") << device;
        EXPECT_EQ(corvane->readOdString(device, 0x1008, false).GetMessage(), "Fail");
        EXPECT_EQ(corvane->readOdArray(device, 0x2400).GetMessage(), "Fail");
        EXPECT_EQ(corvane->writeOdNumberRaw(device, 0x8000, 0, 2, 1).GetMessage(), "Fail");
        EXPECT_EQ(corvane->writeFileOverEtherCat(device, {'a'}, "f").GetMessage(), "Fail");
        EXPECT_EQ(corvane->readFileOverEtherCat(device, "f").GetMessage(), "Fail");
        EXPECT_EQ(corvane->writeEsiEeprom(device, 0, {1, 2}).GetMessage(), "Fail");
        EXPECT_TRUE(corvane->readEsiEeprom(device, 0, 3).getLongArray().empty());
        EXPECT_EQ(corvane->readOutSlaveInformation(device, 0).GetMessage(), "Fail");
        if (device != 0) {
            EXPECT_EQ(corvane->getOneDeviceState(device), DeviceStateOther);
        }
        EXPECT_FALSE(corvane->putDeviceInBootMode(device).GetResult());
        EXPECT_FALSE(corvane->putDeviceInInitMode(device).GetResult());
        EXPECT_FALSE(corvane->putDeviceFromBootToOpMode(device).GetResult());
    }
    EXPECT_EQ(bus.framesSent(), before);
}

TEST_F(BusService, WriteSizesOutsideOneToFourSendNothing)
{
    open();
    const uint64_t before = bus.framesSent();
    // Sizes 0, -1, 5 and 8 lie outside 1 to 4 and must be refused before any frame is sent.
    for (int size : {0, -1, 5, 8}) {
        EXPECT_EQ(corvane->writeOdNumberRaw(1, 0x8000, 0, size, 1).GetMessage(), "Fail") << size;
    }
    EXPECT_EQ(bus.framesSent(), before);
}

TEST_F(BusService, LostDeviceIsSeenAndFoundAgain)
{
    open();
    startToOperational();
    // While device 3 is silent its state reads "other". After it answers again, INIT finds it once
    // more.
    bus.segment().faults().setSilent(3, true);
    EXPECT_EQ(corvane->getOneDeviceState(3), DeviceStateOther);
    bus.segment().faults().setSilent(3, false);
    Result init = corvane->putDeviceInInitMode(3);
    EXPECT_TRUE(init.GetResult()) << init.GetMessage() << log.text();
    EXPECT_EQ(corvane->getOneDeviceState(3), DeviceStateInit);
}

TEST_F(BusService, DeletingTheObjectStopsItsCycle)
{
    open();
    startToOperational();
    corvane->closeHardware();
    // Destroying one object and creating another on the same bus must leave the bus usable. The
    // last reset destroys the object while its cycle is still running.
    corvane.reset();
    // A second object on the same bus works on; the first one's timer is gone.
    corvane = std::make_unique<Corvane>();
    open();
    startToOperational();
    corvane.reset();  // with the cycle running
}

TEST(BusServiceClosed, OperationsWithoutAnOpenAdapterSendNothing)
{
    // No adapter is opened here: each operation must refuse, and closing twice is allowed.
    useTemporaryLogFolder();
    SimulatedBus bus({ecsim::ownDeviceProfile(1)});
    Corvane corvane;
    EXPECT_EQ(corvane.startBusToOperational().GetMessage(), "Hardware not open.");
    EXPECT_EQ(corvane.startBusToBoot().GetMessage(), "Hardware not open.");
    EXPECT_EQ(corvane.rescanBus(true).GetMessage(), "Hardware not open.");
    EXPECT_EQ(corvane.putDeviceInBootMode(1).GetMessage(), "Hardware not open.");
    EXPECT_EQ(corvane.readOdNumberRaw(1, 0x1008, 0).GetMessage(), "Fail");
    EXPECT_EQ(corvane.getOneDeviceState(0), DeviceStateOther);
    corvane.closeHardware();
    corvane.closeHardware();
    EXPECT_EQ(bus.framesSent(), 0u);
}

// Each transfer kind with the simulator refusing it n times: the operation keeps trying up to
// its attempt limit and no further.
struct RetryCase {
    // One row per operation: the transfer kind to refuse, the operation's attempt limit, whether
    // the device must be in BOOTSTRAP, and the call to run.
    const char* name;
    TransferKind kind;
    int attempts;
    bool inBootstrap;  // FoE files of the own device exist in BOOTSTRAP only
    bool (*run)(Corvane&);
};

bool readNumber(Corvane& c)
{
    return c.readOdNumberRaw(1, 0x8000, 0).GetResult();
}
bool readText(Corvane& c)
{
    return c.readOdString(1, 0x1008, false).GetResult();
}
bool readArray(Corvane& c)
{
    return c.readOdArray(1, 0x2400).GetResult();
}
bool writeNumber(Corvane& c)
{
    return c.writeOdNumberRaw(1, 0x8000, 0, 2, 3).GetResult();
}
bool writeFile(Corvane& c)
{
    return c.writeFileOverEtherCat(1, {'a', 'b'}, "retry.bin").GetResult();
}
bool readFile(Corvane& c)
{
    return c.readFileOverEtherCat(1, "version.txt").GetResult();
}

// Inherits the BusService fixture so that each row reuses its bus, log and helpers.
class RetryCounts : public BusService, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(RetryCounts, RefusalsUpToTheLimitAreRetried)
{
    const RetryCase& c = GetParam();
    open();
    startToOperational();
    if (c.inBootstrap) {
        ASSERT_TRUE(corvane->putDeviceInBootMode(1).GetResult());
    }
    // Two rounds per row. attempts - 1 refusals must still succeed on the last attempt, and
    // attempts refusals must fail; for readOdString, 14 refusals succeed and 15 fail.
    for (int refused : {c.attempts - 1, c.attempts}) {
        bus.segment().faults().refuseNext(1, c.kind, static_cast<unsigned>(refused),
                                          RefusalStyle::NoWorkingCounter);
        EXPECT_EQ(c.run(*corvane), refused < c.attempts) << c.name << " refused " << refused << " times";
        bus.segment().faults().clearAll();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RetryCounts,
    ::testing::Values(RetryCase{"readOdNumberRaw", TransferKind::SdoUpload, 5, false, readNumber},
                      RetryCase{"readOdString", TransferKind::SdoUpload, 15, false, readText},
                      RetryCase{"readOdArray", TransferKind::SdoUpload, 5, false, readArray},
                      RetryCase{"writeOdNumberRaw", TransferKind::SdoDownload, 5, false, writeNumber},
                      RetryCase{"writeFileOverEtherCat", TransferKind::Foe, 5, true, writeFile},
                      RetryCase{"readFileOverEtherCat", TransferKind::Foe, 5, true, readFile}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
