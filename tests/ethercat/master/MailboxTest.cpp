// Mailbox protocols over the fake segment: SDO transfers of every kind, aborts and malformed
// answers, the SDO information service, FoE transfers, mailbox counters, and the whole stack
// under frame loss.
#include <functional>
#include <numeric>
#include <optional>
#include <thread>
#include <utility>

#include "tests/ethercat/master/MasterFixture.h"

namespace {
// Deterministic bytes seed, seed+7, seed+14, ..., wrapping at 256. Neighbours differ, so shifted
// or dropped data shows up.
std::vector<uint8_t> pattern(size_t n, uint8_t seed = 1)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
    return v;
}
// Sizes that cross the boundaries of a 128-byte mailbox: expedited, normal (first chunk 112),
// segmented (119 per segment) with a short tail.
constexpr size_t kFirstChunk = 128 - 16;
constexpr size_t kSegment = 128 - 9;
}  // namespace

// One mailbox device served by coe, whose objects map {index, subindex} to values; configuration
// must find exactly that device.
class SdoTest : public MasterTest {
protected:
    fakebus::CoeServer coe;
    void SetUp() override
    {
        MasterTest::SetUp();
        addMailboxDevice(&coe);
        ASSERT_EQ(ec_config_init(FALSE), 1);
    }
};

TEST_F(SdoTest, UploadsEverySize)
{
    // Sizes 1-4 fit an expedited transfer and 5 needs a normal one. 112 just fills the first
    // chunk, 113 needs one segment, 353 is 112 + 2 × 119 + 3, and 2000 takes many segments.
    for (size_t size : {size_t{1}, size_t{2}, size_t{3}, size_t{4}, size_t{5}, kFirstChunk, kFirstChunk + 1,
                        kFirstChunk + 2 * kSegment + 3, size_t{2000}}) {
        SCOPED_TRACE(size);
        coe.objects[{0x2000, 1}] = pattern(size);
        std::vector<uint8_t> buffer(4096, 0xCC);
        int got = static_cast<int>(buffer.size());
        EXPECT_GT(ec_SDOread(1, 0x2000, 1, FALSE, &got, buffer.data(), EC_TIMEOUTRXM), 0);
        ASSERT_EQ(got, static_cast<int>(size));
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + got), pattern(size));
        // The 0xCC fill past the object would show any overrun.
        EXPECT_EQ(buffer[size], 0xCC) << "nothing written past the object";
    }
}

TEST_F(SdoTest, DownloadsEverySize)
{
    for (size_t size : {size_t{1}, size_t{2}, size_t{3}, size_t{4}, size_t{5}, kFirstChunk, kFirstChunk + 1,
                        kFirstChunk + 2 * kSegment + 3, size_t{2000}}) {
        SCOPED_TRACE(size);
        auto value = pattern(size, 9);
        EXPECT_GT(ec_SDOwrite(1, 0x2001, 2, FALSE, static_cast<int>(size), value.data(), EC_TIMEOUTRXM), 0);
        EXPECT_EQ((coe.objects[{0x2001, 2}]), value);
    }
    uint8_t expedited[2] = {0x34, 0x12};
    ec_SDOwrite(1, 0x2002, 0, FALSE, 2, expedited, EC_TIMEOUTRXM);
    // Byte 8 is the first byte after the mailbox and CoE headers, the SDO command byte.
    EXPECT_EQ(device(1).received.back()[8], 0x2B) << "2-byte expedited download";
}

TEST_F(SdoTest, CompleteAccessUsesNormalTransfersFromSubindexOne)
{
    coe.objects[{0x3000, 1}] = pattern(12);
    std::vector<uint8_t> buffer(64);
    int size = static_cast<int>(buffer.size());
    // Subindex 7 is asked for, but complete access reads from subindex 1, as byte 11 of the
    // request shows.
    EXPECT_GT(ec_SDOread(1, 0x3000, 7, TRUE, &size, buffer.data(), EC_TIMEOUTRXM), 0);
    EXPECT_EQ(size, 12);
    EXPECT_EQ(device(1).received.back()[8], 0x50);
    EXPECT_EQ(device(1).received.back()[11], 1);
    auto value = pattern(3);
    EXPECT_GT(ec_SDOwrite(1, 0x3001, 0, TRUE, 3, value.data(), EC_TIMEOUTRXM), 0);
    EXPECT_EQ(device(1).received.back()[8], 0x31) << "CA download is never expedited";
    EXPECT_EQ((coe.objects[{0x3001, 0}]), value);
}

