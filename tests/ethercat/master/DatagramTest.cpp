// Frame encoding and decoding, and the frame exchange: index matching, stale and foreign
// replies, resending, and two threads sharing the index pool.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "ethercat/master/FrameExchange.h"
#include "ethercat/master/ethercat.h"

using namespace ecmaster;

namespace {

std::vector<uint8_t> bytes(std::initializer_list<int> list)
{
    std::vector<uint8_t> v;
    for (int b : list) v.push_back(static_cast<uint8_t>(b));
    return v;
}

// Answers FPRD/APRD/BRD by filling the data with the low byte of ADP and counting one device;
// the optional hook may drop or alter a reply.
std::optional<std::vector<uint8_t>> echoResponder(std::vector<uint8_t> frame)
{
    auto decoded = decodeFrame(frame);
    if (!decoded) return std::nullopt;
    size_t at = 16;
    for (auto& d : decoded->datagrams) {
        size_t len = d.data.size();
        for (size_t i = 0; i < len; ++i) frame[at + 10 + i] = static_cast<uint8_t>(d.adp);
        frame[at + 10 + len] = 1;
        at += 12 + len;
    }
    frame[6] |= 0x02;
    return frame;
}

}  // namespace

TEST(Frame, EncodesTheBroadcastReadOfTheReference)
{
    Datagram brd{Command::BRD, 0, 0, {0, 0}};
    auto frame = encodeFrame({&brd, 1}, 5, 0x01010101);
    ASSERT_TRUE(frame);
    auto expected =
        bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x88, 0xA4, 0x0E,
               0x10, 0x07, 0x05, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    ASSERT_EQ(frame->size(), 60u);  // padded to the Ethernet minimum
    EXPECT_EQ(std::vector<uint8_t>(frame->begin(), frame->begin() + 30), expected);
    EXPECT_TRUE(std::all_of(frame->begin() + 30, frame->end(), [](uint8_t b) { return b == 0; }));
}

// A capture handle without a direction filter sees the master's requests too; only frames a
// device has passed are replies. Tags whose own octets carry bit 1 must not look like replies.
TEST(Frame, TellsRepliesFromTheMastersOwnFrames)
{
    Datagram brd{Command::BRD, 0, 0, {0, 0}};
    for (uint32_t tag : {0x01010101u, 0x02020202u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(tag);
        auto sent = encodeFrame({&brd, 1}, 3, tag);
        ASSERT_TRUE(sent);
        EXPECT_FALSE(hasPassedADevice(*sent));
        auto reply = echoResponder(*sent);
        ASSERT_TRUE(reply);
        EXPECT_TRUE(hasPassedADevice(*reply));
    }
    EXPECT_FALSE(hasPassedADevice(std::vector<uint8_t>(6, 0xFF)));  // too short to carry a source MAC
}

TEST(Frame, ChainsDatagramsWithTheMoreBit)
{
    std::vector<Datagram> two{{Command::LRW, 0x0000, 0x0001, {1, 2, 3}},
                              {Command::FRMW, 0x1001, 0x0910, std::vector<uint8_t>(8)}};
    auto frame = encodeFrame(two, 3, 7);
    ASSERT_TRUE(frame);
    EXPECT_EQ(getU16(&(*frame)[14]), 0x1000 + (10 + 3 + 2) + (10 + 8 + 2));
    EXPECT_EQ(getU16(&(*frame)[22]), 0x8003);      // M bit on the first datagram
    EXPECT_EQ(getU16(&(*frame)[16 + 15 + 6]), 8);  // and not on the last
    auto decoded = decodeFrame(*frame);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->datagrams.size(), 2u);
    EXPECT_EQ(decoded->datagrams[0].data, bytes({1, 2, 3}));
    EXPECT_EQ(decoded->datagrams[1].command, Command::FRMW);
    EXPECT_EQ(decoded->datagrams[1].adp, 0x1001);
    EXPECT_EQ(decoded->tag(), 7u);
}

TEST(Frame, RefusesDatagramsThatDoNotFitOneFrame)
{
    std::vector<Datagram> big{{Command::LRW, 0, 0, std::vector<uint8_t>(kMaxDatagramData)}};
    EXPECT_TRUE(encodeFrame(big, 0, 1));
    big.push_back({Command::FPRD, 0x1001, 0x0130, {0, 0}});
    EXPECT_FALSE(encodeFrame(big, 0, 1));
    std::vector<Datagram> tooLong{{Command::LRW, 0, 0, std::vector<uint8_t>(kMaxDatagramData + 1)}};
    EXPECT_FALSE(encodeFrame(tooLong, 0, 1));
}

