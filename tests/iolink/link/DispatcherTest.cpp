// The link's response engine without a line: frames are handed to handleResponse as the link
// thread would, and the test reads the per-port bookkeeping and the follow-up requests that the
// engine queued.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "iolink/link/ErrorCodes.h"
#include "iolink/link/Events.h"
#include "iolink/link/LinkState.h"
#include "iolink/link/PortLinkThread.h"
#include "iolink/link/PortOperations.h"
#include "iolink/link/PortStateMachine.h"
#include "iolink/link/ResponseDispatcher.h"

using namespace iolink;

namespace {

// A frame with its length byte and checksum filled in.
FrameBuffer frame(std::vector<uint8_t> bytesWithoutChecksum)
{
    // Zero-filled, so any byte the vector does not reach, including the length placeholder 0 that
    // callers put at index 1, starts as 0.
    FrameBuffer f{};
    std::copy(bytesWithoutChecksum.begin(), bytesWithoutChecksum.end(), f.begin());
    // The length handed over counts the checksum byte as well: the four bytes of processData give
    // a frame length of 5.
    finishFrame(f, static_cast<uint8_t>(bytesWithoutChecksum.size() + 1));
    return f;
}

// Code, length placeholder, then the two status bytes. The tests use status0 for the operate,
// preoperate and event bits, and status1 for ISDU progress in its low bits and the condition
// nibble in its high bits.
FrameBuffer processData(uint8_t status0, uint8_t status1)
{
    return frame({PROCESS_DATA, 0, status0, status1});
}

// The link every case starts with, fresh.
std::unique_ptr<LinkState> testLink;

// Valid only after SetUp has created the link. The plain EventLine test never calls it.
LinkState& link()
{
    return *testLink;
}

class Dispatcher : public testing::Test {
protected:
    // Builds a new LinkState for every case, so error counters, queued requests, countdowns and a
    // held parameter slot never carry over from one case to the next.
    void SetUp() override
    {
        // A connected master with one port whose device operates; everything else as new.
        testLink = std::make_unique<LinkState>();
        // With one port, index 0 is valid and the master counts as connected. Setting this to 0 is
        // what yields ERROR_MASTER_NOT_CONNECTED later.
        link().portCount = 1;
        port().record.portState = PORT_STATE_OPERATE;
    }

    // Static, like the other helpers, so that lambdas and helper functions can reach the port
    // without a fixture object.
    static PortLink& port() { return link().ports[0]; }

    // The next queued request, or an empty vector when the queue is empty.
    static std::vector<uint8_t> nextRequest()
    {
        // pop fills txBuffer with the oldest queued request; a false return means nothing was
        // queued.
        if (!link().requests.pop(link().txBuffer)) {
            return {};
        }
        const FrameBuffer& tx = link().txBuffer;
        // Cuts the buffer at the frame's own length, so the checksum is included and trailing
        // zeros are not. The result request, for example, comes back as exactly four bytes.
        return {tx.begin(), tx.begin() + frameLength(tx.data())};
    }

    // Sends the queued parameter request, signals its result ready and answers the result
    // request with `payload` (status byte and data).
    static void answerWithResult(const std::vector<uint8_t>& payload)
    {
        (void)nextRequest();
        // After the ISDU request is taken off the queue, progress 0x02 in status1 makes the engine
        // queue the result request, which the next line discards.
        cycle(kStatusOperate, 0x02);
        (void)nextRequest();
        // A result answer: code 0x0B, length placeholder, port 0, then the payload starting with
        // its status byte.
        std::vector<uint8_t> bytes{0x0B, 0, 0x00};
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        // A fatal assertion here returns only from this helper, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop the test as well.
        ASSERT_TRUE(handleResponse(link(), frame(bytes).data()));
    }

