// IoLinkLib against the simulated master over a real pseudo-terminal: the link thread runs
// against the test's threads exactly as it runs against the JVM's. The link is process-wide;
// ctest runs every test in a process of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/iolink/link/Eventually.h"
#include "iolink/link/IoLinkLib.h"
#include "iolink/link/LinkState.h"
#include "iolink/link/LinkThread.h"
#include "sim/iolink/Simulator.h"

using namespace std::chrono_literals;
namespace param = iolsim::param;

namespace {

bool endsWith(const std::string& text, const std::string& tail)
{
    // The size check comes first, so compare is never asked to start before the beginning of the
    // text.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Captures standard output while it lives; the capture also ends when an assertion
// leaves the test early, so gtest's own report is not swallowed.
class StdoutCapture {
public:
    // Capture begins in the constructor, so only output written after the object exists is
    // recorded.
    StdoutCapture() { testing::internal::CaptureStdout(); }
    ~StdoutCapture()
    {
        // gtest's capture must be ended exactly once, so the destructor ends it only when text()
        // has not already done so.
        if (!taken) {
            (void)testing::internal::GetCapturedStdout();
        }
    }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;
    // Call this at most once: it ends the capture and returns everything written since
    // construction.
    std::string text()
    {
        taken = true;
        return testing::internal::GetCapturedStdout();
    }

private:
    bool taken = false;
};

class SimulatedMaster : public testing::Test {
protected:
    // The simulator starts answering on its pseudo-terminal before any test connects to its slave
    // path.
    void SetUp() override { sim.startServing(); }

    void TearDown() override
    {
        // Whatever the test left running ends before the simulator goes away.
        (void)lib.stopCyclicCommunication();
        // The link state is process-wide, not owned by lib, so its thread is stopped here directly
        // and not through an IoLinkLib object.
        iolink::stopLinkThread(iolink::linkState());
    }

    void connect()
    {
        // ASSERT_TRUE only returns from this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE
        // to end the test as well.
        const Result connected = lib.connectToMaster(sim.slavePath());
        ASSERT_TRUE(connected.getResult()) << connected.getMessage();
    }

    void connectInIoLinkMode()
    {
        ASSERT_NO_FATAL_FAILURE(connect());
        const Result switched = lib.switchToIoLinkMode();
        ASSERT_TRUE(switched.getResult()) << switched.getMessage();
    }

    uint32_t portState()
    {
        // If the request fails, the state stays 0 and a non-fatal failure is recorded, so callers
        // comparing against a port state also fail.
        uint32_t state = 0;
        EXPECT_TRUE(lib.requestPortState(state).getResult());
        return state;
    }

    iolsim::Simulator sim;
    IoLinkLib lib;
};

TEST_F(SimulatedMaster, ConnectsSwitchesToIoLinkReadsTheDeviceAndDisconnects)
{
    ASSERT_NO_FATAL_FAILURE(connect());
    // eventually polls until the simulator reports the power switched on by the connect, or until
    // two seconds pass.
    EXPECT_TRUE(eventually([&] { return sim.port().powered; }, 2s)) << "power-on request not sent";
    // The link learns of the power from the master's next status answer, a cycle after the
    // simulator switched it on.
    EXPECT_TRUE(eventually([&] { return portState() == iolink::PORT_STATE_CHANGING; }, 2s))
        << "an inactive port reads as changing";

    const Result switched = lib.switchToIoLinkMode();
    ASSERT_TRUE(switched.getResult()) << switched.getMessage();
    EXPECT_EQ(switched.getMessage(), "success");
    // The switch returns only once operate is reached, so the state is checked once, without
    // polling.
    EXPECT_EQ(portState(), iolink::PORT_STATE_OPERATE);
    // The snapshot holds what the link read from the device during the switch, so each field must
    // equal the simulator's device description.
    const iolink::PortRecord& record = lib.portSnapshot();
    EXPECT_EQ(record.vendorId, sim.device().vendorId);
    EXPECT_EQ(record.deviceId, sim.device().deviceId);
    EXPECT_EQ(record.revision, sim.device().revision);
    EXPECT_EQ(record.inputLength, sim.device().processDataInLength);
    EXPECT_EQ(record.outputLength, sim.device().processDataOutLength);
    EXPECT_GE(record.cycleTimeUs, 400u);

    // All three effects of disconnect are checked straight after it returns: the port inactive,
    // the power off and the link thread stopped.
    const Result disconnected = lib.disconnect();
    ASSERT_TRUE(disconnected.getResult()) << disconnected.getMessage();
    EXPECT_EQ(sim.port().phase, iolsim::PortPhase::Inactive);
    EXPECT_FALSE(sim.port().powered) << "the power-off must go out before the link stops";
    EXPECT_FALSE(iolink::linkThreadRunning(iolink::linkState()));
    // After disconnect, a request fails at once, and its message ends in the error code name.
    EXPECT_TRUE(endsWith(lib.switchOnPower().getMessage(), "ERROR_MASTER_NOT_CONNECTED"));
}

TEST_F(SimulatedMaster, PreoperationalModeWaitsForPreoperate)
{
    ASSERT_NO_FATAL_FAILURE(connect());
    const Result switched = lib.switchToPreoperationalMode();
    ASSERT_TRUE(switched.getResult()) << switched.getMessage();
    // The switch returns only once the port reads as preoperate.
    EXPECT_EQ(portState(), iolink::PORT_STATE_PREOPERATE);
    EXPECT_NE(sim.port().controlBitsSeen0 & 0x40, 0) << "preoperate is acknowledged with control bit 0x40";
}

TEST_F(SimulatedMaster, AModeThatNeverComesTimesOut)
{
    // Both start-up counts are set to kNeverCycles, so the port never reaches the mode and the
    // switch must give up with a timeout message.
    sim.setStartupCycles(iolsim::kNeverCycles, iolsim::kNeverCycles);
    ASSERT_NO_FATAL_FAILURE(connect());
    const Result switched = lib.switchToIoLinkMode();
    EXPECT_FALSE(switched.getResult());
    EXPECT_EQ(switched.getMessage(), "Error switching to Operational Mode: Timeout");
}

TEST_F(SimulatedMaster, ParametersAreWrittenAndReadBigEndian)
{
    ASSERT_NO_FATAL_FAILURE(connectInIoLinkMode());

    const ResultLong initial = lib.odReadLong(param::kTestU32, 0);
    ASSERT_TRUE(initial.getResult()) << initial.getMessage();
    EXPECT_EQ(initial.getLong(), 0x12345678);

    // The values cover a small positive number, all bits set, zero and the sign bit alone, so
    // errors in both byte order and sign handling would show.
    for (const int32_t value : {258, -1, 0, INT32_MIN}) {
        const Result written = lib.odWriteLong(param::kTestU32, 0, value);
        ASSERT_TRUE(written.getResult()) << written.getMessage();
        const ResultLong read = lib.odReadLong(param::kTestU32, 0);
        ASSERT_TRUE(read.getResult()) << read.getMessage();
        EXPECT_EQ(read.getLong(), value);
    }
    // The last value written, INT32_MIN, is held by the device as the 32-bit pattern 0x80000000.
    EXPECT_EQ(sim.parameters().number(param::kTestU32, 0), 0x80000000u);

    EXPECT_EQ(lib.odReadLong(param::kTestU8, 0).getLong(), 7) << "one byte reads as an unsigned number";
    // The read-only value has all 32 bits set and comes back as -1, so four-byte values are read
    // as signed.
    EXPECT_EQ(lib.odReadLong(param::kTestReadOnlyU32, 0).getLong(), -1);

    const ResultString text = lib.odReadString(param::kTestString, 0);
    ASSERT_TRUE(text.getResult()) << text.getMessage();
    EXPECT_EQ(text.getString(), "hello");
    EXPECT_EQ(lib.odReadString(param::kTestBytes, 0).getString(), "AB") << "text ends at the first zero byte";
    // Reading the product name as a string must give the device's own name.
    EXPECT_EQ(lib.odReadString(param::kProductName, 0).getString(), sim.device().productName);
}

struct DeviceErrorCase {
    const char* name;
    std::function<std::string(IoLinkLib&)> operation;
    std::string expected;
};

TEST_F(SimulatedMaster, DeviceErrorsFailWithTheirIoLinkErrorCode)
{
    ASSERT_NO_FATAL_FAILURE(connectInIoLinkMode());
    // Each message gives the index and subindex in decimal, so 0x7000 appears as 28672, and the
    // device's IO-Link error code also in decimal, so 0x8011 appears as 32785. Write messages
    // report the transport status OK and then the device's code.
    const std::vector<DeviceErrorCase> cases = {
        {"read of an unknown index", [](IoLinkLib& l) { return l.odReadLong(0x7000, 0).getMessage(); },
         "Error reading Od: 28672:0 :IO-Link ErrorCode: 32785"},
        {"string read of an unknown subindex",
         [](IoLinkLib& l) { return l.odReadString(param::kTestRecord, 9).getMessage(); },
         "Error reading Od: 71:9 :IO-Link ErrorCode: 32786"},
        {"read of a write-only value",
         [](IoLinkLib& l) { return l.odReadLong(param::kTestWriteOnlyU32, 0).getMessage(); },
         "Error reading Od: 68:0 :IO-Link ErrorCode: 32803"},
        {"write of a read-only value",
         [](IoLinkLib& l) { return l.odWriteLong(param::kTestReadOnlyU32, 0, 1).getMessage(); },
         "Requesting write state: OK, IO-Link ErrorCode: 32803"},
        {"write out of range",
         [](IoLinkLib& l) { return l.odWriteLong(param::kTestU16, 0, 1001).getMessage(); },
         "Requesting write state: OK, IO-Link ErrorCode: 32816"},
    };
    for (const DeviceErrorCase& c : cases) {
        // The cases run one after another on one connection, so each refusal must leave the
        // parameter slot free for the next case.
        EXPECT_EQ(c.operation(lib), c.expected) << c.name;
    }
    // kTestU16 still holds 500 after the write of 1001 was refused as out of range.
    EXPECT_EQ(lib.odReadLong(param::kTestU16, 0).getLong(), 500) << "a refused write changes nothing";
}

// A master that answers a parameter request with an error status but no usable code, or with
// no status at all, has not confirmed anything: no value, no finished write.
TEST_F(SimulatedMaster, ResultsWithoutAUsableCodeOrStatusFail)
{
    ASSERT_NO_FATAL_FAILURE(connectInIoLinkMode());
    struct Case {
        iolsim::IsduResultFault fault;
        std::string read;
        std::string write;
    };
    // A read message is the bare error name. A write message also shows the transport status and
    // an IO-Link code of 0, since no code came from the device.
    const std::vector<Case> cases = {
        {iolsim::IsduResultFault::ErrorCodeZero, "ERROR_REQUEST_ERROR",
         "Requesting write state: ERROR_REQUEST_ERROR, IO-Link ErrorCode: 0"},
        {iolsim::IsduResultFault::ErrorWithoutCode, "ERROR_REQUEST_ERROR",
         "Requesting write state: ERROR_REQUEST_ERROR, IO-Link ErrorCode: 0"},
        {iolsim::IsduResultFault::NoStatus, "ERROR_WRONG_ANSWER",
         "Requesting write state: ERROR_WRONG_ANSWER, IO-Link ErrorCode: 0"},
    };
    for (const Case& c : cases) {
        // The fault is set before each read and write pair, so both requests meet it.
        sim.changeFaults([&](iolsim::FaultKnobs& k) { k.isduResult = c.fault; });
        const ResultLong read = lib.odReadLong(param::kTestU32, 0);
        EXPECT_FALSE(read.getResult()) << c.read;
        EXPECT_EQ(read.getMessage(), c.read);
        const Result written = lib.odWriteLong(param::kTestU16, 0, 9);
        EXPECT_FALSE(written.getResult()) << c.write;
        EXPECT_EQ(written.getMessage(), c.write);
    }
    // The fault is cleared before the last read, which must succeed again to show that the link
    // survived these answers.
    sim.changeFaults([](iolsim::FaultKnobs& k) { k.isduResult = iolsim::IsduResultFault::None; });
    EXPECT_EQ(lib.odReadLong(param::kTestU32, 0).getLong(), 0x12345678) << "the link carries on";
}

TEST_F(SimulatedMaster, ParameterOperationsNeedThePortInIoLinkMode)
{
    ASSERT_NO_FATAL_FAILURE(connect());
    // connect alone leaves the port outside IO-Link mode. The messages show kTestU32 as index 64
    // and kTestString as index 69.
    EXPECT_EQ(lib.odReadLong(param::kTestU32, 0).getMessage(),
              "Error reading Od: 64:0 :ERROR_PORT_NOT_OPERATING_IN_IOLINK");
    EXPECT_EQ(lib.odReadString(param::kTestString, 0).getMessage(),
              "Error reading Od: 69:0 :ERROR_PORT_NOT_OPERATING_IN_IOLINK");
    EXPECT_EQ(lib.odWriteLong(param::kTestU32, 0, 1).getMessage(),
              "Error writing Od: 64:0 :ERROR_PORT_NOT_OPERATING_IN_IOLINK");
}

TEST_F(SimulatedMaster, ASecondParameterRequestWhileOneIsPendingIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(connectInIoLinkMode());
    // Delaying the result by 400 cycles keeps the first read pending long enough for the competing
    // requests to run into it.
    sim.changeFaults([](iolsim::FaultKnobs& k) { k.lateResultCycles = 400; });
    ResultLong first(false, "not run");
    // Only the reader thread writes first, and the main thread reads it after join, which orders
    // the two accesses.
    std::thread reader([&] { first = lib.odReadLong(param::kTestU32, 0); });
    // Waiting until the simulator holds the request makes sure the link has taken the slot before
    // the competing calls start.
    ASSERT_TRUE(eventually([&] { return sim.port().isduPending; }, 5s));

    // Both competing calls are refused at once with the busy code instead of waiting for the slot.
    EXPECT_EQ(lib.odReadLong(param::kTestU8, 0).getMessage(),
              "Error reading Od: 66:0 :ERROR_SERVICE_TEMPORARY_UNAVAILABLE");
    EXPECT_EQ(lib.odWriteLong(param::kTestU8, 0, 1).getMessage(),
              "Error writing Od: 66:0 :ERROR_SERVICE_TEMPORARY_UNAVAILABLE");

    reader.join();
    ASSERT_TRUE(first.getResult()) << first.getMessage();
    EXPECT_EQ(first.getLong(), 0x12345678);
    // kTestU8 still holds 7, so the refused write never reached the device.
    EXPECT_EQ(sim.parameters().number(param::kTestU8, 0), 7u);
}

// Two objects share the one parameter slot of the link. Each may be refused while the other
// holds it, but nothing of one request may ever reach the other's caller.
TEST_F(SimulatedMaster, TwoObjectsOnTwoThreadsNeverTakeEachOthersResults)
{
    ASSERT_NO_FATAL_FAILURE(connectInIoLinkMode());
    constexpr int kRounds = 100;
    const std::string busyRead = "ERROR_SERVICE_TEMPORARY_UNAVAILABLE";
    struct Tally {
        int done = 0;
        int refused = 0;
        std::vector<std::string> wrong;
    };

    // Callers leave the slot free for a moment between their requests, as applications do;
    // a refused one tries again a little later.
    const auto breather = [] { std::this_thread::sleep_for(3ms); };
    // A read counts as done only when it returns its own parameter's value. Another parameter's
    // value, or any failure other than the busy refusal, is recorded as wrong.
    const auto reads = [&](uint16_t index, int32_t expected, Tally& tally) {
        IoLinkLib object;
        for (int i = 0; i < kRounds; ++i, breather()) {
            const ResultLong read = object.odReadLong(index, 0);
            if (read.getResult() && read.getLong() == expected) {
                ++tally.done;
            } else if (!read.getResult() && endsWith(read.getMessage(), busyRead)) {
                ++tally.refused;
            } else {
                tally.wrong.push_back(std::to_string(read.getResult()) + " " +
                                      std::to_string(read.getLong()) + " " + read.getMessage());
            }
        }
    };
    // The device refuses every one of these writes; one reported as success took another's result.
    const auto refusedWrites = [&](Tally& tally) {
        IoLinkLib object;
        for (int i = 0; i < kRounds; ++i, breather()) {
            // The value written changes every round, but the read-only parameter must still hold
            // 0xFFFFFFFF once the threads have joined.
            const Result written = object.odWriteLong(param::kTestReadOnlyU32, 0, i);
            // Only the device's refusal with code 32803 counts as done. Any other message that is
            // not a busy refusal is recorded as wrong.
            if (written.getMessage() == "Requesting write state: OK, IO-Link ErrorCode: 32803") {
                ++tally.done;
            } else if (!written.getResult() && endsWith(written.getMessage(), busyRead)) {
                ++tally.refused;
            } else {
                tally.wrong.push_back(written.getMessage());
            }
        }
    };

    Tally first, second, third;
    // Each thread owns its own IoLinkLib, while all three share the process-wide link and its one
    // parameter slot.
    std::thread a([&] { reads(param::kTestU32, 0x12345678, first); });
    std::thread b([&] { reads(param::kTestU8, 7, second); });
    std::thread c([&] { refusedWrites(third); });
    a.join();
    b.join();
    c.join();
    for (const Tally* tally : {&first, &second, &third}) {
        // gtest evaluates the streamed message only when the expectation fails, so front() is
        // reached only when wrong holds at least one entry.
        EXPECT_TRUE(tally->wrong.empty()) << tally->wrong.size() << " wrong, first: " << tally->wrong.front();
        // Each caller must complete at least once, so a run made only of refusals fails.
        EXPECT_GT(tally->done, 0);
    }
    EXPECT_EQ(sim.parameters().number(param::kTestReadOnlyU32, 0), 0xFFFFFFFFu);
    EXPECT_EQ(lib.odReadLong(param::kTestU32, 0).getLong(), 0x12345678) << "the slot is free again";
}

// The process-data answer that was on its way when the port was reconfigured still shows the
// old mode; a slow master keeps one on its way almost all the time.
TEST_F(SimulatedMaster, LeavingOperateForPreoperateIsNotDecidedByTheAnswerInFlight)
{
    ASSERT_NO_FATAL_FAILURE(connectInIoLinkMode());
    constexpr int kRounds = 3;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        if (round > 0) {
            // Each later round first clears the delay so the return to IO-Link mode is quick, then
            // sets the delay again below.
            sim.changeFaults([](iolsim::FaultKnobs& k) { k.answerDelayMs = 0; });
            const Result back = lib.switchToIoLinkMode();
            ASSERT_TRUE(back.getResult()) << back.getMessage();
        }
        // A 30 ms answer delay keeps a process-data answer in flight almost all the time.
        sim.changeFaults([](iolsim::FaultKnobs& k) { k.answerDelayMs = 30; });
        // The identification-read count is taken before the switch, so any read made in preoperate
        // would raise it.
        const uint64_t identificationReads = sim.statistics().byService[0x0A];
        // Right behind a process-data request: its answer, still showing operate, is on its way.
        const uint32_t cycles = sim.port().cyclesInPhase;
        ASSERT_TRUE(
            sim.waitForPort([&](const iolsim::PortView& v) { return v.cyclesInPhase != cycles; }, 5s));
        const Result switched = lib.switchToPreoperationalMode();
        ASSERT_TRUE(switched.getResult()) << switched.getMessage();
        // The state must be preoperate even though the answer in flight still reported operate.
        EXPECT_EQ(portState(), iolink::PORT_STATE_PREOPERATE);
        EXPECT_EQ(sim.port().phase, iolsim::PortPhase::Preoperate);
        EXPECT_EQ(sim.statistics().byService[0x0A], identificationReads)
            << "no identification read in preoperate";
    }
}

TEST_F(SimulatedMaster, AFullRequestQueueRefusesTheFrameThatDoesNotFit)
{
    ASSERT_NO_FATAL_FAILURE(connect());
    ASSERT_TRUE(lib.stopCyclicCommunication().getResult());
    // Nothing drains the queue now; each power request takes four of its 2048 bytes, and the
    // connect left its own power-on queued or sent.
    int accepted = 0;
    // last starts out as success, so the first call in the loop condition decides what it holds.
    Result last(true, "");
    // The bound of 512 ends the loop if the queue never refuses. An empty 2048-byte queue fits
    // 2048 / 4 = 512 power frames, or 511 while the connect's power-on is still queued.
    while (accepted <= 512 && (last = lib.switchOnPower()).getResult()) {
        ++accepted;
    }
    EXPECT_EQ(last.getMessage(), "Error switch on power: ERROR_SERVICE_TEMPORARY_UNAVAILABLE");
    EXPECT_GE(accepted, 511);
    EXPECT_LE(accepted, 512);
}

TEST_F(SimulatedMaster, EventsArePrintedOneLineEach)
{
    ASSERT_NO_FATAL_FAILURE(connectInIoLinkMode());
    // Capture starts after the connect, so only the event lines are recorded.
    StdoutCapture capture;
    sim.pushEvent({0, iolsim::event::kWarning, iolsim::event::kSourceMaster, 0xFF22});
    sim.pushEvent({0, iolsim::event::kNotification, iolsim::event::kSourceDevice, 0x1800});
    // Type 0 and source 2 are not named values, so the third line prints the unknown type and
    // origin texts.
    sim.pushEvent({0, 0, 2, 0xFF31});
    const bool fetched = eventually(
        [&] {
            uint32_t state = 0;
            // Each poll asks for the port state before reading the snapshot's event count, and
            // polling stops once all three events were fetched.
            return lib.requestPortState(state).getResult() && lib.portSnapshot().eventCount == 3;
        },
        5s);
    const std::string output = capture.text();
    ASSERT_TRUE(fetched);
    EXPECT_EQ(output,
              "PORT-EVENT: Warning-Device communication lost, Source: Master\n"
              "DEVICE-EVENT: Notification-Unknown Event Error Code 6144, Source: Device\n"
              "PORT-EVENT: Unknown Event Type-Incorrect Event, Source: Unknown Origine\n");
    const iolink::PortRecord& record = lib.portSnapshot();
    // The events keep the order in which they were pushed, each with its code and source.
    EXPECT_EQ(record.events[0].eventCode, 0xFF22);
    EXPECT_EQ(record.events[2].source, 2u);
}

TEST_F(SimulatedMaster, EightFailedExchangesLoseTheConnectionOnce)
{
    ASSERT_NO_FATAL_FAILURE(connectInIoLinkMode());
    StdoutCapture capture;
    // A master that stops answering makes every exchange fail until the link gives up and stops
    // its thread.
    sim.changeFaults([](iolsim::FaultKnobs& k) { k.silentMaster = true; });
    const bool lost = eventually([] { return !iolink::linkThreadRunning(iolink::linkState()); }, 5s);
    // The pause gives a second callback time to appear, so the exact output shows that the
    // callback was printed only once.
    std::this_thread::sleep_for(200ms);
    const std::string output = capture.text();
    ASSERT_TRUE(lost);
    EXPECT_EQ(output, "Callback >Connection Lost<\n");

    // Every operation, including the two reads wrapped into Result, must fail the same way once
    // the link is lost.
    const std::vector<std::pair<const char*, std::function<Result()>>> operations = {
        {"disconnect", [&] { return lib.disconnect(); }},
        {"switchToIoLinkMode", [&] { return lib.switchToIoLinkMode(); }},
        {"switchToPreoperationalMode", [&] { return lib.switchToPreoperationalMode(); }},
        {"startCyclicCommunication", [&] { return lib.startCyclicCommunication(); }},
        {"stopCyclicCommunication", [&] { return lib.stopCyclicCommunication(); }},
        {"switchOnPower", [&] { return lib.switchOnPower(); }},
        {"switchOffPower", [&] { return lib.switchOffPower(); }},
        {"odReadLong", [&] { return Result(lib.odReadLong(param::kTestU32, 0)); }},
        {"odReadString", [&] { return Result(lib.odReadString(param::kTestString, 0)); }},
        {"odWriteLong", [&] { return lib.odWriteLong(param::kTestU32, 0, 1); }},
    };
    for (const auto& [name, operation] : operations) {
        const Result result = operation();
        EXPECT_FALSE(result.getResult()) << name;
        EXPECT_TRUE(endsWith(result.getMessage(), "ERROR_MASTER_NOT_CONNECTED"))
            << name << ": " << result.getMessage();
    }

    // The port a lost link left open is closed by the next connect, so reconnecting works.
    sim.changeFaults([](iolsim::FaultKnobs& k) { k.silentMaster = false; });
    ASSERT_NO_FATAL_FAILURE(connectInIoLinkMode());
    // After reconnecting, parameter reads work again.
    EXPECT_EQ(lib.odReadLong(param::kTestU32, 0).getLong(), 0x12345678);
}

TEST_F(SimulatedMaster, EightRefusalsOfARequestLoseTheConnection)
{
    ASSERT_NO_FATAL_FAILURE(connectInIoLinkMode());
    StdoutCapture capture;
    // Refusing only the parameter request leaves the other services answered, so the repeated
    // refusal of that one request is what must lose the link.
    sim.changeFaults(
        [](iolsim::FaultKnobs& k) { k.refusedServices = iolsim::serviceBit(iolsim::Service::IsduRequest); });
    const ResultLong read = lib.odReadLong(param::kTestU32, 0);
    const std::string output = capture.text();
    EXPECT_FALSE(read.getResult());
    EXPECT_EQ(read.getMessage(), "ERROR_MASTER_NOT_CONNECTED");
    EXPECT_EQ(output, "Callback >Connection Lost<\n");
    // Eight refusals reached the simulator: the read went out again and again before the link gave
    // up.
    EXPECT_EQ(sim.statistics().refused, 8u) << "the refused request is sent again until the link gives up";
}

TEST_F(SimulatedMaster, AnEventFetchCutOffByALostLinkDoesNotBlockTheNextConnection)
{
    ASSERT_NO_FATAL_FAILURE(connectInIoLinkMode());
    StdoutCapture capture;
    sim.changeFaults([](iolsim::FaultKnobs& k) {
        // With event requests left unanswered, fetching the pushed event fails until the link is
        // lost.
        k.unansweredServices = iolsim::serviceBit(iolsim::Service::EventRequest);
    });
    sim.pushEvent({0, iolsim::event::kError, iolsim::event::kSourceDevice, 0xFF24});
    ASSERT_TRUE(eventually([] { return !iolink::linkThreadRunning(iolink::linkState()); }, 5s));

    sim.changeFaults([](iolsim::FaultKnobs& k) { k.unansweredServices = 0; });
    ASSERT_NO_FATAL_FAILURE(connectInIoLinkMode());
    // After reconnecting, the event still queued in the simulator must be fetched, which empties
    // its queue.
    const bool printed = eventually([&] { return sim.queuedEvents() == 0; }, 5s);
    // The pause lets the event's printed line reach the capture after the queue has emptied.
    std::this_thread::sleep_for(100ms);
    const std::string output = capture.text();
    EXPECT_TRUE(printed);
    EXPECT_EQ(
        output,
        "Callback >Connection Lost<\nDEVICE-EVENT: Error-Data Storage Buffer Overflow, Source: Device\n");
}

TEST_F(SimulatedMaster, ConnectWhileConnectedIsRefusedAndLeavesTheLinkAlone)
{
    ASSERT_NO_FATAL_FAILURE(connectInIoLinkMode());
    const Result second = lib.connectToMaster(sim.slavePath());
    EXPECT_FALSE(second.getResult());
    // The step name and the error code are joined without a separator.
    EXPECT_EQ(second.getMessage(), "Error during initializing moduleERROR_STATE_CONFLICT");
    // The refused connect must leave the running thread and the parameter slot working.
    EXPECT_TRUE(iolink::linkThreadRunning(iolink::linkState()));
    EXPECT_EQ(lib.odReadLong(param::kTestU32, 0).getLong(), 0x12345678);
}

TEST_F(SimulatedMaster, DeletingTheObjectThatConnectedLeavesTheLinkIntact)
{
    auto first = std::make_unique<IoLinkLib>();
    ASSERT_TRUE(first->connectToMaster(sim.slavePath()).getResult());
    ASSERT_TRUE(first->switchToIoLinkMode().getResult());
    // Destroying the object that connected must not stop the link.
    first.reset();
    // The link thread keeps exchanging frames into buffers the link owns.
    const uint64_t cycles = sim.statistics().processDataCycles;
    // More than 20 further process-data cycles must pass after the object is gone.
    EXPECT_TRUE(eventually([&] { return sim.statistics().processDataCycles > cycles + 20; }, 5s));
    // lib, a different object that never connected, can still use and then disconnect the link the
    // first object set up.
    EXPECT_EQ(lib.odReadLong(param::kTestU32, 0).getLong(), 0x12345678);
    EXPECT_TRUE(lib.disconnect().getResult());
}

TEST_F(SimulatedMaster, ConnectFailuresNameTheirStep)
{
    IoLinkLib other;
    // A path that cannot be opened fails at the serial-port step.
    const Result missing = other.connectToMaster("/dev/nonexistent-serial-port");
    EXPECT_EQ(missing.getMessage(), "Com not initializedERROR_CANT_INITIALIZE_PERIPHERAL");

    // A master announcing two ports is refused with the not-connected code.
    sim.changeFaults([](iolsim::FaultKnobs& k) { k.announceTwoPorts = true; });
    const Result twoPorts = lib.connectToMaster(sim.slavePath());
    EXPECT_EQ(twoPorts.getMessage(), "Error connecting to masterERROR_MASTER_NOT_CONNECTED");
}

TEST_F(SimulatedMaster, ASilentMasterHangsNothing)
{
    sim.changeFaults([](iolsim::FaultKnobs& k) { k.silentMaster = true; });
    const auto start = std::chrono::steady_clock::now();
    const Result connected = lib.connectToMaster(sim.slavePath());
    const auto connectTime = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(connected.getResult());
    EXPECT_EQ(connected.getMessage(), "Error connecting to masterERROR_MASTER_NOT_CONNECTED");
    EXPECT_LT(connectTime, 10s) << "the start-up must give up within its bound";
    // At least 64 master-config requests, service byte 0x02 as built by buildMasterConfigRequest,
    // went out before the connect gave up.
    EXPECT_GE(sim.statistics().byService[0x02], 64u);
}

TEST_F(SimulatedMaster, StoppingTheCycleWhileTheMasterFallsSilentReturnsPromptly)
{
    ASSERT_NO_FATAL_FAILURE(connectInIoLinkMode());
    sim.changeFaults([](iolsim::FaultKnobs& k) {
        k.silentMaster = true;
        k.answerDelayMs = 0;
    });
    std::this_thread::sleep_for(150ms);  // the link thread is now waiting for an answer
    const auto start = std::chrono::steady_clock::now();
    const Result stopped = lib.stopCyclicCommunication();
    const auto stopTime = std::chrono::steady_clock::now() - start;
    // The link may have given up just before; then the stop reports the lost master.
    if (stopped.getResult()) {
        EXPECT_FALSE(iolink::linkThreadRunning(iolink::linkState()));
    } else {
        EXPECT_EQ(stopped.getMessage(), "Error stopping communication: ERROR_MASTER_NOT_CONNECTED");
    }
    // Either way, the stop must return within two seconds while the link is waiting on a silent
    // master.
    EXPECT_LT(stopTime, 2s);
}

}  // namespace
