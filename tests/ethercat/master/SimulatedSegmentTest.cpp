// The master against the simulated segment, in process: enumeration of long chains, the way to
// OPERATIONAL with process data, every SDO kind, the object list, FoE, EEPROM ownership, a lost
// device and frame loss.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <iostream>
#include <numeric>
#include <stdexcept>
#include <thread>

#include "ethercat/master/MasterContext.h"
#include "ethercat/OwnVendor.h"
#include "ethercat/master/ethercat.h"
#include "sim/ethercat/Segment.h"

namespace {

ecsim::DeviceProfile profileFor(size_t position)
{
    switch (position % 3) {
    case 1: return ecsim::ownDeviceProfile(static_cast<uint32_t>(position));
    case 2: return ecsim::foreignCoeProfile(static_cast<uint32_t>(position));
    default: return ecsim::digitalIoProfile(static_cast<uint32_t>(position));
    }
}

std::vector<uint8_t> pattern(size_t n, uint8_t seed = 1)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 11);
    return v;
}

class SimulatedSegment : public ::testing::Test {
protected:
    ecsim::Segment segment;
    uint8_t map[EC_IOMAPSIZE] = {};
    // Changes replies on their way back to the master (a damaged frame that still adds up).
    std::function<void(std::vector<uint8_t>&)> tamper;
    // Frames the master has sent.
    std::atomic<uint64_t> frames{0};

    void SetUp() override
    {
        ec_init_transport(std::make_unique<ecmaster::MemoryTransport>([this](std::vector<uint8_t> frame) {
            ++frames;
            auto reply = segment.processFrame(frame);
            if (reply && tamper) tamper(*reply);
            return reply;
        }));
    }
    void TearDown() override { ec_close(); }

    void build(size_t count)
    {
        for (size_t p = 1; p <= count; ++p) segment.addDevice(profileFor(p));
    }
    // Cycles process data until every device reports `state`; false when it does not come.
    bool cycleUntil(uint16_t state, int cycles = 300)
    {
        for (int i = 0; i < cycles; ++i) {
            ec_send_processdata();
            ec_receive_processdata(EC_TIMEOUTRET);
            if (ec_readstate() == state) return true;
        }
        return false;
    }
    bool toBootstrap(uint16_t slave)
    {
        ec_slave[slave].state = EC_STATE_INIT;
        ec_writestate(slave);
        if (ec_statecheck(slave, EC_STATE_INIT, EC_TIMEOUTSTATE) != EC_STATE_INIT) return false;
        ec_slave[slave].state = EC_STATE_BOOT;
        ec_writestate(slave);
        return ec_statecheck(slave, EC_STATE_BOOT, EC_TIMEOUTSTATE) == EC_STATE_BOOT;
    }
    // What the enumeration got wrong for devices 1..count: identity, name, mailbox layout in the
    // table and in the device's SM0/SM1; empty when everything is right.
    std::string enumerationMismatch(size_t count)
    {
        std::string wrong;
        auto note = [&](size_t p, const char* what) {
            wrong += "device " + std::to_string(p) + ": " + what + "\n";
        };
        for (size_t p = 1; p <= count; ++p) {
            const auto& profile = segment.profile(p);
            const ec_slavet& slave = ec_slave[p];
            if (slave.eep_man != profile.vendorId || slave.eep_id != profile.productCode ||
                slave.eep_rev != profile.revision)
                note(p, "identity");
            if (std::string(slave.name) != profile.name.substr(0, EC_MAXNAME)) note(p, "name");
            if (!profile.hasMailbox()) {
                if (slave.mbx_l != 0) note(p, "mailbox where there is none");
                continue;
            }
            if (slave.mbx_wo != profile.mailboxOutStart || slave.mbx_l != profile.mailboxOutSize ||
                slave.mbx_ro != profile.mailboxInStart || slave.mbx_rl != profile.mailboxInSize ||
                slave.mbx_proto != profile.mailboxProtocols)
                note(p, "mailbox in the table");
            auto sm = segment.memory(p, 0x0800, 16);
            if (ecmaster::getU16(&sm[0]) != profile.mailboxOutStart ||
                ecmaster::getU16(&sm[2]) != profile.mailboxOutSize || !(sm[6] & 1) ||
                ecmaster::getU16(&sm[8]) != profile.mailboxInStart ||
                ecmaster::getU16(&sm[10]) != profile.mailboxInSize || !(sm[14] & 1))
                note(p, "mailbox sync managers in the device");
        }
        return wrong;
    }
};

}  // namespace

TEST_F(SimulatedSegment, EnumeratesChainsOfOneThreeAndAHundredNinetyNineDevices)
{
    for (size_t count : {size_t{1}, size_t{3}, size_t{199}}) {
        SCOPED_TRACE(count);
        while (segment.deviceCount() < count) segment.addDevice(profileFor(segment.deviceCount() + 1));
        ASSERT_EQ(ec_config_init(FALSE), static_cast<int>(count));
        for (size_t p = 1; p <= count; ++p) {
            const auto& profile = segment.profile(p);
            ASSERT_EQ(ec_slave[p].configadr, 0x1000 + p) << p;
            ASSERT_EQ(segment.status(p).stationAddress, 0x1000 + p) << p;
            ASSERT_EQ(ec_slave[p].eep_man, profile.vendorId) << p;
            ASSERT_EQ(ec_slave[p].eep_id, profile.productCode) << p;
            ASSERT_EQ(std::string(ec_slave[p].name), profile.name.substr(0, EC_MAXNAME)) << p;
        }
        EXPECT_EQ(ec_slave[1].eep_man, OWN_VENDOR_ID);
        EXPECT_EQ(ec_statecheck(0, EC_STATE_PRE_OP, EC_TIMEOUTSTATE), EC_STATE_PRE_OP);
    }
}

