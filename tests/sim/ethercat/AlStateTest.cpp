// AL state machine: legal and illegal transitions, error indication and acknowledge.
#include "tests/sim/ethercat/SimBus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace simtest;

namespace {

// AL state values for control requests and status reads. The same 0x10 bit is the acknowledge flag
// in a request and the error indication in the status, which is why the tests check status as
// `state | 0x10` or `state | kAck`.
constexpr uint16_t kInit = 1, kPreop = 2, kBoot = 3, kSafeop = 4, kOp = 8, kAck = 0x10;

// Three simulated devices, addressed by positions 1 to 3: own device, foreign CoE device, digital
// I/O device. Each test builds a fresh segment, so no state carries over between tests.
class AlState : public ::testing::Test {
protected:
    AlState()
        : segment({ecsim::ownDeviceProfile(), ecsim::foreignCoeProfile(), ecsim::digitalIoProfile()}),
          bus(segment)
    {
        // Enumeration runs before any test body, so every device starts out enumerated and in
        // INIT.
        bus.enumerate();
    }

    // Brings a device into `state` along the legal path, with process data running for OP.
    void reach(size_t position, uint16_t state)
    {
        if (state == kInit) return;
        // BOOT can only be entered from INIT, and it refuses while the mailbox is unconfigured.
        // The helper therefore configures it through PRE-OP, drops back to INIT and then requests
        // BOOT.
        if (state == kBoot) {
            ASSERT_TRUE(bus.toPreOp(position));
            bus.requestState(position, kInit);
            bus.requestState(position, kBoot);
            ASSERT_EQ(bus.alStatus(position), kBoot);
            return;
        }
        ASSERT_TRUE(bus.toPreOp(position));
        if (state == kPreop) return;
        ASSERT_TRUE(bus.toSafeOp(position, 0x0000, 0x0100));
        if (state == kSafeop) return;
        // A 0x200-byte LRW at logical address 0 delivers outputs before the OP request. OP is
        // refused with 0x001B until outputs have arrived, as
        // MailboxAndProcessDataConfigurationAreChecked shows.
        bus.exchange({LRW, 0x0000, 0x0000, std::vector<uint8_t>(0x0200, 0)});
        bus.requestState(position, kOp);
        ASSERT_EQ(bus.alStatus(position), kOp);
    }

    ecsim::Segment segment;
    SimBus bus;
};

}  // namespace

TEST_F(AlState, LegalPathUpToOperationalAndBack)
{
    reach(1, kOp);
    // Steps down one state at a time. Every downward step is legal and leaves the status code at
    // 0.
    bus.requestState(1, kSafeop);
    EXPECT_EQ(bus.alStatus(1), kSafeop);
    bus.requestState(1, kPreop);
    EXPECT_EQ(bus.alStatus(1), kPreop);
    bus.requestState(1, kInit);
    EXPECT_EQ(bus.alStatus(1), kInit);
    EXPECT_EQ(bus.alStatusCode(1), 0);
}

TEST_F(AlState, IllegalTransitionsKeepTheStateAndReport0x0011)
{
    struct Case {
        uint16_t from, to;
    };
    // Each pair skips a state or leaves or enters BOOT by a path other than INIT, so every request
    // is refused.
    for (Case c : {Case{kInit, kSafeop}, Case{kInit, kOp}, Case{kPreop, kOp}, Case{kPreop, kBoot},
                   Case{kSafeop, kBoot}, Case{kOp, kBoot}, Case{kBoot, kPreop}, Case{kBoot, kSafeop},
                   Case{kBoot, kOp}}) {
        SCOPED_TRACE(::testing::Message() << "from " << c.from << " to " << c.to);
        // Resets the device before each case. INIT with acknowledge clears the previous case's
        // error indication; without that, `reach` would start from an error state.
        bus.requestState(1, kInit | kAck);
        ASSERT_EQ(bus.alStatus(1), kInit);
        reach(1, c.from);
        bus.requestState(1, c.to);
        // A refused request keeps the current state and sets the error bit, e.g. PRE-OP to OP
        // reads back as 0x12.
        EXPECT_EQ(bus.alStatus(1), c.from | 0x10);
        EXPECT_EQ(bus.alStatusCode(1), 0x0011);
    }
}