    // The defaults describe a quiet operate cycle: no ISDU progress and condition nibble 0.
    static void cycle(uint8_t status0 = kStatusOperate, uint8_t status1 = 0)
    {
        ASSERT_TRUE(handleResponse(link(), processData(status0, status1).data()));
    }
};

// One frame and whether handleResponse should take it. The name becomes the gtest case name, so it
// must be a unique identifier.
struct DispatchCase {
    const char* name;
    std::vector<uint8_t> frame;  // without checksum
    bool accepted;
};

class DispatchByCode : public Dispatcher, public testing::WithParamInterface<DispatchCase> {};

TEST_P(DispatchByCode, AcceptsOrRejectsAndCountsFailures)
{
    // Starting at 3 shows both outcomes: an accepted frame brings the count to 0, a rejected one
    // raises it to 4.
    link().errorCount = 3;
    FrameBuffer f = frame(GetParam().frame);
    EXPECT_EQ(handleResponse(link(), f.data()), GetParam().accepted);
    EXPECT_EQ(link().errorCount, GetParam().accepted ? 0 : 4);

    // The same frame with a broken checksum is rejected, except for the master's own codes
    // 0x80..0xFD, which carry nothing the link reads and are taken as they come.
    f[frameLength(f.data()) - 1] ^= 0x01;
    // Cleared so the count for the corrupted copy can be checked as exactly 0 or 1.
    link().errorCount = 0;
    // f[0] is the response code. Both ends of 0x80..0xFD are covered by the firstVendorCode and
    // lastVendorCode cases.
    const bool vendorCode = f[0] >= 0x80 && f[0] <= 0xFD;
    EXPECT_EQ(handleResponse(link(), f.data()), vendorCode);
    EXPECT_EQ(link().errorCount, vendorCode ? 0 : 1);
}

// In each accepted/refused pair only the last status byte differs: 0x04 with status 0x00 is
// accepted, with 0x02 refused. isduResult status 0x01 and an event answer with status 0x01 are
// still accepted. Codes 0x00, 0x02, 0x05 and unassigned codes are rejected even when the checksum
// is right.
INSTANTIATE_TEST_SUITE_P(
    Cases, DispatchByCode,
    testing::Values(
        DispatchCase{"pdLengthsAccepted", {0x01, 0, 0x00}, true},
        DispatchCase{"pdLengthsRefused", {0x01, 0, 0x01}, false},
        DispatchCase{"processData", {0x03, 0, 0x40, 0x00}, true},
        DispatchCase{"portConfigAccepted", {0x04, 0, 0x00, 0x00}, true},
        DispatchCase{"portConfigRefused", {0x04, 0, 0x00, 0x02}, false},
        DispatchCase{"isduAccepted", {0x0A, 0, 0x00, 0x00}, true},
        DispatchCase{"isduRefused", {0x0A, 0, 0x00, 0x01}, false},
        DispatchCase{"isduResult", {0x0B, 0, 0x00, 0x01}, true},
        DispatchCase{"eventWithoutEvent", {0x0C, 0, 0x00, 0x01, 0, 0, 0, 0, 0, 0}, true},
        DispatchCase{"powerOffAccepted", {0x0D, 0, 0x00}, true},
        DispatchCase{"powerOnRefused", {0x0E, 0, 0x03}, false},
        DispatchCase{"firstVendorCode", {0x80, 0}, true}, DispatchCase{"lastVendorCode", {0xFD, 0}, true},
        DispatchCase{"masterInfo", {0x00, 0, 0x00}, false},
        DispatchCase{"masterConfig", {0x02, 0, 0x01}, false},
        DispatchCase{"readPortConfig", {0x05, 0, 0x00}, false},
        DispatchCase{"code09", {0x09, 0, 0x00}, false}, DispatchCase{"code0F", {0x0F, 0, 0x00}, false},
        DispatchCase{"code7F", {0x7F, 0, 0x00}, false}, DispatchCase{"codeFE", {0xFE, 0, 0x00}, false},
        DispatchCase{"codeFF", {0xFF, 0, 0x00}, false}),
    [](const testing::TestParamInfo<DispatchCase>& testCase) { return testCase.param.name; });

// The condition nibble is the high nibble of status1 and starts at 0 on a fresh link.
TEST_F(Dispatcher, ConditionNibbleChangesSetTheState)
{
    // The nibble changes from 0 to 1, which sets NO_COMMUNICATION.
    cycle(kStatusOperate, 0x10);
    EXPECT_EQ(port().record.portState, PORT_STATE_NO_COMMUNICATION);
    port().record.portState = PORT_STATE_OPERATE;
    cycle(kStatusOperate, 0x10);
    EXPECT_EQ(port().record.portState, PORT_STATE_OPERATE) << "only a change of the nibble counts";
    // Nibble 5 sets MASTER_CONDITION; the later 0xA changes nothing but lastConditionNibble.
    cycle(kStatusOperate, 0x50);
    EXPECT_EQ(port().record.portState, PORT_STATE_MASTER_CONDITION);
    cycle(kStatusOperate, 0xA0);
    EXPECT_EQ(port().record.portState, PORT_STATE_MASTER_CONDITION)
        << "nibbles above 9 only update the memory";
    EXPECT_EQ(port().lastConditionNibble, 0xAu);
    // The status flag follows status0 on every cycle: 0x00 sets it to 1, 0x10 clears it.
    cycle(0x00);
    EXPECT_EQ(port().record.statusFlag, 1u);
    cycle(0x10);
    EXPECT_EQ(port().record.statusFlag, 0u);
}

// Starts the port as the engine would leave it right after a request to run IO-Link, waiting for
// the device to come up.
TEST_F(Dispatcher, IoLinkStartPassesPreoperateAndReadsTheIdentification)
{
    port().record.portState = PORT_STATE_CHANGING;
    port().sequenceStep = STEP_WAIT_STARTUP;
    port().modeCountdown = kStartupTimeoutCycles;

    // Status 0x00 carries neither startup bit, so the step stays put and only the countdown runs.
    cycle(0x00);
    EXPECT_EQ(port().sequenceStep, STEP_WAIT_STARTUP);
    // Preoperate status advances the step and sets the preoperate bit in the control bytes sent to
    // the master.
    cycle(kStatusPreoperate);
    EXPECT_EQ(port().sequenceStep, STEP_PREOPERATE);
    EXPECT_EQ(port().control[0] & kControlPreoperate, kControlPreoperate);
    // A second preoperate cycle is needed before the port state itself reports PREOPERATE.
    cycle(kStatusPreoperate);
    EXPECT_EQ(port().record.portState, PORT_STATE_PREOPERATE);
    // Operate status moves to the identification step, but this cycle does not yet queue the read.
    cycle(kStatusOperate);
    EXPECT_EQ(port().sequenceStep, STEP_READ_IDENTIFICATION);
    EXPECT_TRUE(nextRequest().empty());
    // The following cycle queues an 8-byte ISDU read of index 0x0000, subindex 0; byte 1 holds
    // that length.
    cycle(kStatusOperate);
    EXPECT_EQ(port().sequenceStep, STEP_IDENTIFICATION_PENDING);
    EXPECT_EQ(nextRequest(), (std::vector<uint8_t>{0x0A, 0x08, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03}));

    cycle(kStatusOperate, 0x02);  // result ready
    EXPECT_EQ(port().isduState, ISDU_RESULT_REQUESTED);
    EXPECT_EQ(nextRequest(), (std::vector<uint8_t>{0x0B, 0x04, 0x00, 0x0F}));

    // Direct Parameter page 1: cycle time code 0x45, revision 0x11, 0x9F = 32 input bytes,
    // 0x08 = 1 output byte, vendor 0x1234, device 0x56789A.
    const FrameBuffer result = frame({0x0B, 0,    0x00, 0x03, 0x00, 0x45, 0x00, 0x00, 0x11, 0x9F,
                                      0x08, 0x12, 0x34, 0x56, 0x78, 0x9A, 0,    0,    0,    0});
    ASSERT_TRUE(handleResponse(link(), result.data()));
    const PortRecord record = port().record.snapshot();
    EXPECT_EQ(record.portState, PORT_STATE_OPERATE);
    // 8400 µs is the value the engine must derive from cycle time code 0x45.
    EXPECT_EQ(record.cycleTimeUs, 8400u);
    EXPECT_EQ(record.revision, 0x11);
    EXPECT_EQ(record.inputLength, 32);
    EXPECT_EQ(record.outputLength, 1);
    EXPECT_EQ(record.vendorId, 0x1234);
    EXPECT_EQ(record.deviceId, 0x56789Au);
    // The identification result ends both the ISDU exchange and the startup sequence.
    EXPECT_EQ(port().isduState, ISDU_IDLE);
    EXPECT_EQ(port().sequenceStep, STEP_IDLE);
}

TEST_F(Dispatcher, AStartThatNeverSignalsOperateEndsWithoutCommunication)
{
    port().record.portState = PORT_STATE_CHANGING;
    port().sequenceStep = STEP_WAIT_STARTUP;
    // With 3, two quiet cycles leave the port changing and the third ends the start: 3, 2, 1, then
    // 0 on the third cycle.
    port().modeCountdown = 3;
    cycle(0x00);
    cycle(0x00);
    EXPECT_EQ(port().record.portState, PORT_STATE_CHANGING);
    cycle(0x00);
    EXPECT_EQ(port().record.portState, PORT_STATE_NO_COMMUNICATION);
    EXPECT_EQ(port().sequenceStep, STEP_IDLE);
}

// A port-configuration acceptance is acknowledged to the master only while a mode change is in
// progress.
TEST_F(Dispatcher, AcceptedPortConfigurationDuringAModeChangeIsAcknowledgedOnce)
{
    port().sequenceStep = STEP_WAIT_STARTUP;
    ASSERT_TRUE(handleResponse(link(), frame({0x04, 0, 0x00, 0x00}).data()));
    EXPECT_EQ(port().control[0] & kControlConfigAccepted, kControlConfigAccepted);
    // A large countdown keeps the following cycle from ending the mode change.
    port().modeCountdown = 100;
    cycle(0x00);  // the process-data request of this cycle is built by the link thread, not here
    // Clearing the control bytes and leaving the mode change shows that a second acceptance sets
    // nothing.
    port().control = {};
    port().sequenceStep = STEP_IDLE;
    ASSERT_TRUE(handleResponse(link(), frame({0x04, 0, 0x00, 0x00}).data()));
    EXPECT_EQ(port().control[0], 0) << "outside a mode change nothing is acknowledged";
}

// There is one parameter slot: while a read holds it, a second start is refused, and asking for a
// write status is a conflict.
TEST_F(Dispatcher, ParameterReadHandsOverItsDataOnlyThroughTheStatusQuery)
{
    ASSERT_EQ(startParameterRead(link(), 0x0040, 0), OK);
    EXPECT_EQ(startParameterRead(link(), 0x0041, 0), ERROR_SERVICE_TEMPORARY_UNAVAILABLE);
    EXPECT_EQ(isduWriteState(link()).code, ERROR_STATE_CONFLICT) << "a read is pending";
    // Read request layout, by comparison with the write test: port 0, byte 0x01 where the write
    // has 0x00, index 0x0040 high byte first, subindex 0x00, checksum.
    EXPECT_EQ(nextRequest(), (std::vector<uint8_t>{0x0A, 0x08, 0x00, 0x01, 0x00, 0x40, 0x00, 0x43}));
    uint8_t buffer[kIsduReadCapacity] = {};
    EXPECT_EQ(isduReadState(link(), buffer).code, ERROR_PROGRESS_ONGOING);

    // Progress 0x01 in status1 does not count as result-ready, so no result request is queued.
    cycle(kStatusOperate, 0x01);
    EXPECT_TRUE(nextRequest().empty()) << "progress 1 is not a result";
    cycle(kStatusOperate, 0x02);
    EXPECT_EQ(nextRequest(), (std::vector<uint8_t>{0x0B, 0x04, 0x00, 0x0F}));
    // Status 0x03 followed by four data bytes, which the next status query copies to the caller.
    ASSERT_TRUE(handleResponse(link(), frame({0x0B, 0, 0x00, 0x03, 0xFF, 0xFF, 0xFF, 0xFF}).data()));

    const IsduStatus status = isduReadState(link(), buffer);
    EXPECT_EQ(status.code, OK);
    EXPECT_EQ(status.receivedLength, 4);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 4), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
}

