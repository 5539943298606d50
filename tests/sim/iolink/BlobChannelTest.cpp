// The device's end of the BLOB transfer, frame by frame through the master:
// the CRC, whole transfers with the counter wrapping, and the ISDU errors for commands that
// come out of order or carry wrong data.
#include <gtest/gtest.h>

#include "tests/sim/iolink/FirmwareClient.h"

namespace iolsim::test {
namespace {

// Each case checks both the simulator's blobCrc and the test's referenceCrc against the same
// expected value, so a disagreement points at one of the two routines rather than at the table.
TEST(BlobCrc, CheckValuesOfPart41)
{
    struct Case {
        const char* data;
        uint32_t crc;
    };
    // The empty input checks what both routines return when no byte at all is fed in.
    const Case cases[] = {
        {"123456789", 0xA10AC412},
        {"abc", 0x3A647AEF},  // 979663599, the library's log line "CRC 979663599"
        {"", 0x00000001},
    };
    for (const auto& c : cases) {
        Bytes data = text(c.data);
        EXPECT_EQ(blobCrc(data), c.crc) << c.data;
        EXPECT_EQ(referenceCrc(data), c.crc) << c.data;
    }
    // No fixed value is listed for this long input, so the two routines are only compared with
    // each other.
    Bytes image = patternImage(70000, 9);
    EXPECT_EQ(blobCrc(image), referenceCrc(image));
}

// SetUp brings the device to operate before every test, so each test starts with an idle BLOB
// channel; begin() sends the start and the information read that any segment needs first.
class Blob : public ::testing::Test {
protected:
    void SetUp() override { client.bringToOperate(); }
    // Start and information read, with the default limits.
    void begin(uint16_t id = blob_id::kVmm)
    {
        // ASSERT inside a void helper only returns from begin(), so the test itself goes on after
        // a failure here.
        ASSERT_EQ(client.blob(startMessage(id)), kWriteDone);
        // The default limits are a maximum of 1024 * 1024 bytes and a segment length of 200, which
        // leaves 199 data bytes per segment after the control byte.
        ASSERT_EQ(client.read(kBlobIndex), readData(infoAnswer(1024 * 1024, 200)));
    }
    // The client owns the simulator, which the tests inspect through client.sim.
    FirmwareClient client;
};

TEST_F(Blob, A64KiBImageArrivesByteForByteWithTheCounterWrapping)
{
    const Bytes image = patternImage(64 * 1024, 3);
    // Clearing the history first means the loop below sees only the writes of this one transfer.
    client.sim.parameters().clearHistory();
    ASSERT_EQ(client.transfer(blob_id::kVmm, image), kWriteDone);

    auto stored = client.sim.completedBlob(blob_id::kVmm);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->size(), image.size());
    EXPECT_TRUE(*stored == image);
    // Only the id that was used holds a BLOB; the firmware id stays empty.
    EXPECT_FALSE(client.sim.completedBlob(blob_id::kFirmware).has_value());

    // 65536 bytes in segments of 199: 329 full ones and a last one of 65536 - 329 * 199 = 65.
    std::vector<uint8_t> controls;
    std::size_t lastLength = 0;
    // Only writes to the BLOB index count, so the information read and any other index are
    // skipped; the first data byte of each write is its control byte.
    for (const auto& e : client.sim.parameters().history()) {
        if (e.request.index != kBlobIndex || !e.request.write) continue;
        controls.push_back(e.request.data[0]);
        // The length leaves out the control byte, hence size() - 1.
        if (e.request.data[0] == 0x30) lastLength = e.request.data.size() - 1;
        EXPECT_EQ(e.answer.error, isdu_error::kNone);
    }
    // 1 start, 329 full segments, 1 last segment, then the CRC and the finish: 333 writes.
    ASSERT_EQ(controls.size(), 1u + 329u + 1u + 2u);
    EXPECT_EQ(controls.front(), 0xF1);
    // Full segment i carries 0x20 plus i mod 16, so the controls run 0x20 to 0x2F and then begin
    // again at 0x20.
    for (std::size_t i = 0; i < 329; ++i) ASSERT_EQ(controls[1 + i], 0x20 | (i & 0x0F)) << i;
    // Index 0 holds the start, so index 17 is full segment 16, whose counter 16 & 0x0F is 0.
    EXPECT_EQ(controls[16 + 1], 0x20);  // the 17th full segment
    EXPECT_EQ(controls[330], 0x30);
    EXPECT_EQ(controls[331], 0x40);
    EXPECT_EQ(controls[332], 0xF2);
    EXPECT_EQ(lastLength, 65u);

