// Parameter (ISDU) requests through the master: the device's answers and error codes, the
// result-ready nibble, repeated fetches, and the hook for indices that are behaviour.
#include <gtest/gtest.h>

#include "tests/sim/iolink/SimClient.h"

namespace iolsim::test {
namespace {

class Isdu : public ::testing::Test {
protected:
    // SetUp runs before every TEST_F in this file, so each of them starts with the port already
    // operating. The test at the end builds its own client because it needs the start-up phase,
    // which this fixture skips.
    void SetUp() override { client.bringToOperate(); }
    SimClient client;
};

TEST_F(Isdu, ReadsAnswerTheStoredValuesBigEndian)
{
    const DeviceIdentity& d = client.sim.device();
    // Page 1 is built with a cycle time of 2000 µs, the value the operating port reports, so the
    // whole-page case compares byte for byte.
    Bytes page1 = directParameterPage1(d, 2000);
    struct Case {
        const char* name;
        uint16_t index;
        uint8_t subindex;
        Bytes answer;
    };
    // Multi-byte numbers come back most significant byte first. For example, 0x12345678 is
    // answered as 12 34 56 78, and the u16 value 500 as 01 F4. A nonzero subindex selects one
    // member: subindex 5 of page 1 is the single revision byte 0x11. Subindex 17 lies past the
    // page's 16 and is refused. Reading a write-only entry is denied rather than reported as
    // missing.
    const Case cases[] = {
        {"u32", param::kTestU32, 0, resultFrame(kResultReadData, {0x12, 0x34, 0x56, 0x78})},
        {"u16", param::kTestU16, 0, resultFrame(kResultReadData, {0x01, 0xF4})},
        {"u8", param::kTestU8, 0, resultFrame(kResultReadData, {0x07})},
        {"read-only u32", param::kTestReadOnlyU32, 0, resultFrame(kResultReadData, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"string", param::kTestString, 0, resultFrame(kResultReadData, {'h', 'e', 'l', 'l', 'o'})},
        {"bytes with a zero inside", param::kTestBytes, 0,
         resultFrame(kResultReadData, {0x41, 0x42, 0x00, 0x43})},
        {"record member", param::kTestRecord, 2, resultFrame(kResultReadData, {0x00, 0x02})},
        {"direct parameter page 1", param::kDirectParameterPage1, 0, resultFrame(kResultReadData, page1)},
        {"one byte of page 1 (revision)", param::kDirectParameterPage1, 5,
         resultFrame(kResultReadData, {0x11})},
        {"page 1 has 16 subindices", param::kDirectParameterPage1, 17,
         errorResult(kResultReadError, isdu_error::kSubindexNotAvailable)},
        {"unknown index", 0x1234, 0, errorResult(kResultReadError, isdu_error::kIndexNotAvailable)},
        {"unknown subindex of a known index", param::kTestRecord, 9,
         errorResult(kResultReadError, isdu_error::kSubindexNotAvailable)},
        {"write-only", param::kTestWriteOnlyU32, 0, errorResult(kResultReadError, isdu_error::kAccessDenied)},
    };
    // Each case is one complete request-and-fetch through client.isdu. The streamed name tells
    // which row failed.
    for (const auto& c : cases) EXPECT_EQ(client.isdu(isduRead(c.index, c.subindex)), c.answer) << c.name;
}

TEST_F(Isdu, DirectParameterPageCarriesTheIdentityAndTheCycleTime)
{
    Bytes answer = client.isdu(isduRead(param::kDirectParameterPage1, 0));
    // The answer is the 16-byte page plus five frame bytes: four ahead of the data, with the
    // result code at index 3, and the checksum after it. That is why the page starts at offset 4.
    ASSERT_EQ(answer.size(), 5u + 16u);
    const uint8_t* page = answer.data() + 4;
    const DeviceIdentity& d = client.sim.device();
    EXPECT_EQ(decodeCycleTimeUs(page[1]), 2000u);  // as configured by the port config
    EXPECT_EQ(page[4], d.revision);
    EXPECT_EQ(decodeProcessDataLength(page[5]), d.processDataInLength);
    EXPECT_EQ(decodeProcessDataLength(page[6]), d.processDataOutLength);
    // The vendor id spans two bytes and the device id three, both read most significant byte
    // first.
    EXPECT_EQ(page[7] << 8 | page[8], d.vendorId);
    EXPECT_EQ(static_cast<uint32_t>(page[9] << 16 | page[10] << 8 | page[11]), d.deviceId);
}

TEST_F(Isdu, WritesChangeTheStoreOrAnswerTheDevicesErrorCode)
{
    struct Case {
        const char* name;
        uint16_t index;
        uint8_t subindex;
        Bytes data;
        Bytes answer;
    };
    // The rows run in order on one store, so the checks after the loop see the net effect of all
    // of them, rejected writes included.
    const Case cases[] = {
        {"u32", param::kTestU32, 0, {0x00, 0x00, 0x01, 0x02}, resultFrame(kResultWriteDone)},
        {"u8 from 32 bits that fit",
         param::kTestU8,
         0,
         {0x00, 0x00, 0x00, 0x09},
         resultFrame(kResultWriteDone)},
        {"u8 from 32 bits that do not fit",
         param::kTestU8,
         0,
         {0x00, 0x00, 0x01, 0x00},
         errorResult(kResultWriteError, isdu_error::kValueOutOfRange)},
        {"u16 above its range",
         param::kTestU16,
         0,
         {0x03, 0xE9},
         errorResult(kResultWriteError, isdu_error::kValueOutOfRange)},
        {"number of 5 bytes",
         param::kTestU32,
         0,
         {1, 2, 3, 4, 5},
         errorResult(kResultWriteError, isdu_error::kLengthOverrun)},
        {"no data", param::kTestU32, 0, {}, errorResult(kResultWriteError, isdu_error::kLengthUnderrun)},
        {"read-only",
         param::kTestReadOnlyU32,
         0,
         {0, 0, 0, 1},
         errorResult(kResultWriteError, isdu_error::kAccessDenied)},
        {"identification text",
         param::kVendorName,
         0,
         {'x'},
         errorResult(kResultWriteError, isdu_error::kAccessDenied)},
        {"page 1",
         param::kDirectParameterPage1,
         0,
         {0},
         errorResult(kResultWriteError, isdu_error::kAccessDenied)},
        {"unknown index", 0x1234, 0, {0}, errorResult(kResultWriteError, isdu_error::kIndexNotAvailable)},
        {"string", param::kApplicationSpecificTag, 0, {'t', 'a', 'g'}, resultFrame(kResultWriteDone)},
        {"string above its length", param::kApplicationSpecificTag, 0, Bytes(33, 'x'),
         errorResult(kResultWriteError, isdu_error::kLengthOverrun)},
        {"write-only", param::kTestWriteOnlyU32, 0, {0, 0, 0, 5}, resultFrame(kResultWriteDone)},
    };
    // Only writes answered with WriteDone may change a value or its write count. The error answers
    // must leave the store as it was.
    for (const auto& c : cases)
        EXPECT_EQ(client.isdu(isduWrite(c.index, c.subindex, c.data)), c.answer) << c.name;

    ParameterStore& store = client.sim.parameters();
    // 0x00000102 is 258. The 9 fits in a u8 and is kept, while 0x100 = 256 is refused.
    EXPECT_EQ(store.number(param::kTestU32, 0), 258u);
    EXPECT_EQ(store.number(param::kTestU8, 0), 9u);
    // 0x03E9 = 1001 was refused, so the u16 still holds its initial 500.
    EXPECT_EQ(store.number(param::kTestU16, 0), 500u);
    EXPECT_EQ(store.text(param::kApplicationSpecificTag, 0), "tag");
    EXPECT_EQ(store.number(param::kTestWriteOnlyU32, 0), 5u);
    // kTestU32 got three write requests, but the 5-byte and empty ones failed, so only one write
    // counts. The same holds for kTestU8, with one of its two writes refused.
    EXPECT_EQ(store.writeCount(param::kTestU32, 0), 1u);
    EXPECT_EQ(store.writeCount(param::kTestU8, 0), 1u);
}

TEST_F(Isdu, ResultNibbleGoesBusyThenReadyThenIdle)
{
    // With a latency of 3 the request shows busy for two cycles and becomes ready on the third.
    client.sim.setIsduLatency(3);
    // The IsduRequest reply {0, 0} only acknowledges that the request was accepted; the data comes
    // later through IsduResult.
    ASSERT_EQ(client.send(isduRead(param::kTestU8, 0)), request(Service::IsduRequest, {0, 0}));
    // The low nibble of byte 3 of each cycle frame carries the ISDU state. The high nibble holds
    // the port condition, as the restart test reads it.
    EXPECT_EQ(client.cycle()[3] & 0x0F, kIsduBusy);
    EXPECT_EQ(client.cycle()[3] & 0x0F, kIsduBusy);
    EXPECT_EQ(client.cycle()[3] & 0x0F, kIsduResultReady);
    EXPECT_EQ(client.cycle()[3] & 0x0F, kIsduResultReady);  // until fetched
    Bytes result = client.send(request(Service::IsduResult, {0}));
    EXPECT_EQ(result, resultFrame(kResultReadData, {7}));
    // Fetching the result moves the nibble to idle, but the master keeps the answer for a repeated
    // fetch.
    EXPECT_EQ(client.cycle()[3] & 0x0F, kIsduIdle);
    // Asked again (an answer the client lost), the master repeats the result.
    EXPECT_EQ(client.send(request(Service::IsduResult, {0})), result);
}

TEST_F(Isdu, RepeatedRequestRightAfterItselfIsExecutedOnce)
{
    Bytes write = isduWrite(param::kTestU32, 0, {0, 0, 0, 1});
    ASSERT_EQ(client.send(write), request(Service::IsduRequest, {0, 0}));
    // An identical frame sent straight after the first is counted as repeated and not queued a
    // second time.
    ASSERT_EQ(client.send(write), request(Service::IsduRequest, {0, 0}));  // the client's retry
    EXPECT_EQ(client.sim.statistics().repeated, 1u);
    // The two cycles let the single queued write run before its count is checked.
    client.cycles(2);
    EXPECT_EQ(client.sim.parameters().writeCount(param::kTestU32, 0), 1u);
    // The same request again after other traffic is a new request.
    EXPECT_EQ(client.isdu(write), resultFrame(kResultWriteDone));
    // The count goes from 1 to 2, so only this later request was executed again.
    EXPECT_EQ(client.sim.parameters().writeCount(param::kTestU32, 0), 2u);
}

TEST_F(Isdu, NewRequestReplacesOneNotCollected)
{
    client.sim.setIsduLatency(5);
    ASSERT_EQ(client.send(isduRead(param::kTestU8, 0)), request(Service::IsduRequest, {0, 0}));
    client.cycle();
    // The second request is answered in full even though the first had not completed.
    EXPECT_EQ(client.isdu(isduRead(param::kTestU16, 0)), resultFrame(kResultReadData, {0x01, 0xF4}));
    auto history = client.sim.parameters().history();
    // history lists only requests that reached the store. A single kTestU16 entry shows the u8
    // read was dropped, not run late.
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].request.index, param::kTestU16);
}

TEST_F(Isdu, HandlerTakesOverAnIndexAndKeepsItsOwnState)
{
    // A command channel: writes queue a command, a read answers and clears it.
    constexpr uint16_t kChannel = 50;
    // The buffer sits behind a shared_ptr captured by value, so it outlives this scope for as long
    // as the handler is kept, and every call sees the same bytes.
    auto last = std::make_shared<Bytes>();
    client.sim.parameters().setHandler(
        kChannel, [last](ParameterStore& store, const IsduRequest& r) -> std::optional<IsduAnswer> {
            if (r.subindex != 0) return std::nullopt;  // left to the entries: none, so not available
            if (r.write) {
                if (r.data.empty()) return IsduAnswer::fail(isdu_error::kLengthUnderrun);
                *last = r.data;
                // A handler may write other entries through the store it is given. The test later
                // finds 0xF1 in kTestU8.
                store.setNumber(param::kTestU8, 0, r.data[0]);
                return IsduAnswer::ok();
            }
            // A read answers 0x11 followed by the last written bytes and then clears them. So the
            // first read gives 11 F1 00 01 and the second only 11.
            Bytes answer{0x11};
            answer.insert(answer.end(), last->begin(), last->end());
            last->clear();
            return IsduAnswer::ok(answer);
        });
    EXPECT_EQ(client.isdu(isduWrite(kChannel, 0, {0xF1, 0x00, 0x01})), resultFrame(kResultWriteDone));
    EXPECT_EQ(client.isdu(isduRead(kChannel, 0)), resultFrame(kResultReadData, {0x11, 0xF1, 0x00, 0x01}));
    EXPECT_EQ(client.isdu(isduRead(kChannel, 0)), resultFrame(kResultReadData, {0x11}));
    // Subindex 1 falls through to the ordinary entries. Index 50 has none, so it is reported as an
    // unknown index, not an unknown subindex.
    EXPECT_EQ(client.isdu(isduRead(kChannel, 1)),
              errorResult(kResultReadError, isdu_error::kIndexNotAvailable));
    EXPECT_EQ(client.sim.parameters().number(param::kTestU8, 0), 0xF1u);
    // With the handler removed, index 50 goes back to ordinary lookup and is again not available.
    client.sim.parameters().clearHandler(kChannel);
    EXPECT_EQ(client.isdu(isduRead(kChannel, 0)),
              errorResult(kResultReadError, isdu_error::kIndexNotAvailable));
}

TEST_F(Isdu, HandlerCanRestartTheDeviceAfterAnswering)
{
    constexpr uint16_t kSystemCommand = 2;
    client.sim.parameters().setHandler(kSystemCommand,
                                       [](ParameterStore&, const IsduRequest&) -> std::optional<IsduAnswer> {
                                           IsduAnswer a = IsduAnswer::ok();
                                           // The write is answered WriteDone first, and only then
                                           // does the port drop to NoDevice. It stays there for 3
                                           // cycles: one single cycle plus two more bring it to
                                           // Startup.
                                           a.deviceRestartCycles = 3;
                                           return a;
                                       });
    EXPECT_EQ(client.isdu(isduWrite(kSystemCommand, 0, {0x80})), resultFrame(kResultWriteDone));
    EXPECT_EQ(client.sim.port().phase, PortPhase::NoDevice);
    // The high nibble of byte 3 reports the port condition while the device is gone.
    EXPECT_EQ(client.cycle()[3] >> 4, kConditionNoDevice);
    client.cycles(2);
    EXPECT_EQ(client.sim.port().phase, PortPhase::Startup);
    client.cycles(10);
    EXPECT_EQ(client.sim.port().phase, PortPhase::Operate);
    // Going through the restart leaves no events waiting in the queue.
    EXPECT_EQ(client.sim.queuedEvents(), 0u);
}

TEST_F(Isdu, ResultLongerThanTheClientsBufferIsStillAnsweredWhole)
{
    // A device may answer more than a client can hold; the master passes it on.
    client.sim.parameters().addBytes(0x60, 0, Bytes(240, 0x5A), 250, Access::ReadOnly);
    Bytes answer = client.isdu(isduRead(0x60, 0));
    // 240 data bytes plus the same five frame bytes give 245.
    ASSERT_EQ(answer.size(), 245u);
    EXPECT_TRUE(isValidFrame(answer));
    EXPECT_EQ(answer[3], kResultReadData);
}

TEST(IsduOutsideOperate, RequestsWaitForTheDeviceAndDieWithTheMode)
{
    SimClient client;
    // Start-up is set to 3 cycles, so the device only talks from the third cycle after the config.
    client.sim.setStartupCycles(3, 0);
    ASSERT_EQ(client.send(portConfig(ModeCode::IoLinkOperational, 2, 1)),
              request(Service::WritePortConfig, {0, 0}));
    // Accepted during start-up, answered once the device talks.
    ASSERT_EQ(client.send(isduRead(param::kTestU8, 0)), request(Service::IsduRequest, {0, 0}));
    EXPECT_EQ(client.cycle()[3] & 0x0F, kIsduBusy);
    EXPECT_EQ(client.cycle()[3] & 0x0F, kIsduBusy);
    EXPECT_EQ(client.cycle()[3] & 0x0F, kIsduBusy);  // operate from this cycle, latency 1 to go
    EXPECT_EQ(client.cycle()[3] & 0x0F, kIsduResultReady);

    ASSERT_EQ(client.send(isduRead(param::kTestU8, 0)), request(Service::IsduRequest, {0, 0}));
    // Switching the port to Inactive discards the pending request. A later request is refused as
    // not IO-Link instead of being queued.
    ASSERT_EQ(client.send(portConfig(ModeCode::Inactive, 0, 0)), request(Service::WritePortConfig, {0, 0}));
    EXPECT_FALSE(client.sim.port().isduPending);
    EXPECT_EQ(client.send(isduRead(param::kTestU8, 0)),
              request(Service::IsduRequest, {0, kRefusedNotIoLink}));
}

}  // namespace
}  // namespace iolsim::test