TEST_F(SdoTest, FailsOnAbortsSmallBuffersAndBadSegments)
{
    // 0x2000 holds 300 bytes, which needs segments, and 0x2003 holds 4 bytes, which goes
    // expedited. Any access to 0x2004 is refused with the given abort code.
    coe.objects[{0x2000, 0}] = pattern(300);
    coe.objects[{0x2003, 0}] = pattern(4);
    coe.abortOn[0x2004] = 0x06010002;
    struct Case {
        const char* what;
        uint16_t index;
        int bufferSize;
        uint32_t abortCode;
    } cases[] = {
        {"unknown object", 0x5555, 64, 0x06020000},
        {"device refuses", 0x2004, 64, 0x06010002},
        {"normal object larger than the buffer", 0x2000, 299, 0},
        {"expedited object larger than the buffer", 0x2003, 3, 0},
    };
    // Each case must return 0 and record its abort code, which is 0 when the master itself refused
    // for size. The byte at the caller's size must stay untouched.
    for (const auto& c : cases) {
        std::vector<uint8_t> buffer(static_cast<size_t>(c.bufferSize) + 8, 0xCC);
        int size = c.bufferSize;
        EXPECT_EQ(ec_SDOread(1, c.index, 0, FALSE, &size, buffer.data(), EC_TIMEOUTRXM), 0) << c.what;
        EXPECT_EQ(abortCodeOfLastCall(), c.abortCode) << c.what;
        EXPECT_EQ(buffer[static_cast<size_t>(c.bufferSize)], 0xCC) << c.what;
    }
    uint8_t value[4] = {};
    EXPECT_EQ(ec_SDOwrite(1, 0x2004, 0, FALSE, 4, value, EC_TIMEOUTRXM), 0);
    EXPECT_EQ(abortCodeOfLastCall(), 0x06010002u);

    // A segment answered with the previous toggle would shift the data: refused.
    coe.repeatFirstSegmentToggle = true;
    std::vector<uint8_t> buffer(512);
    int size = static_cast<int>(buffer.size());
    // The repeated toggle makes this read fail.
    EXPECT_EQ(ec_SDOread(1, 0x2000, 0, FALSE, &size, buffer.data(), EC_TIMEOUTRXM), 0);
    // The next transfer starts clean: the drain discards whatever the device still offers.
    coe.repeatFirstSegmentToggle = false;
    size = static_cast<int>(buffer.size());
    EXPECT_GT(ec_SDOread(1, 0x2000, 0, FALSE, &size, buffer.data(), EC_TIMEOUTRXM), 0);
    EXPECT_EQ(size, 300);
}

