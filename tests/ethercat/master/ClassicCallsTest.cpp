// The classic calls for DC sync signals, groups and the overlapped layout, PDO mapping reads and
// EEPROM steps, against the simulated segment in process (own device, digital I/O, own device).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ethercat/master/MasterContext.h"
#include "ethercat/master/ethercat.h"
#include "sim/ethercat/Segment.h"
#include "tests/ethercat/master/ClassicSegment.h"

namespace {

// Each case starts from the three enumerated devices; `map` and `segment` come from the base
// fixture.
class ClassicCalls : public ClassicSegment {
protected:
    void SetUp() override
    {
        ClassicSegment::SetUp();
        ASSERT_EQ(ec_config_init(FALSE), 3);
    }

    // Reads the device's 64-bit DC system time register by its configured address.
    static int64 systemTime(uint16 slave)
    {
        int64 t = 0;
        ec_FPRD(ec_slave[slave].configadr, ECT_REG_DCSYSTIME, sizeof t, &t, EC_TIMEOUTRET3);
        return t;
    }

    // Requests OP for the mapped devices of `group` and cycles until they report it.
    bool toOperational(uint8 group, bool overlap)
    {
        // One exchange of the group's process data in the overlapped or plain layout; its working
        // counter is returned but never checked here, because success is judged by the devices'
        // states.
        auto cycle = [&] {
            if (overlap)
                ec_send_overlap_processdata_group(group);
            else
                ec_send_processdata_group(group);
            return ec_receive_processdata_group(group, EC_TIMEOUTRET);
        };
        cycle();
        for (int s = 1; s <= ec_slavecount; ++s) {
            // Group 0 stands for every device; otherwise only members of `group` are asked for OP,
            // so the others stay in their state.
            if (group != 0 && ec_slave[s].group != group) continue;
            ec_slave[s].state = EC_STATE_OPERATIONAL;
            ec_writestate(static_cast<uint16>(s));
        }
        // Up to 300 rounds, each one exchanging data and re-reading every state; the loop ends
        // early once every device in scope reports OPERATIONAL.
        for (int i = 0; i < 300; ++i) {
            cycle();
            ec_readstate();
            bool all = true;
            for (int s = 1; s <= ec_slavecount; ++s)
                if ((group == 0 || ec_slave[s].group == group) && ec_slave[s].state != EC_STATE_OPERATIONAL)
                    all = false;
            if (all) return true;
        }
        // On timeout every device is reported with its state and AL status code, including those
        // outside the group.
        for (int s = 1; s <= ec_slavecount; ++s)
            ADD_FAILURE() << "device " << s << " state " << ec_slave[s].state << " code "
                          << ec_slave[s].ALstatuscode;
        return false;
    }
};

TEST_F(ClassicCalls, ProgramsSyncSignalsFromTheDeviceSystemTime)
{
    ASSERT_TRUE(ec_configdc());
    struct Case {
        const char* what;
        bool sync1;
        boolean act;
        uint32 cycle0, cycle1;
        uint8 activation;
        int64 period;
    };
    const Case cases[] = {
        {"SYNC0 1 ms", false, TRUE, 1000000, 0, 0x03, 1000000},
        {"SYNC0 shifted back", false, TRUE, 500000, 0, 0x03, 500000},
        {"SYNC0 and SYNC1", true, TRUE, 1000000, 2500000, 0x07, 3000000},
        {"SYNC1 shorter than SYNC0", true, TRUE, 1000000, 200000, 0x07, 1000000},
        {"switched off", false, FALSE, 1000000, 0, 0x00, 1000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The only case with a negative shift (-20000 ns) is the active 500 µs one; all others use
        // +25000 ns, so both signs reach the start-time checks.
        const int32 shift = c.act && c.cycle0 == 500000 ? -20000 : 25000;
        const uint16 adr = ec_slave[1].configadr;
        // Reading the system time before and after brackets the call. Start minus shift must be a
        // whole number of periods, later than before + 100 ms and no later than after + 100 ms +
        // one period.
        const int64 before = systemTime(1);
        if (c.sync1)
            ec_dcsync01(1, c.act, c.cycle0, c.cycle1, shift);
        else
            ec_dcsync0(1, c.act, c.cycle0, shift);
        const int64 after = systemTime(1);
        uint8 activation = 0xFF;
        ec_FPRD(adr, ECT_REG_DCSYNCACT, 1, &activation, EC_TIMEOUTRET3);
        EXPECT_EQ(activation, c.activation);
        int64 start = 0;
        ec_FPRD(adr, ECT_REG_DCSTART0, 8, &start, EC_TIMEOUTRET3);
        // With SYNC1 on, the expected period is the SYNC1 cycle rounded up to whole SYNC0 cycles:
        // 2500000 becomes 3000000, and 200000 becomes 1000000.
        EXPECT_EQ((start - shift) % c.period, 0) << start;
        EXPECT_GT(start - shift, before + 100000000) << "a whole period beyond 100 ms ahead";
        EXPECT_LE(start - shift, after + 100000000 + c.period);
        uint32 cycle = 0;
        ec_FPRD(adr, ECT_REG_DCCYCLE0, 4, &cycle, EC_TIMEOUTRET3);
        EXPECT_EQ(cycle, c.cycle0);
        if (c.sync1) {
            ec_FPRD(adr, ECT_REG_DCCYCLE1, 4, &cycle, EC_TIMEOUTRET3);
            EXPECT_EQ(cycle, c.cycle1);
        }
        // The table keeps what was programmed: DCactive follows act, while DCcycle keeps cycle0
        // and DCshift keeps the shift even when the signals are switched off.
        EXPECT_EQ(ec_slave[1].DCactive, c.act ? 1 : 0);
        EXPECT_EQ(ec_slave[1].DCcycle, static_cast<int32>(c.cycle0));
        EXPECT_EQ(ec_slave[1].DCshift, shift);
    }
    // Devices beyond the table are left alone.
    ec_dcsync0(4, TRUE, 1000000, 0);
    // Slave 0 is the bus entry, so the call must not mark it DC-active.
    ec_dcsync0(0, TRUE, 1000000, 0);
    EXPECT_EQ(ec_slave[0].DCactive, 0);
}

TEST_F(ClassicCalls, CarriesTheReferenceTimeWithTheLogicalExchange)
{
    ASSERT_TRUE(ec_configdc());
    ASSERT_GT(ec_config_map(map), 0);
    // The length covers outputs and inputs of group 0, as one LRW carries both.
    const uint16 length = static_cast<uint16>(ec_group[0].Obytes + ec_group[0].Ibytes);
    // Two identical copies of the image, so the plain LRW and the LRWDC start from the same bytes
    // and can be compared afterwards.
    std::vector<uint8_t> plain(map, map + length), withDc(plain);
    const int wkc = ec_LRW(ec_group[0].logstartaddr, length, plain.data(), EC_TIMEOUTRET3);
    ASSERT_GT(wkc, 0);
    // DCnext is the group's reference device; dcTime must fall between its clock readings taken
    // before and after the LRWDC.
    const int64 before = systemTime(ec_group[0].DCnext);
    int64 dcTime = 0;
    EXPECT_EQ(ec_LRWDC(ec_group[0].logstartaddr, length, withDc.data(),
                       ec_slave[ec_group[0].DCnext].configadr, &dcTime, EC_TIMEOUTRET3),
              wkc);
    const int64 after = systemTime(ec_group[0].DCnext);
    EXPECT_GE(dcTime, before);
    EXPECT_LE(dcTime, after);
    EXPECT_EQ(withDc, plain) << "inputs came back as with LRW";
    EXPECT_EQ(ec_LRWDC(ec_group[0].logstartaddr, length, withDc.data(), 0x7777, &dcTime, EC_TIMEOUTRET3), wkc)
        << "an absent reference leaves the LRW's count";
    // A null data buffer yields a working counter of 0.
    EXPECT_EQ(ec_LRWDC(0, 1, nullptr, 0x1001, &dcTime, EC_TIMEOUTRET3), 0);
}

TEST_F(ClassicCalls, MapsGroupZeroAsBefore)
{
    // ec_config_map and group 0 lay out every device identically.
    ASSERT_GT(ec_config_map(map), 0);
    // Snapshots slaves 0 to 3 and group 0 after the first mapping. ec_config_init rebuilds the
    // table before group 0 is mapped explicitly, and the FMMUs, image pointers and whole group
    // record must then match byte for byte.
    std::vector<ec_slavet> first(ec_slave, ec_slave + 4);
    const ec_groupt firstGroup = ec_group[0];
    ASSERT_EQ(ec_config_init(FALSE), 3);
    // The return value must equal the first layout's output plus input bytes.
    ASSERT_EQ(ec_config_map_group(map, 0), static_cast<int>(firstGroup.Obytes + firstGroup.Ibytes));
    for (int s = 1; s <= 3; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(std::memcmp(first[static_cast<size_t>(s)].FMMU, ec_slave[s].FMMU, sizeof ec_slave[s].FMMU),
                  0);
        EXPECT_EQ(first[static_cast<size_t>(s)].outputs, ec_slave[s].outputs);
        EXPECT_EQ(first[static_cast<size_t>(s)].inputs, ec_slave[s].inputs);
    }
    EXPECT_EQ(std::memcmp(&firstGroup, &ec_group[0], sizeof firstGroup), 0);
}

TEST_F(ClassicCalls, MapsAndExchangesOneGroupAlone)
{
    // Devices 1 and 3 join group 1; device 2 stays in group 0 and must stay out of this mapping.
    ec_slave[1].group = 1;
    ec_slave[3].group = 1;
    const int bytes = ec_config_map_group(map, 1);
    // 64 = 2 × 16 output bytes + 2 × 16 input bytes.
    ASSERT_EQ(bytes, 64) << "two devices of 16 output and 16 input bytes";
    // Group 1's logical area starts at 1 << 16 = 65536 rather than 0.
    EXPECT_EQ(ec_group[1].logstartaddr, 1u << 16);
    EXPECT_EQ(ec_slave[1].FMMU[0].LogStart, 1u << 16);
    EXPECT_EQ(ec_slave[2].outputs, nullptr) << "not in the group";
    EXPECT_EQ(ec_group[0].Obytes, 0u);
    EXPECT_EQ(ec_slave[0].outputs, nullptr) << "the bus entry describes group 0 only";
    EXPECT_EQ(ec_slave[1].outputs, map);
    // Outputs come first: device 1 at 0 to 15 and device 3 at 16 to 31. Then come the inputs,
    // device 1 at 32 and device 3 at 32 + 16 = 48.
    EXPECT_EQ(ec_slave[3].inputs, map + 32 + 16);
    ASSERT_TRUE(toOperational(1, false));
    // Device 2 was never asked for OP, so a short check must not find it there.
    EXPECT_NE(ec_statecheck(2, EC_STATE_OPERATIONAL, 1000), EC_STATE_OPERATIONAL);
    for (uint8_t i = 0; i < 16; ++i) {
        ec_slave[1].outputs[i] = static_cast<uint8_t>(0x10 + i);
        ec_slave[3].outputs[i] = static_cast<uint8_t>(0x80 + i);
    }
    int wkc = 0;
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(ec_send_processdata_group(1), 1);
        wkc = ec_receive_processdata_group(1, EC_TIMEOUTRET3);
    }
    // In EtherCAT a write adds 2 to the working counter and a read adds 1, so a full exchange
    // counts outputsWKC twice plus inputsWKC.
    EXPECT_EQ(wkc, ec_group[1].outputsWKC * 2 + ec_group[1].inputsWKC);
    // The own devices loop their outputs back into their inputs, so after five cycles each input
    // block matches its outputs.
    EXPECT_EQ(std::memcmp(ec_slave[1].inputs, ec_slave[1].outputs, 16), 0);
    EXPECT_EQ(std::memcmp(ec_slave[3].inputs, ec_slave[3].outputs, 16), 0);
    EXPECT_EQ(ec_receive_processdata_group(0, 1000), EC_NOFRAME) << "group 0 sent nothing";
}

TEST_F(ClassicCalls, OverlapsInputsWithOutputsAndExchangesThem)
{
    // Returns the number of devices found, like ec_config_init.
    ASSERT_EQ(ec_config_overlap(FALSE, map), 3);
    EXPECT_EQ(ec_group[0].Obytes, ec_group[0].Ibytes);
    const int bytes = ec_config_overlap_map(map);
    const ec_groupt& g = ec_group[0];
    EXPECT_EQ(g.Obytes, g.Ibytes);
    EXPECT_EQ(bytes, static_cast<int>(g.Obytes + g.Ibytes));
    // The devices are own, digital I/O, own: 16 + 1 + 16 = 33 bytes, so the inputs start at map +
    // 33.
    EXPECT_EQ(g.Obytes, 16u + 1u + 16u) << "each device as long as its longer direction";
    EXPECT_EQ(g.inputs, map + g.Obytes);
    for (int s = 1; s <= 3; ++s) {
        SCOPED_TRACE(s);
        // FMMUunused of at least 2 means two FMMUs are in use, one per direction.
        ASSERT_GE(ec_slave[s].FMMUunused, 2);
        EXPECT_EQ(ec_slave[s].FMMU[0].LogStart, ec_slave[s].FMMU[1].LogStart) << "same logical address";
        // Inputs sit exactly Obytes past the outputs in memory, though both share one logical
        // address on the wire.
        EXPECT_EQ(ec_slave[s].inputs, ec_slave[s].outputs + g.Obytes);
    }
    ASSERT_TRUE(toOperational(0, true));
    for (uint8_t i = 0; i < 16; ++i) ec_slave[1].outputs[i] = static_cast<uint8_t>(0x30 + i);
    // Device 3 is an own device, so this byte comes back as its first input.
    ec_slave[3].outputs[0] = 0x5A;
    int wkc = 0;
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(ec_send_overlap_processdata(), 1);
        wkc = ec_receive_processdata(EC_TIMEOUTRET3);
    }
    EXPECT_EQ(wkc, g.outputsWKC * 2 + g.inputsWKC);
    EXPECT_EQ(std::memcmp(ec_slave[1].inputs, ec_slave[1].outputs, 16), 0);
    EXPECT_EQ(ec_slave[3].inputs[0], 0x5A);
    EXPECT_EQ(ec_slave[1].outputs[0], 0x30) << "the outputs stay the application's";
}