// An enumeration speaks to all devices at once: a frame carries a datagram for every device,
// so the frames it needs do not grow with the chain (a device at a time took over twenty frames
// per device). Devices that read their EEPROM 4 bytes at a time sit among those reading 8.
TEST_F(SimulatedSegment, EnumeratesAllDevicesTogetherWhateverTheirEepromReadSize)
{
    for (size_t p = 1; p <= 100; ++p) {
        auto profile = profileFor(p);
        profile.eeprom8ByteReads = p % 4 != 0;
        segment.addDevice(profile);
    }
    ASSERT_EQ(ec_config_init(FALSE), 100);
    EXPECT_EQ(enumerationMismatch(100), "");
    EXPECT_LT(frames.load(), 300u);
    EXPECT_EQ(ec_statecheck(0, EC_STATE_PRE_OP, EC_TIMEOUTSTATE), EC_STATE_PRE_OP);
}

TEST_F(SimulatedSegment, RefusesAChainOfTwoHundred)
{
    for (size_t p = 1; p <= 200; ++p) segment.addDevice(ecsim::digitalIoProfile(static_cast<uint32_t>(p)));
    EXPECT_EQ(ec_config_init(FALSE), EC_SLAVECOUNTEXCEEDED);
    EXPECT_EQ(ec_slavecount, 0);
}

TEST_F(SimulatedSegment, RunsToOperationalWithProcessDataAndBack)
{
    build(3);
    ASSERT_EQ(ec_config_init(FALSE), 3);
    int size = ec_config_map(map);
    ASSERT_GT(size, 0);
    ec_configdc();
    ASSERT_EQ(ec_statecheck(0, EC_STATE_SAFE_OP, EC_TIMEOUTSTATE), EC_STATE_SAFE_OP);
    const int expectedWkc = ec_group[0].outputsWKC * 2 + ec_group[0].inputsWKC;
    ec_slave[0].state = EC_STATE_OPERATIONAL;
    ec_send_processdata();
    ec_receive_processdata(EC_TIMEOUTRET);
    ec_writestate(0);
    ASSERT_TRUE(cycleUntil(EC_STATE_OPERATIONAL));
    // The own device loops its four output words back into its inputs.
    ASSERT_GE(ec_slave[1].Obytes, 16u);
    ASSERT_GE(ec_slave[1].Ibytes, 16u);
    for (uint8_t i = 0; i < 16; ++i) ec_slave[1].outputs[i] = static_cast<uint8_t>(0x40 + i);
    int wkc = 0;
    for (int i = 0; i < 5; ++i) {
        ec_send_processdata();
        wkc = ec_receive_processdata(EC_TIMEOUTRET);
    }
    EXPECT_EQ(wkc, expectedWkc);
    for (uint8_t i = 0; i < 16; ++i) EXPECT_EQ(ec_slave[1].inputs[i], 0x40 + i) << int(i);
    ec_slave[0].state = EC_STATE_INIT;
    ec_writestate(0);
    EXPECT_EQ(ec_statecheck(0, EC_STATE_INIT, EC_TIMEOUTSTATE), EC_STATE_INIT);
}

// Devices from real SII images with DC (a coupler and two digital output terminals): the DC
// setup, then OPERATIONAL, where the frames carry the DC datagram beside the process data, and
// the outputs land in the terminals.
TEST_F(SimulatedSegment, RealImageDevicesWithDcRunToOperational)
{
    for (const char* file : {"ek1100.bin", "el2004.bin", "el2004.bin"}) {
        auto profile = ecsim::profileFromSiiFile(std::string(FSN_SII_FOLDER) + file);
        ASSERT_TRUE(profile) << file;
        segment.addDevice(*profile);
    }
    ASSERT_EQ(ec_config_init(FALSE), 3);
    ASSERT_EQ(ec_config_map(map), 1);  // two 4-bit outputs
    ASSERT_TRUE(ec_configdc());
    ASSERT_EQ(ec_statecheck(0, EC_STATE_SAFE_OP, EC_TIMEOUTSTATE), EC_STATE_SAFE_OP);
    ec_slave[0].state = EC_STATE_OPERATIONAL;
    ec_send_processdata();
    ec_receive_processdata(EC_TIMEOUTRET);
    ec_writestate(0);
    ASSERT_TRUE(cycleUntil(EC_STATE_OPERATIONAL));
    const int expectedWkc = ec_group[0].outputsWKC * 2 + ec_group[0].inputsWKC;
    EXPECT_EQ(expectedWkc, 4);
    map[0] = 0x9C;  // terminal 2 gets 0xC, terminal 3 gets 0x9
    int wkc = 0;
    for (int i = 0; i < 5; ++i) {
        ec_send_processdata();
        wkc = ec_receive_processdata(EC_TIMEOUTRET);
    }
    EXPECT_EQ(wkc, expectedWkc);
    EXPECT_EQ(segment.memory(2, 0x0F00, 1)[0] & 0x0F, 0x0C);
    EXPECT_EQ(segment.memory(3, 0x0F00, 1)[0] & 0x0F, 0x09);
    // The DC datagram has carried the reference clock's time to the others.
    EXPECT_NE(ec_DCtime, 0);
}

TEST_F(SimulatedSegment, RefusedStateShowsItsStatusCode)
{
    build(1);
    segment.faults().refuseState(1, EC_STATE_SAFE_OP, 0x001D);
    ASSERT_EQ(ec_config_init(FALSE), 1);
    ec_config_map(map);
    ec_statecheck(1, EC_STATE_SAFE_OP, 50000);
    ec_readstate();
    EXPECT_EQ(ec_slave[1].state, EC_STATE_PRE_OP | EC_STATE_ERROR);
    EXPECT_EQ(ec_slave[1].ALstatuscode, 0x001D);
    EXPECT_STREQ(ec_ALstatuscode2string(ec_slave[1].ALstatuscode), "Invalid output configuration");
}

