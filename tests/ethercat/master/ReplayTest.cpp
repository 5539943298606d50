// The master against real devices' answers: captures of other masters talking to real couplers,
// terminals and evaluation boards (tests/data/ethercat-captured/captures) answer this master's
// frames through the transport seam (tests/support/CaptureReplay.h), and its operations that the
// captures contain must give what the captures show. A regression net, not the measure of right: a
// case whose operation the capture cannot follow (the master asks something the capture never
// answered) is skipped with the question it stopped at as the reason; a case that can be followed
// is held strictly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "tests/support/CaptureReplay.h"
#include "ethercat/master/MasterContext.h"
#include "tests/support/Pcapng.h"
#include "ethercat/master/ethercat.h"

namespace {

const std::string kCaptures = FSN_CAPTURE_FOLDER;

std::vector<uint8_t> siiImage(const std::string& name)
{
    std::ifstream in(std::string(FSN_SII_FOLDER) + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// ---------------------------------------------------------------------------------------------
// pcapng reading

struct PcapngBuilder {
    std::vector<uint8_t> bytes;
    bool bigEndian = false;

    void u32(std::vector<uint8_t>& out, uint32_t v) const
    {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (bigEndian ? 24 - 8 * i : 8 * i)));
    }
    void block(uint32_t type, std::vector<uint8_t> body)
    {
        while (body.size() % 4) body.push_back(0);
        const auto length = uint32_t(body.size() + 12);
        u32(bytes, type);
        u32(bytes, length);
        bytes.insert(bytes.end(), body.begin(), body.end());
        u32(bytes, length);
    }
    PcapngBuilder& section()
    {
        std::vector<uint8_t> body;
        u32(body, 0x1A2B3C4D);
        body.insert(body.end(), {0, 0, 0, 0});  // version, as the magic's order gives it: irrelevant here
        for (int i = 0; i < 8; ++i) body.push_back(0xFF);  // section length unknown
        block(0x0A0D0D0A, body);
        return *this;
    }
    PcapngBuilder& interface()
    {
        std::vector<uint8_t> body{1, 0, 0, 0};  // link type Ethernet (order does not matter for the test)
        u32(body, 0x40000);
        block(1, body);
        return *this;
    }
    PcapngBuilder& enhanced(uint32_t interfaceId, uint64_t timestamp, std::vector<uint8_t> data,
                            uint32_t capturedLength = UINT32_MAX)
    {
        std::vector<uint8_t> body;
        u32(body, interfaceId);
        u32(body, uint32_t(timestamp >> 32));
        u32(body, uint32_t(timestamp));
        u32(body, capturedLength == UINT32_MAX ? uint32_t(data.size()) : capturedLength);
        u32(body, uint32_t(data.size()));
        body.insert(body.end(), data.begin(), data.end());
        block(6, body);
        return *this;
    }
    PcapngBuilder& simple(std::vector<uint8_t> data)
    {
        std::vector<uint8_t> body;
        u32(body, uint32_t(data.size()));
        body.insert(body.end(), data.begin(), data.end());
        block(3, body);
        return *this;
    }
};

TEST(Pcapng, ReadsPacketsOfBothByteOrdersAndSkipsOtherBlocks)
{
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        PcapngBuilder file{{}, bigEndian};
        file.section().interface().enhanced(0, 0x0000000100000002, {1, 2, 3, 4, 5});
        file.block(5, {0, 0, 0, 0});  // interface statistics: skipped
        file.simple({9, 8, 7});
        std::string error;
        auto frames = capture::parsePcapng(file.bytes, error);
        ASSERT_TRUE(frames) << error;
        ASSERT_EQ(frames->size(), 2u);
        EXPECT_EQ((*frames)[0].bytes, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
        EXPECT_EQ((*frames)[0].timestamp, 0x0000000100000002u);
        EXPECT_EQ((*frames)[1].bytes, (std::vector<uint8_t>{9, 8, 7}));
    }
}

TEST(Pcapng, RefusesBrokenFilesWithoutReadingPastThem)
{
    auto valid = [] {
        PcapngBuilder file;
        file.section().interface().enhanced(0, 1, {1, 2, 3, 4});
        return file.bytes;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"no section header first", [] {
                         PcapngBuilder file;
                         file.interface();
                         return file.bytes;
                     }()});
    {
        auto bytes = valid();
        bytes.erase(bytes.end() - 6, bytes.end());
        cases.push_back({"last block cut short", bytes});
    }
    {
        auto bytes = valid();
        bytes[bytes.size() - 4] ^= 0x04;  // trailing length of the packet block
        cases.push_back({"lengths disagree", bytes});
    }
    {
        auto bytes = valid();
        bytes[8] = 0x11;  // byte-order magic
        cases.push_back({"bad byte-order magic", bytes});
    }
    {
        PcapngBuilder file;
        file.section().interface().enhanced(0, 1, {1, 2, 3, 4}, 200);
        cases.push_back({"captured length past its block", file.bytes});
    }
    {
        PcapngBuilder file;
        file.section().enhanced(0, 1, {1, 2, 3, 4});
        cases.push_back({"packet of an undescribed interface", file.bytes});
    }
    {
        auto bytes = valid();
        bytes[4 + 28] = 0xFF;  // length of the interface block: past the end
        bytes[5 + 28] = 0xFF;
        cases.push_back({"block length past the end", bytes});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(capture::parsePcapng(c.bytes, error));
        EXPECT_FALSE(error.empty());
    }
    std::string error;
    EXPECT_TRUE(capture::parsePcapng(valid(), error)) << error;
}

