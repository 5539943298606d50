// Each fault knob of the firmware-update objects (FaultKnobs::firmware), as a client on the
// line sees it.
#include <gtest/gtest.h>

#include "tests/sim/iolink/FirmwareClient.h"

namespace iolsim::test {
namespace {

// The tests follow one pattern: set one knob of the firmware faults, drive the device through
// FirmwareClient (entry code, BLOB transfer, activation, boot status), then compare the wire
// answer with a frame built by the client helpers. They also check the simulator's own views:
// firmware(), completedBlob(), installedFirmware() and faults(). kApplication and kBootloader are
// the two boot status answers, read data 0 and 1. Cases that need an untouched device each build
// their own FirmwareClient and bring it to Operate themselves, because knobs() only reaches the
// fixture's client.
const Bytes kApplication = readData({0});
const Bytes kBootloader = readData({1});
constexpr uint16_t kRefusal = isdu_error::kFunctionTemporarilyUnavailable;  // the default refusalError

class FirmwareKnobs : public ::testing::Test {
protected:
    // Every test starts from a client that has been through bringToOperate; clients built inside a
    // test repeat this call themselves.
    void SetUp() override { client.bringToOperate(); }
    // Hands only f.firmware to change, so a test edits the firmware knobs without writing the rest
    // of FaultKnobs by hand.
    void knobs(const std::function<void(FirmwareFaults&)>& change)
    {
        client.sim.changeFaults([&](FaultKnobs& f) { change(f.firmware); });
    }
    FirmwareClient client;
};

TEST_F(FirmwareKnobs, ARefusedSegmentAnswersTheRefusalInEveryTransferThatReachesIt)
{
    knobs([](FirmwareFaults& f) {
        f.refuseBlobSegment = 2;
        f.refusalError = 0x8082;
    });
    // 846 bytes with the 199-byte segments that transfer() derives from a segment length of 200: 4
    // × 199 = 796, leaving 50 bytes for the last segment.
    Bytes data = patternImage(199 * 4 + 50, 1);  // 5 segments: 4 full, 1 last
    // Both attempts meet the refusal, so this knob is not used up by firing once, unlike
    // refuseActivations, which counts down.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(client.transfer(0x1000, data), writeError(0x8082)) << attempt;
        BlobView v = client.sim.firmware().blob;
        // Two full segments means segments 0 and 1 were taken before segment 2 was refused, and
        // the transfer stays Receiving instead of being dropped.
        EXPECT_EQ(v.fullSegments, 2u) << attempt;
        EXPECT_EQ(v.state, BlobState::Receiving) << attempt;
        EXPECT_EQ(client.blob(kAbortMessage), kWriteDone);
    }
    // With kNoSegment the same image goes through, and completedBlob returns it byte for byte.
    knobs([](FirmwareFaults& f) { f.refuseBlobSegment = kNoSegment; });
    EXPECT_EQ(client.transfer(0x1000, data), kWriteDone);
    EXPECT_EQ(client.sim.completedBlob(0x1000), data);
}

TEST_F(FirmwareKnobs, ARefusedSegmentNumberIsCountedWithinTheTransferNotTheCounter)
{
    knobs([](FirmwareFaults& f) { f.refuseBlobSegment = 17; });  // control byte 0x21
    // 3980 bytes make 20 segments: full ones numbered 0 to 18, then the last. Segment 17 carries
    // the 4-bit counter 1 (17 & 0x0F), which segment 1 also carried and which was accepted, so the
    // knob matches the position in the transfer.
    Bytes data = patternImage(199 * 20, 2);
    EXPECT_EQ(client.transfer(0x1000, data), writeError(kRefusal));
    EXPECT_EQ(client.sim.firmware().blob.fullSegments, 17u);
}

TEST_F(FirmwareKnobs, EachBlobCommandCanBeRefused)
{
    struct Case {
        uint8_t command;
        BlobState stateAfter;
    };
    // stateAfter is the state reached by every command before the refused one. For example,
    // refusing 0x40 leaves the transfer LastReceived, after the last segment. Plain segments
    // (0x2n) are not listed because their control byte carries the counter.
    const Case cases[] = {
        {0xF1, BlobState::Idle},
        {0x30, BlobState::Receiving},
        {0x40, BlobState::LastReceived},
        {0xF2, BlobState::CrcChecked},
    };
    // 401 bytes: two full 199-byte segments and a 3-byte last segment, so each command in the
    // table is sent once.
    Bytes data = patternImage(199 * 2 + 3, 3);
    for (const auto& c : cases) {
        FirmwareClient fresh;
        fresh.bringToOperate();
        // This goes straight to fresh.sim, because knobs() would change the fixture's client
        // instead.
        fresh.sim.changeFaults([&](FaultKnobs& f) { f.firmware.refuseBlobCommand = c.command; });
        EXPECT_EQ(fresh.transfer(0x1000, data), writeError(kRefusal)) << int(c.command);
        EXPECT_EQ(fresh.sim.firmware().blob.state, c.stateAfter) << int(c.command);
        EXPECT_FALSE(fresh.sim.completedBlob(0x1000).has_value()) << int(c.command);
    }
    // A refused abort leaves the transfer where it was.
    knobs([](FirmwareFaults& f) { f.refuseBlobCommand = 0xF0; });
    // The fixture client is still untouched by the loop above, so its start message is accepted
    // and moves it to Started.
    ASSERT_EQ(client.blob(startMessage(0x1000)), kWriteDone);
    EXPECT_EQ(client.blob(kAbortMessage), writeError(kRefusal));
    EXPECT_EQ(client.sim.firmware().blob.state, BlobState::Started);
}

TEST_F(FirmwareKnobs, TheCrcCanNeverMatch)
{
    knobs([](FirmwareFaults& f) { f.blobCrcMismatch = true; });
    // Three bytes fit in one last segment, so the transfer is start, information, last segment,
    // CRC, and the CRC message is the one refused.
    Bytes data = text("abc");
    EXPECT_EQ(client.transfer(0x1000, data), writeError(blob_error::kCrcMismatch));
    EXPECT_EQ(client.sim.firmware().blob.state, BlobState::LastReceived);
    // After the failed CRC the state stays LastReceived, and a finish from there is answered with
    // the sequence error, not a completed blob.
    EXPECT_EQ(client.blob(kFinishMessage), writeError(blob_error::kSequence));
    EXPECT_FALSE(client.sim.completedBlob(0x1000).has_value());
}

TEST_F(FirmwareKnobs, TheBlobInformationCanBeWrong)
{
    struct Case {
        const char* name;
        BlobInfoFault fault;
        Bytes answer;
    };
    const Case cases[] = {
        {"correct", BlobInfoFault::None, readData({0x11, 0x00, 0x10, 0x00, 0x00, 200})},
        {"five bytes", BlobInfoFault::FiveBytes, readData({0x11, 0x00, 0x10, 0x00, 0x00})},
        {"seven bytes", BlobInfoFault::SevenBytes, readData({0x11, 0x00, 0x10, 0x00, 0x00, 200, 0x00})},
        {"wrong first byte", BlobInfoFault::WrongTag, readData({0x12, 0x00, 0x10, 0x00, 0x00, 200})},
        {"segment length 0", BlobInfoFault::SegmentLength0, readData({0x11, 0x00, 0x10, 0x00, 0x00, 0})},
        {"segment length 1", BlobInfoFault::SegmentLength1, readData({0x11, 0x00, 0x10, 0x00, 0x00, 1})},
        {"read error", BlobInfoFault::ReadError, readError(kRefusal)},
    };
    // Each case reads the information right after a start, instead of through transfer(), and
    // compares the whole read frame, so frames of the wrong length or content are checked exactly.
    for (const auto& c : cases) {
        FirmwareClient fresh;
        fresh.bringToOperate();
        fresh.sim.changeFaults([&](FaultKnobs& f) { f.firmware.blobInfo = c.fault; });
        ASSERT_EQ(fresh.blob(startMessage(0x1000)), kWriteDone) << c.name;
        EXPECT_EQ(fresh.read(kBlobIndex), c.answer) << c.name;
    }
}

TEST_F(FirmwareKnobs, ActivationCanBeRefusedSomeTimes)
{
    // A count of 2 refuses the next two activation commands and lets the third through,
    // decrementing on each refusal.
    knobs([](FirmwareFaults& f) { f.refuseActivations = 2; });
    ASSERT_TRUE(client.sendEntryCode());
    Bytes image = patternImage(1000, 4);
    ASSERT_EQ(client.transfer(blob_id::kFirmware, image), kWriteDone);
    EXPECT_EQ(client.command(system_command::kActivateFirmware), writeError(kRefusal));
    EXPECT_EQ(client.sim.faults().firmware.refuseActivations, 1u);
    // Changing another knob keeps the count where it is.
    client.sim.changeFaults([](FaultKnobs& f) { f.lateResultCycles = 0; });
    EXPECT_EQ(client.sim.faults().firmware.refuseActivations, 1u);
    EXPECT_EQ(client.command(system_command::kActivateFirmware), writeError(kRefusal));
    // After a refused activation the device still reports its bootloader.
    EXPECT_EQ(client.bootStatus(), kBootloader);
    EXPECT_EQ(client.command(system_command::kActivateFirmware), kWriteDone);
    EXPECT_EQ(client.bootStatus(), kApplication);
    EXPECT_EQ(client.sim.installedFirmware(), image);
    FirmwareView v = client.sim.firmware();
    // All three commands are counted, but only the third activated the image.
    EXPECT_EQ(v.activationCommands, 3u);
    EXPECT_EQ(v.activations, 1u);
    EXPECT_EQ(client.sim.faults().firmware.refuseActivations, 0u);
}

TEST_F(FirmwareKnobs, TheDeviceCanStayInItsBootloaderAfterActivation)
{
    knobs([](FirmwareFaults& f) { f.stayInBootloader = true; });
    ASSERT_TRUE(client.sendEntryCode());
    Bytes image = patternImage(1000, 5);
    ASSERT_EQ(client.transfer(blob_id::kFirmware, image), kWriteDone);
    EXPECT_EQ(client.command(system_command::kActivateFirmware), kWriteDone);
    // Repeated reads show the device does not leave the bootloader later on its own.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(client.bootStatus(), kBootloader) << i;
    EXPECT_TRUE(client.sim.installedFirmware().empty());
    // The image stays pending, so a second activation with the knob off installs it without
    // another transfer.
    EXPECT_TRUE(client.sim.firmware().firmwarePending);
    knobs([](FirmwareFaults& f) { f.stayInBootloader = false; });
    EXPECT_EQ(client.command(system_command::kActivateFirmware), kWriteDone);
    EXPECT_EQ(client.bootStatus(), kApplication);
    EXPECT_EQ(client.sim.installedFirmware(), image);
}

TEST_F(FirmwareKnobs, TheBootloaderEntryCanBeRefused)
{
    knobs([](FirmwareFaults& f) { f.refuseBootloaderEntry = true; });
    // Every entry byte is acknowledged with kWriteDone even though the device stays in the
    // application, which is why the true result is expected.
    EXPECT_TRUE(client.sendEntryCode());  // every byte accepted
    for (int i = 0; i < 4; ++i) EXPECT_EQ(client.bootStatus(), kApplication) << i;
    EXPECT_EQ(client.sim.firmware().bootloaderEntries, 0u);
    knobs([](FirmwareFaults& f) { f.refuseBootloaderEntry = false; });
    // The refused run leaves nothing that blocks a later entry code once the knob is off.
    EXPECT_TRUE(client.sendEntryCode());
    EXPECT_EQ(client.bootStatus(), kBootloader);
}

TEST_F(FirmwareKnobs, TheBootModeStatusCanBeWrong)
{
    struct Case {
        const char* name;
        BootStatusFault fault;
        Bytes answer;
    };
    const Case cases[] = {
        {"correct", BootStatusFault::None, kApplication},
        {"read error", BootStatusFault::ReadError, readError(0x8011)},
        {"no byte", BootStatusFault::NoData, readData({})},
        {"neither 0 nor 1", BootStatusFault::InvalidValue, readData({2})},
    };
    for (const auto& c : cases) {
        // The same fixture client is used for every case; each pass overwrites the knob.
        // refusalError is set to 0x8011 so the read error case shows that this fault answers with
        // refusalError.
        knobs([&](FirmwareFaults& f) {
            f.bootStatus = c.fault;
            f.refusalError = 0x8011;
        });
        EXPECT_EQ(client.bootStatus(), c.answer) << c.name;
    }
}

}  // namespace
}  // namespace iolsim::test