TEST_F(SimulatedSegment, TransfersSdosOfEveryKindBothWays)
{
    build(1);
    ASSERT_EQ(ec_config_init(FALSE), 1);
    std::vector<uint8_t> buffer(512, 0);
    int size = static_cast<int>(buffer.size());
    ASSERT_GT(ec_SDOread(1, 0x1008, 0, FALSE, &size, buffer.data(), EC_TIMEOUTRXM), 0);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + size), "FSN IO Module 4x32");

    uint16_t filter = 0x1234;
    EXPECT_GT(ec_SDOwrite(1, 0x8000, 0, FALSE, 2, &filter, EC_TIMEOUTRXM), 0);
    uint16_t back = 0;
    size = 2;
    EXPECT_GT(ec_SDOread(1, 0x8000, 0, FALSE, &size, &back, EC_TIMEOUTRXM), 0);
    EXPECT_EQ(back, 0x1234);

    // Complete access to the 32-word output array: 2 + 128 bytes, more than one mailbox.
    std::vector<uint8_t> array(2 + 128);
    array[0] = 0x20;
    auto words = pattern(128, 5);
    std::copy(words.begin(), words.end(), array.begin() + 2);
    EXPECT_GT(ec_SDOwrite(1, 0x2400, 0, TRUE, static_cast<int>(array.size()), array.data(), EC_TIMEOUTRXM),
              0);
    size = static_cast<int>(buffer.size());
    ASSERT_GT(ec_SDOread(1, 0x2400, 0, TRUE, &size, buffer.data(), EC_TIMEOUTRXM), 0);
    ASSERT_EQ(size, 130);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + size), array);
    uint32_t word = 0;
    size = 4;
    ASSERT_GT(ec_SDOread(1, 0x2400, 0x20, FALSE, &size, &word, EC_TIMEOUTRXM), 0);
    EXPECT_EQ(word, ecmaster::getU32(&array[2 + 124]));

    size = static_cast<int>(buffer.size());
    EXPECT_EQ(ec_SDOread(1, 0x5555, 0, FALSE, &size, buffer.data(), EC_TIMEOUTRXM), 0);
    auto cause = ecmaster::lastTransferError();
    ASSERT_TRUE(cause);
    EXPECT_EQ(cause->kind, ecmaster::TransferErrorKind::Aborted) << ecmaster::describe(*cause);
    EXPECT_EQ(cause->code, 0x06020000u);
    size = 3;
    EXPECT_EQ(ec_SDOread(1, 0x1008, 0, FALSE, &size, buffer.data(), EC_TIMEOUTRXM), 0) << "buffer too small";
}

TEST_F(SimulatedSegment, ReadsTheObjectListAndDescriptions)
{
    build(1);
    ASSERT_EQ(ec_config_init(FALSE), 1);
    auto list = std::make_unique<ec_ODlistt>();
    ASSERT_GT(ec_readODlist(1, list.get()), 0);
    std::vector<uint16_t> indexes(list->Index, list->Index + list->Entries);
    auto item = std::find(indexes.begin(), indexes.end(), 0x2400);
    ASSERT_NE(item, indexes.end());
    EXPECT_NE(std::find(indexes.begin(), indexes.end(), 0x1008), indexes.end());
    auto n = static_cast<uint16_t>(item - indexes.begin());
    ASSERT_GT(ec_readODdescription(n, list.get()), 0);
    EXPECT_EQ(list->ObjectCode[n], 8);
    EXPECT_EQ(list->MaxSub[n], 0x20);
    EXPECT_STREQ(list->Name[n], "Outputs");
    auto entries = std::make_unique<ec_OElistt>();
    ASSERT_GT(ec_readOEsingle(n, 1, list.get(), entries.get()), 0);
    EXPECT_EQ(entries->DataType[1], 0x0007);
    EXPECT_EQ(entries->BitLength[1], 32);
}

// A caller may fill the list by hand (its own index, no entry count) and ask about item 0.
TEST_F(SimulatedSegment, DescribesObjectsOfAListFilledByHand)
{
    build(1);
    ASSERT_EQ(ec_config_init(FALSE), 1);
    auto list = std::make_unique<ec_ODlistt>();
    list->Slave = 1;
    list->Entries = 0;
    list->Index[0] = 0x2400;
    ASSERT_GT(ec_readODdescription(0, list.get()), 0);
    EXPECT_STREQ(list->Name[0], "Outputs");
    EXPECT_EQ(list->MaxSub[0], 0x20);
    auto entries = std::make_unique<ec_OElistt>();
    ASSERT_GT(ec_readOEsingle(0, 1, list.get(), entries.get()), 0);
    EXPECT_EQ(entries->DataType[1], 0x0007);
    EXPECT_EQ(entries->BitLength[1], 32);
    // Items past the end of the table are refused without a request.
    EXPECT_EQ(ec_readODdescription(EC_MAXODLIST, list.get()), 0);
    EXPECT_EQ(ec_readOEsingle(EC_MAXODLIST, 1, list.get(), entries.get()), 0);
}

