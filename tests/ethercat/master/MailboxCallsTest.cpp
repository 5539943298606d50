// PDOs through the mailbox and the FoE progress hook, over the fake segment.
#include <vector>

#include "tests/ethercat/master/MasterFixture.h"

namespace {
// One recorded hook call: the slave, packet number and data size it was given.
struct HookCall {
    uint16_t slave;
    int packet, size;
};
// Kept at file level so that recordHook, a plain function with no context, can reach it;
// FoeHookTest clears it in SetUp.
std::vector<HookCall> hookCalls;
// Signature handed to ec_FOEdefinehook; it only records the call and returns 0.
int recordHook(uint16 slave, int packetnumber, int datasize)
{
    hookCalls.push_back({slave, packetnumber, datasize});
    return 0;
}
}  // namespace

// Each test gets one mailbox device. Its handler appends every message the master writes to
// requests and then calls answer, if a test set one.
class PdoMailboxTest : public MasterTest {
protected:
    std::vector<std::vector<uint8_t>> requests;
    std::function<void(fakebus::Device&, const std::vector<uint8_t>&)> answer;
    void SetUp() override
    {
        MasterTest::SetUp();
        addMailboxDevice(nullptr);
        device(1).onMailbox = [this](fakebus::Device& d, const std::vector<uint8_t>& m) {
            requests.push_back(m);
            if (answer) answer(d, m);
        };
        ASSERT_EQ(ec_config_init(FALSE), 1);
    }
    // Bytes 6-7 are the first two bytes after the 6-byte mailbox header.
    static uint16_t coeHeader(const std::vector<uint8_t>& m) { return fakebus::rd16(m, 6); }
};

TEST_F(PdoMailboxTest, SendsAnRxPdoAsOneCoeMessageWithoutWaiting)
{
    const uint8_t data[] = {1, 2, 3, 4, 5};
    // 0x1601 & 0x1FF is 0x001, so the header checked below must be 0x5001.
    EXPECT_EQ(ec_RxPDO(1, 0x1601, sizeof data, const_cast<uint8_t*>(data)), 1);
    ASSERT_EQ(requests.size(), 1u);
    const auto& m = requests[0];
    EXPECT_EQ(fakebus::rd16(m, 0), 2 + sizeof data) << "mailbox length";
    EXPECT_EQ(m[5] & 0x0F, 3) << "CoE";
    EXPECT_EQ(coeHeader(m), 0x5000 | (0x1601 & 0x1FF)) << "RxPDO service and number";
    EXPECT_EQ(std::vector<uint8_t>(m.begin() + 8, m.begin() + 13), std::vector<uint8_t>(data, data + 5));
    // More than a message carries is cut to what fits.
    std::vector<uint8_t> big(300, 0x5A);
    EXPECT_EQ(ec_RxPDO(1, 1, static_cast<int>(big.size()), big.data()), 1);
    // kMailboxBytes - 6 is the room left after the mailbox header, so the 300 bytes are cut to
    // that.
    EXPECT_EQ(fakebus::rd16(requests.back(), 0), kMailboxBytes - 6);
}

TEST_F(PdoMailboxTest, RequestsATxPdoAndCopiesTheAnswer)
{
    // Each case gives the reply body after the mailbox header, the caller's room, the expected
    // return and size, and on failure the error type and code recorded.
    struct Case {
        const char* what;
        std::vector<uint8_t> reply;  // CoE header and data
        int room;
        int wkc;
        int size;
        ec_err_type error;
        int32 code;
    };
    // In the too-small case the reply carries 3 data bytes but the room is 2. Nothing is copied,
    // size stays 2, and a packet error with code 3 is recorded.
    const Case cases[] = {
        {"data", {0x00, 0x40, 0x11, 0x22, 0x33}, 8, 1, 3, EC_ERR_TYPE_SDO_ERROR, 0},
        {"exactly the room", {0x00, 0x40, 0x11, 0x22, 0x33}, 3, 1, 3, EC_ERR_TYPE_SDO_ERROR, 0},
        {"too small a buffer", {0x00, 0x40, 0x11, 0x22, 0x33}, 2, 0, 2, EC_ERR_TYPE_PACKET_ERROR, 3},
        {"abort",
         {0x00, 0x30, 0x80, 0x00, 0x1A, 0x00, 0x00, 0x00, 0x02, 0x06},
         8,
         0,
         8,
         EC_ERR_TYPE_SDO_ERROR,
         0x06020000},
        {"another service", {0x00, 0x80, 0x01}, 8, 0, 8, EC_ERR_TYPE_PACKET_ERROR, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ecmaster::clearErrors();
        requests.clear();
        // Captures c by reference; it is only called during this iteration's ec_TxPDO.
        answer = [&](fakebus::Device& d, const std::vector<uint8_t>&) {
            d.post(fakebus::mailboxMessage(3, c.reply));
        };
        std::vector<uint8_t> buffer(8, 0xEE);
        int size = c.room;
        // 0x1A02 & 0x1FF is 0x002, so the request header checked below is 0x6002 with a 2-byte
        // body.
        EXPECT_EQ(ec_TxPDO(1, 0x1A02, &size, buffer.data(), EC_TIMEOUTRXM), c.wkc);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(coeHeader(requests[0]), 0x6000 | (0x1A02 & 0x1FF)) << "TxPDO remote request";
        EXPECT_EQ(fakebus::rd16(requests[0], 0), 2);
        EXPECT_EQ(size, c.size);
        ec_errort e{};
        if (c.wkc > 0) {
            EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 3),
                      (std::vector<uint8_t>{0x11, 0x22, 0x33}));
            EXPECT_FALSE(ec_poperror(&e));
        } else {
            EXPECT_EQ(buffer[0], 0xEE) << "nothing copied";
            ASSERT_TRUE(ec_poperror(&e));
            EXPECT_EQ(e.Etype, c.error);
            EXPECT_EQ(e.Slave, 1);
            if (c.error == EC_ERR_TYPE_SDO_ERROR)
                EXPECT_EQ(e.AbortCode, c.code);
            else
                EXPECT_EQ(e.ErrorCode, c.code);
        }
    }
}