TEST(Frame, DecodesAnUnpaddedReplyThroughThreeDevices)
{
    auto reply =
        bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x03, 0x01, 0x01, 0x01, 0x01, 0x01, 0x88, 0xA4, 0x0E,
               0x10, 0x07, 0x05, 0x03, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x11, 0x00, 0x03, 0x00});
    auto decoded = decodeFrame(reply);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->datagrams.size(), 1u);
    const auto& d = decoded->datagrams[0];
    EXPECT_EQ(d.command, Command::BRD);
    EXPECT_EQ(d.index, 5);
    EXPECT_EQ(d.adp, 3);
    EXPECT_EQ(d.wkc, 3);
    EXPECT_EQ(d.data, bytes({0x11, 0x00}));
    reply.resize(60, 0);  // the same reply padded by a physical NIC
    EXPECT_TRUE(decodeFrame(reply));
}

TEST(Frame, RejectsInconsistentFrames)
{
    Datagram d{Command::FPRD, 0x1001, 0x0130, {0, 0}};
    auto good = *encodeFrame({&d, 1}, 1, 9);
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    } cases[] = {
        {"other EtherType", [](auto& f) { f[13] = 0xA5; }},
        {"not a command frame", [](auto& f) { f[15] = 0x40; }},
        {"area longer than the frame", [](auto& f) { putU16(&f[14], 0x1000 | 60); }},
        {"datagram longer than the area", [](auto& f) { putU16(&f[22], 200); }},
        {"more bit without a next datagram", [](auto& f) { putU16(&f[22], 0x8002); }},
        {"circulating frame", [](auto& f) { putU16(&f[22], 0x4002); }},
        {"unknown command", [](auto& f) { f[16] = 0x20; }},
        {"truncated", [](auto& f) { f.resize(20); }},
    };
    for (const auto& c : cases) {
        auto frame = good;
        c.damage(frame);
        EXPECT_FALSE(decodeFrame(frame)) << c.what;
    }
}

TEST(Exchange, TransferReturnsDataAndWorkingCounter)
{
    MemoryTransport link(echoResponder);
    FrameExchange exchange;
    exchange.attach(&link);
    uint8_t data[2] = {};
    EXPECT_EQ(transfer(exchange, Command::FPRD, 0x1007, 0x0130, data, 2, EC_TIMEOUTRET), 1);
    EXPECT_EQ(data[0], 0x07);
    exchange.attach(nullptr);
    EXPECT_EQ(transfer(exchange, Command::FPRD, 0x1007, 0x0130, data, 2, EC_TIMEOUTRET), EC_NOFRAME);
}

TEST(Exchange, ResendsUntilAReplyComes)
{
    int dropped = 0;
    MemoryTransport link([&](std::vector<uint8_t> f) -> std::optional<std::vector<uint8_t>> {
        if (dropped < 2) {
            ++dropped;
            return std::nullopt;
        }
        return echoResponder(std::move(f));
    });
    FrameExchange exchange;
    exchange.attach(&link);
    uint8_t data[1] = {};
    // Deadlines far above the 2 ms resend interval: a loaded host may stall this thread for tens
    // of milliseconds between two resends.
    EXPECT_EQ(transfer(exchange, Command::FPRD, 0x1001, 0x0130, data, 1, 2000000), 1);
    EXPECT_EQ(link.framesSent(), 3u);

    MemoryTransport dead([](std::vector<uint8_t>) { return std::optional<std::vector<uint8_t>>{}; });
    exchange.attach(&dead);
    EXPECT_EQ(transfer(exchange, Command::FPRD, 0x1001, 0x0130, data, 1, 200000), EC_NOFRAME);
    EXPECT_GE(dead.framesSent(), 2u);
}