// Along a line each hop adds 200 ns one way on the simulator; a device without DC in between
// still counts, through the receive times of the DC device before it.
// Devices from the SII images of real couplers and terminals have DC-capable ESCs, as the real
// ones do (the el2004 "without DC" stands in for an ESC that lacks it).
TEST_F(SimulatedSegment, DistributedClocksMeasureDelaysPastDevicesWithoutDc)
{
    using Profile = std::function<ecsim::DeviceProfile(uint32_t)>;
    const Profile own = ecsim::ownDeviceProfile, io = ecsim::digitalIoProfile;
    auto image = [](const char* file, bool withDc = true) -> Profile {
        return [file, withDc](uint32_t) {
            auto profile = ecsim::profileFromSiiFile(std::string(FSN_SII_FOLDER) + file);
            if (!profile) throw std::runtime_error(std::string("cannot load ") + file);
            if (!withDc) profile->distributedClocks = false;
            return *profile;
        };
    };
    const Profile ek1100 = image("ek1100.bin"), el2004 = image("el2004.bin"),
                  drive = image("akd-servo-drive.bin"), el2004WithoutDc = image("el2004.bin", false);
    struct Case {
        const char* chain;
        std::vector<Profile> devices;
        std::vector<int32_t> pdelay;
        std::vector<uint8_t> parentport, consumedports;
    } cases[] = {
        {"own-own-own", {own, own, own}, {0, 200, 400}, {0, 1, 1}, {0, 0, 0}},
        {"own-io-own", {own, io, own}, {0, 0, 400}, {0, 0, 1}, {0, 0x03, 0}},
        {"io-own-own", {io, own, own}, {0, 0, 200}, {0, 0, 1}, {0x03, 0, 0}},
        {"own-io-io-own", {own, io, io, own}, {0, 0, 0, 600}, {0, 0, 0, 1}, {0, 0x03, 0x03, 0}},
        {"ek1100-el2004-el2004", {ek1100, el2004, el2004}, {0, 200, 400}, {0, 1, 1}, {0, 0, 0}},
        {"ek1100-el2004-drive", {ek1100, el2004, drive}, {0, 200, 400}, {0, 1, 1}, {0, 0, 0}},
        {"ek1100-el2004 without DC-el2004",
         {ek1100, el2004WithoutDc, el2004},
         {0, 0, 400},
         {0, 0, 1},
         {0, 0x03, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chain);
        ecsim::Segment chain;
        for (size_t p = 0; p < c.devices.size(); ++p)
            chain.addDevice(c.devices[p](static_cast<uint32_t>(p + 1)));
        ec_init_transport(std::make_unique<ecmaster::MemoryTransport>(
            [&chain](std::vector<uint8_t> frame) { return chain.processFrame(frame); }));
        const auto count = static_cast<int>(c.devices.size());
        ASSERT_EQ(ec_config_init(FALSE), count);
        ASSERT_TRUE(ec_configdc());
        EXPECT_EQ(ec_slave[0].hasdc, TRUE);
        for (int p = 1; p <= count; ++p) {
            SCOPED_TRACE(p);
            const auto i = static_cast<size_t>(p - 1);
            const ec_slavet& slave = ec_slave[p];
            EXPECT_EQ(slave.hasdc != 0, chain.profile(static_cast<size_t>(p)).distributedClocks);
            EXPECT_EQ(slave.pdelay, c.pdelay[i]);
            EXPECT_EQ(slave.entryport, 0);
            EXPECT_EQ(slave.parentport, c.parentport[i]);
            EXPECT_EQ(slave.consumedports, c.consumedports[i]);
            if (slave.hasdc) {
                auto written = chain.memory(static_cast<size_t>(p), 0x0928, 4);
                EXPECT_EQ(static_cast<int32_t>(ecmaster::getU32(written.data())), c.pdelay[i])
                    << "delay in the device";
            }
        }
        ec_close();  // before the segment goes
    }
}

TEST_F(SimulatedSegment, TransfersFilesOfBoundarySizesInBootstrap)
{
    build(1);
    ASSERT_EQ(ec_config_init(FALSE), 1);
    char name[] = "update.bin";
    int dummy = 16;
    uint8_t small[16];
    EXPECT_LT(ec_FOEread(1, name, 0, &dummy, small, EC_TIMEOUTRXM), 0) << "files only in BOOTSTRAP";
    ASSERT_TRUE(toBootstrap(1));
    const int packet = ec_slave[1].mbx_l - 12;
    for (int size : {0, 1, packet, 2 * packet, 10241}) {
        SCOPED_TRACE(size);
        auto data = pattern(static_cast<size_t>(size), 7);
        ASSERT_GT(ec_FOEwrite(1, name, 0, size, data.data(), EC_TIMEOUTRXM), 0);
        EXPECT_EQ(segment.file(1, name), data);
        std::vector<uint8_t> back(10241 + 64, 0);
        int got = static_cast<int>(back.size());
        ASSERT_GT(ec_FOEread(1, name, 0, &got, back.data(), EC_TIMEOUTRXM), 0);
        ASSERT_EQ(got, size);
        EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + got), data);
    }
    std::vector<uint8_t> tooSmall(100);
    int got = static_cast<int>(tooSmall.size());
    EXPECT_EQ(ec_FOEread(1, name, 0, &got, tooSmall.data(), EC_TIMEOUTRXM), -6);
    char missing[] = "missing.bin";
    got = static_cast<int>(tooSmall.size());
    EXPECT_EQ(ec_FOEread(1, missing, 0, &got, tooSmall.data(), EC_TIMEOUTRXM), -5);
}