// A download answer is recognised by its command specifier, index and subindex; the reserved
// bits many devices keep set do not matter.
TEST_F(SdoTest, RecognisesDownloadAnswersByCommandIndexAndSubindex)
{
    // Each case is the answer the device gives to any download request. Command byte, index and
    // subindex decide whether it is accepted, and both the expedited and the normal form are
    // tried.
    struct Case {
        const char* what;
        uint8_t command;
        uint16_t index;
        uint8_t subindex;
        bool accepted;
    } cases[] = {
        {"plain", 0x60, 0x2006, 3, true},
        {"reserved bit 0", 0x61, 0x2006, 3, true},
        {"reserved bits 0-1", 0x63, 0x2006, 3, true},
        {"reserved bits 0, 1, 3", 0x6B, 0x2006, 3, true},
        {"upload initiate response", 0x43, 0x2006, 3, false},
        {"download segment response", 0x20, 0x2006, 3, false},
        {"other index", 0x60, 0x2007, 3, false},
        {"other subindex", 0x60, 0x2006, 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        device(1).onMailbox = [&c](fakebus::Device& d, const std::vector<uint8_t>&) {
            std::vector<uint8_t> b{0x00,
                                   0x30,
                                   c.command,
                                   static_cast<uint8_t>(c.index),
                                   static_cast<uint8_t>(c.index >> 8),
                                   c.subindex,
                                   0,
                                   0,
                                   0,
                                   0};
            d.post(fakebus::mailboxMessage(3, b));
        };
        uint8_t expedited[2] = {1, 2};
        EXPECT_EQ(ec_SDOwrite(1, 0x2006, 3, FALSE, 2, expedited, EC_TIMEOUTRXM) > 0, c.accepted)
            << "expedited";
        auto value = pattern(kFirstChunk, 3);
        EXPECT_EQ(
            ec_SDOwrite(1, 0x2006, 3, FALSE, static_cast<int>(value.size()), value.data(), EC_TIMEOUTRXM) > 0,
            c.accepted)
            << "normal";
    }
}

// A segmented transfer the master gives up is aborted with a code that says why; a transfer that
// is over (expedited, or refused by the device) is not.
TEST_F(SdoTest, AbortsTheSegmentedTransfersItAbandons)
{
    coe.objects[{0x2000, 0}] = pattern(300);
    // Lets a case pass selected messages on to the real CoE server.
    auto forward = [this](fakebus::Device& d, const std::vector<uint8_t>& m) { coe.handle(d, m); };
    struct Case {
        const char* what;
        std::function<void(fakebus::Device&, const std::vector<uint8_t>&)> device;
        std::function<int()> transfer;
        std::optional<uint32_t> abortCode;  // none: no abort sent
    } cases[] = {
        {"download segment never answered",
         [&](fakebus::Device& d, const std::vector<uint8_t>& m) {
             // Only messages whose top three command bits are 001 reach the server; the rest go
             // unanswered, so the transfer stalls after the first exchange.
             if ((m[8] & 0xE0) == 0x20) forward(d, m);
         },
         [] {
             auto v = pattern(400);
             return ec_SDOwrite(1, 0x2001, 0, FALSE, static_cast<int>(v.size()), v.data(), 20000);
         },
         0x05040000u},
        {"download initiate answered for another subindex",
         [](fakebus::Device& d, const std::vector<uint8_t>&) {
             // Answers for subindex 7 of 0x2001 while the request was for subindex 0.
             d.post(fakebus::mailboxMessage(3, {0x00, 0x30, 0x60, 0x01, 0x20, 0x07, 0, 0, 0, 0}));
         },
         [] {
             auto v = pattern(400);
             return ec_SDOwrite(1, 0x2001, 0, FALSE, static_cast<int>(v.size()), v.data(), EC_TIMEOUTRXM);
         },
         0x05040001u},
        {"upload segment with a stale toggle",
         [&](fakebus::Device& d, const std::vector<uint8_t>& m) {
             // Set on the first message, so the upload segments that follow repeat the toggle.
             coe.repeatFirstSegmentToggle = true;
             forward(d, m);
         },
         [] {
             std::vector<uint8_t> buffer(512);
             int size = static_cast<int>(buffer.size());
             return ec_SDOread(1, 0x2000, 0, FALSE, &size, buffer.data(), EC_TIMEOUTRXM);
         },
         0x05030000u},
        {"segmented upload larger than the buffer", forward,
         [] {
             // One byte short of the 300-byte object.
             std::vector<uint8_t> buffer(299);
             int size = static_cast<int>(buffer.size());
             return ec_SDOread(1, 0x2000, 0, FALSE, &size, buffer.data(), EC_TIMEOUTRXM);
         },
         0x06070012u},
        {"expedited download answered wrongly",
         [](fakebus::Device& d, const std::vector<uint8_t>&) {
             d.post(fakebus::mailboxMessage(3, {0x00, 0x30, 0x60, 0x01, 0x20, 0x07, 0, 0, 0, 0}));
         },
         [] {
             uint8_t v[2] = {};
             return ec_SDOwrite(1, 0x2001, 0, FALSE, 2, v, EC_TIMEOUTRXM);
         },
         std::nullopt},
        {"segmented download aborted by the device",
         [](fakebus::Device& d, const std::vector<uint8_t>&) {
             d.post(fakebus::mailboxMessage(3, {0x00, 0x20, 0x80, 0x01, 0x20, 0x00, 0x00, 0x00, 0x02, 0x06}));
         },
         [] {
             auto v = pattern(400);
             return ec_SDOwrite(1, 0x2001, 0, FALSE, static_cast<int>(v.size()), v.data(), EC_TIMEOUTRXM);
         },
         std::nullopt},
    };
    // Each transfer must fail. The last message the device got is then either not an abort, or a
    // 10-byte abort carrying the first request's index and subindex and the expected code.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        coe.repeatFirstSegmentToggle = false;
        device(1).onMailbox = c.device;
        device(1).received.clear();
        EXPECT_LE(c.transfer(), 0);
        ASSERT_FALSE(device(1).received.empty());
        const auto& last = device(1).received.back();
        if (!c.abortCode) {
            EXPECT_NE(last[8], 0x80) << "no abort";
            continue;
        }
        ASSERT_EQ(fakebus::rd16(last, 0), 10);
        EXPECT_EQ(fakebus::rd16(last, 6) >> 12, 2) << "SDO request";
        EXPECT_EQ(last[8], 0x80);
        const auto& first = device(1).received.front();
        // Bytes 9-10 are the SDO index, byte 11 the subindex and bytes 12-15 the abort code.
        EXPECT_EQ(fakebus::rd16(last, 9), fakebus::rd16(first, 9)) << "index";
        EXPECT_EQ(last[11], first[11]) << "subindex";
        EXPECT_EQ(fakebus::rd32(last, 12), *c.abortCode);
    }
    // The device is free again.
    coe.repeatFirstSegmentToggle = false;
    // Restores normal serving to show that the abandoned transfers left nothing behind.
    device(1).onMailbox = forward;
    std::vector<uint8_t> buffer(512);
    int size = static_cast<int>(buffer.size());
    EXPECT_GT(ec_SDOread(1, 0x2000, 0, FALSE, &size, buffer.data(), EC_TIMEOUTRXM), 0);
    EXPECT_EQ(size, 300);
}

