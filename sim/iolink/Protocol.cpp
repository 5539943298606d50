// Frame codec and IO-Link encodings of the simulated master.
#include "sim/iolink/Protocol.h"

#include <algorithm>

namespace iolsim {

// Appending this XOR to a frame makes the XOR over the whole frame 0, which is what isValidFrame
// tests.
uint8_t xorChecksum(std::span<const uint8_t> bytes)
{
    uint8_t x = 0;
    for (uint8_t b : bytes) x = static_cast<uint8_t>(x ^ b);
    return x;
}

// A length byte of 2 or more is the total length itself. A length byte of 0 or 1 means the 16-bit
// length follows in bytes 2-3, so four bytes are needed: {0x03, 0x00, 0x01, 0x02} announces 258.
std::optional<std::size_t> announcedLength(std::span<const uint8_t> bytes)
{
    if (bytes.size() < 2) return std::nullopt;
    if (bytes[1] >= 2) return bytes[1];
    if (bytes.size() < 4) return std::nullopt;
    return static_cast<std::size_t>(bytes[2]) << 8 | bytes[3];
}

std::size_t headerLength(std::span<const uint8_t> bytes)
{
    // With fewer than two bytes the short form is assumed.
    return bytes.size() >= 2 && bytes[1] < 2 ? 4 : 2;
}

bool isValidFrame(std::span<const uint8_t> frame)
{
    auto length = announcedLength(frame);
    // A frame needs its header and a checksum byte behind it.
    if (!length || *length != frame.size() || *length < headerLength(frame) + 1) return false;
    return xorChecksum(frame) == 0;
}

std::vector<uint8_t> makeFrame(uint8_t serviceCode, std::span<const uint8_t> payload)
{
    std::vector<uint8_t> frame;
    // Code, length and checksum add 3 bytes to the payload, and the extended header adds 5. A
    // 252-byte payload gives a 255-byte short frame, while 253 bytes gives 256 and so becomes a
    // 258-byte long frame with length bytes 0x01, 0x02.
    std::size_t shortLength = payload.size() + 3;
    if (shortLength <= kShortFrameMax) {
        frame.reserve(shortLength);
        frame.push_back(serviceCode);
        frame.push_back(static_cast<uint8_t>(shortLength));
    } else {
        std::size_t longLength = payload.size() + 5;
        frame.reserve(longLength);
        frame.push_back(serviceCode);
        frame.push_back(0);
        frame.push_back(static_cast<uint8_t>(longLength >> 8));
        frame.push_back(static_cast<uint8_t>(longLength));
    }
    frame.insert(frame.end(), payload.begin(), payload.end());
    // Computed over every byte before it, so the finished frame XORs to 0.
    frame.push_back(xorChecksum(frame));
    return frame;
}

namespace {
constexpr uint32_t kMinCycleUs = 400;
constexpr uint32_t kMaxCycleUs = 132800;
}  // namespace

uint32_t decodeCycleTimeUs(uint8_t encoded)
{
    // The three time bases are multiplier x 100 µs (0 to 6.3 ms), (multiplier+16) x 400 µs (6.4 to
    // 31.6 ms) and (multiplier+20) x 1600 µs (32 to 132.8 ms). Byte 0x00 decodes to 0, which the
    // clamp raises to 400 µs.
    uint32_t multiplier = encoded & 0x3Fu;
    uint32_t us = 0;
    switch (encoded >> 6) {
    case 0: us = multiplier * 100; break;
    case 1: us = (multiplier + 16) * 400; break;
    case 2: us = (multiplier + 20) * 1600; break;
    default: us = kMinCycleUs; break;  // reserved time base
    }
    return std::clamp(us, kMinCycleUs, kMaxCycleUs);
}

uint8_t encodeCycleTime(uint32_t timeUs)
{
    timeUs = std::clamp(timeUs, kMinCycleUs, kMaxCycleUs);
    // Each time base covers its own range; round up so the device never runs faster than asked.
    if (timeUs <= 6300) return static_cast<uint8_t>((timeUs + 99) / 100);
    // 6350 µs rounds up to 16 units of 400 µs, giving 0x40 for 6.4 ms. 1000 µs gives 0x0A, and
    // 132800 µs gives 0x80 | 63 = 0xBF.
    if (timeUs <= 31600) return static_cast<uint8_t>(0x40 | ((timeUs + 399) / 400 - 16));
    return static_cast<uint8_t>(0x80 | ((timeUs + 1599) / 1600 - 20));
}

uint8_t encodeProcessDataLength(uint8_t lengthBytes)
{
    // 1 byte encodes as 8 and 2 bytes as 16, while 3 bytes give 0x82 and 32 give 0x9F; 0 encodes
    // as 0.
    lengthBytes = std::min(lengthBytes, kMaxProcessDataLength);
    if (lengthBytes <= 2) return static_cast<uint8_t>(lengthBytes * 8);
    return static_cast<uint8_t>(0x80 | (lengthBytes - 1));
}

uint8_t decodeProcessDataLength(uint8_t encoded)
{
    // Without bit 7, the low five bits are a bit count rounded up to whole bytes, so 9 bits give 2
    // bytes; with bit 7 they are the byte count minus one.
    unsigned bytes = (encoded & 0x80) ? (encoded & 0x1Fu) + 1 : ((encoded & 0x1Fu) + 7) / 8;
    return static_cast<uint8_t>(std::min<unsigned>(bytes, kMaxProcessDataLength));
}

}  // namespace iolsim