// The payload runs from the result status byte on. The expected fields are what isduReadState
// returns once the answer is in.
struct ResultCase {
    const char* name;
    std::vector<uint8_t> payload;  // after code, length and port
    uint32_t readCode;
    uint16_t ioLinkErrorCode;
    uint8_t receivedLength;
};

class ReadResult : public Dispatcher, public testing::WithParamInterface<ResultCase> {};

// Each case starts the same read and answers it with its own payload through answerWithResult.
TEST_P(ReadResult, EndsTheReadAsTheResultStatusSays)
{
    ASSERT_EQ(startParameterRead(link(), 0x0040, 0), OK);
    ASSERT_NO_FATAL_FAILURE(answerWithResult(GetParam().payload));
    uint8_t buffer[kIsduReadCapacity] = {};
    const IsduStatus status = isduReadState(link(), buffer);
    EXPECT_EQ(status.code, GetParam().readCode);
    EXPECT_EQ(status.ioLinkErrorCode, GetParam().ioLinkErrorCode);
    EXPECT_EQ(status.receivedLength, GetParam().receivedLength);
}

// Status 0x03 returns the bytes after it and 0x01 returns none. 0x02 and 0x04 end with OK and the
// device code taken high byte first (0x80 0x23 gives 0x8023); a zero or missing code gives
// ERROR_REQUEST_ERROR; no status or an undefined one gives ERROR_WRONG_ANSWER.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadResult,
    testing::Values(ResultCase{"data", {0x03, 0x01, 0x02}, OK, 0, 2}, ResultCase{"nothing", {0x01}, OK, 0, 0},
                    ResultCase{"writeError", {0x02, 0x80, 0x23}, OK, 0x8023, 0},
                    ResultCase{"readError", {0x04, 0x80, 0x11}, OK, 0x8011, 0},
                    ResultCase{"errorWithCodeZero", {0x04, 0x00, 0x00}, ERROR_REQUEST_ERROR, 0, 0},
                    ResultCase{"errorWithoutCode", {0x04}, ERROR_REQUEST_ERROR, 0, 0},
                    ResultCase{"noStatus", {}, ERROR_WRONG_ANSWER, 0, 0},
                    ResultCase{"undefinedStatusWithBytes", {0x07, 0x01, 0x02}, ERROR_WRONG_ANSWER, 0, 0},
                    ResultCase{"exactlyTheBuffer",
                               [] {
                                   // Status 0x03 followed by exactly kIsduReadCapacity data bytes,
                                   // which must still fit.
                                   std::vector<uint8_t> p{0x03};
                                   p.resize(1 + kIsduReadCapacity, 0x5A);
                                   return p;
                               }(),
                               OK, 0, kIsduReadCapacity},
                    ResultCase{"longerThanTheBuffer",
                               [] {
                                   // 235 data bytes: ERROR_BUFFER_TOO_SMALL is expected, with the
                                   // full length still reported, so this case holds only while
                                   // kIsduReadCapacity stays below 235.
                                   std::vector<uint8_t> p{0x03};
                                   p.resize(1 + 235, 0x5A);
                                   return p;
                               }(),
                               ERROR_BUFFER_TOO_SMALL, 0, 235}),
    [](const testing::TestParamInfo<ResultCase>& testCase) { return testCase.param.name; });