TEST_F(SimulatedSegment, ReadsAndWritesTheEepromAfterTakingItFromThePdi)
{
    build(2);
    ASSERT_EQ(ec_config_init(FALSE), 2);
    EXPECT_TRUE(segment.status(1).eepromOfferedToPdi);
    ASSERT_GT(ec_eeprom2master(1), 0);
    EXPECT_FALSE(segment.status(1).eepromOfferedToPdi);
    EXPECT_EQ(static_cast<uint32_t>(ec_readeepromFP(0x1001, 0x08, EC_TIMEOUTEEP)), OWN_VENDOR_ID);
    EXPECT_EQ(ec_writeeepromFP(0x1001, 0x0E, 0x4321, EC_TIMEOUTEEP), 1);
    auto image = segment.eeprom(1);
    EXPECT_EQ(image[0x1C], 0x21);
    EXPECT_EQ(image[0x1D], 0x43);
    EXPECT_EQ(static_cast<uint16_t>(ec_readeepromFP(0x1001, 0x0E, EC_TIMEOUTEEP)), 0x4321);
    ASSERT_GT(ec_eeprom2pdi(1), 0);
    EXPECT_TRUE(segment.status(1).eepromOfferedToPdi);
}

TEST_F(SimulatedSegment, DetectsAndRecoversALostDevice)
{
    build(3);
    ASSERT_EQ(ec_config_init(FALSE), 3);
    ec_config_map(map);
    ASSERT_EQ(ec_statecheck(0, EC_STATE_SAFE_OP, EC_TIMEOUTSTATE), EC_STATE_SAFE_OP);
    segment.faults().setSilent(2, true);
    EXPECT_EQ(ec_statecheck(2, EC_STATE_SAFE_OP, 5000), EC_STATE_NONE);
    EXPECT_EQ(ec_recover_slave(2, EC_TIMEOUTRET3), 0) << "another device answers at its position";
    segment.faults().setSilent(2, false, true);  // back after a power cycle, address lost
    EXPECT_GT(ec_recover_slave(2, EC_TIMEOUTRET3), 0);
    EXPECT_EQ(segment.status(2).stationAddress, 0x1002);
    EXPECT_EQ(ec_reconfig_slave(2, EC_TIMEOUTRET3), EC_STATE_SAFE_OP);
    EXPECT_EQ(ec_statecheck(2, EC_STATE_SAFE_OP, EC_TIMEOUTSTATE), EC_STATE_SAFE_OP);
}

TEST_F(SimulatedSegment, SurvivesFivePercentFrameLossWithoutAWrongValue)
{
    build(3);
    segment.faults().setFrameLoss(0.05, 42);
    ASSERT_EQ(ec_config_init(FALSE), 3);
    for (size_t p = 1; p <= 3; ++p) EXPECT_EQ(ec_slave[p].eep_man, segment.profile(p).vendorId) << p;
    ASSERT_GT(ec_config_map(map), 0);
    // Which frames the seeded loss hits depends on how many polls a slow build makes, and a
    // mailbox write whose three transmissions are all lost fails: the bus service repeats a
    // transfer up to five times, so that is what counts here. A value must never come back wrong.
    auto withAttempts = [](auto&& transfer) {
        int result = 0;
        for (int attempt = 0; attempt < 5 && result <= 0; ++attempt) result = transfer();
        return result;
    };
    int failed = 0, wrong = 0;
    for (int i = 0; i < 30; ++i) {
        std::vector<uint8_t> array(130);
        array[0] = 0x20;
        auto words = pattern(128, static_cast<uint8_t>(i));
        std::copy(words.begin(), words.end(), array.begin() + 2);
        if (withAttempts([&] {
                return ec_SDOwrite(1, 0x2400, 0, TRUE, static_cast<int>(array.size()), array.data(),
                                   EC_TIMEOUTRXM);
            }) <= 0) {
            ++failed;
            continue;
        }
        std::vector<uint8_t> back(256);
        int size = 0;
        if (withAttempts([&] {
                size = static_cast<int>(back.size());
                return ec_SDOread(1, 0x2400, 0, TRUE, &size, back.data(), EC_TIMEOUTRXM);
            }) <= 0) {
            ++failed;
            continue;
        }
        back.resize(static_cast<size_t>(size));
        if (back != array) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(failed, 0);
}

// A lost frame during an EEPROM read is sent again like any register access: with every 20th
// frame gone (in, or its answer on the way back) the enumeration still gets every identity,
// name and mailbox right, and every mailbox works. (The other register accesses of an
// enumeration have a time budget of three transmissions; on a busy machine a loss plus a late
// thread may exhaust it, which fails the enumeration: a caller then enumerates again.)
TEST_F(SimulatedSegment, EnumerationWithEveryNthFrameLostGetsEveryDeviceRight)
{
    build(5);
    for (unsigned every : {20u, 13u, 7u}) {
        SCOPED_TRACE(every);
        segment.faults().setFrameLossEvery(every);
        const uint64_t lostBefore = segment.faults().framesLost();
        int found = EC_ERROR;
        for (int attempt = 0; attempt < 3 && found < 0; ++attempt) found = ec_config_init(FALSE);
        ASSERT_EQ(found, 5);
        segment.faults().setFrameLossEvery(0);
        EXPECT_GT(segment.faults().framesLost(), lostBefore);
        EXPECT_EQ(enumerationMismatch(5), "");
        for (uint16_t p = 1; p <= 5; ++p) {
            if (!segment.profile(p).hasCoe()) continue;
            char name[EC_MAXNAME + 1] = {};
            int size = EC_MAXNAME;
            EXPECT_GT(ec_SDOread(p, 0x1008, 0, FALSE, &size, name, EC_TIMEOUTRXM), 0) << "mailbox of " << p;
            EXPECT_STREQ(name, ec_slave[p].name);
        }
    }
}

// Ten enumerations at 5 % loss: each either gets everything right or reports a failure.
TEST_F(SimulatedSegment, EnumerationAtFivePercentLossIsRightOrFails)
{
    build(5);
    int succeeded = 0;
    std::string wrong;
    for (uint64_t seed = 1; seed <= 10; ++seed) {
        segment.faults().setFrameLoss(0.05, seed);
        int found = ec_config_init(FALSE);
        segment.faults().setFrameLoss(0.0, seed);
        if (found <= 0) {
            EXPECT_EQ(ec_slavecount, 0) << "seed " << seed;
            continue;
        }
        ASSERT_EQ(found, 5) << "seed " << seed;
        ++succeeded;
        std::string mismatch = enumerationMismatch(5);
        if (!mismatch.empty()) wrong += "seed " + std::to_string(seed) + ":\n" + mismatch;
    }
    EXPECT_EQ(wrong, "");
    EXPECT_GE(succeeded, 5) << "the repetitions should carry most enumerations through";
}

// An EEPROM that cannot be read fails the enumeration: nothing half-read is taken for the
// device's identity or mailbox or written into the device.
TEST_F(SimulatedSegment, EnumerationFailsWhenAnEepromCannotBeRead)
{
    struct Case {
        const char* name;
        std::function<void(ecsim::FaultKnobs&)> fault;
    };
    const Case cases[] = {
        {"commands not taken",
         [](ecsim::FaultKnobs& k) {
             k.refuseNext(4, ecsim::TransferKind::Eeprom, 100000, ecsim::RefusalStyle::NoWorkingCounter);
         }},
        {"commands not acknowledged",
         [](ecsim::FaultKnobs& k) {
             k.refuseNext(4, ecsim::TransferKind::Eeprom, 100000, ecsim::RefusalStyle::ErrorAnswer);
         }},
        {"interface stays busy",
         [](ecsim::FaultKnobs& k) { k.setEepromBusyTime(4, std::chrono::seconds(30)); }},
    };
    build(5);  // devices 1 and 4 are identical
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.fault(segment.faults());
        EXPECT_LT(ec_config_init(FALSE), 0);
        EXPECT_EQ(ec_slavecount, 0);
        auto sm = segment.memory(4, 0x0800, 16);
        EXPECT_EQ(ecmaster::getU32(&sm[0]), 0u) << "no mailbox settings written into the device";
        EXPECT_EQ(ecmaster::getU32(&sm[8]), 0u) << "no mailbox settings written into the device";
        segment.faults().clearAll();
    }
}