TEST_F(AlState, UnknownStateValueIsReportedAndOperationalDropsToSafeOp)
{
    reach(1, kPreop);
    // Requests the value 5, which matches none of the defined states. From PRE-OP the device stays
    // where it is with code 0x0012.
    bus.requestState(1, 5);
    EXPECT_EQ(bus.alStatus(1), kPreop | 0x10);
    EXPECT_EQ(bus.alStatusCode(1), 0x0012);

    reach(2, kOp);
    // The same kind of unknown request from OP does not keep the state: it drops the device to
    // SAFE-OP, which then reads as 0x14.
    bus.requestState(2, 9);
    EXPECT_EQ(bus.alStatus(2), kSafeop | 0x10);
    EXPECT_EQ(bus.alStatusCode(2), 0x0012);
}

TEST_F(AlState, ErrorIndicationNeedsAcknowledgeOrInit)
{
    reach(1, kPreop);
    bus.requestState(1, kOp);  // illegal
    ASSERT_EQ(bus.alStatus(1), kPreop | 0x10);

    // While the error bit is set, a request without acknowledge changes neither the state nor the
    // code.
    bus.requestState(1, kPreop);  // without ack: ignored
    EXPECT_EQ(bus.alStatus(1), kPreop | 0x10);
    EXPECT_EQ(bus.alStatusCode(1), 0x0011);

    bus.requestState(1, kPreop | kAck);  // ack clears error and code
    EXPECT_EQ(bus.alStatus(1), kPreop);
    EXPECT_EQ(bus.alStatusCode(1), 0);

    bus.requestState(1, kOp);
    // Starts from an error-free PRE-OP. The OP request sets the error again, and plain INIT then
    // both clears it and moves the device.
    bus.requestState(1, kInit);  // INIT without ack is taken as acknowledge
    EXPECT_EQ(bus.alStatus(1), kInit);
    EXPECT_EQ(bus.alStatusCode(1), 0);
}

TEST_F(AlState, MailboxAndProcessDataConfigurationAreChecked)
{
    // PRE-OP without mailbox sync managers.
    bus.requestState(1, kPreop);
    EXPECT_EQ(bus.alStatus(1), kInit | 0x10);
    EXPECT_EQ(bus.alStatusCode(1), 0x0016);
    bus.requestState(1, kInit | kAck);

    // SAFE-OP with output and input lengths that do not match the mapping.
    ASSERT_TRUE(bus.toPreOp(1));
    // The last two arguments are the output and input lengths. A 4-byte output length gives
    // 0x001D; the case at 127, with a wrong input length of 8, gives 0x001E.
    EXPECT_FALSE(bus.toSafeOp(1, 0, 0x100, 4, 16));
    EXPECT_EQ(bus.alStatusCode(1), 0x001D);
    // Acknowledges back to PRE-OP, because the next `toSafeOp` would otherwise be ignored under
    // the error indication.
    bus.requestState(1, kPreop | kAck);
    EXPECT_FALSE(bus.toSafeOp(1, 0, 0x100, 16, 8));
    EXPECT_EQ(bus.alStatusCode(1), 0x001E);
    bus.requestState(1, kPreop | kAck);
    EXPECT_TRUE(bus.toSafeOp(1, 0, 0x100));

    // OP needs outputs first.
    bus.requestState(1, kOp);
    EXPECT_EQ(bus.alStatus(1), kSafeop | 0x10);
    EXPECT_EQ(bus.alStatusCode(1), 0x001B);
}

TEST_F(AlState, BootstrapOnlyWhereSupported)
{
    reach(1, kBoot);
    bus.requestState(1, kInit);
    EXPECT_EQ(bus.alStatus(1), kInit);

    // Device 2 has been in PRE-OP and returns to INIT just like device 1 does in `reach`. Its BOOT
    // request is still refused with 0x0013, so the refusal comes from the device itself.
    ASSERT_TRUE(bus.toPreOp(2));
    bus.requestState(2, kInit);
    bus.requestState(2, kBoot);
    EXPECT_EQ(bus.alStatus(2), kInit | 0x10);
    EXPECT_EQ(bus.alStatusCode(2), 0x0013);
}

TEST_F(AlState, DeviceWithoutMailboxRunsTheStateMachine)
{
    // Device 3 reaches OP by the same helper even though it has no mailbox; `toPreOp` succeeds for
    // it.
    reach(3, kOp);
    bus.requestState(3, kInit);
    EXPECT_EQ(bus.alStatus(3), kInit);
}