TEST_F(Dispatcher, AResultAfterTheCountdownRanOutIsDroppedAndTheReadTimesOut)
{
    ASSERT_EQ(startParameterRead(link(), 0x0040, 0), OK);
    (void)nextRequest();
    // A countdown of 2 is used up by the two following cycles, the first of which still queues the
    // result request.
    port().isduCountdown = 2;
    cycle(kStatusOperate, 0x02);
    (void)nextRequest();
    cycle(kStatusOperate, 0x02);
    // The countdown ending the request returns the ISDU to idle before any result arrives.
    EXPECT_EQ(port().isduState, ISDU_IDLE);
    ASSERT_TRUE(handleResponse(link(), frame({0x0B, 0, 0x00, 0x03, 0x01}).data()))
        << "the late frame is still accepted";
    // Only the first byte is set to 0xEE, as a marker showing whether the query wrote to the
    // buffer.
    uint8_t buffer[kIsduReadCapacity] = {0xEE};
    const IsduStatus status = isduReadState(link(), buffer);
    EXPECT_EQ(status.code, ERROR_TIMEOUT);
    EXPECT_EQ(buffer[0], 0xEE) << "nothing of the late result reaches the caller";
}

TEST_F(Dispatcher, WriteStatusReportsTheDevicesErrorCode)
{
    // Four data bytes for index 0x1000, subindex 1.
    const uint8_t data[] = {0x00, 0x00, 0x01, 0x02};
    ASSERT_EQ(startParameterWrite(link(), 0x1000, 1, data, sizeof data, false), OK);
    // Twelve bytes: code, length 0x0C, port 0, 0x00 for a write, index 0x10 0x00, subindex 0x01,
    // the four data bytes, checksum.
    EXPECT_EQ(nextRequest(),
              (std::vector<uint8_t>{0x0A, 0x0C, 0x00, 0x00, 0x10, 0x00, 0x01, 0x00, 0x00, 0x01, 0x02, 0x14}));
    EXPECT_EQ(isduWriteState(link()).code, ERROR_PROGRESS_ONGOING);
    uint8_t buffer[kIsduReadCapacity] = {};
    // While the slot holds a write, a read-status query is a conflict, the mirror of the
    // pending-read case.
    EXPECT_EQ(isduReadState(link(), buffer).code, ERROR_STATE_CONFLICT) << "a write is pending";
    cycle(kStatusOperate, 0x02);
    (void)nextRequest();
    // Status 0x02 with code 0x80 0x30: the request completes with OK, and the device's refusal
    // arrives as ioLinkErrorCode 0x8030.
    ASSERT_TRUE(handleResponse(link(), frame({0x0B, 0, 0x00, 0x02, 0x80, 0x30}).data()));
    const IsduStatus status = isduWriteState(link());
    EXPECT_EQ(status.code, OK);
    EXPECT_EQ(status.ioLinkErrorCode, 0x8030);
}

