// The legacy interface end to end over the fake segment: enumeration, mapping and the bound on
// the process image, process data, states, recovery, EEPROM access and the range checks.
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "tests/ethercat/master/MasterFixture.h"

namespace {
// Reads the whole file byte by byte; the name is appended directly to FSN_SII_FOLDER, so that
// prefix must end in a path separator, and a file that cannot be opened gives an empty image.
std::vector<uint8_t> loadImage(const std::string& name)
{
    std::ifstream in(FSN_SII_FOLDER + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
}  // namespace

TEST_F(MasterTest, EnumeratesRealDevicesFromTheirSii)
{
    addImageDevice(loadImage("ek1100.bin"));
    addImageDevice(loadImage("el2004.bin"));
    addImageDevice(loadImage("akd-servo-drive.bin"));
    device(3).eeprom8Byte = true;
    // Bit 6 of the EEPROM control/status register announces 8-byte reads, which the master records
    // as eep_8byte below.
    device(3).mem[0x0502] = 0x40;
    // The result is the number of devices found, and ec_slavecount holds the same count.
    ASSERT_EQ(ec_config_init(FALSE), 3);
    ASSERT_EQ(ec_slavecount, 3);
    struct Expected {
        const char* name;
        uint32_t vendor, product;
        uint16_t mailbox;
    } expected[] = {
        {"EK1100", 2, 0x044C2C52, 0}, {"EL2004", 2, 0x07D43052, 0}, {"AKD", 0x6A, 0x00414B44, 1024}};
    // Devices are counted from 1 because ec_slave[0] stands for the whole segment; device s gets
    // configured address 0x1000 + s (for example 0x1003 for the third), which must also appear in
    // its station address register 0x0010.
    for (uint16_t s = 1; s <= 3; ++s) {
        const auto& e = expected[s - 1];
        SCOPED_TRACE(e.name);
        EXPECT_STREQ(ec_slave[s].name, e.name);
        EXPECT_EQ(ec_slave[s].configadr, 0x1000 + s);
        EXPECT_EQ(fakebus::rd16(device(s).mem, 0x0010), 0x1000 + s);
        EXPECT_EQ(ec_slave[s].eep_man, e.vendor);
        EXPECT_EQ(ec_slave[s].eep_id, e.product);
        EXPECT_EQ(ec_slave[s].mbx_l, e.mailbox);
        // AL control holds the last requested state, PRE-OP with the acknowledge bit set.
        EXPECT_EQ(device(s).mem[0x0120], EC_STATE_PRE_OP | EC_STATE_ACK);
        EXPECT_EQ(device(s).mem[0x0500], 1) << "EEPROM handed back to the PDI";
    }
    // Only the third device's SII describes a mailbox, so its protocols, CoE details, SM0 start
    // and the SM1 start register at 0x0808 are checked here, plus the SM0 flags the second
    // device's SII gives.
    EXPECT_EQ(ec_slave[3].eep_8byte, 1);
    EXPECT_EQ(ec_slave[3].mbx_proto, 0x0E);
    EXPECT_EQ(ec_slave[3].CoEdetails, 0x0D);
    EXPECT_EQ(ec_slave[3].SM[0].StartAddr, 0x1800);
    EXPECT_EQ(fakebus::rd16(device(3).mem, 0x0808), 0x1C00) << "mailbox SMs written";
    EXPECT_EQ(ec_slave[2].SM[0].SMflags, 0x00090044u);
}

TEST_F(MasterTest, EnumerationReportsEmptyMissingAndOversizedSegments)
{
    // The fake segment returns the frame even with no devices, so the result is a count of 0
    // rather than EC_NOFRAME.
    EXPECT_EQ(ec_config_init(FALSE), 0);  // answered, but nobody there
    // EC_MAXSLAVE devices are more than the master accepts; it reports EC_SLAVECOUNTEXCEEDED and
    // keeps the count at 0.
    for (int i = 0; i < EC_MAXSLAVE; ++i) bus.devices.emplace_back();
    EXPECT_EQ(ec_config_init(FALSE), EC_SLAVECOUNTEXCEEDED);
    EXPECT_EQ(ec_slavecount, 0);
    // With the transport closed, no frame comes back at all.
    ec_close();
    EXPECT_EQ(ec_config_init(FALSE), EC_NOFRAME);
}

TEST_F(MasterTest, TellsWhetherAnAdapterIsOpen)
{
    EXPECT_TRUE(ec_adapter_is_open());
    ec_close();
    EXPECT_FALSE(ec_adapter_is_open());
    // A null adapter name opens nothing and returns 0.
    EXPECT_EQ(ec_init(nullptr), 0);
    EXPECT_FALSE(ec_adapter_is_open());
    // The opener maps an adapter name to a transport; any name other than "fake" gets null, so
    // only that name opens the fake segment.
    ecmaster::setAdapterOpener([this](const std::string& name) -> std::unique_ptr<ecmaster::Transport> {
        if (name != "fake") return nullptr;
        return std::make_unique<ecmaster::MemoryTransport>(
            [this](std::vector<uint8_t> frame) { return bus.process(std::move(frame)); });
    });
    EXPECT_EQ(ec_init("fake"), 1);
    // Clearing the opener afterwards leaves the adapter that is already open in place.
    ecmaster::setAdapterOpener(nullptr);
    EXPECT_TRUE(ec_adapter_is_open());
    ec_close();
    EXPECT_FALSE(ec_adapter_is_open());
}

// SII categories that cannot be read are no device description: the enumeration fails instead
// of writing what the failed reads left (0xFF bytes) into the device or handing it on to an
// identical one, and a mapping from them is refused before anything changes.
TEST_F(MasterTest, UnreadableSiiCategoriesFailInsteadOfConfiguring)
{
    addMailboxDevice(nullptr);
    addMailboxDevice(nullptr);            // identical: would inherit the first one's details
    // Reads from SII word 0x40 on return 0xFF bytes.
    device(1).unreadableFromWord = 0x40;  // identity and mailbox words stay readable
    EXPECT_LT(ec_config_init(FALSE), 0);
    EXPECT_EQ(ec_slavecount, 0);
    for (size_t p = 1; p <= 2; ++p) {
        // Neither device had its mailbox SM registers written, the second one included, though its
        // own SII is readable.
        EXPECT_EQ(device(p).sm0Start(), 0) << p;
        EXPECT_EQ(device(p).sm1Start(), 0) << p;
    }

    bus.devices.clear();
    addImageDevice(loadImage("ek1100.bin"));
    addImageDevice(loadImage("el2004.bin"));
    ASSERT_EQ(ec_config_init(FALSE), 2);
    // A copy of the slave entry taken before mapping, so the SM table can be compared byte for
    // byte afterwards.
    const ec_slavet before = ec_slave[2];
    device(2).unreadableFromWord = 0x40;
    uint8_t image[EC_IOMAPSIZE] = {};
    EXPECT_LT(ec_config_map_bounded(image, sizeof image), 0);
    EXPECT_EQ(std::memcmp(&ec_slave[2].SM, &before.SM, sizeof before.SM), 0);
    EXPECT_EQ(ec_slave[2].FMMUunused, 0);
    // The FMMU0 length register at 0x0604 stays 0, so no FMMU was set up.
    EXPECT_EQ(fakebus::rd16(device(2).mem, 0x0600 + 4), 0) << "no FMMU written";
    auto pdo = std::make_unique<ec_eepromPDOt>();
    // The PDO category is unreadable as well, so ec_siiPDO gives size 0 and reports no PDOs.
    EXPECT_EQ(ec_siiPDO(2, pdo.get(), 1), 0);
    EXPECT_EQ(pdo->nPDO, 0);
}

// FMMU usage and E-bus current as the SII of real devices gives them: 0xFF is an unused FMMU,
// and the current (negative where a coupler feeds the E-bus) is summed over the segment, for
// devices that take their details from an identical one too.
TEST_F(MasterTest, TakesFmmuUsageAndEbusCurrentFromRealSii)
{
    struct Expected {
        const char* image;
        uint8_t fmmu[4];
        int16_t ebus;
    } expected[] = {{"ek1100.bin", {0, 0, 0, 0}, -2000},
                    {"el2004.bin", {1, 0, 0, 0}, 100},
                    {"akd-servo-drive.bin", {1, 2, 3, 0}, 0},
                    {"el2004.bin", {1, 0, 0, 0}, 100}};
    // The fourth image repeats the second, so that device takes the path of details copied from an
    // identical one.
    for (const auto& e : expected) addImageDevice(loadImage(e.image));
    // The segment sum is -2000 + 100 + 0 + 100 = -1800; a second enumeration that kept the first
    // sum would give -3600.
    for (int round = 1; round <= 2; ++round) {  // a second enumeration starts the sum afresh
        SCOPED_TRACE(round);
        ASSERT_EQ(ec_config_init(FALSE), 4);
        for (uint16_t s = 1; s <= 4; ++s) {
            const auto& e = expected[s - 1];
            SCOPED_TRACE(s);
            const uint8_t fmmu[4] = {ec_slave[s].FMMU0func, ec_slave[s].FMMU1func, ec_slave[s].FMMU2func,
                                     ec_slave[s].FMMU3func};
            // The four FMMU function bytes are compared at once, and on a mismatch the message
            // prints all of them.
            EXPECT_EQ(std::memcmp(fmmu, e.fmmu, 4), 0)
                << int{fmmu[0]} << " " << int{fmmu[1]} << " " << int{fmmu[2]} << " " << int{fmmu[3]};
            EXPECT_EQ(ec_slave[s].Ebuscurrent, e.ebus);
        }
        EXPECT_EQ(ec_slave[0].Ebuscurrent, -1800);
    }
}

TEST_F(MasterTest, SumsTheEbusCurrentOfTheMappedGroup)
{
    addImageDevice(loadImage("ek1100.bin"));
    addImageDevice(loadImage("el2004.bin"));
    addImageDevice(loadImage("el2004.bin"));
    ASSERT_EQ(ec_config_init(FALSE), 3);
    uint8_t map[EC_IOMAPSIZE] = {};
    // The result is the image size: the two 4-bit output devices share one byte.
    ASSERT_EQ(ec_config_map(map), 1);
    // The group sum is -2000 + 100 + 100 = -1800.
    EXPECT_EQ(ec_group[0].Ebuscurrent, -1800);
    // Back to PRE-OP and mapped again: not added twice.
    ec_slave[0].state = EC_STATE_PRE_OP;
    // Slave 0 stands for every device, so this requests PRE-OP from the whole segment before
    // mapping again.
    ec_writestate(0);
    ASSERT_EQ(ec_config_map(map), 1);
    EXPECT_EQ(ec_group[0].Ebuscurrent, -1800);
}

// A junction (ports 0, 3 and 1 open) with one end device on each of its branches. The frame
// comes back to the junction through port 3 600 ns and through port 1 1000 ns after it entered.
TEST_F(MasterTest, DistributedClocksFollowTheBranchesOfAJunction)
{
    struct Case {
        const char* name;
        bool dc[3];
        int32_t pdelay[3];
        uint8_t parentport[3];
    } cases[] = {
        {"DC on both branches", {true, true, true}, {0, 300, 800}, {0, 3, 1}},
        // The first branch's port is used up by its end device even though it has no DC.
        {"first branch without DC", {true, false, true}, {0, 0, 800}, {0, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bus.devices.clear();
        for (int p = 0; p < 3; ++p) {
            // Vendor 2, product 3 and no mailbox; only the DC feature bit set next makes a device
            // take part in distributed clocks.
            addImageDevice(fakebus::siiImage(2, 3, 0, 0, 0, 0, "Plain"));
            // Bit 2 of the ESC features register 0x0008 announces distributed clocks.
            if (c.dc[p]) device(p + 1).mem[0x0008] = 0x04;
        }
        auto& junction = device(1).mem;
        fakebus::wr16(junction, 0x0110, 0x0231 | 0x0800 | 0x8000);  // ports 0, 1 and 3 communicating
        fakebus::wr16(junction, 0x0904, 1000);                      // port 1 receive time
        fakebus::wr16(junction, 0x090C, 600);  // port 3 receive time (port 0 is latched at 0)
        ASSERT_EQ(ec_config_init(FALSE), 3);
        // A topology of 3 is the number of open ports on the junction, and both end devices hang
        // from it.
        ASSERT_EQ(ec_slave[1].topology, 3);
        ASSERT_EQ(ec_slave[2].parent, 1);
        ASSERT_EQ(ec_slave[3].parent, 1);
        ASSERT_TRUE(ec_configdc());
        for (uint16_t s = 1; s <= 3; ++s) {
            SCOPED_TRACE(s);
            // The second branch's delay is 800 in both cases, so a first branch without DC does
            // not shift it.
            EXPECT_EQ(ec_slave[s].pdelay, c.pdelay[s - 1]);
            EXPECT_EQ(ec_slave[s].parentport, c.parentport[s - 1]);
            EXPECT_EQ(ec_slave[s].entryport, 0);
            if (c.dc[s - 1]) {
                // The propagation delay register 0x0928 is checked only on DC devices, since the
                // others get no delay written.
                EXPECT_EQ(static_cast<int32_t>(fakebus::rd32(device(s).mem, 0x0928)), c.pdelay[s - 1])
                    << "delay in the device";
            }
        }
        EXPECT_EQ(ec_slave[1].consumedports, 0) << "both branches placed";
    }
}

TEST_F(MasterTest, MapsBitPackedOutputsFromTheSii)
{
    addImageDevice(loadImage("ek1100.bin"));
    addImageDevice(loadImage("el2004.bin"));
    addImageDevice(loadImage("el2004.bin"));
    ASSERT_EQ(ec_config_init(FALSE), 3);
    uint8_t map[EC_IOMAPSIZE] = {};
    // With two 4-bit output devices in the same byte, the image is 1 byte long.
    ASSERT_EQ(ec_config_map(map), 1);  // two 4-bit devices share one byte
    EXPECT_EQ(ec_slave[2].outputs, map);
    EXPECT_EQ(ec_slave[2].Ostartbit, 0);
    EXPECT_EQ(ec_slave[3].outputs, map);
    EXPECT_EQ(ec_slave[3].Ostartbit, 4);
    EXPECT_EQ(ec_slave[1].outputs, nullptr);
    // One output working counter for each of the two output devices; the coupler maps nothing.
    EXPECT_EQ(ec_group[0].outputsWKC, 2);
    EXPECT_EQ(ec_group[0].nsegments, 1);
    // Device 3's FMMU0 maps logical byte 0, bits 4 to 7, onto physical address 0x0F00 as a write
    // (type 2) and is activated.
    const auto& mem = device(3).mem;
    EXPECT_EQ(fakebus::rd32(mem, 0x0600), 0u);
    EXPECT_EQ(fakebus::rd16(mem, 0x0604), 1);
    EXPECT_EQ(mem[0x0606], 4);  // start bit
    EXPECT_EQ(mem[0x0607], 7);  // end bit
    EXPECT_EQ(fakebus::rd16(mem, 0x0608), 0x0F00);
    EXPECT_EQ(mem[0x060B], 2);
    EXPECT_EQ(mem[0x060C], 1);
    // Four PDO bits round up to a 1-byte SM.
    EXPECT_EQ(fakebus::rd16(mem, 0x0802), 1) << "SM0 length from the PDO bits";
    // Mapping leaves the devices in SAFE-OP, requested without the acknowledge bit.
    EXPECT_EQ(device(2).mem[0x0120], EC_STATE_SAFE_OP);
}

// A single CoE device whose process data layout is read from its object dictionary rather than
// from its SII.
class MappedCoeDevice : public MasterTest {
protected:
    fakebus::CoeServer coe;
    void SetUp() override
    {
        MasterTest::SetUp();
        auto u8 = [](uint8_t v) { return std::vector<uint8_t>{v}; };
        auto u16 = [](uint16_t v) {
            return std::vector<uint8_t>{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
        };
        auto u32 = [](uint32_t v) {
            return std::vector<uint8_t>{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                                        static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
        };
        // Sync manager communication types 1 to 4: mailbox out, mailbox in, outputs and inputs.
        coe.objects[{0x1C00, 0}] = u8(4);
        for (uint8_t i = 1; i <= 4; ++i) coe.objects[{0x1C00, i}] = u8(i);
        coe.objects[{0x1C12, 0}] = u8(1);
        coe.objects[{0x1C12, 1}] = u16(0x1600);
        coe.objects[{0x1600, 0}] = u8(2);
        // Entries pack index, subindex and bit length: 0x7000:01 with 8 bits and 0x7000:02 with 16
        // bits make 3 output bytes.
        coe.objects[{0x1600, 1}] = u32(0x70000108);
        coe.objects[{0x1600, 2}] = u32(0x70000210);
        coe.objects[{0x1C13, 0}] = u8(1);
        coe.objects[{0x1C13, 1}] = u16(0x1A00);
        coe.objects[{0x1A00, 0}] = u8(1);
        // 0x6000:01 with 32 bits makes 4 input bytes, so the whole image takes 3 + 4 = 7 bytes.
        coe.objects[{0x1A00, 1}] = u32(0x60000120);
        addMailboxDevice(&coe);
        ASSERT_EQ(ec_config_init(FALSE), 1);
    }
};

TEST_F(MappedCoeDevice, RefusesAnImageThatDoesNotFitAndChangesNothing)
{
    uint8_t map[16] = {};
    // 6 bytes are one short of the 7 needed, so the call fails before writing anything.
    EXPECT_EQ(ec_config_map_bounded(map, 6), EC_ERROR);
    EXPECT_EQ(ec_slave[1].outputs, nullptr);
    EXPECT_EQ(ec_slave[1].Obytes, 0u);
    EXPECT_EQ(ec_group[0].nsegments, 0);
    EXPECT_EQ(ec_group[0].outputs, nullptr);
    // All four FMMUs, 16 register bytes each from 0x0600, must still be zero.
    for (size_t a = 0x0600; a < 0x0640; ++a) ASSERT_EQ(device(1).mem[a], 0) << "FMMU written at " << a;
    EXPECT_EQ(device(1).mem[0x0120], EC_STATE_PRE_OP | EC_STATE_ACK) << "no SAFE-OP request";
    // Exactly 7 bytes fit, and the result is the image size.
    EXPECT_EQ(ec_config_map_bounded(map, 7), 7);
}

TEST_F(MappedCoeDevice, ExchangesProcessDataThroughTheMapping)
{
    uint8_t map[EC_IOMAPSIZE] = {};
    ASSERT_EQ(ec_config_map(map), 7);
    EXPECT_EQ(ec_slave[1].Obytes, 3u);
    EXPECT_EQ(ec_slave[1].Ibytes, 4u);
    EXPECT_EQ(ec_slave[1].outputs, map);
    // Outputs come first in the image and inputs follow right after the 3 output bytes.
    EXPECT_EQ(ec_slave[1].inputs, map + 3);
    // The SM2 and SM3 length registers carry the 3 output and 4 input bytes.
    EXPECT_EQ(fakebus::rd16(device(1).mem, 0x0812), 3);
    EXPECT_EQ(fakebus::rd16(device(1).mem, 0x081A), 4);
    // Outputs count twice and inputs once in the working counter: 1 * 2 + 1 = 3 for this device.
    const int expectedWkc = ec_group[0].outputsWKC * 2 + ec_group[0].inputsWKC;
    EXPECT_EQ(expectedWkc, 3);
    // Input bytes 0x10 to 0x13 placed in the device's input SM must arrive at map[3] to map[6].
    for (uint8_t i = 0; i < 4; ++i) device(1).mem[0x1180 + i] = static_cast<uint8_t>(0x10 + i);
    map[0] = 0xA1;
    map[2] = 0xA3;
    EXPECT_EQ(ec_send_processdata(), 1);
    EXPECT_EQ(ec_receive_processdata(EC_TIMEOUTRET), expectedWkc);
    EXPECT_EQ(device(1).mem[0x1100], 0xA1);
    EXPECT_EQ(device(1).mem[0x1102], 0xA3);
    EXPECT_EQ(map[3], 0x10);
    EXPECT_EQ(map[6], 0x13);
    // The send still succeeds, but a silent device returns no frame.
    device(1).silent = true;
    EXPECT_EQ(ec_send_processdata(), 1);
    EXPECT_EQ(ec_receive_processdata(EC_TIMEOUTRET), EC_NOFRAME);
}

TEST_F(MasterTest, FailsCallsForDevicesBeyondTheCountWithoutATransfer)
{
    fakebus::CoeServer coe;
    addMailboxDevice(&coe);
    ASSERT_EQ(ec_config_init(FALSE), 1);
    // The number of frames sent so far; none of the calls below may add to it.
    const uint64_t before = link->framesSent();
    uint8_t buffer[64] = {};
    int size = sizeof buffer;
    char name[] = "file";
    ec_ODlistt list{};
    // The OD description calls take their device from list.Slave, so it is set out of range here
    // and the index argument is 0.
    list.Slave = 2;
    list.Entries = 1;
    ec_OElistt entries{};
    ec_eepromPDOt pdo{};
    struct Case {
        const char* call;
        std::function<int(uint16_t)> run;
    } cases[] = {
        {"ec_SDOread",
         [&](uint16_t s) { return ec_SDOread(s, 0x1000, 0, FALSE, &size, buffer, EC_TIMEOUTRXM); }},
        {"ec_SDOwrite",
         [&](uint16_t s) { return ec_SDOwrite(s, 0x1000, 0, FALSE, 4, buffer, EC_TIMEOUTRXM); }},
        {"ec_readODlist", [&](uint16_t s) { return ec_readODlist(s, &list); }},
        {"ec_readODdescription", [&](uint16_t) { return ec_readODdescription(0, &list); }},
        {"ec_readOEsingle", [&](uint16_t) { return ec_readOEsingle(0, 1, &list, &entries); }},
        {"ec_FOEread", [&](uint16_t s) { return ec_FOEread(s, name, 0, &size, buffer, EC_TIMEOUTRXM); }},
        {"ec_FOEwrite", [&](uint16_t s) { return ec_FOEwrite(s, name, 0, 4, buffer, EC_TIMEOUTRXM); }},
        {"ec_eeprom2master", [&](uint16_t s) { return ec_eeprom2master(s); }},
        {"ec_eeprom2pdi", [&](uint16_t s) { return ec_eeprom2pdi(s); }},
        {"ec_siiPDO", [&](uint16_t s) { return ec_siiPDO(s, &pdo, 0); }},
        {"ec_reconfig_slave", [&](uint16_t s) { return ec_reconfig_slave(s, EC_TIMEOUTRET3); }},
        {"ec_recover_slave", [&](uint16_t s) { return ec_recover_slave(s, EC_TIMEOUTRET3); }},
        {"ec_statecheck",
         [&](uint16_t s) { return static_cast<int>(ec_statecheck(s, EC_STATE_INIT, 1000)); }},
        {"ec_writestate", [&](uint16_t s) { return ec_writestate(s); }},
    };
    for (const auto& c : cases) {
        // Just past the count, the array limit and the largest uint16_t: each call must return 0
        // for all three.
        for (uint16_t s : {uint16_t{2}, uint16_t{EC_MAXSLAVE}, uint16_t{0xFFFF}}) {
            EXPECT_EQ(c.run(s), 0) << c.call << " slave " << s;
        }
    }
    EXPECT_EQ(link->framesSent(), before);
}

TEST_F(MasterTest, ReadsStatesAndDoesNotTakeAMixedBroadcastForBoot)
{
    addImageDevice(loadImage("ek1100.bin"));
    addImageDevice(loadImage("el2004.bin"));
    ASSERT_EQ(ec_config_init(FALSE), 2);
    // Register 0x0130 is AL status, which ec_readstate reads from each device.
    fakebus::wr16(device(1).mem, 0x0130, EC_STATE_INIT);
    fakebus::wr16(device(2).mem, 0x0130, EC_STATE_PRE_OP);
    // OR-ing INIT and PRE-OP gives the BOOT value, so the result must come from per-device reads;
    // here it is the lower of the two states.
    EXPECT_EQ(ec_readstate(), EC_STATE_INIT);
    EXPECT_EQ(ec_slave[1].state, EC_STATE_INIT);
    EXPECT_EQ(ec_slave[2].state, EC_STATE_PRE_OP);
    fakebus::wr16(device(2).mem, 0x0130, EC_STATE_SAFE_OP | EC_STATE_ERROR);
    // The AL status code in 0x0134 is taken when the error bit is set, and it is cleared to 0 once
    // the bit is gone.
    fakebus::wr16(device(2).mem, 0x0134, 0x001D);
    EXPECT_EQ(ec_readstate(), EC_STATE_INIT);
    EXPECT_EQ(ec_slave[2].state, EC_STATE_SAFE_OP | EC_STATE_ERROR);
    EXPECT_EQ(ec_slave[2].ALstatuscode, 0x001D);
    fakebus::wr16(device(1).mem, 0x0130, EC_STATE_PRE_OP);
    fakebus::wr16(device(2).mem, 0x0130, EC_STATE_PRE_OP);
    EXPECT_EQ(ec_readstate(), EC_STATE_PRE_OP);
    EXPECT_EQ(ec_slave[2].ALstatuscode, 0);

    ec_slave[0].state = EC_STATE_OPERATIONAL;
    // The broadcast write returns the working counter, one for each of the two devices.
    EXPECT_EQ(ec_writestate(0), 2);
    EXPECT_EQ(ec_statecheck(0, EC_STATE_OPERATIONAL, EC_TIMEOUTSTATE), EC_STATE_OPERATIONAL);
    device(2).silent = true;
    // A silent device makes the check fail with 0 and leaves its state at 0.
    EXPECT_EQ(ec_statecheck(2, EC_STATE_OPERATIONAL, 5000), 0);
    EXPECT_EQ(ec_slave[2].state, 0);
}

TEST_F(MasterTest, RecoversADeviceThatLostItsAddressButNotAStranger)
{
    addImageDevice(loadImage("ek1100.bin"));
    addImageDevice(loadImage("el2004.bin"));
    ASSERT_EQ(ec_config_init(FALSE), 2);
    // A device that still answers at its configured address gives 1 without being readdressed.
    EXPECT_EQ(ec_recover_slave(2, EC_TIMEOUTRET3), 1);  // still there
    // A cleared station address stands for a power cycle.
    fakebus::wr16(device(2).mem, 0x0010, 0);            // power cycled
    EXPECT_GT(ec_recover_slave(2, EC_TIMEOUTRET3), 0);
    EXPECT_EQ(fakebus::rd16(device(2).mem, 0x0010), 0x1002);
    EXPECT_EQ(ec_slave[2].configadr, 0x1002);
    // Another device in its place keeps no address from us.
    fakebus::wr16(device(2).mem, 0x0010, 0);
    // A different SII identity marks another device; it is not given the address, and the stored
    // configadr stays as it was.
    device(2).eeprom = loadImage("akd-servo-drive.bin");
    EXPECT_EQ(ec_recover_slave(2, EC_TIMEOUTRET3), 0);
    EXPECT_EQ(fakebus::rd16(device(2).mem, 0x0010), 0);
    EXPECT_EQ(ec_slave[2].configadr, 0x1002);
}

TEST_F(MasterTest, ReconfiguresADeviceBackToSafeOp)
{
    fakebus::CoeServer coe;
    addMailboxDevice(&coe);
    ASSERT_EQ(ec_config_init(FALSE), 1);
    uint8_t map[EC_IOMAPSIZE];
    ec_config_map(map);
    // Clearing the four SM register blocks, 8 bytes each from 0x0800, imitates a device reset.
    std::fill(device(1).mem.begin() + 0x0800, device(1).mem.begin() + 0x0820, 0);  // device reset
    // The result is the state reached, SAFE-OP, after the SMs and FMMUs are written again.
    EXPECT_EQ(ec_reconfig_slave(1, EC_TIMEOUTRET3), EC_STATE_SAFE_OP);
    EXPECT_EQ(fakebus::rd16(device(1).mem, 0x0800), 0x1000) << "mailbox SM rewritten";
}

TEST_F(MasterTest, ReadsAndWritesTheEepromOnlyWhenTheMasterOwnsIt)
{
    addImageDevice(fakebus::siiImage(0x0F5E, 0x1234, 0, 0, 0, 0, "Io"));
    ASSERT_EQ(ec_config_init(FALSE), 1);
    // The EEPROM reports busy for two polls, so reads and writes must wait for it.
    device(1).eepromBusyPolls = 2;
    ASSERT_EQ(device(1).mem[0x0500], 1) << "PDI owns the EEPROM after enumeration";
    // The EEPROM data registers are cleared so a stale value there cannot satisfy the read.
    std::fill(device(1).mem.begin() + 0x0508, device(1).mem.begin() + 0x0510, 0);
    EXPECT_NE(static_cast<uint32_t>(ec_readeepromFP(0x1001, 0x08, EC_TIMEOUTEEP)), 0x0F5Eu)
        << "the ESC ignores commands while the PDI owns the EEPROM";
    EXPECT_GT(ec_eeprom2master(1), 0);
    // A second hand-over finds the master already owning the EEPROM and returns 1.
    EXPECT_EQ(ec_eeprom2master(1), 1) << "nothing to do";
    EXPECT_EQ(device(1).mem[0x0500], 0);
    EXPECT_EQ(static_cast<uint32_t>(ec_readeepromFP(0x1001, 0x08, EC_TIMEOUTEEP)), 0x0F5Eu);
    // EEPROM word 0x20 is byte offset 0x40 in the image.
    EXPECT_EQ(ec_writeeepromFP(0x1001, 0x20, 0xBEEF, EC_TIMEOUTEEP), 1);
    EXPECT_EQ(fakebus::rd16(device(1).eeprom, 0x40), 0xBEEF);
    EXPECT_EQ(ec_writeeepromFP(0x1001, 0x7FFF, 0x1111, EC_TIMEOUTEEP), 0) << "address beyond the EEPROM";
    // No device answers at 0x1009, so the read gives 0 once the timeout runs out.
    EXPECT_EQ(ec_readeepromFP(0x1009, 0x08, 5000), 0u) << "nobody at that address";
    EXPECT_GT(ec_eeprom2pdi(1), 0);
    EXPECT_EQ(device(1).mem[0x0500], 1);
}

TEST(AlStatusText, NamesTheStandardCodes)
{
    struct Case {
        uint16_t code;
        const char* text;
    } cases[] = {{0x0000, "No error"},
                 {0x0011, "Invalid requested state change"},
                 {0x0016, "Invalid mailbox configuration"},
                 {0x001B, "Sync manager watchdog"},
                 {0x001D, "Invalid output configuration"},
                 {0x0061, "Device identification value updated"},
                 {0x00F0, "Application controller available"},
                 {0x0003, "Unknown"},
                 {0xFFFF, "Unknown"}};
    // Codes without a text, such as 0x0003 and 0xFFFF, give "Unknown".
    for (const auto& c : cases) EXPECT_STREQ(ec_ALstatuscode2string(c.code), c.text) << c.code;
}
