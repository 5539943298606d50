// Fault knobs: frame loss, silent devices, slow mailbox answers, knobs turned from another thread.
#include "tests/sim/ethercat/SimBus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace simtest;

namespace {

ecsim::Segment threeDevices()
{
    return ecsim::Segment(
        {ecsim::ownDeviceProfile(1), ecsim::digitalIoProfile(2), ecsim::ownDeviceProfile(3)});
}

// Sends the same BRD frame the given number of times and records true wherever processFrame gave
// no answer, so index i of the result is frame i.
std::vector<bool> lossPattern(ecsim::Segment& segment, size_t frames)
{
    std::vector<bool> lost;
    auto frame = buildFrame({{BRD, 0, 0x0000, {0, 0}}});
    for (size_t i = 0; i < frames; ++i) lost.push_back(!segment.processFrame(frame));
    return lost;
}

}  // namespace

TEST(Faults, FrameLossFollowsRateAndSeed)
{
    auto segment = threeDevices();
    // With rate 0.05 and seed 7, about 200 of 4000 frames should be lost. The bounds 120 and 280
    // leave room for the random spread.
    segment.faults().setFrameLoss(0.05, 7);
    auto first = lossPattern(segment, 4000);
    size_t lost = size_t(std::count(first.begin(), first.end(), true));
    EXPECT_GT(lost, 120u);
    EXPECT_LT(lost, 280u);
    // Setting the same rate and seed again restarts the same sequence, so the second pattern must
    // equal the first.
    segment.faults().setFrameLoss(0.05, 7);
    EXPECT_EQ(lossPattern(segment, 4000), first) << "same seed, same losses";
    segment.faults().setFrameLoss(0.0, 7);
    auto none = lossPattern(segment, 100);
    EXPECT_EQ(std::count(none.begin(), none.end(), true), 0);
}

// Every nth frame: losses alternate between the way in (nothing done) and the way back (done,
// answer gone); a window keeps the losses to the frames right after it was set.
TEST(Faults, EveryNthFrameIsLostAlternatelyAndOnlyInsideTheWindow)
{
    auto segment = threeDevices();
    struct Case {
        unsigned every;
        uint64_t window;  // 0: none
        size_t frames;
        std::vector<size_t> lost;
    };
    // Every 4 loses frames 3, 7 and 11 of 12. Every 1 loses each frame. Every 2 with a window of 7
    // loses frames 1, 3 and 5, and frame 7 and later lie outside the window. Every 0 loses
    // nothing. The same segment serves all cases, so each expectation counts from the moment the
    // setters are called.
    const Case cases[] = {
        {4, 0, 12, {3, 7, 11}},
        {1, 0, 3, {0, 1, 2}},
        {2, 7, 12, {1, 3, 5}},
        {0, 0, 10, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.every);
        segment.faults().setFrameLossEvery(c.every);
        segment.faults().limitFrameLoss(c.window);
        // framesLost is a running total, so its growth over one case must equal the losses seen in
        // that case.
        const uint64_t before = segment.faults().framesLost();
        auto pattern = lossPattern(segment, c.frames);
        std::vector<size_t> lost;
        for (size_t i = 0; i < pattern.size(); ++i)
            if (pattern[i]) lost.push_back(i);
        EXPECT_EQ(lost, c.lost);
        EXPECT_EQ(segment.faults().framesLost() - before, c.lost.size());
    }

    SimBus bus(segment);
    // clearAll comes before enumerate, so no enumeration frame is lost.
    segment.faults().clearAll();
    bus.enumerate();
    const uint16_t untouched = bus.read16(1, 0x0410);
    segment.faults().setFrameLossEvery(1);
    // fpwr returns -1 when no answer comes back. The first loss drops the frame before any device
    // acts. The second drops only the answer after the write was done. The two reads after
    // clearAll show both outcomes.
    EXPECT_EQ(bus.fpwr(1, 0x0410, le16(0x1111)), -1);  // lost on the way in
    EXPECT_EQ(bus.fpwr(1, 0x0420, le16(0x2222)), -1);  // done, answer lost
    segment.faults().clearAll();
    EXPECT_EQ(bus.read16(1, 0x0410), untouched);
    EXPECT_EQ(bus.read16(1, 0x0420), 0x2222);

    segment.faults().setFrameLoss(1.0, 5);
    // Rate 1.0 alone would lose every frame, but the window of 2 keeps the losses to the first two
    // frames.
    segment.faults().limitFrameLoss(2);
    auto windowed = lossPattern(segment, 5);
    EXPECT_EQ(windowed, (std::vector<bool>{true, true, false, false, false}))
        << "rate losses obey the window too";
}