// Payload from the result status byte on, with the code and device error code expected from
// isduWriteState.
struct WriteResultCase {
    const char* name;
    std::vector<uint8_t> payload;  // after code, length and port
    uint32_t writeCode;
    uint16_t ioLinkErrorCode;
};

class WriteResult : public Dispatcher, public testing::WithParamInterface<WriteResultCase> {};

// A write counts as done only on an answer that says so; a refusal without a usable code is
// still a refusal.
TEST_P(WriteResult, EndsTheWriteAsTheResultStatusSays)
{
    const uint8_t data[] = {0x01};
    ASSERT_EQ(startParameterWrite(link(), 0x0032, 0, data, sizeof data, true), OK);
    ASSERT_NO_FATAL_FAILURE(answerWithResult(GetParam().payload));
    const IsduStatus status = isduWriteState(link());
    EXPECT_EQ(status.code, GetParam().writeCode);
    EXPECT_EQ(status.ioLinkErrorCode, GetParam().ioLinkErrorCode);
}

// Statuses 0x00 and 0x01 both finish the write. A refusal needs two code bytes that are not both
// zero; a single 0x80 counts as no usable code.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteResult,
    testing::Values(WriteResultCase{"done", {0x01}, OK, 0}, WriteResultCase{"finished", {0x00}, OK, 0},
                    WriteResultCase{"refused", {0x02, 0x80, 0x23}, OK, 0x8023},
                    WriteResultCase{"refusedWithCodeZero", {0x02, 0x00, 0x00}, ERROR_REQUEST_ERROR, 0},
                    WriteResultCase{"refusedWithoutCode", {0x02}, ERROR_REQUEST_ERROR, 0},
                    WriteResultCase{"refusedWithHalfACode", {0x02, 0x80}, ERROR_REQUEST_ERROR, 0},
                    WriteResultCase{"noStatus", {}, ERROR_WRONG_ANSWER, 0},
                    WriteResultCase{"undefinedStatus", {0x05}, ERROR_WRONG_ANSWER, 0}),
    [](const testing::TestParamInfo<WriteResultCase>& testCase) { return testCase.param.name; });

// What another caller (another object, on its own thread) gets from the link.
template <typename Call>
auto onAnotherThread(Call call)
{
    // outcome is value-initialised and captured by reference; join returns only once the thread
    // has finished, so the reference never outlives the call.
    decltype(call()) outcome{};
    std::thread other([&] { outcome = call(); });
    other.join();
    return outcome;
}