TEST_F(SdoTest, TimesOutWhenTheDeviceNeverAnswers)
{
    device(1).onMailbox = nullptr;
    uint8_t buffer[4];
    int size = 4;
    // No handler, so nothing is ever posted into SM1.
    EXPECT_EQ(ec_SDOread(1, 0x1000, 0, FALSE, &size, buffer, 20000), EC_TIMEOUT);
}

// A loaded host stalls a process for hundreds of milliseconds, say right after a status poll
// went out, and the thread wakes past its deadline. The device answered meanwhile: a wait gives
// up only once a poll sent after the deadline still finds the mailbox not ready.
TEST_F(SdoTest, AsksTheDeviceAgainWhenAStallOutlastsTheDeadline)
{
    constexpr uint16_t kSm0Status = 0x0805, kSm1Status = 0x080D;
    constexpr auto kStall = std::chrono::milliseconds(60);
    constexpr int kTimeoutUs = 20000;  // the send wait is EC_TIMEOUTTXM, 20 ms, too
    coe.objects[{0x2000, 1}] = pattern(2);
    // Matches a frame whose first datagram is FPRD (command 4 at byte 16) of the given register,
    // whose address sits at bytes 20-21.
    auto firstPolls = [](const std::vector<uint8_t>& frame, uint16_t reg) {
        return frame.size() >= 22 && frame[16] == 0x04 && fakebus::rd16(frame, 20) == reg;
    };
    // In the first case SM0 reads as full, so the master must poll until it frees. In the second
    // the device holds the request and answers only after the stall.
    for (uint16_t stalledPoll : {kSm0Status, kSm1Status}) {
        SCOPED_TRACE(stalledPoll == kSm0Status ? "stall on the free-mailbox poll"
                                               : "stall on the answer poll");
        auto answer = device(1).onMailbox;
        std::vector<uint8_t> held;
        bool stalled = false;
        // Bit 3 of SM0 status makes the fake bus drop writes, so the master has to poll for a free
        // mailbox.
        if (stalledPoll == kSm0Status)
            device(1).mem[kSm0Status] |= 0x08;  // an earlier message not yet taken
        else
            device(1).onMailbox = [&held](fakebus::Device&, const std::vector<uint8_t>& m) { held = m; };
        // Runs before each frame. The first matching poll sleeps 60 ms, three times the 20 ms
        // timeout, so the deadline passes during the stall. Every later frame sees the device
        // freed or answered.
        bus.beforeFrame = [&](const std::vector<uint8_t>& frame) {
            if (stalled) {
                // Whatever the device did during the stall is visible to the next poll.
                device(1).mem[kSm0Status] &= static_cast<uint8_t>(~0x08);
                // Delivers the held request to the real handler, which posts the reply into SM1.
                if (!held.empty()) answer(device(1), std::exchange(held, {}));
                return;
            }
            // The answer poll stalls once the request is in (the poll before it only drains).
            if (firstPolls(frame, stalledPoll) && (stalledPoll == kSm0Status || !held.empty())) {
                std::this_thread::sleep_for(kStall);
                stalled = true;
            }
        };
        uint8_t buffer[4] = {};
        int size = sizeof buffer;
        // Succeeds only if the master polls again after the deadline instead of failing on the
        // stale result.
        EXPECT_GT(ec_SDOread(1, 0x2000, 1, FALSE, &size, buffer, kTimeoutUs), 0);
        EXPECT_TRUE(stalled);
        EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + size), pattern(2));
        bus.beforeFrame = nullptr;
        device(1).onMailbox = answer;
        // Clears a leftover full flag before the next case.
        device(1).mem[kSm0Status] &= static_cast<uint8_t>(~0x08);
    }
}