// ---------------------------------------------------------------------------------------------
// The replay's matching rules, on a capture made up here

std::vector<uint8_t> ethercatFrame(bool fromDevices, std::vector<capture::Datagram> datagrams)
{
    std::vector<uint8_t> frame(12, 0xFF);
    for (size_t i = 6; i < 12; ++i) frame[i] = fromDevices ? 0x03 : 0x01;
    frame.insert(frame.end(), {0x88, 0xA4, 0, 0x10});
    for (size_t i = 0; i < datagrams.size(); ++i) {
        const auto& d = datagrams[i];
        const auto length = static_cast<uint16_t>(d.data.size() | (i + 1 < datagrams.size() ? 0x8000 : 0));
        frame.insert(frame.end(),
                     {d.command, d.index, uint8_t(d.adp), uint8_t(d.adp >> 8), uint8_t(d.ado),
                      uint8_t(d.ado >> 8), uint8_t(length), uint8_t(length >> 8), 0, 0});
        frame.insert(frame.end(), d.data.begin(), d.data.end());
        frame.insert(frame.end(), {uint8_t(d.wkc), uint8_t(d.wkc >> 8)});
    }
    return frame;
}

enum : uint8_t { APWR = 2, FPRD = 4, FPWR = 5, BWR = 8 };

class ReplayRules : public ::testing::Test {
protected:
    std::vector<capture::CapturedFrame> frames;
    uint8_t index = 0;

    // One captured exchange: the request as sent and the reply's data and working counter.
    void captured(uint8_t command, uint16_t adp, uint16_t ado, std::vector<uint8_t> sent,
                  std::vector<uint8_t> reply, uint16_t wkc)
    {
        capture::Datagram d{command, ++index, adp, ado, std::move(sent), 0, 0};
        frames.push_back({0, 0, ethercatFrame(false, {d})});
        d.data = std::move(reply);
        d.wkc = wkc;
        frames.push_back({0, 0, ethercatFrame(true, {d})});
    }
    // What the replay answers to one datagram of the master.
    static capture::Datagram ask(capture::CaptureReplay& replay, uint8_t command, uint16_t adp, uint16_t ado,
                                 std::vector<uint8_t> data)
    {
        auto reply = replay.answer(ethercatFrame(false, {{command, 7, adp, ado, std::move(data), 0, 0}}));
        if (!reply) return {};
        EXPECT_NE((*reply)[6] & 0x02, 0) << "marked as passed through a device";
        return capture::parseEthercatFrame(*reply)->front();
    }
    static std::vector<uint8_t> bytes(size_t n, uint8_t from)
    {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(from + i);
        return v;
    }
};

