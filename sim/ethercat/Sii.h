// SII EEPROM image helpers: header checksum, category chain, and reading words of an image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ecsim {

namespace SiiCategoryType {
inline constexpr uint16_t kNop = 0, kStrings = 10, kDataTypes = 20, kGeneral = 30, kFmmu = 40,
                          kSyncManager = 41, kTxPdo = 50, kRxPdo = 51, kDistributedClock = 60, kEnd = 0xFFFF;
}

// Word addresses of the SII header.
namespace SiiWord {
inline constexpr uint16_t kPdiControl = 0x00, kAlias = 0x04, kChecksum = 0x07, kVendor = 0x08,
                          kProduct = 0x0A, kRevision = 0x0C, kSerial = 0x0E, kBootOutStart = 0x14,
                          kBootOutSize = 0x15, kBootInStart = 0x16, kBootInSize = 0x17,
                          kMailboxOutStart = 0x18, kMailboxOutSize = 0x19, kMailboxInStart = 0x1A,
                          kMailboxInSize = 0x1B, kMailboxProtocols = 0x1C, kSize = 0x3E, kVersion = 0x3F,
                          kFirstCategory = 0x40;
}

// CRC-8 (polynomial 0x07, initial 0xFF) over the given bytes; the header checksum covers bytes 0..13.
uint8_t siiCrc8(const uint8_t* bytes, size_t count);
bool siiHeaderChecksumValid(const std::vector<uint8_t>& image);

struct SiiCategory {
    uint16_t type = 0;
    size_t wordAddress = 0;  // of the category header
    std::vector<uint8_t> data;
};

// The category chain from word 0x40 until the end marker, the end of the image or a category that
// would run past it.
std::vector<SiiCategory> siiCategories(const std::vector<uint8_t>& image);
// Strings of a Strings category; index 0 of the result is string 1.
std::vector<std::string> siiStrings(const std::vector<uint8_t>& categoryData);

uint16_t siiWord(const std::vector<uint8_t>& image, size_t wordAddress);
uint32_t siiDword(const std::vector<uint8_t>& image, size_t wordAddress);

}  // namespace ecsim