// A device that stops answering for a while (frames lost in a row, a segment that stalls) in
// the middle of a transfer: the request is sent again until the transfer's own deadline, not
// just a few times, so a gap shorter than that deadline costs time, not the transfer.
TEST_F(SdoTest, SendsARequestAgainUntilTheTransfersDeadlineThroughAGap)
{
    constexpr auto kGap = std::chrono::milliseconds(12);  // longer than three 2 ms resends
    coe.objects[{0x2000, 1}] = pattern(2);
    // Reference value read before any gap, compared against the read made during the EEPROM case's
    // gap.
    uint64 identityWords = 0;
    ASSERT_EQ(ec_readeepromFP_checked(ec_slave[1].configadr, 0x0008, EC_TIMEOUTEEP, &identityWords), 1);
    struct Case {
        const char* what;
        uint8_t command;  // the first datagram of the frame that opens the gap
        uint16_t reg;
        std::function<bool()> run;
    };
    // Each case names the first datagram of the frame that opens the gap: FPWR (5) or FPRD (4) to
    // a mailbox address or the EEPROM control word.
    const Case cases[] = {
        {"mailbox write", 0x05, 0x1000,
         [] {
             uint8_t buffer[4] = {};
             int size = sizeof buffer;
             return ec_SDOread(1, 0x2000, 1, FALSE, &size, buffer, EC_TIMEOUTRXM) > 0 && size == 2;
         }},
        {"mailbox read", 0x04, 0x1080,
         [] {
             uint8_t buffer[4] = {};
             int size = sizeof buffer;
             return ec_SDOread(1, 0x2000, 1, FALSE, &size, buffer, EC_TIMEOUTRXM) > 0 && size == 2;
         }},
        {"EEPROM command", 0x05, 0x0502,
         [&identityWords] {
             uint64 word = 0;
             return ec_readeepromFP_checked(ec_slave[1].configadr, 0x0008, EC_TIMEOUTEEP, &word) == 1 &&
                 word == identityWords;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<std::chrono::steady_clock::time_point> gapEnds;
        // When the matching frame arrives, the device goes silent for 12 ms. Each later frame
        // re-checks the clock, so the gap ends by itself.
        bus.beforeFrame = [&](const std::vector<uint8_t>& frame) {
            auto& d = device(1);
            if (gapEnds) {
                // While set, Bus::process loses the whole frame.
                d.silent = std::chrono::steady_clock::now() < *gapEnds;
                return;
            }
            if (frame.size() >= 22 && frame[16] == c.command && fakebus::rd16(frame, 20) == c.reg) {
                gapEnds = std::chrono::steady_clock::now() + kGap;
                d.silent = true;
            }
        };
        EXPECT_TRUE(c.run());
        EXPECT_TRUE(gapEnds.has_value()) << "the gap never opened";
        bus.beforeFrame = nullptr;
        // Reset in case the run ended inside the gap.
        device(1).silent = false;
    }
}

TEST_F(SdoTest, RejectsAMailboxLengthLargerThanTheMailbox)
{
    device(1).onMailbox = [](fakebus::Device& d, const std::vector<uint8_t>&) {
        auto m = fakebus::mailboxMessage(3, {0x00, 0x30, 0x43, 0x00, 0x10, 0x00, 1, 2, 3, 4});
        fakebus::wr16(m, 0, 0x0400);  // claims 1024 bytes in a 128-byte mailbox
        d.post(m);
    };
    uint8_t buffer[4];
    int size = 4;
    // The oversized length makes the answer unusable, so the read returns 0.
    EXPECT_EQ(ec_SDOread(1, 0x1000, 0, FALSE, &size, buffer, EC_TIMEOUTRXM), 0);
}

TEST_F(SdoTest, NumbersMailboxMessagesOneToSevenAndSkipsZero)
{
    struct Case {
        uint8_t counter, next;
    } cases[] = {{0, 1}, {1, 2}, {6, 7}, {7, 1}};
    // Counter arithmetic alone: 7 is followed by 1, and 0 is never produced.
    for (const auto& c : cases) EXPECT_EQ(ecmaster::nextMailboxCounter(c.counter), c.next);
    device(1).received.clear();
    uint8_t value[1] = {1};
    // Nine writes wrap the counter once, giving 1-7 then 1 and 2. The fake bus drops a write only
    // when its counter repeats the previous one, so every write is kept.
    for (int i = 0; i < 9; ++i) ec_SDOwrite(1, 0x2005, 0, FALSE, 1, value, EC_TIMEOUTRXM);
    std::vector<int> counters;
    for (const auto& m : device(1).received) counters.push_back(m[5] >> 4);
    EXPECT_EQ(counters, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 1, 2}));
}