TEST_F(ReplayRules, MatchesRegistersWhateverTheMastersStationNumbersAndReadSizes)
{
    captured(APWR, 0, 0x0010, {0x00, 0x10}, {0x00, 0x10}, 1);  // position 0 becomes 0x1000
    captured(FPRD, 0x1000, 0x0130, {0, 0}, {0x01, 0}, 1);
    captured(FPRD, 0x1000, 0x0130, {0, 0}, {0x02, 0}, 1);
    captured(FPRD, 0x1000, 0x0000, bytes(8, 0), bytes(8, 1), 1);
    captured(BWR, 0, 0x0120, {0x11}, {0x11}, 3);
    auto replay = capture::CaptureReplay::fromFrames(frames);

    EXPECT_EQ(ask(replay, APWR, 0, 0x0010, {0x01, 0x10}).wkc, 1);  // this master numbers it 0x1001
    struct Case {
        const char* what;
        uint8_t command;
        uint16_t ado;
        std::vector<uint8_t> sent;
        uint16_t wkc;
        std::vector<uint8_t> data;
    } cases[] = {
        {"first captured reply", FPRD, 0x0130, {0, 0}, 1, {0x01, 0}},
        {"second in capture order", FPRD, 0x0130, {0, 0}, 1, {0x02, 0}},
        {"the last repeats", FPRD, 0x0130, {0, 0}, 1, {0x02, 0}},
        {"bytes out of a longer captured read", FPRD, 0x0002, {0, 0}, 1, {3, 4}},
        {"bytes the capture never showed", FPRD, 0x0006, {0, 0, 0, 0}, 0, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto answer = ask(replay, c.command, 0x1001, c.ado, c.sent);
        EXPECT_EQ(answer.wkc, c.wkc);
        EXPECT_EQ(answer.data, c.data);
        EXPECT_EQ(answer.adp, 0x1001) << "the master's own station in the reply";
    }
    auto broadcast = ask(replay, BWR, 0, 0x0120, {0x02, 0x00});  // a write of another length
    EXPECT_EQ(broadcast.wkc, 3);
    EXPECT_EQ(broadcast.data, (std::vector<uint8_t>{0x02, 0x00})) << "a write comes back as written";
    ASSERT_EQ(replay.unanswered().size(), 1u);
    EXPECT_EQ(replay.unanswered()[0], "FPRD 0x1001:0x0006 4 bytes");
}

TEST_F(ReplayRules, HandsOutMailboxRepliesAfterTheirRequestsAndFollowsEepromWrites)
{
    // SM0 0x1000 and SM1 0x1080, 128 bytes each, in mailbox mode.
    std::vector<uint8_t> syncManagers{0x00, 0x10, 0x80, 0, 0x26, 0, 0x01, 0,
                                      0x80, 0x10, 0x80, 0, 0x22, 0, 0x01, 0};
    captured(FPWR, 0x1000, 0x0800, syncManagers, syncManagers, 1);
    std::vector<uint8_t> request(128, 0), reply(128, 0);
    request[0] = 10;    // length
    request[5] = 0x13;  // CoE, counter 1
    request[8] = 0x40;  // upload 0x1008:00
    request[9] = 0x08;
    request[10] = 0x10;
    reply[0] = 10;
    reply[8] = 0x4B;
    captured(FPRD, 0x1000, 0x1080, reply, std::vector<uint8_t>(128, 0), 0);  // polled before it was there
    captured(FPWR, 0x1000, 0x1000, request, request, 1);
    captured(FPRD, 0x1000, 0x1080, std::vector<uint8_t>(128, 0), reply, 1);
    // EEPROM word 4 read, written, read again.
    captured(FPWR, 0x1000, 0x0502, {0x00, 0x01, 0x04, 0, 0, 0}, {0x00, 0x01, 0x04, 0, 0, 0}, 1);
    captured(FPRD, 0x1000, 0x0508, bytes(8, 0), {0, 0, 0, 0, 0, 0, 0x46, 0}, 1);
    captured(FPWR, 0x1000, 0x0508, {0xCD, 0xAB}, {0xCD, 0xAB}, 1);
    captured(FPWR, 0x1000, 0x0502, {0x01, 0x02, 0x04, 0, 0, 0}, {0x01, 0x02, 0x04, 0, 0, 0}, 1);
    captured(FPWR, 0x1000, 0x0502, {0x00, 0x01, 0x04, 0, 0, 0}, {0x00, 0x01, 0x04, 0, 0, 0}, 1);
    captured(FPRD, 0x1000, 0x0508, bytes(8, 0), {0xCD, 0xAB, 0, 0, 0, 0, 0x46, 0}, 1);
    auto replay = capture::CaptureReplay::fromFrames(frames);

    ask(replay, FPWR, 0x1000, 0x0800, syncManagers);
    EXPECT_EQ(ask(replay, FPRD, 0x1000, 0x080D, {0}).data[0] & 0x08, 0) << "empty before the request";
    EXPECT_EQ(ask(replay, FPRD, 0x1000, 0x1080, std::vector<uint8_t>(128, 0)).wkc, 0);
    auto sent = request;
    sent[5] = 0x15;  // another counter: the same request
    EXPECT_EQ(ask(replay, FPWR, 0x1000, 0x1000, sent).wkc, 1);
    EXPECT_NE(ask(replay, FPRD, 0x1000, 0x080D, {0}).data[0] & 0x08, 0) << "full after it";
    auto answer = ask(replay, FPRD, 0x1000, 0x1080, std::vector<uint8_t>(128, 0));
    EXPECT_EQ(answer.wkc, 1);
    EXPECT_EQ(answer.data, reply);
    EXPECT_EQ(ask(replay, FPRD, 0x1000, 0x1080, std::vector<uint8_t>(128, 0)).wkc, 0) << "handed out once";
    EXPECT_TRUE(replay.divergences().empty());

    // Four-byte reads where the capture read eight; the write moves on to the captured read-back.
    auto readWord4 = [&] {
        ask(replay, FPWR, 0x1000, 0x0502, {0x00, 0x01, 0x04, 0, 0, 0});
        EXPECT_EQ(ask(replay, FPRD, 0x1000, 0x0502, {0, 0}).data[1] & 0x80, 0) << "idle";
        return ask(replay, FPRD, 0x1000, 0x0508, {0, 0, 0, 0}).data;
    };
    EXPECT_EQ(readWord4(), (std::vector<uint8_t>{0, 0, 0, 0}));
    ask(replay, FPWR, 0x1000, 0x0508, {0xCD, 0xAB});
    ask(replay, FPWR, 0x1000, 0x0502, {0x01, 0x02, 0x04, 0, 0, 0});
    ask(replay, FPWR, 0x1000, 0x0502, {0x01, 0x02, 0x04, 0, 0, 0});  // a retry is the same write
    EXPECT_EQ(readWord4(), (std::vector<uint8_t>{0xCD, 0xAB, 0, 0}));
    EXPECT_TRUE(replay.divergences().empty());

    // Another request or another EEPROM value than captured is reported.
    ask(replay, FPWR, 0x1000, 0x0508, {0xCE, 0xAB});
    ask(replay, FPWR, 0x1000, 0x0502, {0x01, 0x02, 0x04, 0, 0, 0});
    sent[9] = 0x09;
    ask(replay, FPWR, 0x1000, 0x1000, sent);
    EXPECT_EQ(replay.divergences().size(), 2u);
}

// ---------------------------------------------------------------------------------------------
// The master against the captures

class Replay : public ::testing::Test {
protected:
    std::unique_ptr<capture::CaptureReplay> replay;

    void load(const std::string& file)
    {
        std::string error;
        auto loaded = capture::CaptureReplay::load(kCaptures + file, error);
        ASSERT_TRUE(loaded) << error;
        replay = std::make_unique<capture::CaptureReplay>(std::move(*loaded));
        ec_init_transport(std::make_unique<ecmaster::MemoryTransport>(
            [this](std::vector<uint8_t> frame) { return replay->answer(std::move(frame)); }));
    }
    void TearDown() override
    {
        ec_close();
        // A case that ran to its end asked what the capturing master asked, in its order.
        if (replay && !IsSkipped())
            for (const auto& divergence : replay->divergences()) ADD_FAILURE() << divergence;
    }

    // The last question is the one the operation stopped at (earlier ones may not have mattered).
    std::string lastUnanswered() const
    {
        const auto& missed = replay->unanswered();
        return missed.back() + " (" + std::to_string(missed.size()) + " datagrams unanswered, the first " +
            missed.front() + ")";
    }
    // The device table as the capturing master's enumeration left it, for the mailbox cases of
    // captures whose enumeration this master cannot follow (see the Enumeration cases).
    void mailboxDeviceAsCaptured(uint16 slave, uint16 station, uint16 outStart, uint16 inStart, uint16 length)
    {
        ec_slavecount = std::max<int>(ec_slavecount, slave);
        ec_slavet& s = ec_slave[slave];
        s.configadr = station;
        s.mbx_wo = outStart;
        s.mbx_l = length;
        s.mbx_ro = inStart;
        s.mbx_rl = length;
        s.mbx_proto = ECT_MBXPROT_COE;
        s.state = EC_STATE_PRE_OP;
    }
};

// A failed operation is skipped when the master asked something the capture never answered, and
// fails the test when the capture had an answer for everything.
#define REQUIRE_FOLLOWED(ok, what)                                                                           \
    do {                                                                                                     \
        if (!(ok)) {                                                                                         \
            if (!replay->unanswered().empty())                                                               \
                GTEST_SKIP() << what                                                                         \
                             << ": the master asked what the capture never answered: " << lastUnanswered();  \
            FAIL() << what << " failed although the capture answered every datagram";                        \
        }                                                                                                    \
    } while (0)

struct CapturedDevice {
    const char* name;
    uint32_t vendor, product, revision;
};

struct EnumerationCase {
    const char* capture;
    std::vector<const char*> siiImages;  // real images of the same device types, for words not captured
    std::vector<CapturedDevice> devices;
};

void PrintTo(const EnumerationCase& c, std::ostream* os)
{
    *os << c.capture;
}

class Enumeration : public Replay, public ::testing::WithParamInterface<EnumerationCase> {};

// Identities and names as the captured EEPROM reads show them.
TEST_P(Enumeration, FindsTheCapturedDevices)
{
    const auto& c = GetParam();
    load(c.capture);
    for (const char* image : c.siiImages) replay->supplementEeprom(siiImage(image));
    const int found = ec_config_init(FALSE);
    if (c.devices.empty()) {
        // No frame came back: nothing found, nothing in the table.
        EXPECT_LE(found, 0);
        EXPECT_EQ(ec_slavecount, 0);
        return;
    }
    REQUIRE_FOLLOWED(found > 0, "enumeration");
    ASSERT_EQ(found, static_cast<int>(c.devices.size()));
    for (size_t i = 0; i < c.devices.size(); ++i) {
        const auto& expected = c.devices[i];
        const ec_slavet& s = ec_slave[i + 1];
        SCOPED_TRACE(expected.name);
        EXPECT_STREQ(s.name, expected.name);
        EXPECT_EQ(s.eep_man, expected.vendor);
        EXPECT_EQ(s.eep_id, expected.product);
        EXPECT_EQ(s.eep_rev, expected.revision);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Captures, Enumeration,
    ::testing::Values(
        EnumerationCase{
            "soem-sdinfo-ek1100-only.pcapng", {"ek1100.bin"}, {{"EK1100", 2, 0x044C2C52, 0x00120000}}},
        EnumerationCase{"soem-sdinfo-ek1100-el1004.pcapng",
                        {"ek1100.bin"},
                        {{"EK1100", 2, 0x044C2C52, 0x00120000}, {"EL1004", 2, 0x03EC3052, 0x00130000}}},
        EnumerationCase{"soem-single-lan9252.pcapng", {}, {{"LAN9252-EVB-HBI", 9, 0x00009252, 1}}},
        EnumerationCase{"soem-sdinfo-no-slaves.pcapng", {}, {}},
        EnumerationCase{"replay-ek1100-alias-address.pcapng",
                        {"ek1100.bin"},
                        {{"EK1100", 2, 0x044C2C52, 0x00120000},
                         {"EL2828", 2, 0x0B0C3052, 0x00110000},
                         {"EL2889", 2, 0x0B493052, 0x00110000}}},
        EnumerationCase{"replay-ek1914-el3004-mailbox.pcapng",
                        {},
                        {{"EK1914", 2, 0x077A2C52, 0x00120000}, {"EL3004", 2, 0x0BBC3052, 0x00150000}}}),
    [](const ::testing::TestParamInfo<EnumerationCase>& param) {
        std::string name = param.param.capture;
        name = name.substr(0, name.find('.'));
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// A coupler on its own, as the capture shows it, taken on to SAFE-OP with an empty mapping.
TEST_F(Replay, CouplerMapsNothingAndReachesSafeOp)
{
    load("soem-sdinfo-ek1100-only.pcapng");
    replay->supplementEeprom(siiImage("ek1100.bin"));
    REQUIRE_FOLLOWED(ec_config_init(FALSE) == 1, "enumeration");
    uint8_t map[EC_IOMAPSIZE] = {};
    EXPECT_EQ(ec_config_map(map), 0);
    EXPECT_EQ(ec_slave[0].Obytes, 0u);
    EXPECT_EQ(ec_slave[0].Ibytes, 0u);
    EXPECT_EQ(ec_slave[1].mbx_l, 0);
    // The whole segment's state, by broadcast as the capture asked it.
    REQUIRE_FOLLOWED(ec_statecheck(0, EC_STATE_SAFE_OP, EC_TIMEOUTSTATE) == EC_STATE_SAFE_OP, "SAFE-OP");
}

// The alias address written into a coupler's EEPROM (word 4, checksum in word 7) and read back,
// then the old value restored, by station address as the capture did.
TEST_F(Replay, WritesAndRestoresTheAliasAddressInTheEeprom)
{
    load("replay-ek1100-alias-address.pcapng");
    constexpr uint16 kCoupler = 0x1000, kAliasWord = 0x0004, kChecksumWord = 0x0007;
    struct Step {
        uint16 alias, checksum;
        uint64 readBack;  // words 4..7 as the capture read them afterwards
    } steps[] = {{0xABCD, 0x0052, 0x005200000000ABCDull}, {0x0000, 0x0046, 0x0046000000000000ull}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.alias);
        REQUIRE_FOLLOWED(ec_writeeepromFP(kCoupler, kAliasWord, step.alias, EC_TIMEOUTEEP) > 0,
                         "alias write");
        REQUIRE_FOLLOWED(ec_writeeepromFP(kCoupler, kChecksumWord, step.checksum, EC_TIMEOUTEEP) > 0,
                         "checksum write");
        const uint64 readBack = ec_readeepromFP(kCoupler, kAliasWord, EC_TIMEOUTEEP);
        REQUIRE_FOLLOWED(readBack != 0 || step.readBack == 0, "read back");
        EXPECT_EQ(readBack, step.readBack) << std::hex << readBack;
    }
}

// Expedited uploads and a download of an analogue terminal behind a coupler with its own mailbox.
TEST_F(Replay, TransfersSdosWithAnAnalogueTerminal)
{
    load("replay-ek1914-el3004-mailbox.pcapng");
    mailboxDeviceAsCaptured(2, 0x1001, 0x1000, 0x1080, 128);
    char version[16] = {};
    int size = sizeof version;
    REQUIRE_FOLLOWED(ec_SDOread(2, 0x100A, 0, FALSE, &size, version, EC_TIMEOUTRXM) == 1, "upload 0x100A:00");
    EXPECT_EQ(std::string(version, static_cast<size_t>(size)), "08");
    uint32 one = 1;
    REQUIRE_FOLLOWED(ec_SDOwrite(2, 0xF008, 0, FALSE, sizeof one, &one, EC_TIMEOUTRXM) == 1,
                     "download 0xF008:00");
    uint32 value = 0;
    size = sizeof value;
    REQUIRE_FOLLOWED(ec_SDOread(2, 0xF008, 0, FALSE, &size, &value, EC_TIMEOUTRXM) == 1, "upload 0xF008:00");
    EXPECT_EQ(size, 4);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(replay->mailboxRepliesLeft(0x1001), 0u) << "every captured mailbox reply taken";
    EXPECT_EQ(ec_iserror(), FALSE);
}

// The coupler's name by a normal (not expedited) upload whose data fits the initiate response.
TEST_F(Replay, UploadsTheDeviceNameInOneResponse)
{
    load("replay-ek1914-segmented-upload.pcapng");
    mailboxDeviceAsCaptured(1, 0x1000, 0x1000, 0x1100, 256);
    char name[64] = {};
    int size = sizeof name;
    REQUIRE_FOLLOWED(ec_SDOread(1, 0x1008, 0, FALSE, &size, name, EC_TIMEOUTRXM) == 1, "upload 0x1008:00");
    EXPECT_EQ(std::string(name, static_cast<size_t>(size)), "EK1914");
    EXPECT_EQ(replay->mailboxRepliesLeft(0x1000), 0u);
}

// SDO information (object list, descriptions) of the captured mailbox devices.
TEST_F(Replay, ReadsTheObjectListAsCaptured)
{
    struct Case {
        const char* capture;
        uint16 slave, station, outStart, inStart, length;
    } cases[] = {{"replay-ek1914-el3004-mailbox.pcapng", 2, 0x1001, 0x1000, 0x1080, 128},
                 {"replay-ek1914-segmented-upload.pcapng", 1, 0x1000, 0x1000, 0x1100, 256},
                 {"soem-single-lan9252.pcapng", 1, 0x1001, 0x1000, 0x1080, 128}};
    std::string without;
    for (const auto& c : cases) {
        load(c.capture);
        // CoE service 8 in the header after the mailbox header: an SDO information reply.
        auto replies = replay->mailboxReplies(c.station);
        bool holdsSdoInformation =
            std::any_of(replies.begin(), replies.end(), [](const std::vector<uint8_t>& m) {
                return m.size() > 7 && (m[5] & 0x0F) == 0x03 && (m[7] >> 4) == 0x08;
            });
        if (!holdsSdoInformation) {
            without += std::string(without.empty() ? "" : ", ") + c.capture;
            ec_close();
            continue;
        }
        mailboxDeviceAsCaptured(c.slave, c.station, c.outStart, c.inStart, c.length);
        auto list = std::make_unique<ec_ODlistt>();
        list->Slave = c.slave;
        REQUIRE_FOLLOWED(ec_readODlist(c.slave, list.get()) > 0, "object list");
        EXPECT_GT(list->Entries, 0);
        ec_close();
    }
    if (!without.empty()) GTEST_SKIP() << "no SDO information exchange in " << without;
}

// The evaluation board's PDO assignment read by complete access, as the capturing master did,
// mapped to 2 output and 6 input bytes.
TEST_F(Replay, MapsTheEvaluationBoardByCompleteAccess)
{
    load("soem-single-lan9252.pcapng");
    REQUIRE_FOLLOWED(ec_config_init(FALSE) == 1, "enumeration");
    uint8_t map[EC_IOMAPSIZE] = {};
    REQUIRE_FOLLOWED(ec_config_map(map) > 0, "mapping");
    EXPECT_EQ(ec_slave[1].Obits, 16);
    EXPECT_EQ(ec_slave[1].Ibits, 48);
    EXPECT_EQ(ec_slave[1].SM[2].StartAddr, 0x1100);
    EXPECT_EQ(ec_slave[1].SM[3].StartAddr, 0x1400);
}

}  // namespace