TEST(Faults, LostAnswerStillChangedTheDevice)
{
    auto segment = threeDevices();
    SimBus bus(segment);
    bus.enumerate();
    // With rate 1.0 no fpwr gets an answer. The check needs only one of the 20 writes, values 100
    // to 119, to have reached the device before its answer vanished. The 1000 it compares against
    // is the reset value seen in the datagram tests.
    segment.faults().setFrameLoss(1.0, 3);
    // With every frame lost, about half of them were processed before the answer vanished.
    for (int i = 0; i < 20; ++i) bus.fpwr(1, 0x0410, le16(uint16_t(100 + i)));
    segment.faults().setFrameLoss(0.0, 3);
    EXPECT_NE(bus.read16(1, 0x0410), 1000);
}

TEST(Faults, SilentDeviceLeavesTheChainAndComesBack)
{
    auto segment = threeDevices();
    SimBus bus(segment);
    bus.enumerate();
    ASSERT_TRUE(bus.toPreOp(2));

    // While device 2 is silent it is out of the chain: BRD counts 2, its station address reaches
    // nobody, and ADP 0xFFFF now lands on the third device.
    segment.faults().setSilent(2, true);
    EXPECT_EQ(bus.exchange({BRD, 0, 0x0000, {0, 0}})->wkc, 2);
    EXPECT_EQ(bus.exchange({FPRD, stationOf(2), 0x0130, {0, 0}})->wkc, 0);
    auto second = bus.exchange({APRD, 0xFFFF, 0x0010, {0, 0}});
    EXPECT_EQ(get16(second->data), stationOf(3)) << "the third device moved up";

    segment.faults().setSilent(2, false);
    // Back in the chain, the device still has its station address and reports PREOP (0x02).
    EXPECT_EQ(bus.read16(2, 0x0010), stationOf(2));
    EXPECT_EQ(bus.alStatus(2), 0x02) << "a short interruption keeps the state";

    // With the third argument set, the device loses its settings. After one frame passes while it
    // is out, it returns with station address 0 and AL status 0x01, so FPRD to its old address
    // counts 0.
    segment.faults().setSilent(2, true, true);
    bus.exchange({BRD, 0, 0x0000, {0, 0}});
    segment.faults().setSilent(2, false);
    EXPECT_EQ(bus.exchange({FPRD, stationOf(2), 0x0010, {0, 0}})->wkc, 0);
    auto back = bus.exchange({APRD, 0xFFFF, 0x0010, {0, 0}});
    EXPECT_EQ(get16(back->data), 0) << "power-cycled: station address lost";
    EXPECT_EQ(segment.status(2).alStatus, 0x01);
}

TEST(Faults, SlowMailboxAnswers)
{
    auto segment = threeDevices();
    SimBus bus(segment);
    bus.enumerate();
    ASSERT_TRUE(bus.toPreOp(1));
    // The answer to the mailbox write is held back for 20 ms. A read right away finds nothing, and
    // a read after sleeping 25 ms finds it.
    segment.faults().setMailboxDelay(1, std::chrono::milliseconds(20));
    bus.mailboxWrite(1, 3, {0x00, 0x20, 0x40, 0x08, 0x10, 0x00, 0, 0, 0, 0});
    EXPECT_FALSE(bus.mailboxRead(1, 1)) << "not yet";
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_TRUE(bus.mailboxRead(1, 1));
}

TEST(Faults, KnobsChangeWhileFramesFlow)
{
    auto segment = threeDevices();
    SimBus bus(segment);
    bus.enumerate();
    std::atomic<bool> done{false};
    // The turner thread keeps flipping device 2 silent and back. It cycles the loss rate through
    // 0, 0.1 and 0.2 with a new seed each time and sets an SDO abort, all while the main thread
    // sends frames.
    std::thread turner([&] {
        for (int i = 0; !done; ++i) {
            segment.faults().setSilent(2, i % 2 == 0, i % 4 == 0);
            segment.faults().setFrameLoss((i % 3) * 0.1, uint64_t(i));
            segment.faults().abortSdo(1, 0x1008, 0, 0x08000000);
            std::this_thread::yield();
        }
    });
    size_t answered = 0;
    for (int i = 0; i < 3000; ++i)
        if (auto answer = bus.exchange({BRD, 0, 0x0000, {0, 0}})) {
            ++answered;
            // Device 2 may be in or out of the chain when a frame passes, so any answer counts 2
            // or 3.
            EXPECT_TRUE(answer->wkc == 2 || answer->wkc == 3);
        }
    // done ends the turner's loop. join runs before the final check, so the thread no longer
    // touches the segment when the test returns.
    done = true;
    turner.join();
    // The loss rate never goes above 0.2, so some of the 3000 frames must be answered.
    EXPECT_GT(answered, 0u);
}