TEST_F(ClassicCalls, ReadsThePdoMapping)
{
    struct Case {
        const char* what;
        int (*read)(uint16, int*, int*);
        uint16 slave;
        int result, outputBits, inputBits;
    };
    // Devices 1 and 3 map 128 bits each way. Device 2 has no mailbox and slave 4 does not exist;
    // both give 0 and zero bits.
    const Case cases[] = {
        {"object by object", [](uint16 s, int* o, int* i) { return ec_readPDOmap(s, o, i); }, 1, 1, 128, 128},
        {"complete access", [](uint16 s, int* o, int* i) { return ec_readPDOmapCA(s, 0, o, i); }, 3, 1, 128,
         128},
        {"no mailbox", [](uint16 s, int* o, int* i) { return ec_readPDOmap(s, o, i); }, 2, 0, 0, 0},
        {"no such device", [](uint16 s, int* o, int* i) { return ec_readPDOmapCA(s, 0, o, i); }, 4, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting at -1 shows that the calls write the sums even when they return 0.
        int outputs = -1, inputs = -1;
        EXPECT_EQ(c.read(c.slave, &outputs, &inputs), c.result);
        EXPECT_EQ(outputs, c.outputBits);
        EXPECT_EQ(inputs, c.inputBits);
        if (c.result) {
            EXPECT_EQ(ec_slave[c.slave].SMtype[2], 3);
            EXPECT_EQ(ec_slave[c.slave].SMtype[3], 4);
            // 16 bytes is the 128 output bits read above.
            EXPECT_EQ(ec_slave[c.slave].SM[2].SMlength, 16);
        }
    }
}

TEST_F(ClassicCalls, ReadsTheEepromStepByStep)
{
    uint16 status = 0xFFFF;
    // Returns 1 once the device answers, and the tested status bit must be clear.
    EXPECT_EQ(ec_eeprom_waitnotbusyFP(ec_slave[2].configadr, &status, EC_TIMEOUTEEP), 1);
    EXPECT_EQ(status & 0x8000, 0);
    // -2 as an auto-increment address reaches the third device (positions 0, -1, -2).
    EXPECT_EQ(ec_eeprom_waitnotbusyAP(static_cast<uint16>(-2), &status, EC_TIMEOUTEEP), 1);
    // No device has address 0x7777, so the wait gives up after its short timeout and returns 0.
    EXPECT_EQ(ec_eeprom_waitnotbusyFP(0x7777, &status, 5000), 0) << "nobody answers";

    const std::vector<uint8_t> image = segment.eeprom(1);
    // The EEPROM goes to the master first. Then ec_readeeprom1 starts a read and ec_readeeprom2
    // returns 32 bits, built little-endian from image bytes word*2 to word*2+3; word 0x0008 uses
    // bytes 16 to 19.
    ec_eeprom2master(1);
    for (uint16 word : {uint16{0x0008}, uint16{0x000A}, uint16{0x0018}}) {
        ec_readeeprom1(1, word);
        uint32 value = ec_readeeprom2(1, EC_TIMEOUTEEP);
        EXPECT_EQ(value,
                  static_cast<uint32>(image[word * 2u] | image[word * 2u + 1] << 8 |
                                      image[word * 2u + 2] << 16 |
                                      static_cast<uint32>(image[word * 2u + 3]) << 24))
            << word;
    }
    // Slave 9 does not exist, so the read gives 0.
    EXPECT_EQ(ec_readeeprom2(9, EC_TIMEOUTEEP), 0u);

    for (uint16 slave : {uint16{1}, uint16{2}}) {
        SCOPED_TRACE(slave);
        const std::vector<uint8_t> sii = segment.eeprom(slave);
        std::vector<uint8_t> dump(EC_MAXEEPBUF, 0xCC);
        // Set to 1 before the dump, so the check after it shows that the dump restores the
        // setting.
        ec_slave[slave].eep_pdi = 1;
        ec_esidump(slave, dump.data());
        EXPECT_EQ(ec_slave[slave].eep_pdi, 1) << "handed back to the PDI";
        // The categories from word 0x40 on, through the end marker.
        ASSERT_GT(sii.size(), 0x82u);
        // Category headers start at byte 0x80 (word 0x40); each header holds a 16-bit type and a
        // 16-bit length in words. A length of 10 moves `end` by 4 + 20 = 24 bytes.
        size_t end = 0x80;
        while (end + 4 <= sii.size() && !(sii[end] == 0xFF && sii[end + 1] == 0xFF))
            end += 4u + 2u * (sii[end + 2] | sii[end + 3] << 8);
        ASSERT_LE(end + 2, sii.size());
        // The dump begins with image byte 0x80 and must match through the two end-marker bytes.
        EXPECT_TRUE(std::equal(sii.begin() + 0x80, sii.begin() + static_cast<long>(end) + 2, dump.begin()));
    }
}

}  // namespace