// Reads spread over the EEPROM at 5 % loss: every word read is the EEPROM's.
TEST_F(SimulatedSegment, EepromReadsAtFivePercentLossNeverReturnAWrongWord)
{
    build(1);
    ASSERT_EQ(ec_config_init(FALSE), 1);
    ASSERT_GT(ec_eeprom2master(1), 0);
    auto image = segment.eeprom(1);
    image.resize(0x10000 * 2, 0xFF);
    segment.faults().setFrameLoss(0.05, 11);
    int wrong = 0, failed = 0;
    for (uint16_t word = 0; word < 2 * 256; word += 2) {
        uint64 value = 0;
        if (ec_readeepromFP_checked(0x1001, word, EC_TIMEOUTEEP, &value) <= 0) {
            ++failed;
            continue;
        }
        if (static_cast<uint32_t>(value) != ecmaster::getU32(&image[word * 2u])) ++wrong;
    }
    segment.faults().setFrameLoss(0.0, 11);
    EXPECT_EQ(wrong, 0);
    EXPECT_LE(failed, 2);
    uint64 value = 0;
    EXPECT_EQ(ec_readeepromFP_checked(0x1009, 0x08, 5000, &value), 0) << "nobody at that address";
}

// One damaged process-data reply must not change the outputs: only the input part of the reply
// goes into the image.
TEST_F(SimulatedSegment, ADamagedReplyDoesNotChangeTheOutputs)
{
    build(3);
    ASSERT_EQ(ec_config_init(FALSE), 3);
    ASSERT_GT(ec_config_map(map), 0);
    ASSERT_EQ(ec_statecheck(0, EC_STATE_SAFE_OP, EC_TIMEOUTSTATE), EC_STATE_SAFE_OP);
    const uint32_t outputs = ec_group[0].Obytes, inputs = ec_group[0].Ibytes;
    ASSERT_GT(outputs, 0u);
    ASSERT_GT(inputs, 0u);
    ASSERT_EQ(ec_group[0].nsegments, 1);
    for (uint32_t i = 0; i < outputs; ++i) ec_group[0].outputs[i] = static_cast<uint8_t>(0x30 + i);
    const std::vector<uint8_t> sent(ec_group[0].outputs, ec_group[0].outputs + outputs);
    constexpr size_t kData = 14 + 2 + 10;  // first datagram's data in the frame
    uint8_t damagedInput = 0;
    bool damaged = false;
    tamper = [&](std::vector<uint8_t>& reply) {
        if (damaged || reply.size() < kData + outputs + inputs || reply[16] != 12 /* LRW */) return;
        for (uint32_t i = 0; i < outputs; ++i) reply[kData + i] ^= 0xFF;
        reply[kData + outputs] ^= 0x01;
        damagedInput = reply[kData + outputs];
        damaged = true;
    };
    ec_send_processdata();
    EXPECT_GT(ec_receive_processdata(EC_TIMEOUTRET * 5), 0);
    ASSERT_TRUE(damaged) << "the cycle's reply passed by";
    EXPECT_EQ(std::vector<uint8_t>(ec_group[0].outputs, ec_group[0].outputs + outputs), sent);
    EXPECT_EQ(ec_group[0].inputs[0], damagedInput) << "inputs are still taken from the reply";
    ec_send_processdata();
    ec_receive_processdata(EC_TIMEOUTRET * 5);
    EXPECT_EQ(std::vector<uint8_t>(ec_group[0].outputs, ec_group[0].outputs + outputs), sent);
}

