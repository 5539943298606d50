// SII image helpers. Words past the end of an image read as 0xFFFF, as an erased EEPROM does.
#include "sim/ethercat/Sii.h"

namespace ecsim {

// Bitwise CRC, most significant bit first: each byte is XORed into the register, then eight shifts
// XOR in 0x07 whenever the top bit falls out. A count of 0 returns 0xFF unchanged.
uint8_t siiCrc8(const uint8_t* bytes, size_t count)
{
    uint8_t crc = 0xFF;
    for (size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80) != 0 ? uint8_t((crc << 1) ^ 0x07) : uint8_t(crc << 1);
    }
    return crc;
}

bool siiHeaderChecksumValid(const std::vector<uint8_t>& image)
{
    // The image must be at least 16 bytes long. Only byte 14 is compared with the CRC over bytes
    // 0..13, and byte 15 is never checked.
    return image.size() >= 16 && siiCrc8(image.data(), 14) == image[14];
}

uint16_t siiWord(const std::vector<uint8_t>& image, size_t wordAddress)
{
    size_t byte = wordAddress * 2;
    // Words are little-endian. Example: with an 11-byte image, word 5 needs bytes 10 and 11; since
    // 11 >= 11, it reads as 0xFFFF rather than half a word.
    if (byte + 1 >= image.size()) return 0xFFFF;
    return uint16_t(image[byte] | image[byte + 1] << 8);
}

uint32_t siiDword(const std::vector<uint8_t>& image, size_t wordAddress)
{
    // The low word comes first: 0x1234 at n and 0xABCD at n+1 give 0xABCD1234. Each half falls
    // back to 0xFFFF on its own.
    return uint32_t(siiWord(image, wordAddress)) | uint32_t(siiWord(image, wordAddress + 1)) << 16;
}

std::vector<SiiCategory> siiCategories(const std::vector<uint8_t>& image)
{
    std::vector<SiiCategory> categories;
    size_t word = SiiWord::kFirstCategory;
    // The walk continues only while a whole four-byte header (type word, length word) fits in the
    // image.
    while (word * 2 + 4 <= image.size()) {
        uint16_t type = siiWord(image, word);
        if (type == SiiCategoryType::kEnd) break;
        size_t lengthWords = siiWord(image, word + 1);
        size_t dataStart = (word + 2) * 2;
        // The overrunning category is dropped, not truncated; the categories found before it are
        // still returned.
        if (dataStart + lengthWords * 2 > image.size()) break;
        SiiCategory category;
        category.type = type;
        category.wordAddress = word;
        category.data.assign(image.begin() + long(dataStart),
                             image.begin() + long(dataStart + lengthWords * 2));
        categories.push_back(std::move(category));
        // The next header follows the data directly: a category at word 0x40 with length 3 puts
        // the next one at 0x45.
        word += 2 + lengthWords;
    }
    return categories;
}

std::vector<std::string> siiStrings(const std::vector<uint8_t>& data)
{
    std::vector<std::string> strings;
    // Byte 0 is the string count, and each string is a length byte plus its bytes. Example: {2, 1,
    // 'A', 3, 'x'} yields only "A", because the second string would overrun.
    if (data.empty()) return strings;
    size_t count = data[0];
    size_t at = 1;
    for (size_t i = 0; i < count && at < data.size(); ++i) {
        size_t length = data[at++];
        if (at + length > data.size()) break;
        strings.emplace_back(data.begin() + long(at), data.begin() + long(at + length));
        at += length;
    }
    return strings;
}

}  // namespace ecsim