namespace {

// One own device that also speaks SoE (drive 0 of the simulator's SoE application).
class SoeCalls : public ::testing::Test {
protected:
    ecsim::Segment segment;

    // Errors are cleared before and after each case, so ec_poperror sees only this case's errors.
    void SetUp() override
    {
        ecmaster::clearErrors();
        ec_init_transport(std::make_unique<ecmaster::MemoryTransport>(
            [this](std::vector<uint8_t> frame) { return segment.processFrame(frame); }));
        ecsim::DeviceProfile drive = ecsim::ownDeviceProfile(1);
        drive.mailboxProtocols |= ecsim::MailboxProtocol::kSoE;
        ecsim::buildSii(drive);
        segment.addDevice(drive);
        ASSERT_EQ(ec_config_init(FALSE), 1);
    }
    void TearDown() override
    {
        ec_close();
        ecmaster::clearErrors();
    }
    // The buffer is prefilled with 0xEE and `size` starts at `room`. On success it is cut to the
    // size the call reports; on failure the whole prefilled buffer comes back.
    static std::vector<uint8_t> read(uint8 drive, uint8 elements, uint16 idn, int room, int* wkc)
    {
        std::vector<uint8_t> buffer(static_cast<size_t>(room), 0xEE);
        int size = room;
        *wkc = ec_SoEread(1, drive, elements, idn, &size, buffer.data(), EC_TIMEOUTRXM);
        if (*wkc > 0) buffer.resize(static_cast<size_t>(size));
        return buffer;
    }
    // Builds an SoE list: current and maximum length, both n, as 16-bit little-endian, followed by
    // n bytes of i*step truncated to 8 bits. listOf(300, 3) starts 2C 01 2C 01 00 03 06, and its
    // values wrap past 255.
    static std::vector<uint8_t> listOf(size_t n, uint8_t step)
    {
        std::vector<uint8_t> v = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                                  static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)};
        for (size_t i = 0; i < n; ++i) v.push_back(static_cast<uint8_t>(i * step));
        return v;
    }
};

