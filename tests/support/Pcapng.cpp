// Block walk over a pcapng file. Every block carries its total length at both ends; a length that
// is not a multiple of four, shorter than a block can be or past the end is a broken file, not a
// reason to read out of bounds.
#include "tests/support/Pcapng.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace capture {
namespace {

// Block types that get handled; blocks of any other type are skipped by their length.
constexpr uint32_t kSectionHeader = 0x0A0D0D0A;
constexpr uint32_t kInterfaceDescription = 0x00000001;
constexpr uint32_t kSimplePacket = 0x00000003;
constexpr uint32_t kEnhancedPacket = 0x00000006;
constexpr uint32_t kByteOrderMagic = 0x1A2B3C4D;
constexpr size_t kMinimumBlockBytes = 12;  // type, length, trailing length

// Reads 32-bit fields in the byte order the current section header set; callers check the bounds
// first.
struct Reader {
    const std::vector<uint8_t>& bytes;
    bool bigEndian = false;

    uint32_t u32(size_t at) const
    {
        const uint8_t* p = bytes.data() + at;
        return bigEndian ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                         : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
};

}  // namespace

std::optional<std::vector<CapturedFrame>> parsePcapng(const std::vector<uint8_t>& file, std::string& error)
{
    Reader in{file};
    std::vector<CapturedFrame> frames;
    // Interfaces described so far in the current section, reset at each section header, so an
    // enhanced packet may only name one described before it.
    uint32_t interfaces = 0;
    bool inSection = false;
    size_t at = 0;
    while (at < file.size()) {
        if (file.size() - at < kMinimumBlockBytes) {
            error = "truncated block at offset " + std::to_string(at);
            return std::nullopt;
        }
        // The section header's type reads the same in both byte orders; its magic sets the order.
        const uint32_t type = in.u32(at);
        if (type == kSectionHeader) {
            // 28 bytes is the smallest section header: type, length, magic, two version words, an
            // 8-byte section length and the trailing length.
            if (file.size() - at < 28) {
                error = "truncated section header at offset " + std::to_string(at);
                return std::nullopt;
            }
            // The magic is compared byte by byte because the byte order is not known yet.
            const uint8_t* magic = file.data() + at + 8;
            if (magic[0] == 0x4D && magic[1] == 0x3C && magic[2] == 0x2B && magic[3] == 0x1A)
                in.bigEndian = false;
            else if (magic[0] == 0x1A && magic[1] == 0x2B && magic[2] == 0x3C && magic[3] == 0x4D)
                in.bigEndian = true;
            else {
                error = "bad byte-order magic at offset " + std::to_string(at);
                return std::nullopt;
            }
            inSection = true;
            interfaces = 0;
        } else if (!inSection) {
            error = "no section header at the start";
            return std::nullopt;
        }
        const uint32_t length = in.u32(at + 4);
        // These checks come before the trailing length is read, so at + length - 4 stays inside
        // the file.
        if (length < kMinimumBlockBytes || length % 4 != 0 || length > file.size() - at) {
            error = "bad block length " + std::to_string(length) + " at offset " + std::to_string(at);
            return std::nullopt;
        }
        if (in.u32(at + length - 4) != length) {
            error = "block lengths disagree at offset " + std::to_string(at);
            return std::nullopt;
        }
        // Example: a 32-byte block has its body at at + 8 and 20 body bytes.
        const size_t body = at + 8;
        const size_t bodyBytes = length - kMinimumBlockBytes;
        // Reads the magic again in the chosen order as a check.
        if (type == kSectionHeader && in.u32(body) != kByteOrderMagic) {
            error = "bad section header at offset " + std::to_string(at);
            return std::nullopt;
        }
        if (type == kInterfaceDescription) {
            ++interfaces;
        } else if (type == kEnhancedPacket || type == kSimplePacket) {
            // Enhanced packets start with interface, two timestamp halves, captured and original
            // length (20 bytes); simple packets with the original length only.
            const size_t header = type == kEnhancedPacket ? 20 : 4;
            if (bodyBytes < header) {
                error = "short packet block at offset " + std::to_string(at);
                return std::nullopt;
            }
            CapturedFrame frame;
            size_t captured = 0;
            if (type == kEnhancedPacket) {
                frame.interfaceId = in.u32(body);
                // The high word comes first, then the low word.
                frame.timestamp = uint64_t(in.u32(body + 4)) << 32 | in.u32(body + 8);
                captured = in.u32(body + 12);
            } else {
                captured = in.u32(body);  // original length; the block holds at most that much
                // Simple packets carry no captured length, so the room in the block bounds it.
                captured = std::min(captured, bodyBytes - header);
            }
            // An enhanced packet's captured length must fit in its block body.
            if (captured > bodyBytes - header) {
                error = "packet data past its block at offset " + std::to_string(at);
                return std::nullopt;
            }
            if (type == kEnhancedPacket && frame.interfaceId >= interfaces) {
                error = "packet of an undescribed interface at offset " + std::to_string(at);
                return std::nullopt;
            }
            const auto* data = file.data() + body + header;
            frame.bytes.assign(data, data + captured);
            frames.push_back(std::move(frame));
        }
        // Blocks of other types, such as statistics or name resolution, are passed over here.
        at += length;
    }
    // A file without a single block has no section header and is refused.
    if (!inSection) {
        error = "empty file";
        return std::nullopt;
    }
    return frames;
}

std::optional<std::vector<CapturedFrame>> readPcapng(const std::filesystem::path& path, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path.string();
        return std::nullopt;
    }
    // The whole file is read into memory before parsing.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parsePcapng(bytes, error);
}

}  // namespace capture
