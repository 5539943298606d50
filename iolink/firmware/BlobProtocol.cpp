/*
 * Builds the byte messages of the BLOB channel, with multi-byte fields sent most significant byte
 * first, and reads the device's info answer back. planSegments turns a BLOB size and a segment
 * size into the count of segments and the length of the last one. The functions keep no state and
 * can be called in any order.
 */
#include "iolink/firmware/BlobProtocol.h"

namespace iolink {

std::array<uint8_t, 3> blobStartMessage(uint16_t blobId)
{
    return {kBlobStartCommand, static_cast<uint8_t>(blobId >> 8), static_cast<uint8_t>(blobId)};
}

std::array<uint8_t, 5> blobCrcMessage(uint32_t crc)
{
    return {kBlobCrcControl, static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16),
            static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)};
}

uint8_t blobSegmentControl(uint32_t segment)
{
    // Only the low four bits of the segment number are kept. For example, segment 17 gives 0x20 |
    // 0x01 = 0x21.
    return static_cast<uint8_t>(kBlobSegmentControl | (segment & 0x0Fu));
}

std::optional<BlobInfo> parseBlobInfo(const uint8_t* answer, size_t length)
{
    // The length is checked before answer[5] is read, so a short answer never leads to a read past
    // its end.
    if (answer == nullptr || length != kBlobInfoLength || answer[0] != kBlobInfoMarker) {
        return std::nullopt;
    }
    BlobInfo info;
    info.maxBlobSize = uint32_t{answer[1]} << 24 | uint32_t{answer[2]} << 16 | uint32_t{answer[3]} << 8 |
        uint32_t{answer[4]};
    info.maxSegmentLength = answer[5];
    return info;
}

std::optional<SegmentPlan> planSegments(uint32_t blobSize, uint32_t segmentSize)
{
    if (blobSize == 0 || segmentSize == 0) {
        return std::nullopt;
    }
    SegmentPlan plan;
    plan.segmentSize = segmentSize;
    // Rounded up without blobSize - 1 + segmentSize, which could overflow 32 bits.
    plan.count = blobSize / segmentSize + (blobSize % segmentSize != 0 ? 1 : 0);
    // For example, 1000 bytes in segments of 300 give count 4 and lastLength 100. Exactly 900
    // bytes give count 3 and lastLength 300, so the last length is never 0.
    plan.lastLength = blobSize - (plan.count - 1) * segmentSize;
    return plan;
}

}  // namespace iolink