TEST_F(SoeCalls, ReadsElementsWholeOrInFragments)
{
    const std::string name = "MDT configuration list";
    // The same list header as listOf, with the name's length as both current and maximum length.
    std::vector<uint8_t> nameList = {static_cast<uint8_t>(name.size()), 0, static_cast<uint8_t>(name.size()),
                                     0};
    nameList.insert(nameList.end(), name.begin(), name.end());
    struct Case {
        const char* what;
        uint8 drive, elements;
        uint16 idn;
        int room;
        std::vector<uint8_t> expected;  // empty: refused
        ec_err_type error;
        uint16 code;
    };
    // The 0x8001 list is 304 bytes; it fits in 400 bytes of room across three fragments but not in
    // 200, so the read fails with a packet error.
    const Case cases[] = {
        {"value", 0, EC_SOE_VALUE_B, 51, 8, {0x78, 0x56, 0x34, 0x12}, EC_ERR_TYPE_SOE_ERROR, 0},
        {"attribute: 32 bits, no list",
         0,
         EC_SOE_ATTRIBUTE_B,
         47,
         4,
         {0x01, 0x00, 0x02, 0x00},
         EC_ERR_TYPE_SOE_ERROR,
         0},
        {"name", 0, EC_SOE_NAME_B, 24, 64, nameList, EC_ERR_TYPE_SOE_ERROR, 0},
        {"three fragments", 0, EC_SOE_VALUE_B, 0x8001, 400, listOf(300, 3), EC_ERR_TYPE_SOE_ERROR, 0},
        {"fragments beyond the buffer", 0, EC_SOE_VALUE_B, 0x8001, 200, {}, EC_ERR_TYPE_PACKET_ERROR, 3},
        {"no such IDN", 0, EC_SOE_VALUE_B, 99, 8, {}, EC_ERR_TYPE_SOE_ERROR, 0x1001},
        {"no such drive", 1, EC_SOE_VALUE_B, 51, 8, {}, EC_ERR_TYPE_SOE_ERROR, 0x800A},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int wkc = 0;
        auto got = read(c.drive, c.elements, c.idn, c.room, &wkc);
        ec_errort e{};
        if (!c.expected.empty()) {
            EXPECT_EQ(wkc, 1);
            EXPECT_EQ(got, c.expected);
            // A successful read leaves no error on the stack.
            EXPECT_FALSE(ec_poperror(&e));
        } else {
            EXPECT_EQ(wkc, 0);
            ASSERT_TRUE(ec_poperror(&e));
            EXPECT_EQ(e.Etype, c.error);
            EXPECT_EQ(e.Slave, 1);
            // Index carries the IDN of the failed read.
            EXPECT_EQ(e.Index, c.idn);
            EXPECT_EQ(e.ErrorCode, c.code);
        }
    }
    // One more failed read, so the error text can be checked: IDN 99 appears in hex as 0063.
    int wkc = 0;
    read(0, EC_SOE_VALUE_B, 99, 8, &wkc);
    std::string line = ec_elist2string();
    EXPECT_NE(line.find(" SoE slave:1 IDN:0063 error:1001 No IDN\n"), std::string::npos) << line;
}