    // After the finish the channel is idle again, with one started and one completed transfer and
    // no errors counted.
    BlobView v = client.sim.firmware().blob;
    EXPECT_EQ(v.state, BlobState::Idle);
    EXPECT_EQ(v.started, 1u);
    EXPECT_EQ(v.completed, 1u);
    EXPECT_EQ(v.errors, 0u);
}

TEST_F(Blob, SegmentPlansOfEverySizeComplete)
{
    // Segment length 5 (4 data bytes), as a 10-byte BLOB goes out (10 bytes: 0x20, 0x21,
    // then 0x30 with 2 bytes).
    client.sim.bootloader().setBlobLimits({1000, 5});
    // With 4 data bytes per full segment, 64 is exactly 16 full segments and 65, 68 and 69 go past
    // them, so the counter wraps; 1000 is the maximum size set above.
    const std::size_t sizes[] = {1, 3, 4, 5, 10, 64, 65, 68, 69, 1000};
    for (std::size_t size : sizes) {
        // Using the size as the seed gives every image different content.
        Bytes image = patternImage(size, static_cast<uint32_t>(size));
        // All sizes reuse id 0x0123 on one client, so each check also shows that a new completed
        // BLOB replaces the one before it.
        ASSERT_EQ(client.transfer(0x0123, image), kWriteDone) << size;
        EXPECT_EQ(client.sim.completedBlob(0x0123), image) << size;
    }
}

TEST_F(Blob, TheLastCompletedBlobIsKeptPerId)
{
    Bytes a = patternImage(500, 1), b = patternImage(300, 2), c = patternImage(10, 3);
    ASSERT_EQ(client.transfer(0x1000, a), kWriteDone);
    ASSERT_EQ(client.transfer(0x0007, b), kWriteDone);
    ASSERT_EQ(client.transfer(0x1000, c), kWriteDone);
    // Id 0x1000 was sent twice and keeps only c, the later one, while 0x0007 keeps b and an id
    // never used gives nullopt.
    EXPECT_EQ(client.sim.completedBlob(0x1000), c);
    EXPECT_EQ(client.sim.completedBlob(0x0007), b);
    EXPECT_EQ(client.sim.completedBlob(0x0008), std::nullopt);
}

TEST_F(Blob, AnEmptyLastSegmentMakesAnEmptyBlob)
{
    begin();
    // A last segment made of only its control byte is taken as zero data bytes.
    EXPECT_EQ(client.blob({0x30}), kWriteDone);
    // The CRC sent is the one BlobCrc expects for empty input.
    EXPECT_EQ(client.blob(crcMessage(0x00000001)), kWriteDone);
    EXPECT_EQ(client.blob(kFinishMessage), kWriteDone);
    // The result is stored as an empty BLOB, not left absent.
    EXPECT_EQ(client.sim.completedBlob(blob_id::kVmm), Bytes{});
}

TEST_F(Blob, AWrongCounterIsAnErrorAndTheRightOneStillFollows)
{
    begin();
    // Three segments' worth of data: two full segments of 199 bytes and a last one of 199.
    Bytes data = patternImage(199 * 3, 5);
    ASSERT_EQ(client.blob(segmentMessage(0, data, 0, 199)), kWriteDone);
    // Counter 2 skips the expected 1 and is refused.
    EXPECT_EQ(client.blob(segmentMessage(2, data, 199, 398)), writeError(blob_error::kCounter));
    // Counter 0 repeats the segment already taken and is refused as well.
    EXPECT_EQ(client.blob(segmentMessage(0, data, 199, 398)), writeError(blob_error::kCounter));
    // Neither refused segment added bytes: only the first 199 are counted.
    EXPECT_EQ(client.sim.firmware().blob.receivedBytes, 199u);
    // The expected counter 1 is still taken after the errors, so a wrong counter does not end the
    // transfer.
    ASSERT_EQ(client.blob(segmentMessage(1, data, 199, 398)), kWriteDone);
    ASSERT_EQ(client.blob(lastSegmentMessage(data, 398, 597)), kWriteDone);
    ASSERT_EQ(client.blob(crcMessage(referenceCrc(data))), kWriteDone);
    ASSERT_EQ(client.blob(kFinishMessage), kWriteDone);
    EXPECT_EQ(client.sim.completedBlob(blob_id::kVmm), data);
}

TEST_F(Blob, TheCounterWrapsAfterSixteenSegments)
{
    begin();
    Bytes data = patternImage(199 * 17, 6);
    // Sixteen full segments with counters 0 to 15, that is controls 0x20 to 0x2F.
    for (uint32_t i = 0; i < 16; ++i)
        ASSERT_EQ(client.blob(segmentMessage(i, data, i * 199, (i + 1) * 199)), kWriteDone) << i;
    // Segment 16 must carry 0x20 again; 0x2F + 1 does not exist as a control byte.
    Bytes seventeenth = segmentMessage(16, data, 16 * 199, 17 * 199);
    // segmentMessage itself reduces the counter mod 16 when it builds the control byte.
    EXPECT_EQ(seventeenth[0], 0x20);
    Bytes wrong = seventeenth;
    // 0x2F is the control of segment 15, so this repeats the last counter instead of wrapping.
    wrong[0] = 0x2F;
    EXPECT_EQ(client.blob(wrong), writeError(blob_error::kCounter));
    EXPECT_EQ(client.blob(seventeenth), kWriteDone);
    // The refused 0x2F is not counted: 16 + 1 accepted full segments.
    EXPECT_EQ(client.sim.firmware().blob.fullSegments, 17u);
}

TEST_F(Blob, AWrongCrcIsRefusedAndFinishThenToo)
{
    begin();
    Bytes data = text("abc");
    ASSERT_EQ(client.blob(lastSegmentMessage(data, 0, 3)), kWriteDone);
    // This value is one below the correct CRC of "abc", so it is refused as a mismatch.
    EXPECT_EQ(client.blob(crcMessage(0x3A647AEE)), writeError(blob_error::kCrcMismatch));
    // After a refused CRC the transfer is still waiting for its CRC, so a finish is out of
    // sequence.
    EXPECT_EQ(client.blob(kFinishMessage), writeError(blob_error::kSequence));
    EXPECT_FALSE(client.sim.completedBlob(blob_id::kVmm).has_value());
    // The right CRC is still taken.
    EXPECT_EQ(client.blob(crcMessage(0x3A647AEF)), kWriteDone);
    EXPECT_EQ(client.blob(kFinishMessage), kWriteDone);
    EXPECT_EQ(client.sim.completedBlob(blob_id::kVmm), data);
}

TEST_F(Blob, AbortDropsTheTransfer)
{
    // A completed BLOB on the same id comes first, so the test can show below that the abort
    // leaves it alone.
    Bytes old = patternImage(50, 1);
    ASSERT_EQ(client.transfer(blob_id::kVmm, old), kWriteDone);
    begin();
    Bytes data = patternImage(199 * 2, 7);
    ASSERT_EQ(client.blob(segmentMessage(0, data, 0, 199)), kWriteDone);
    // An abort in the middle of a transfer answers write done, sets the channel back to idle and
    // clears the received byte count.
    EXPECT_EQ(client.blob(kAbortMessage), kWriteDone);
    BlobView v = client.sim.firmware().blob;
    EXPECT_EQ(v.state, BlobState::Idle);
    EXPECT_EQ(v.receivedBytes, 0u);
    EXPECT_EQ(v.aborted, 1u);
    // With nothing started after the abort, the next segment and the information read are both
    // sequence errors.
    EXPECT_EQ(client.blob(segmentMessage(1, data, 199, 398)), writeError(blob_error::kSequence));
    EXPECT_EQ(client.read(kBlobIndex), readError(blob_error::kSequence));
    // The BLOB completed before stays; an abort with nothing under way is harmless.
    EXPECT_EQ(client.sim.completedBlob(blob_id::kVmm), old);
    EXPECT_EQ(client.blob(kAbortMessage), kWriteDone);
    // The count stays at 1: an abort while idle is answered but not counted.
    EXPECT_EQ(client.sim.firmware().blob.aborted, 1u);
    // A new transfer starts from scratch.
    ASSERT_EQ(client.transfer(blob_id::kVmm, data), kWriteDone);
    EXPECT_EQ(client.sim.completedBlob(blob_id::kVmm), data);
}

TEST_F(Blob, AStartDuringATransferBeginsANewOne)
{
    begin(0x0042);
    Bytes data = patternImage(199 * 2, 8);
    ASSERT_EQ(client.blob(segmentMessage(0, data, 0, 199)), kWriteDone);
    // transfer() sends its own start while 0x0042 is still receiving, so the new transfer replaces
    // the old one.
    ASSERT_EQ(client.transfer(0x0043, data), kWriteDone);
    EXPECT_EQ(client.sim.completedBlob(0x0043), data);
    // The interrupted transfer under 0x0042 is never completed.
    EXPECT_FALSE(client.sim.completedBlob(0x0042).has_value());
}

// Where the transfer stands before the command under test.
enum class Stage { Idle, Started, Receiving, LastReceived, CrcChecked };

// Each case runs on a fresh client driven to its stage by real commands, so no case sees state
// left by another; every expected answer is an ISDU error except the idle abort and the repeated
// information read.
TEST_F(Blob, CommandsOutOfOrderOrMalformedAnswerAnIsduError)
{
    const Bytes data = text("abc");
    struct Case {
        const char* name;
        Stage stage;
        bool write;
        uint8_t subindex;
        Bytes message;
        Bytes answer;
    };
    // A full segment with counter 0 and three data bytes.
    const Bytes segment0{0x20, 1, 2, 3};
    const Case cases[] = {
        {"info read with nothing started", Stage::Idle, false, 0, {}, readError(blob_error::kSequence)},
        {"segment with nothing started", Stage::Idle, true, 0, segment0, writeError(blob_error::kSequence)},
        {"last segment with nothing started",
         Stage::Idle,
         true,
         0,
         {0x30, 1},
         writeError(blob_error::kSequence)},
        {"crc with nothing started", Stage::Idle, true, 0, crcMessage(1), writeError(blob_error::kSequence)},
        {"finish with nothing started", Stage::Idle, true, 0, kFinishMessage,
         writeError(blob_error::kSequence)},
        {"abort with nothing started", Stage::Idle, true, 0, kAbortMessage, kWriteDone},
        {"segment before the information was read", Stage::Started, true, 0, segment0,
         writeError(blob_error::kSequence)},
        {"last segment before the information",
         Stage::Started,
         true,
         0,
         {0x30, 1},
         writeError(blob_error::kSequence)},
        {"crc before the last segment", Stage::Receiving, true, 0, crcMessage(1),
         writeError(blob_error::kSequence)},
        {"finish before the last segment", Stage::Receiving, true, 0, kFinishMessage,
         writeError(blob_error::kSequence)},
        {"segment after the last one", Stage::LastReceived, true, 0, segment0,
         writeError(blob_error::kSequence)},
        {"second last segment", Stage::LastReceived, true, 0, {0x30, 4}, writeError(blob_error::kSequence)},
        {"finish before the crc", Stage::LastReceived, true, 0, kFinishMessage,
         writeError(blob_error::kSequence)},
        {"segment after the crc", Stage::CrcChecked, true, 0, segment0, writeError(blob_error::kSequence)},
        {"second crc", Stage::CrcChecked, true, 0, crcMessage(0x3A647AEF), writeError(blob_error::kSequence)},
        {"information read again is fine",
         Stage::Receiving,
         false,
         0,
         {},
         readData(infoAnswer(1024 * 1024, 200))},
        {"empty write", Stage::Receiving, true, 0, {}, writeError(blob_error::kTooShort)},
        {"unknown control byte",
         Stage::Receiving,
         true,
         0,
         {0x55, 1},
         writeError(blob_error::kUnknownCommand)},
        {"0x31 is no segment", Stage::Receiving, true, 0, {0x31, 1}, writeError(blob_error::kUnknownCommand)},
        {"full segment without data", Stage::Receiving, true, 0, {0x20}, writeError(blob_error::kTooShort)},
        {"segment of 200 data bytes", Stage::Receiving, true, 0, Bytes(201, 0x20),
         writeError(blob_error::kTooLong)},
        {"last segment of 200 data bytes", Stage::Receiving, true, 0,
         [] {
             // 200 data bytes after a 0x30 control: one more than the 199 allowed by the default
             // segment length of 200.
             Bytes b(201, 7);
             b[0] = 0x30;
             return b;
         }(),
         writeError(blob_error::kTooLong)},
        {"start with one id byte",
         Stage::Receiving,
         true,
         0,
         {0xF1, 0x10},
         writeError(blob_error::kTooShort)},
        {"start with three id bytes",
         Stage::Receiving,
         true,
         0,
         {0xF1, 0x10, 0, 0},
         writeError(blob_error::kTooLong)},
        {"crc of three bytes",
         Stage::LastReceived,
         true,
         0,
         {0x40, 1, 2, 3},
         writeError(blob_error::kTooShort)},
        {"crc of five bytes",
         Stage::LastReceived,
         true,
         0,
         {0x40, 1, 2, 3, 4, 5},
         writeError(blob_error::kTooLong)},
        {"finish with data", Stage::CrcChecked, true, 0, {0xF2, 0}, writeError(blob_error::kTooLong)},
        {"subindex 1", Stage::Receiving, true, 1, segment0, writeError(isdu_error::kSubindexNotAvailable)},
    };
    for (const auto& c : cases) {
        // A fresh client per case, so the fixture's client plays no part here.
        FirmwareClient fresh;
        fresh.bringToOperate();
        // The Stage values are declared in transfer order, so each >= test adds one more step:
        // Receiving also means started, and CrcChecked means all four steps were sent.
        if (c.stage != Stage::Idle) {
            ASSERT_EQ(fresh.blob(startMessage(0x1000)), kWriteDone) << c.name;
        }
        if (c.stage >= Stage::Receiving) {
            // Only the length of the information answer is checked here; its content is checked in
            // the fixture's begin().
            ASSERT_EQ(fresh.read(kBlobIndex).size(), 11u) << c.name;
        }
        if (c.stage >= Stage::LastReceived) {
            // The last segment carries "abc", whose CRC 0x3A647AEF is the one sent at the
            // CrcChecked stage.
            ASSERT_EQ(fresh.blob(lastSegmentMessage(data, 0, 3)), kWriteDone) << c.name;
        }
        if (c.stage >= Stage::CrcChecked) {
            ASSERT_EQ(fresh.blob(crcMessage(0x3A647AEF)), kWriteDone) << c.name;
        }
        // The raw ISDU helpers are used so that the subindex can be set; read cases ignore the
        // message field.
        Bytes answer = c.write ? fresh.isdu(isduWrite(kBlobIndex, c.subindex, c.message))
                               : fresh.isdu(isduRead(kBlobIndex, c.subindex));
        EXPECT_EQ(answer, c.answer) << c.name;
        // No case sends an accepted finish, so no case may leave a completed BLOB under 0x1000.
        EXPECT_FALSE(fresh.sim.completedBlob(0x1000).has_value()) << c.name;
    }
}

TEST_F(Blob, ABlobOfTheMaximumSizeIsTakenOneByteMoreIsNot)
{
    // A maximum of 10 bytes and a segment length of 5, that is 4 data bytes per full segment.
    client.sim.bootloader().setBlobLimits({10, 5});
    Bytes exact = patternImage(10, 1);
    // 10 bytes go out as 4 + 4 and a last segment of 2, which reaches the maximum exactly.
    ASSERT_EQ(client.transfer(0x1000, exact), kWriteDone);
    EXPECT_EQ(client.sim.completedBlob(0x1000), exact);
    Bytes over = patternImage(11, 2);
    // 11 bytes go out as 4 + 4 and a last segment of 3; the error comes from that last segment,
    // which would bring the total above 10.
    EXPECT_EQ(client.transfer(0x1000, over), writeError(blob_error::kTooLong));
    EXPECT_EQ(client.sim.firmware().blob.receivedBytes, 8u);  // the last segment was not taken
}

TEST_F(Blob, TheInformationAnswersTheConfiguredLimits)
{
    SimulatorConfig config;
    // The limits are given as maximum size and segment length, in the same order as for
    // setBlobLimits.
    config.firmware.blob = {0x00ABCDEF, 247};
    FirmwareClient custom(config);
    custom.bringToOperate();
    ASSERT_EQ(custom.blob(startMessage(7)), kWriteDone);
    // The size 0x00ABCDEF follows the first byte, most significant byte first, and the segment
    // length 247 comes last.
    EXPECT_EQ(custom.read(kBlobIndex), readData({0x11, 0x00, 0xAB, 0xCD, 0xEF, 247}));
    // A segment of 246 data bytes fits one library write frame (at most 247 data bytes).
    Bytes data = patternImage(246 * 2 + 1, 4);
    ASSERT_EQ(custom.transfer(7, data), kWriteDone);
    EXPECT_EQ(custom.sim.completedBlob(7), data);
}

TEST_F(Blob, AFirmwareBlobNeedsTheBootloaderUnlessConfiguredOtherwise)
{
    // By default a firmware-id start is refused while the device runs its application, and nothing
    // counts as started.
    EXPECT_EQ(client.blob(startMessage(blob_id::kFirmware)), writeError(blob_error::kSequence));
    EXPECT_EQ(client.sim.firmware().blob.started, 0u);

    SimulatorConfig config;
    // With the need switched off, the firmware id is taken in the application too, and its
    // completion marks firmware as pending.
    config.firmware.firmwareBlobNeedsBootloader = false;
    FirmwareClient anywhere(config);
    anywhere.bringToOperate();
    Bytes image = patternImage(300, 1);
    ASSERT_EQ(anywhere.transfer(blob_id::kFirmware, image), kWriteDone);
    EXPECT_EQ(anywhere.sim.completedBlob(blob_id::kFirmware), image);
    EXPECT_TRUE(anywhere.sim.firmware().firmwarePending);
}

}  // namespace
}  // namespace iolsim::test