// The 1 ms cycle and a caller's mailbox traffic share the link; neither may see the other's
// replies.
TEST_F(SimulatedSegment, ProcessDataCycleRunsBesideMailboxTraffic)
{
    build(3);
    ASSERT_EQ(ec_config_init(FALSE), 3);
    ASSERT_GT(ec_config_map(map), 0);
    ASSERT_EQ(ec_statecheck(0, EC_STATE_SAFE_OP, EC_TIMEOUTSTATE), EC_STATE_SAFE_OP);
    const int expectedWkc = ec_group[0].outputsWKC * 2 + ec_group[0].inputsWKC;
    std::atomic<bool> stop{false};
    std::atomic<int> cycles{0}, wrongWkc{0};
    std::thread cycle([&] {
        auto next = std::chrono::steady_clock::now();
        while (!stop) {
            ec_send_processdata();
            int wkc = ec_receive_processdata(EC_TIMEOUTRET);
            if (wkc != expectedWkc) ++wrongWkc;
            ++cycles;
            next += std::chrono::milliseconds(1);
            std::this_thread::sleep_until(next);
        }
    });
    // Mailbox traffic starts once the cycle runs.
    for (int wait = 0; wait < 2000 && cycles < 5; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    int failed = 0;
    for (int i = 0; i < 40; ++i) {
        char name[64] = {};
        int size = sizeof name - 1;
        if (ec_SDOread(1, 0x1008, 0, FALSE, &size, name, EC_TIMEOUTRXM) <= 0 ||
            std::string(name) != ec_slave[1].name)
            ++failed;
        std::vector<uint8_t> array(256);
        size = static_cast<int>(array.size());
        if (ec_SDOread(2, 0x1008, 0, FALSE, &size, array.data(), EC_TIMEOUTRXM) <= 0 ||
            std::string(array.begin(), array.begin() + size) != ec_slave[2].name)
            ++failed;
    }
    stop = true;
    cycle.join();
    EXPECT_EQ(failed, 0);
    EXPECT_GT(cycles.load(), 0);
    EXPECT_EQ(wrongWkc.load(), 0);
}

namespace {

// Calls `change` with the CoE part (CoE header first) of every mailbox message read from the
// device at `station` in a reply frame.
void forEachMailboxRead(std::vector<uint8_t>& frame, uint16_t station, uint16_t mailboxIn,
                        const std::function<void(uint8_t* coe, size_t length)>& change)
{
    size_t at = 14 + 2;  // Ethernet header, EtherCAT header
    while (at + 12 <= frame.size()) {
        const uint8_t command = frame[at];
        const uint16_t address = ecmaster::getU16(&frame[at + 2]);
        const uint16_t offset = ecmaster::getU16(&frame[at + 4]);
        const uint16_t lengthField = ecmaster::getU16(&frame[at + 6]);
        const size_t length = lengthField & 0x07FF;
        if (at + 10 + length + 2 > frame.size()) return;
        uint8_t* data = &frame[at + 10];
        if (command == 4 /* FPRD */ && address == station && offset == mailboxIn && length >= 9 &&
            (data[5] & 0x0F) == 3)
            change(data + 6, length - 6);
        if (!(lengthField & 0x8000)) return;
        at += 10 + length + 2;
    }
}

// The complete-access value of the own device's 32-word output array, as TransfersSdos writes it.
std::vector<uint8_t> outputArray(uint8_t seed)
{
    std::vector<uint8_t> array(2 + 128);
    array[0] = 0x20;
    auto words = pattern(128, seed);
    std::copy(words.begin(), words.end(), array.begin() + 2);
    return array;
}

// The own device with a 600-byte parameter, written in an initiate and five segments.
constexpr uint16_t kLargeObject = 0x5000;
constexpr size_t kLargeObjectBytes = 600;
ecsim::DeviceProfile withLargeObject()
{
    auto profile = ecsim::ownDeviceProfile(1);
    auto large = ecsim::ObjectDictionary::octets(
        kLargeObject, "Blob", std::vector<uint8_t>(kLargeObjectBytes, 0), ecsim::Access::kReadWrite);
    profile.dictionary.add(std::move(large));
    return profile;
}

}  // namespace

// Many devices keep reserved bits set in their download answers or send the download segment
// response without padding; the value is written, so the write must say so.
TEST_F(SimulatedSegment, DownloadAnswersWithReservedBitsOrUnpaddedSegmentResponsesSucceed)
{
    segment.addDevice(withLargeObject());
    ASSERT_EQ(ec_config_init(FALSE), 1);
    struct Case {
        uint8_t reservedBits;  // initiate response 0x60 | bits
        bool shortSegmentReply;
    } cases[] = {{0x01, false}, {0x03, false}, {0x0B, false}, {0x00, true}, {0x0B, true}};
    uint8_t seed = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "reserved bits 0x" << std::hex << int(c.reservedBits)
                                        << " short segment reply " << c.shortSegmentReply);
        segment.faults().setSdoDownloadReservedBits(1, c.reservedBits);
        segment.faults().setShortDownloadSegmentReply(1, c.shortSegmentReply);
        ++seed;
        uint16_t filter = static_cast<uint16_t>(0x1200 + seed);
        EXPECT_GT(ec_SDOwrite(1, 0x8000, 0, FALSE, 2, &filter, EC_TIMEOUTRXM), 0) << "expedited";
        EXPECT_EQ(segment.objectValue(1, 0x8000, 0),
                  (std::vector<uint8_t>{uint8_t(filter), uint8_t(filter >> 8)}));
        auto array = outputArray(seed);
        EXPECT_GT(
            ec_SDOwrite(1, 0x2400, 0, TRUE, static_cast<int>(array.size()), array.data(), EC_TIMEOUTRXM), 0)
            << "segmented";
        std::vector<uint8_t> back(array.size());
        int size = static_cast<int>(back.size());
        ASSERT_GT(ec_SDOread(1, 0x2400, 0, TRUE, &size, back.data(), EC_TIMEOUTRXM), 0);
        EXPECT_EQ(back, array);
        auto blob = pattern(kLargeObjectBytes, seed);
        EXPECT_GT(
            ec_SDOwrite(1, kLargeObject, 0, FALSE, static_cast<int>(blob.size()), blob.data(), EC_TIMEOUTRXM),
            0)
            << "several segments";
        EXPECT_EQ(segment.objectValue(1, kLargeObject, 0), blob);
    }
    EXPECT_TRUE(segment.faults().abortsReceived(1).empty());
}