TEST_F(SoeCalls, WritesValuesWholeOrInFragments)
{
    uint8 position[4] = {0x11, 0x22, 0x33, 0x44};
    EXPECT_EQ(ec_SoEwrite(1, 0, EC_SOE_VALUE_B, 47, sizeof position, position, EC_TIMEOUTRXM), 1);
    int wkc = 0;
    EXPECT_EQ(read(0, EC_SOE_VALUE_B, 47, 4, &wkc), std::vector<uint8_t>(position, position + 4));
    // 250 values plus the 4-byte header make 254 bytes to send.
    auto table = listOf(250, 5);  // three fragments of a 128-byte mailbox
    EXPECT_EQ(ec_SoEwrite(1, 0, EC_SOE_VALUE_B, 0x8001, static_cast<int>(table.size()), table.data(),
                          EC_TIMEOUTRXM),
              1);
    EXPECT_EQ(read(0, EC_SOE_VALUE_B, 0x8001, 400, &wkc), table);

    struct Refusal {
        const char* what;
        uint16 idn;
        int size;
        uint16 code;
    };
    const Refusal refusals[] = {
        {"read only", 51, 4, 0x7004},
        {"too short", 47, 2, 0x7002},
        {"no such IDN", 98, 4, 0x1001},
    };
    // Each refusal returns 0 and pushes one SoE error that carries the IDN and the drive's code.
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(ec_SoEwrite(1, 0, EC_SOE_VALUE_B, r.idn, r.size, position, EC_TIMEOUTRXM), 0);
        ec_errort e{};
        ASSERT_TRUE(ec_poperror(&e));
        EXPECT_EQ(e.Etype, EC_ERR_TYPE_SOE_ERROR);
        EXPECT_EQ(e.Index, r.idn);
        EXPECT_EQ(e.ErrorCode, r.code);
    }
}