TEST_F(AlState, RefusedStateKnobGivesTheChosenCode)
{
    // The knob makes device 2 refuse SAFE-OP with the given code until `allowState` lifts it. The
    // refusal keeps PRE-OP with the error bit set.
    segment.faults().refuseState(2, kSafeop, 0x001D);
    reach(2, kPreop);
    EXPECT_FALSE(bus.toSafeOp(2, 0, 0x100));
    EXPECT_EQ(bus.alStatus(2), kPreop | 0x10);
    EXPECT_EQ(bus.alStatusCode(2), 0x001D);
    segment.faults().allowState(2, kSafeop);
    // One request with acknowledge clears the error and performs the transition that had been
    // refused.
    bus.requestState(2, kSafeop | kAck);
    EXPECT_EQ(bus.alStatus(2), kSafeop);
}

TEST_F(AlState, BroadcastStatusReadOrsTheStates)
{
    reach(1, kPreop);
    // A broadcast read of two bytes at 0x0130 is answered by all three devices, so the working
    // counter is 3. Device 1 contributes 2 and the others 1, and 2 | 1 = 3.
    auto answer = bus.exchange({BRD, 0, 0x0130, {0, 0}});
    EXPECT_EQ(answer->wkc, 3);
    EXPECT_EQ(get16(answer->data), kInit | kPreop) << "INIT | PRE-OP reads like BOOT";
}

TEST_F(AlState, SyncManagerWatchdogDropsOperationalToSafeOp)
{
    reach(1, kOp);
    // Shortest watchdog: divider 0 -> 80 ns units, one unit.
    bus.fpwr(1, 0x0400, le16(0));
    // With a one-unit watchdog time, the 1 ms sleep is far longer than the watchdog, so the
    // watchdog has expired before the next frame.
    bus.fpwr(1, 0x0420, le16(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Devices act when a frame passes. This read carries the first frame after the expiry, and the
    // read that follows checks the resulting state.
    bus.alStatus(1);
    EXPECT_EQ(bus.alStatus(1), kSafeop | 0x10);
    EXPECT_EQ(bus.alStatusCode(1), 0x001B);
    std::vector<uint8_t> watchdog;
    bus.fprd(1, 0x0440, 1, watchdog);
    // After the drop to SAFE-OP, bit 0 of the byte read at 0x0440 is clear.
    EXPECT_EQ(watchdog[0] & 1, 0);
}

// A device acts on a frame when it passes. A frame the simulator process takes up late (the host
// did not run it for a while) is judged by when it arrived: outputs that came every millisecond
// keep the watchdog fed, however late they are processed.
TEST_F(AlState, WatchdogJudgesFramesByTheirArrival)
{
    reach(1, kOp);
    bus.fpwr(1, 0x0400, le16(2498));  // 100 us units
    // 100 units of 100 us each give a 10 ms watchdog time.
    bus.fpwr(1, 0x0420, le16(100));   // 10 ms
    const auto outputs = buildFrame({{LRW, 0x0000, 0x0000, std::vector<uint8_t>(0x0200, 0)}});
    const auto start = std::chrono::steady_clock::now();
    // `processFrame` takes the arrival time explicitly. Here it is `start`, not the time at which
    // the frame is actually processed.
    ASSERT_TRUE(segment.processFrame(outputs, start));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // the simulator stalls
    // These frames are processed more than 30 ms after `start`, but they are stamped 1, 2 and 3 ms
    // after it. Each gap is 1 ms, well under 10 ms, so OP holds.
    for (int cycle = 1; cycle <= 3; ++cycle)
        ASSERT_TRUE(segment.processFrame(outputs, start + std::chrono::milliseconds(cycle)));
    EXPECT_EQ(bus.alStatus(1), kOp) << "frames that arrived 1 ms apart";

    const auto late = std::chrono::steady_clock::now();
    ASSERT_TRUE(segment.processFrame(outputs, late));
    // Arrival stamps 20 ms apart exceed the 10 ms watchdog time. The device drops to SAFE-OP with
    // the error bit set and code 0x001B.
    ASSERT_TRUE(segment.processFrame(outputs, late + std::chrono::milliseconds(20)));
    EXPECT_EQ(bus.alStatus(1), kSafeop | kAck) << "outputs that really came 20 ms apart";
    EXPECT_EQ(bus.alStatusCode(1), 0x001B);
}
