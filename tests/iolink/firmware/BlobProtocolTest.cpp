// The BLOB channel's arithmetic and encodings: checksum, segment plan, control bytes, the
// device's information answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "iolink/firmware/BlobCrc.h"
#include "iolink/firmware/BlobProtocol.h"

using namespace iolink;

namespace {

uint32_t crcOf(const std::string& text)
{
    // Passes the string's bytes without a terminator, so the empty string gives the checksum of
    // zero bytes.
    return blobCrc(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

}  // namespace

TEST(BlobCrc, MatchesTheCheckValues)
{
    struct Case {
        std::string data;
        uint32_t crc;
    };
    // Fixed check values; the empty input gives 1, not 0.
    const std::vector<Case> cases = {
        {"123456789", 0xA10AC412},
        {"abc", 0x3A647AEF},
        {"", 0x00000001},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(crcOf(c.data), c.crc) << '"' << c.data << '"';
    }
}

TEST(BlobCrc, SeesEveryBitAndTheOrderOfBytes)
{
    EXPECT_NE(crcOf("ab"), crcOf("ba"));
    // As the checksum of nothing is 1 and not 0, zero bytes still move it, so one and two zero
    // bytes must differ.
    EXPECT_NE(crcOf(std::string(1, '\0')), crcOf(std::string(2, '\0'))) << "leading zero bytes must count";
    EXPECT_NE(crcOf("abc"), crcOf("abb"));
}

TEST(SegmentPlan, CutsTheBlobIntoFullSegmentsAndALastOne)
{
    struct Case {
        uint32_t size;
        uint32_t segmentSize;
        uint32_t count;
        uint32_t lastLength;
    };
    // Each row is size, segment size, count and last length; the last length is the size minus
    // count-1 full segments, e.g. 65536 by 199 gives 329 full segments, 65471 bytes, and a last of
    // 65, so 330 in all.
    const std::vector<Case> cases = {
        {10, 4, 3, 2},
        {8, 4, 2, 4},  // an exact multiple ends with a full-length last segment
        {1, 4, 1, 1},  // no larger than a segment: the last one alone
        {4, 4, 1, 4},
        {5, 4, 2, 1},
        {65536, 199, 330, 65536 - 329 * 199},
        {1, 1, 1, 1},
        {3, 1, 3, 1},
        {254, 254, 1, 254},
        {0xFFFFFFFFu, 254, 0xFFFFFFFFu / 254 + 1, 0xFFFFFFFFu - (0xFFFFFFFFu / 254) * 254},
    };
    for (const Case& c : cases) {
        const auto plan = planSegments(c.size, c.segmentSize);
        ASSERT_TRUE(plan.has_value()) << c.size << " / " << c.segmentSize;
        EXPECT_EQ(*plan, (SegmentPlan{c.segmentSize, c.count, c.lastLength}))
            << c.size << " / " << c.segmentSize;
        // For every row the last segment must be neither empty nor longer than a full one, and
        // must end at the blob's size; uint64_t keeps that sum from wrapping in the 0xFFFFFFFF
        // row.
        EXPECT_GE(plan->lastLength, 1u);
        EXPECT_LE(plan->lastLength, c.segmentSize);
        EXPECT_EQ(uint64_t{plan->offset(plan->count - 1)} + plan->lastLength, uint64_t{c.size});
    }
}

TEST(SegmentPlan, HasNoPlanForAnEmptyBlobOrSegmentsWithoutData)
{
    // Both zeroes give no plan at all rather than one with zero segments.
    EXPECT_FALSE(planSegments(0, 4).has_value());
    EXPECT_FALSE(planSegments(10, 0).has_value());
}

TEST(BlobMessages, NumberFullSegmentsModulo16)
{
    // Full segments carry 0x20 plus their index modulo 16: index 16 gives 0x20 again and 33 gives
    // 0x21.
    EXPECT_EQ(blobSegmentControl(0), 0x20);
    EXPECT_EQ(blobSegmentControl(1), 0x21);
    EXPECT_EQ(blobSegmentControl(15), 0x2F);
    EXPECT_EQ(blobSegmentControl(16), 0x20) << "the 17th full segment wraps";
    EXPECT_EQ(blobSegmentControl(33), 0x21);
}

TEST(BlobMessages, SendNumbersHighByteFirst)
{
    // A fixed lead byte, then the number high byte first: 0x1000 gives 0x10, 0x00, and the
    // checksum 0xA10AC412 gives A1 0A C4 12.
    EXPECT_EQ(blobStartMessage(0x1000), (std::array<uint8_t, 3>{0xF1, 0x10, 0x00}));
    EXPECT_EQ(blobStartMessage(1), (std::array<uint8_t, 3>{0xF1, 0x00, 0x01}));
    EXPECT_EQ(blobCrcMessage(0xA10AC412), (std::array<uint8_t, 5>{0x40, 0xA1, 0x0A, 0xC4, 0x12}));
}

TEST(BlobInfo, AcceptsExactlySixBytesWithTheMarker)
{
    const std::vector<uint8_t> good = {0x11, 0x00, 0x01, 0x00, 0x00, 0xC8};
    const auto info = parseBlobInfo(good.data(), good.size());
    ASSERT_TRUE(info.has_value());
    // Bytes 1 to 4 are read high byte first as the maximum size, 00 01 00 00 being 65536, and byte
    // 5 as the maximum segment length, 0xC8 being 200.
    EXPECT_EQ(info->maxBlobSize, 65536u);
    EXPECT_EQ(info->maxSegmentLength, 200);

    struct Case {
        const char* what;
        std::vector<uint8_t> answer;
    };
    const std::vector<Case> invalid = {
        {"five bytes", {0x11, 0x00, 0x01, 0x00, 0x00}},
        {"seven bytes", {0x11, 0x00, 0x01, 0x00, 0x00, 0xC8, 0x00}},
        {"wrong marker", {0x12, 0x00, 0x01, 0x00, 0x00, 0xC8}},
        {"nothing", {}},
    };
    // Any length other than six, or another first byte, gives nothing.
    for (const Case& c : invalid) {
        EXPECT_FALSE(parseBlobInfo(c.answer.data(), c.answer.size()).has_value()) << c.what;
    }
}