TEST_F(SdoTest, ReadsTheObjectListInFragments)
{
    // 25 indices, 0x1000-0x1018, which the server sends in fragments.
    for (uint16_t i = 0; i < 25; ++i) coe.odList.push_back(static_cast<uint16_t>(0x1000 + i));
    ec_ODlistt list{};
    EXPECT_GT(ec_readODlist(1, &list), 0);
    EXPECT_EQ(list.Slave, 1);
    ASSERT_EQ(list.Entries, 25);
    EXPECT_EQ(list.Index[0], 0x1000);
    EXPECT_EQ(list.Index[24], 0x1018);

    // 60 characters is more than EC_MAXNAME, so the stored name is cut to EC_MAXNAME.
    coe.objectName = std::string(60, 'N');  // longer than a name field
    EXPECT_GT(ec_readODdescription(3, &list), 0);
    EXPECT_EQ(list.ObjectCode[3], 0x07);
    EXPECT_EQ(list.MaxSub[3], 0x02);
    EXPECT_EQ(list.DataType[3], 0x0007);
    EXPECT_EQ(std::string(list.Name[3]), std::string(EC_MAXNAME, 'N'));
    // An item index equal to EC_MAXODLIST is out of range and returns 0.
    EXPECT_EQ(ec_readODdescription(EC_MAXODLIST, &list), 0) << "item beyond the table";

    ec_OElistt entries{};
    EXPECT_GT(ec_readOEsingle(3, 2, &list, &entries), 0);
    EXPECT_EQ(entries.Entries, 1);
    EXPECT_EQ(entries.BitLength[2], 32);
    EXPECT_EQ(entries.ObjAccess[2], 0x0007);
    EXPECT_STREQ(entries.Name[2], "Entry 2");
}

TEST_F(SdoTest, StopsTheObjectListAtItsCapacity)
{
    // 50 entries per fragment and 1100 indices, more than the list holds; reading must stop at
    // EC_MAXODLIST entries, kept in order.
    coe.odFragmentEntries = 50;
    for (int i = 0; i < 1100; ++i) coe.odList.push_back(static_cast<uint16_t>(0x2000 + i));
    auto list = std::make_unique<ec_ODlistt>();
    ec_readODlist(1, list.get());
    EXPECT_EQ(list->Entries, EC_MAXODLIST);
    EXPECT_EQ(list->Index[EC_MAXODLIST - 1], 0x2000 + EC_MAXODLIST - 1);
}