// A segmented download the master gives up is aborted, so the device's SDO server does not wait
// for segments that never come.
TEST_F(SimulatedSegment, AbandonedSegmentedDownloadIsAbortedInTheDevice)
{
    segment.addDevice(withLargeObject());
    ASSERT_EQ(ec_config_init(FALSE), 1);
    const uint16_t station = ec_slave[1].configadr, mailboxIn = ec_slave[1].mbx_ro;
    struct Case {
        const char* what;
        std::function<void(uint8_t* coe, size_t length)> damage;
        uint32_t abortCode;
    } cases[] = {
        {"initiate answered for another subindex",
         [](uint8_t* coe, size_t length) {
             if (length >= 6 && (coe[1] >> 4) == 3 && (coe[2] & 0xE0) == 0x60) coe[5] ^= 0x01;
         },
         0x05040001},
        {"segment answered with the wrong toggle",
         [](uint8_t* coe, size_t length) {
             if (length >= 3 && (coe[1] >> 4) == 3 && (coe[2] & 0xE0) == 0x20) coe[2] ^= 0x10;
         },
         0x05040001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        segment.faults().clearDevice(1);
        tamper = [&](std::vector<uint8_t>& frame) {
            forEachMailboxRead(frame, station, mailboxIn, c.damage);
        };
        auto blob = pattern(kLargeObjectBytes, 7);
        EXPECT_EQ(
            ec_SDOwrite(1, kLargeObject, 0, FALSE, static_cast<int>(blob.size()), blob.data(), EC_TIMEOUTRXM),
            0);
        tamper = nullptr;
        EXPECT_EQ(segment.faults().abortsReceived(1),
                  (std::vector<ecsim::ReceivedAbort>{{kLargeObject, 0, c.abortCode}}));
        // The device is free again: the next transfer goes through.
        EXPECT_GT(
            ec_SDOwrite(1, kLargeObject, 0, FALSE, static_cast<int>(blob.size()), blob.data(), EC_TIMEOUTRXM),
            0);
        EXPECT_EQ(segment.objectValue(1, kLargeObject, 0), blob);
    }
}

// The PDO assignment read with complete access gives the same process-data layout as the read
// object by object, in fewer frames; a device that aborts complete access is read object by
// object.
TEST_F(SimulatedSegment, PdoAssignmentByCompleteAccessMapsLikeObjectByObject)
{
    build(3);  // an own device announcing complete access, a foreign CoE device without, a plain IO
    struct Layout {
        std::vector<uint32_t> sizes;  // Obytes, Ibytes, Ooffset, Ioffset, SM2/SM3 lengths per device
        bool operator==(const Layout&) const = default;
    };
    auto configure = [&](uint64_t& framesUsed, bool announceCompleteAccess = true) {
        EXPECT_EQ(ec_config_init(FALSE), 3);
        if (!announceCompleteAccess)
            for (int p = 1; p <= 3; ++p) ec_slave[p].CoEdetails &= static_cast<uint8_t>(~ECT_COEDET_SDOCA);
        std::fill(std::begin(map), std::end(map), 0);
        const uint64_t before = frames;
        EXPECT_GT(ec_config_map(map), 0);
        framesUsed = frames - before;
        Layout layout;
        for (int p = 1; p <= 3; ++p) {
            const ec_slavet& s = ec_slave[p];
            layout.sizes.insert(layout.sizes.end(),
                                {s.Obytes, s.Ibytes, static_cast<uint32_t>(s.outputs ? s.outputs - map : 0),
                                 static_cast<uint32_t>(s.inputs ? s.inputs - map : 0), s.SM[2].SMlength,
                                 s.SM[3].SMlength});
        }
        return layout;
    };
    uint64_t completeFrames = 0, fallbackFrames = 0, oneByOneFrames = 0;
    const Layout complete = configure(completeFrames);
    ASSERT_TRUE(ec_slave[1].CoEdetails & ECT_COEDET_SDOCA);
    EXPECT_GT(ec_slave[1].Obytes, 0u);

    // Complete access refused with the abort some devices send: read object by object.
    segment.faults().abortCompleteAccess(1, 0x06040043);
    const Layout fallback = configure(fallbackFrames);
    EXPECT_EQ(fallback, complete);

    // Without complete access announced, it is not tried at all.
    segment.faults().clearDevice(1);
    const Layout oneByOne = configure(oneByOneFrames, false);
    EXPECT_EQ(oneByOne, complete);

    EXPECT_LT(completeFrames, oneByOneFrames);
    EXPECT_LT(completeFrames, fallbackFrames);
    std::cout << "frames for ec_config_map: complete access " << completeFrames << ", refused "
              << fallbackFrames << ", object by object " << oneByOneFrames << "\n";
}