// Once the result is in, the ISDU exchange is idle, yet the slot stays reserved for the thread
// that started the read.
TEST_F(Dispatcher, AnArrivedResultStaysWithItsCallerUntilCollected)
{
    ASSERT_EQ(startParameterRead(link(), 0x0040, 0), OK);
    (void)nextRequest();
    cycle(kStatusOperate, 0x02);
    (void)nextRequest();
    ASSERT_TRUE(handleResponse(link(), frame({0x0B, 0, 0x00, 0x03, 0x12, 0x34}).data()));
    ASSERT_EQ(port().isduState, ISDU_IDLE) << "the request itself has ended";

    uint8_t othersBuffer[kIsduReadCapacity] = {};
    // From another thread, reads, writes and status queries are all turned away while the result
    // waits, and nothing is queued.
    EXPECT_EQ(onAnotherThread([] { return startParameterRead(link(), 0x0041, 0); }),
              ERROR_SERVICE_TEMPORARY_UNAVAILABLE);
    const uint8_t data[] = {0x01};
    EXPECT_EQ(
        onAnotherThread([&] { return startParameterWrite(link(), 0x0042, 0, data, sizeof data, false); }),
        ERROR_SERVICE_TEMPORARY_UNAVAILABLE);
    EXPECT_EQ(onAnotherThread([&] { return isduReadState(link(), othersBuffer).code; }),
              ERROR_STATE_CONFLICT);
    EXPECT_EQ(othersBuffer[0], 0) << "another caller's query hands nothing over";
    EXPECT_TRUE(nextRequest().empty());

    uint8_t buffer[kIsduReadCapacity] = {};
    const IsduStatus status = isduReadState(link(), buffer);
    ASSERT_EQ(status.code, OK);
    // receivedLength bounds the comparison, so the two result bytes are checked without the rest
    // of the buffer.
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + status.receivedLength),
              (std::vector<uint8_t>{0x12, 0x34}));
    // Collecting the result releases the slot, so another thread can start at once.
    EXPECT_EQ(onAnotherThread([] { return startParameterRead(link(), 0x0041, 0); }), OK)
        << "collected, the slot is free";
}

TEST_F(Dispatcher, AResultNobodyCollectsFreesTheSlotAfterItsCycles)
{
    // The write is started and never queried, so its result is never collected.
    const uint8_t data[] = {0xF0};
    ASSERT_EQ(startParameterWrite(link(), 0x0032, 0, data, sizeof data, false),
              OK);  // queued, never waited for
    (void)nextRequest();
    cycle(kStatusOperate, 0x02);
    (void)nextRequest();
    // Status 0x01: the write is done, but the result still holds the slot.
    ASSERT_TRUE(handleResponse(link(), frame({0x0B, 0, 0x00, 0x01}).data()));
    // Three cycles: after two the slot is still held, and the third frees it for another caller.
    port().uncollectedCountdown = 3;
    cycle();
    cycle();
    EXPECT_EQ(onAnotherThread([] { return startParameterRead(link(), 0x0041, 0); }),
              ERROR_SERVICE_TEMPORARY_UNAVAILABLE);
    cycle();
    EXPECT_EQ(onAnotherThread([] { return startParameterRead(link(), 0x0041, 0); }), OK);
}

TEST_F(Dispatcher, ACallerHeldUpPastItsReservationNeverGetsTheNextCallersResult)
{
    // Runs a started read through its request, result-ready cycle and a status-0x03 answer
    // carrying resultPayload.
    const auto readToTheEnd = [](std::vector<uint8_t> resultPayload) {
        (void)nextRequest();
        cycle(kStatusOperate, 0x02);
        (void)nextRequest();
        std::vector<uint8_t> bytes{0x0B, 0, 0x00, 0x03};
        bytes.insert(bytes.end(), resultPayload.begin(), resultPayload.end());
        ASSERT_TRUE(handleResponse(link(), frame(bytes).data()));
    };
    ASSERT_EQ(startParameterRead(link(), 0x0040, 0), OK);
    readToTheEnd({0x11});
    // One cycle is enough to drop the first caller's result and free the slot.
    port().uncollectedCountdown = 1;
    cycle();  // the reservation runs out before this caller looks

    // The other thread reserves the freed slot, runs its own read and collects its two bytes.
    const IsduStatus others = onAnotherThread([&] {
        EXPECT_EQ(startParameterRead(link(), 0x0041, 0), OK);
        readToTheEnd({0x22, 0x22});
        uint8_t buffer[kIsduReadCapacity] = {};
        return isduReadState(link(), buffer);
    });
    EXPECT_EQ(others.code, OK);
    EXPECT_EQ(others.receivedLength, 2);

    uint8_t buffer[kIsduReadCapacity] = {};
    // The first caller, looking too late, gets a conflict and an untouched buffer, never the other
    // thread's 0x22 bytes.
    EXPECT_EQ(isduReadState(link(), buffer).code, ERROR_STATE_CONFLICT);
    EXPECT_EQ(buffer[0], 0);
}

// Giving up the wait alone does not free the slot; the slot frees once the request itself ends,
// here by its countdown.
TEST_F(Dispatcher, AParameterWaitThatGivesUpFreesTheSlot)
{
    ASSERT_EQ(startParameterRead(link(), 0x0040, 0), OK);
    EXPECT_EQ(onAnotherThread([] { return startParameterRead(link(), 0x0041, 0); }),
              ERROR_SERVICE_TEMPORARY_UNAVAILABLE);
    endParameterWait(link());
    EXPECT_EQ(onAnotherThread([] { return startParameterRead(link(), 0x0041, 0); }),
              ERROR_SERVICE_TEMPORARY_UNAVAILABLE)
        << "the request itself still runs";
    // A countdown of 1 ends the still-running request on the next cycle, and with the wait already
    // given up nothing holds the slot.
    port().isduCountdown = 1;
    cycle();
    EXPECT_EQ(onAnotherThread([] { return startParameterRead(link(), 0x0041, 0); }), OK);
}