class FoeTest : public MasterTest {
protected:
    fakebus::CoeServer coe;
    fakebus::FoeServer foe;
    static constexpr int kPacket = 128 - 12;
    void SetUp() override
    {
        MasterTest::SetUp();
        addMailboxDevice(&coe, &foe);
        ASSERT_EQ(ec_config_init(FALSE), 1);
    }
};

TEST_F(FoeTest, WritesAndReadsBackFilesOfBoundarySizes)
{
    char name[] = "firmware.bin";
    // 0 and exact multiples of the packet size check that a short (possibly empty) final packet
    // ends the transfer; 10241 takes many packets.
    for (int size : {0, 1, kPacket, 2 * kPacket, 10241}) {
        SCOPED_TRACE(size);
        auto data = pattern(static_cast<size_t>(size), 3);
        EXPECT_GT(ec_FOEwrite(1, name, 0, size, data.data(), EC_TIMEOUTRXM), 0);
        EXPECT_EQ(foe.files[name], data);
        ASSERT_FALSE(foe.dataPacketSizes.empty());
        EXPECT_LT(foe.dataPacketSizes.back(), static_cast<uint32_t>(kPacket)) << "ends with a short packet";
        // Room for the largest size plus spare bytes.
        std::vector<uint8_t> back(10240 + 1 + 16, 0xCC);
        int got = static_cast<int>(back.size());
        EXPECT_GT(ec_FOEread(1, name, 0, &got, back.data(), EC_TIMEOUTRXM), 0);
        ASSERT_EQ(got, size);
        EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + size), data);
    }
}

TEST_F(FoeTest, ReportsErrorsWithTheirResults)
{
    char name[] = "f";
    foe.files[name] = pattern(300);
    std::vector<uint8_t> buffer(400, 0xCC);
    // Cases run in order and the server's settings carry over between them, which is why the write
    // case resets wrongPacketNumber.
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::function<int()> run;
        int result;
    } cases[] = {
        {"read into a buffer too small", [] {},
         [&] {
             int size = 200;
             return ec_FOEread(1, name, 0, &size, buffer.data(), EC_TIMEOUTRXM);
         },
         -6},
        {"read of a missing file", [] {},
         [&] {
             int size = 400;
             char other[] = "missing";
             return ec_FOEread(1, other, 0, &size, buffer.data(), EC_TIMEOUTRXM);
         },
         -5},
        {"read with a wrong packet number", [&] { foe.wrongPacketNumber = true; },
         [&] {
             int size = 400;
             return ec_FOEread(1, name, 0, &size, buffer.data(), EC_TIMEOUTRXM);
         },
         -6},
        {"write refused as not found",
         [&] {
             foe.wrongPacketNumber = false;
             foe.errorCode = 0x8001;
         },
         [&] { return ec_FOEwrite(1, name, 0, 10, buffer.data(), EC_TIMEOUTRXM); }, -10},
        {"write refused otherwise", [&] { foe.errorCode = 0x8008; },
         [&] { return ec_FOEwrite(1, name, 0, 10, buffer.data(), EC_TIMEOUTRXM); }, -5},
    };
    for (const auto& c : cases) {
        c.arrange();
        EXPECT_EQ(c.run(), c.result) << c.what;
    }
    // The 200-byte read must not write past its size.
    EXPECT_EQ(buffer[200], 0xCC) << "nothing past the caller's size";
}

TEST_F(FoeTest, SendsThePacketAgainAfterBusy)
{
    char name[] = "busy.bin";
    // The server answers busy after packet 2; the master sends that packet again and the file
    // still arrives whole.
    foe.busyAfterPacket = 2;
    auto data = pattern(3 * kPacket + 5);
    EXPECT_GT(ec_FOEwrite(1, name, 0, static_cast<int>(data.size()), data.data(), EC_TIMEOUTRXM), 0);
    EXPECT_EQ(foe.files[name], data);
}