// A reply that arrives after its request was given up must not answer the next request that
// reuses the index, even when that request has exactly the same shape.
TEST(Exchange, IgnoresALateReplyToAnAbandonedRequest)
{
    std::optional<std::vector<uint8_t>> held;
    bool hold = true;
    MemoryTransport* linkPtr = nullptr;
    MemoryTransport link([&](std::vector<uint8_t> f) -> std::optional<std::vector<uint8_t>> {
        auto reply = echoResponder(f);
        if (hold) {
            (*reply)[26] = 0xEE;  // the stale content
            held = reply;
            hold = false;
            return std::nullopt;
        }
        if (held && (*held)[17] == f[17]) {  // the index is in use again: old answer first
            linkPtr->inject(*held);
            held.reset();
        }
        return reply;
    });
    linkPtr = &link;
    FrameExchange exchange;
    exchange.attach(&link);
    uint8_t data[1] = {};
    // The first request is never answered in time; the exchange gives up on it.
    EXPECT_EQ(transfer(exchange, Command::FPRD, 0x1001, 0x0130, data, 1, 1000), EC_NOFRAME);
    for (int i = 0; i < kFrameIndexes * 2; ++i) {
        data[0] = 0;
        ASSERT_EQ(transfer(exchange, Command::FPRD, 0x1001, 0x0130, data, 1, EC_TIMEOUTRET), 1);
        ASSERT_EQ(data[0], 0x01) << "exchange " << i << " took a stale reply";
    }
}

TEST(Exchange, DropsRepliesWhoseDatagramsDoNotMatchTheRequest)
{
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> alter;
    } cases[] = {
        {"other command", [](auto& f) { f[16] = static_cast<uint8_t>(Command::FPWR); }},
        {"other station address", [](auto& f) { putU16(&f[18], 0x1002); }},
        {"other register", [](auto& f) { putU16(&f[20], 0x0134); }},
        {"other tag", [](auto& f) { f[9] ^= 0x40; }},
    };
    for (const auto& c : cases) {
        MemoryTransport link([&](std::vector<uint8_t> f) {
            auto reply = echoResponder(std::move(f));
            c.alter(*reply);
            return reply;
        });
        FrameExchange exchange;
        exchange.attach(&link);
        uint8_t data[1] = {};
        EXPECT_EQ(transfer(exchange, Command::FPRD, 0x1001, 0x0130, data, 1, 3000), EC_NOFRAME) << c.what;
    }
}

TEST(Exchange, AcceptsTheChangedPositionOfAutoIncrementCommands)
{
    MemoryTransport link([](std::vector<uint8_t> f) {
        auto reply = echoResponder(std::move(f));
        putU16(&(*reply)[18], static_cast<uint16_t>(getU16(&(*reply)[18]) + 3));  // passed 3 devices
        return reply;
    });
    FrameExchange exchange;
    exchange.attach(&link);
    uint8_t data[2] = {};
    EXPECT_EQ(transfer(exchange, Command::APRD, static_cast<uint16_t>(-1), 0x0010, data, 2, EC_TIMEOUTRET),
              1);
}

// A process-data thread and a mailbox thread share the indexes over a lossy link; each must
// get the answers to its own requests only.
TEST(Exchange, TwoThreadsGetTheirOwnReplies)
{
    std::mutex m;
    std::mt19937 random(7);
    MemoryTransport link([&](std::vector<uint8_t> f) -> std::optional<std::vector<uint8_t>> {
        {
            std::lock_guard lock(m);
            if (std::uniform_int_distribution<int>(0, 99)(random) < 5) return std::nullopt;
        }
        return echoResponder(std::move(f));
    });
    FrameExchange exchange;
    exchange.attach(&link);
    std::atomic<int> wrong{0}, lost{0};
    auto worker = [&](uint16_t adp) {
        for (int i = 0; i < 1500; ++i) {
            uint8_t data[4] = {};
            // A lost frame is sent again every resend interval; the generous bound only keeps a
            // descheduled thread on a busy machine from counting as a loss.
            int wkc = transfer(exchange, Command::FPRD, adp, 0x1000, data, sizeof data, 200000);
            if (wkc != 1)
                ++lost;
            else if (data[0] != static_cast<uint8_t>(adp) || data[3] != static_cast<uint8_t>(adp))
                ++wrong;
        }
    };
    std::thread a(worker, uint16_t{0x1011});
    std::thread b(worker, uint16_t{0x1022});
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(lost.load(), 0);
}

namespace {
// A link whose first receiving thread stops inside receive until released, as a thread does that
// is not being run; every other call reads the frames as usual.
class StallingLink final : public Transport {
public:
    explicit StallingLink(MemoryTransport::Responder responder) : inner_(std::move(responder)) {}
    bool send(const std::vector<uint8_t>& frame) override { return inner_.send(frame); }
    std::optional<std::vector<uint8_t>> receive(Clock::time_point deadline) override
    {
        {
            std::unique_lock lock(mutex_);
            if (!stalledOnce_) {
                stalledOnce_ = stalled_ = true;
                changed_.notify_all();
                changed_.wait(lock, [&] { return released_; });
                stalled_ = false;
                return std::nullopt;
            }
        }
        return inner_.receive(deadline);
    }
    void waitUntilStalled()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stalled_; });
    }
    void release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    MemoryTransport inner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stalledOnce_ = false, stalled_ = false, released_ = false;
};
}  // namespace