// The port mode to request, the status0 sent before the master accepts the configuration and the
// step expected then, and the status0 sent after acceptance with the step it should lead to.
struct StaleStatusCase {
    const char* name;
    int32_t portMode;
    uint8_t staleStatus0;
    uint32_t stepWhileUnconfirmed;
    uint8_t currentStatus0;
    uint32_t stepAfterwards;
};

class ModeChange : public Dispatcher, public testing::WithParamInterface<StaleStatusCase> {};

// The status bits of answers that predate the master's acceptance of a new port configuration
// describe the old one and must not move the new mode change on.
TEST_P(ModeChange, IgnoresStatusFromBeforeTheMasterTookTheConfiguration)
{
    // configurePort queues the process-data length request and then the port-configuration write;
    // no answer has been given yet.
    PortConfiguration config{};
    config.portMode = GetParam().portMode;
    ASSERT_EQ(configurePort(link(), &config), OK);
    // Two cycles carrying the old mode's status must neither advance the step nor start an
    // identification read.
    cycle(GetParam().staleStatus0);
    cycle(GetParam().staleStatus0);
    EXPECT_EQ(port().sequenceStep, GetParam().stepWhileUnconfirmed);
    EXPECT_EQ(port().record.portState, PORT_STATE_CHANGING);
    EXPECT_EQ(port().isduState, ISDU_IDLE) << "no identification read";

    // The first queued request is discarded; the second must be the configuration write this test
    // answers.
    EXPECT_FALSE(nextRequest().empty());  // SET_PD_LENGTHS
    // at(0) throws on an empty vector, which gtest reports as a failure, not a crash.
    ASSERT_EQ(nextRequest().at(0), WRITE_PORT_CONFIG);
    ASSERT_TRUE(handleResponse(link(), frame({WRITE_PORT_CONFIG, 0, 0x00, 0x00}).data()));
    // For operateToInactive the status stays 0x00 before and after, so only the acceptance lets
    // the step move to STEP_INACTIVE_CONFIRMED.
    cycle(GetParam().currentStatus0);
    EXPECT_EQ(port().sequenceStep, GetParam().stepAfterwards);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModeChange,
    testing::Values(StaleStatusCase{"operateToPreoperational", PORT_MODE_PREOPERATIONAL, kStatusOperate,
                                    STEP_WAIT_STARTUP, kStatusPreoperate, STEP_PREOPERATE},
                    StaleStatusCase{"inactiveToIoLink", PORT_MODE_IOLINK, 0x00, STEP_WAIT_STARTUP,
                                    kStatusOperate, STEP_READ_IDENTIFICATION},
                    StaleStatusCase{"operateToInactive", PORT_MODE_INACTIVE, 0x00, STEP_WAIT_INACTIVE, 0x00,
                                    STEP_INACTIVE_CONFIRMED}),
    [](const testing::TestParamInfo<StaleStatusCase>& testCase) { return testCase.param.name; });

TEST_F(Dispatcher, ParameterRequestsCheckTheirPreconditionsInOrder)
{
    // A null data pointer is refused first, even with a length of 0 and an operating port.
    EXPECT_EQ(startParameterWrite(link(), 0x0032, 0, nullptr, 0, true), ERROR_NULL_POINTER);
    port().record.portState = PORT_STATE_PREOPERATE;
    // The port state is checked before the master's connection.
    EXPECT_EQ(startParameterRead(link(), 0x0040, 0), ERROR_PORT_NOT_OPERATING_IN_IOLINK);
    link().portCount = 0;
    EXPECT_EQ(startParameterRead(link(), 0x0040, 0), ERROR_MASTER_NOT_CONNECTED);
    EXPECT_EQ(isduWriteState(link()).code, ERROR_MASTER_NOT_CONNECTED);
    // None of the refused calls queued anything.
    EXPECT_TRUE(nextRequest().empty());
}

TEST_F(Dispatcher, DigitalModesNeedNoAnswerFromTheMaster)
{
    PortConfiguration config{};
    config.portMode = PORT_MODE_DIGITAL_INPUT;
    // Digital modes take effect on the port record at once, without waiting for any answer.
    ASSERT_EQ(configurePort(link(), &config), OK);
    EXPECT_EQ(port().record.portState, PORT_STATE_DIGITAL_INPUT);
    EXPECT_EQ(port().record.inputLength, 1);
    // The process-data length request: seven bytes, length 0x07.
    EXPECT_EQ(nextRequest(), (std::vector<uint8_t>{0x01, 0x07, 0x00, 0x00, 0x00, 0x01, 0x07}));
    const std::vector<uint8_t> record = nextRequest();
    // The configuration record has a fixed length, with the master's mode code at index 3.
    ASSERT_EQ(record.size(), kPortConfigRecordLength);
    EXPECT_EQ(record[3], 2) << "master code of digital input";

    // Mode 7, an IO-Link input length of 33 and a null configuration are each refused.
    config.portMode = 7;
    EXPECT_EQ(configurePort(link(), &config), ERROR_INVALID_CONFIG);
    config.portMode = PORT_MODE_IOLINK;
    config.inputLength = 33;
    EXPECT_EQ(configurePort(link(), &config), ERROR_INVALID_CONFIG);
    EXPECT_EQ(configurePort(link(), nullptr), ERROR_NULL_POINTER);
}

