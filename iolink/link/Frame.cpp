/*
 * Reads frame headers, checks received frames and seals outgoing requests, so that the XOR over a
 * whole frame comes out zero.
 */
#include "iolink/link/Frame.h"

namespace iolink {

uint16_t frameLength(const uint8_t* frame)
{
    if (!hasExtendedLength(frame[1])) {
        return frame[1];
    }
    return static_cast<uint16_t>((frame[2] << 8) | frame[3]);
}

uint8_t xorChecksum(const uint8_t* bytes, size_t count)
{
    uint8_t sum = 0;
    for (size_t i = 0; i < count; ++i) {
        sum = static_cast<uint8_t>(sum ^ bytes[i]);
    }
    return sum;
}

bool checksumValid(const uint8_t* frame, size_t available)
{
    if (available < kShortHeaderLength) {
        return false;
    }
    if (hasExtendedLength(frame[1]) && available < kExtendedHeaderLength) {
        return false;
    }
    const size_t length = frameLength(frame);
    // Rejects an announced length too short for header plus checksum, e.g. 2 with a short header,
    // or longer than the bytes received, before any byte is XOR-ed.
    if (length < headerLength(frame[1]) + 1 || length > available) {
        return false;
    }
    return xorChecksum(frame, length) == 0;
}

uint8_t finishFrame(FrameBuffer& frame, uint8_t totalLength)
{
    frame[1] = totalLength;
    // The XOR of every byte before it, stored last, makes the XOR of all totalLength bytes zero,
    // which is what checksumValid tests.
    frame[totalLength - 1] = xorChecksum(frame.data(), totalLength - 1u);
    return totalLength;
}

}  // namespace iolink