TEST_F(SoeCalls, SumsTheBitsTheConfigurationListsMap)
{
    int outputs = -1, inputs = -1;
    EXPECT_EQ(ec_readIDNmap(1, &outputs, &inputs), 1);
    EXPECT_EQ(outputs, 16 + 32) << "control word and one 32-bit command value";
    EXPECT_EQ(inputs, 16 + 32 + 32) << "status word and two 32-bit feedback values";
    // Slave 2 does not exist: the call returns 0 and resets the output sum to 0.
    EXPECT_EQ(ec_readIDNmap(2, &outputs, &inputs), 0);
    EXPECT_EQ(outputs, 0);
}

TEST_F(SoeCalls, MapsADriveWithoutCoeFromItsConfigurationLists)
{
    // Closes the fixture's master and links a new one to a local segment holding one drive with
    // SoE only.
    ec_close();
    // The transport captures `drives` by reference, so the ec_close at the end must run before
    // `drives` goes out of scope.
    ecsim::Segment drives;
    ec_init_transport(std::make_unique<ecmaster::MemoryTransport>(
        [&drives](std::vector<uint8_t> frame) { return drives.processFrame(frame); }));
    ecsim::DeviceProfile drive = ecsim::ownDeviceProfile(2);
    drive.mailboxProtocols = ecsim::MailboxProtocol::kSoE;
    ecsim::buildSii(drive);
    drives.addDevice(drive);
    ASSERT_EQ(ec_config_init(FALSE), 1);
    uint8_t map[EC_IOMAPSIZE] = {};
    // 48 output bits are 6 bytes and 80 input bits are 10 bytes, taken from the SoE configuration
    // lists.
    EXPECT_EQ(ec_config_map(map), 6 + 10);
    EXPECT_EQ(ec_slave[1].Obits, 48);
    EXPECT_EQ(ec_slave[1].Ibits, 80);
    EXPECT_EQ(ec_slave[1].SM[2].SMlength, 6);
    EXPECT_EQ(ec_slave[1].SM[3].SMlength, 10);
    ec_close();
}

TEST(SoeErrorText, NamesTheCodes)
{
    EXPECT_STREQ(ec_soeerror2string(0x1001), "No IDN");
    EXPECT_STREQ(ec_soeerror2string(0x7004), "Operation data cannot be changed (read only)");
    EXPECT_STREQ(ec_soeerror2string(0x0000), "No error");
    // A code with no known text gives "Unknown".
    EXPECT_STREQ(ec_soeerror2string(0x1234), "Unknown");
}

}  // namespace
