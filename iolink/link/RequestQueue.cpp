/*
 * Implements the ring's three operations. Push copies a frame byte by byte from writeIndex,
 * wrapping at the ring's end. Pop reads the length from the frame at readIndex and copies that
 * many bytes out. Clear resets both indices and the fill count.
 */
#include "iolink/link/RequestQueue.h"

namespace iolink {

bool RequestQueue::push(const uint8_t* frame)
{
    const size_t length = frameLength(frame);
    if (length == 0 || length > kFrameCapacity || fill + length > kRequestQueueCapacity) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        ring[(writeIndex + i) % kRequestQueueCapacity] = frame[i];
    }
    // Wraparound example: with writeIndex 2040 and a 16-byte frame, bytes go to 2040..2047 and
    // 0..7, and writeIndex becomes 8.
    writeIndex = static_cast<uint16_t>((writeIndex + length) % kRequestQueueCapacity);
    fill = static_cast<uint16_t>(fill + length);
    return true;
}

bool RequestQueue::pop(FrameBuffer& out)
{
    if (fill == 0) {
        return false;
    }
    size_t length = at(1);
    if (hasExtendedLength(at(1))) {
        length = static_cast<size_t>((at(2) << 8) | at(3));
    }
    // A frame longer than `out` also lands here and is dropped one byte at a time.
    if (length == 0 || length > fill || length > out.size()) {
        readIndex = static_cast<uint16_t>((readIndex + 1) % kRequestQueueCapacity);
        fill = static_cast<uint16_t>(fill - 1);
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        out[i] = at(i);
    }
    readIndex = static_cast<uint16_t>((readIndex + length) % kRequestQueueCapacity);
    fill = static_cast<uint16_t>(fill - length);
    return true;
}

void RequestQueue::clear()
{
    writeIndex = 0;
    readIndex = 0;
    fill = 0;
}

}  // namespace iolink