// The thread reading the link for everyone stalls (a caller's thread preempted by the load);
// another thread waiting for its reply (the cycle's) must still get it in time.
TEST(Exchange, AWaiterGetsItsReplyWhileTheReadingThreadStalls)
{
    StallingLink link([](std::vector<uint8_t> f) -> std::optional<std::vector<uint8_t>> {
        auto decoded = decodeFrame(f);
        if (decoded && decoded->datagrams.front().adp == 0x1011) return std::nullopt;  // never answered
        return echoResponder(std::move(f));
    });
    FrameExchange exchange;
    exchange.attach(&link);
    std::thread stalled([&] {
        uint8_t data[2] = {};
        EXPECT_EQ(transfer(exchange, Command::FPRD, 0x1011, 0x0130, data, 2, 20000), EC_NOFRAME);
    });
    link.waitUntilStalled();
    uint8_t data[2] = {};
    EXPECT_EQ(transfer(exchange, Command::FPRD, 0x1022, 0x0130, data, 2, 20000), 1);
    EXPECT_EQ(data[0], 0x22);
    link.release();
    stalled.join();
}

// Many datagrams, one per device: packed into as few frames as they fit, each answered on its
// own, only those no device counted sent again, and an unanswered frame reported per datagram.
TEST(Exchange, TransfersManyDatagramsInAsFewFramesAsTheyFit)
{
    std::map<uint16_t, int> seen;  // transmissions per ADP
    std::set<uint16_t> slow;       // ADPs that count only their third transmission
    MemoryTransport link([&](std::vector<uint8_t> frame) -> std::optional<std::vector<uint8_t>> {
        auto reply = echoResponder(frame);
        auto decoded = decodeFrame(frame);
        size_t at = 16;
        for (auto& d : decoded->datagrams) {
            if (slow.count(d.adp) && ++seen[d.adp] < 3) (*reply)[at + 10 + d.data.size()] = 0;
            at += 12 + d.data.size();
        }
        return reply;
    });
    FrameExchange exchange;
    exchange.attach(&link);
    auto many = [](size_t count) {
        std::vector<Datagram> d;
        for (size_t i = 0; i < count; ++i)
            d.push_back({Command::FPRD, static_cast<uint16_t>(0x1001 + i), 0x0130, std::vector<uint8_t>(8)});
        return d;
    };

    auto all = many(300);  // 20 bytes each: 74 to a frame
    ASSERT_TRUE(transferAll(exchange, all, EC_TIMEOUTRET));
    EXPECT_EQ(link.framesSent(), 5u);
    for (const auto& d : all) {
        EXPECT_EQ(d.wkc, 1) << d.adp;
        EXPECT_EQ(d.data, std::vector<uint8_t>(8, static_cast<uint8_t>(d.adp))) << d.adp;
    }

    slow = {0x1005, 0x1100};
    struct Case {
        int attempts;
        uint16_t slowWkc;
        uint64_t frames;
    } const cases[] = {{4, 1, 5 + 2}, {2, 0, 5 + 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attempts);
        seen.clear();
        const uint64_t before = link.framesSent();
        auto retried = many(300);
        ASSERT_TRUE(transferAll(exchange, retried, EC_TIMEOUTRET, c.attempts));
        EXPECT_EQ(link.framesSent() - before, c.frames);
        for (const auto& d : retried) EXPECT_EQ(d.wkc, slow.count(d.adp) ? c.slowWkc : 1) << d.adp;
    }

    MemoryTransport dead([](std::vector<uint8_t>) { return std::optional<std::vector<uint8_t>>{}; });
    exchange.attach(&dead);
    auto lost = many(3);
    lost[1].data.assign(8, 0x5A);
    ASSERT_TRUE(transferAll(exchange, lost, 3000));
    for (const auto& d : lost) EXPECT_EQ(d.wkc, 0);
    EXPECT_EQ(lost[1].data, std::vector<uint8_t>(8, 0x5A)) << "data of an unanswered datagram is kept";

    std::vector<Datagram> oversized{{Command::FPRD, 0x1001, 0, std::vector<uint8_t>(kMaxDatagramData + 1)}};
    EXPECT_FALSE(transferAll(exchange, oversized, EC_TIMEOUTRET));
}