TEST_F(Dispatcher, EventsAreFetchedOneAtATimeAndTheHistoryKeepsTheLast32)
{
    // The 0x20 bit in status0 announces an event and sets eventOutstanding.
    cycle(kStatusOperate | 0x20);
    EXPECT_EQ(port().eventOutstanding, 1u);
    cycle(kStatusOperate | 0x20);
    // Across both event cycles exactly one event request is queued, four bytes long.
    EXPECT_EQ(nextRequest(), (std::vector<uint8_t>{0x0C, 0x04, 0x00, 0x08}));
    EXPECT_TRUE(nextRequest().empty()) << "one request while one is outstanding";

    // Answers 33 events with codes 1..33, high byte first in the last two bytes; each answer
    // clears the outstanding mark.
    for (uint16_t n = 1; n <= 33; ++n) {
        port().eventOutstanding = 1;
        ASSERT_TRUE(handleResponse(
            link(),
            frame({0x0C, 0, 0x00, 0x00, 0, 0, 2, 1, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)})
                .data()));
        EXPECT_EQ(port().eventOutstanding, 0u);
    }
    const PortRecord record = port().record.snapshot();
    // Only 32 entries are kept, the oldest dropped first: event 1 is gone, so index 0 holds code 2
    // and index 31 code 33.
    EXPECT_EQ(record.eventCount, 32);
    EXPECT_EQ(record.events[0].eventCode, 2);
    EXPECT_EQ(record.events[31].eventCode, 33);

    port().eventOutstanding = 1;
    // Status 0x01 is a refusal: the mark is cleared and the event bytes in the frame are ignored.
    ASSERT_TRUE(handleResponse(link(), frame({0x0C, 0, 0x00, 0x01, 0, 0, 2, 1, 0xFF, 0x22}).data()));
    EXPECT_EQ(port().eventOutstanding, 0u) << "a refusal clears the mark";
    EXPECT_EQ(port().record.snapshot().events[31].eventCode, 33) << "and stores nothing";
}

struct EventLineCase {
    uint32_t type;
    uint32_t source;
    uint16_t code;
    std::string line;
};

// Source 0 is passed as the device flag and yields DEVICE-EVENT. Types 1, 2 and 3 have names and
// any other type gives Unknown Event Type; source 1 is Master and any other non-zero source is
// Unknown Origine. A code the table lacks is printed in decimal: 0x1800 gives 6144.
TEST(EventLine, NamesTypeCodeAndSource)
{
    const std::vector<EventLineCase> cases = {
        {2, 1, 0xFF22, "PORT-EVENT: Warning-Device communication lost, Source: Master"},
        {1, 0, 0xFF21, "DEVICE-EVENT: Notification-New Slave, Source: Device"},
        {3, 0, 0xFF23, "DEVICE-EVENT: Error-Data Storage Indentification mismatch, Source: Device"},
        {0, 2, 0xFF24,
         "PORT-EVENT: Unknown Event Type-Data Storage Buffer Overflow, Source: Unknown Origine"},
        {4, 1, 0xFF25, "PORT-EVENT: Unknown Event Type-Data Storage Access Denied, Source: Master"},
        {1, 1, 0xFF31, "PORT-EVENT: Notification-Incorrect Event, Source: Master"},
        {1, 1, 0xFF98, "PORT-EVENT: Notification-Reserved Error Code, Source: Master"},
        {1, 0, 0x1800, "DEVICE-EVENT: Notification-Unknown Event Error Code 6144, Source: Device"},
    };
    // The expected strings are compared character for character with the output.
    for (const EventLineCase& c : cases) {
        const EventRecord event{0, 0, c.type, c.source, c.code};
        EXPECT_EQ(eventLine(c.source == 0, event), c.line);
    }
}

}  // namespace

// An operation waiting for its parameter request looks again as soon as the request ends, by its
// result or by its countdown; it does not wait out its poll pause.
TEST_F(Dispatcher, TheEndOfAParameterRequestWakesItsWaiter)
{
    // Both endings run on the same link; endParameterWait at the end of each pass releases the
    // slot, which an uncollected result would otherwise keep, so that the second start succeeds.
    for (const bool byCountdown : {false, true}) {
        // The counter is read before the request starts, so an end that happens before the waiter
        // blocks still lets waitPast return.
        const uint64_t before = link().parameterEnds.seen();
        ASSERT_EQ(startParameterRead(link(), 0x10, 0), OK);
        // 60 seconds only bounds a hang; the request ends long before that.
        std::thread waiter([before] { link().parameterEnds.waitPast(before, std::chrono::seconds(60)); });
        if (byCountdown) {
            // A countdown of 1 ends the request on the next cycle without any result.
            port().isduCountdown = 1;
            cycle();
        } else {
            answerWithResult({0x03, 0x42});
        }
        waiter.join();
        // The end counter must have moved past its value from before the request started.
        EXPECT_NE(link().parameterEnds.seen(), before) << (byCountdown ? "countdown" : "result");
        endParameterWait(link());
    }
}