TEST_F(PdoMailboxTest, TxPdoWithoutAnswerTimesOut)
{
    int size = 8;
    uint8_t buffer[8];
    // No handler is set, so nothing answers and the wait runs out after 20000 µs.
    EXPECT_EQ(ec_TxPDO(1, 1, &size, buffer, 20000), EC_TIMEOUT);
    // Slave 2 does not exist here, which gives 0 rather than a timeout.
    EXPECT_EQ(ec_TxPDO(2, 1, &size, buffer, 20000), 0) << "no such device";
}

class FoeHookTest : public MasterTest {
protected:
    fakebus::FoeServer foe;
    // Data bytes per FoE packet in a 128-byte mailbox, after 12 header bytes.
    static constexpr int kPacket = 128 - 12;
    void SetUp() override
    {
        MasterTest::SetUp();
        addMailboxDevice(nullptr, &foe);
        ASSERT_EQ(ec_config_init(FALSE), 1);
        hookCalls.clear();
    }
    // Removes the hook so that later tests do not call into recordHook.
    void TearDown() override
    {
        ec_FOEdefinehook(nullptr);
        MasterTest::TearDown();
    }
};

TEST_F(FoeHookTest, IsToldOfEveryPacketWrittenAndRead)
{
    char name[] = "image.bin";
    // 2 × 116 + 10 = 242 bytes, which take three data packets.
    std::vector<uint8_t> data(2 * kPacket + 10, 0x42);
    const int size = static_cast<int>(data.size());
    EXPECT_EQ(ec_FOEdefinehook(reinterpret_cast<void*>(&recordHook)), 1);
    ASSERT_GT(ec_FOEwrite(1, name, 0, size, data.data(), EC_TIMEOUTRXM), 0);
    // Each acknowledgement, with what is still to send: the request's, then three packets'.
    ASSERT_EQ(hookCalls.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(hookCalls[static_cast<size_t>(i)].slave, 1);
        EXPECT_EQ(hookCalls[static_cast<size_t>(i)].packet, i);
        // The expected sizes are 242, 126 and 10, then max(0, -106) = 0 for the last
        // acknowledgement.
        EXPECT_EQ(hookCalls[static_cast<size_t>(i)].size, std::max(0, size - i * kPacket));
    }
    hookCalls.clear();
    std::vector<uint8_t> back(data.size());
    int got = static_cast<int>(back.size());
    ASSERT_GT(ec_FOEread(1, name, 0, &got, back.data(), EC_TIMEOUTRXM), 0);
    // Each packet received, with the bytes so far.
    ASSERT_EQ(hookCalls.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(hookCalls[static_cast<size_t>(i)].packet, i + 1);
        // Bytes so far: 116, 232, then min(242, 348) = 242.
        EXPECT_EQ(hookCalls[static_cast<size_t>(i)].size, std::min(size, (i + 1) * kPacket));
    }
    hookCalls.clear();
    // With the hook removed, the second read must record nothing.
    ec_FOEdefinehook(nullptr);
    got = static_cast<int>(back.size());
    ASSERT_GT(ec_FOEread(1, name, 0, &got, back.data(), EC_TIMEOUTRXM), 0);
    EXPECT_TRUE(hookCalls.empty()) << "removed";
}