// A message that follows the device's answer to the one before goes out without a status poll of
// SM0 first: each further packet costs three frames (SM1 poll, SM1 read, SM0 write), both ways.
TEST_F(FoeTest, TakesThreeFramesPerPacket)
{
    char name[] = "frames.bin";
    // Counts the frames the link sent during one transfer.
    auto framesOf = [&](auto&& transfer) {
        const uint64_t before = link->framesSent();
        EXPECT_GT(transfer(), 0);
        return link->framesSent() - before;
    };
    auto write = [&](int packets) {
        auto data = pattern(static_cast<size_t>(packets * kPacket + 5));
        return framesOf([&] {
            return ec_FOEwrite(1, name, 0, static_cast<int>(data.size()), data.data(), EC_TIMEOUTRXM);
        });
    };
    auto read = [&](int packets) {
        foe.files[name] = pattern(static_cast<size_t>(packets * kPacket + 5));
        std::vector<uint8_t> back(foe.files[name].size());
        int size = static_cast<int>(back.size());
        return framesOf([&] { return ec_FOEread(1, name, 0, &size, back.data(), EC_TIMEOUTRXM); });
    };
    // The difference cancels the fixed cost of opening and closing a transfer, leaving 10 extra
    // packets × 3 frames.
    EXPECT_EQ(write(20) - write(10), 3u * 10) << "write";
    EXPECT_EQ(read(20) - read(10), 3u * 10) << "read";
}

// Every reply has a 5 % chance of being lost; retries, repeat requests and the counters must
// still deliver exact values.
TEST_F(MasterTest, SurvivesFivePercentFrameLoss)
{
    fakebus::CoeServer coe;
    fakebus::FoeServer foe;
    addMailboxDevice(&coe, &foe);
    // A second device with no mailbox.
    addImageDevice(fakebus::siiImage(2, 3, 0, 0, 0, 0, "Plain"));
    // Set before configuration, so ec_config_init also runs over lossy replies.
    bus.lossRate = 0.05;
    ASSERT_EQ(ec_config_init(FALSE), 2);
    EXPECT_STREQ(ec_slave[1].name, "MailboxDevice");
    EXPECT_STREQ(ec_slave[2].name, "Plain");
    // A transfer whose frames were all lost may fail; the bus service then repeats it (up to five
    // times), so that is what counts here. A value read back must never be wrong.
    constexpr int kAttempts = 5;
    const auto withAttempts = [](auto&& transfer) {
        int result = 0;
        // Repeats a transfer, up to five times, until it returns more than 0.
        for (int attempt = 0; attempt < kAttempts && result <= 0; ++attempt) result = transfer();
        return result;
    };
    int wrong = 0, failed = 0;
    for (int i = 0; i < 40; ++i) {
        // Sizes 1, 14, ..., 508 cover expedited, normal and segmented writes.
        auto value = pattern(static_cast<size_t>(1 + i * 13), static_cast<uint8_t>(i));
        if (int w = withAttempts([&] {
                return ec_SDOwrite(1, 0x2100, 0, FALSE, static_cast<int>(value.size()), value.data(),
                                   EC_TIMEOUTRXM);
            });
            w <= 0) {
            ADD_FAILURE() << "write " << i << " gave " << w << ", cause: " << causeOfLastCall();
            ++failed;
            continue;
        }
        std::vector<uint8_t> back(1024);
        int size = 0;
        if (int r = withAttempts([&] {
                // Reset on each attempt, since a failed attempt may have changed size.
                size = static_cast<int>(back.size());
                return ec_SDOread(1, 0x2100, 0, FALSE, &size, back.data(), EC_TIMEOUTRXM);
            });
            r <= 0) {
            ADD_FAILURE() << "read " << i << " gave " << r << ", cause: " << causeOfLastCall();
            ++failed;
            continue;
        }
        back.resize(static_cast<size_t>(size));
        // Failures are counted separately; only data read back that differs from what was written
        // counts as wrong.
        if (back != value) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(failed, 0);
    char name[] = "lossy";
    auto file = pattern(2000);
    // The FoE write is not repeated: it must get through on its first call despite the loss.
    EXPECT_GT(ec_FOEwrite(1, name, 0, static_cast<int>(file.size()), file.data(), EC_TIMEOUTRXM), 0);
    EXPECT_EQ(foe.files[name], file);
}
