// CoE object dictionary access through SDO transfers, under the attempt rule (Attempts.h) with
// a limit per kind of transfer.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "ethercat/Attempts.h"
#include "ethercat/Corvane.h"
#include "ethercat/TransferCause.h"

namespace {
// Attempt limits per kind of transfer: strings get fifteen calls, the other kinds five.
constexpr int kNumberAttempts = 5;
constexpr int kStringAttempts = 15;
constexpr int kArrayAttempts = 5;
constexpr int kWriteAttempts = 5;
// Microseconds: 20 ms per SDO write call.
constexpr int kWriteTimeoutUs = 20000;
// The largest string read; readString's buffer has one more byte, which stays 0.
constexpr int kStringBufferBytes = 255;
// Room for 64 four-byte array entries.
constexpr int kArrayBufferBytes = 256;

}  // namespace

// Requires busOperation to be held by the caller. Reads at most four bytes of the given subindex
// and assembles them into value, low byte first. value is left unchanged on failure.
bool Corvane::readOdRaw(uint16_t deviceNumber, uint16_t index, uint8_t subindex, uint32_t& value)
{
    logger->debug("Read OD raw from device {}, index {}, subindex {}", deviceNumber, index, subindex);
    logger->debug("Read raw number of device {}, index {}, subindex {}", deviceNumber, index, subindex);
    if (!usableDevice(deviceNumber, "Read OD raw")) {
        return false;
    }
    uint8_t bytes[4] = {};
    int calls = 0;
    const int workingCounter = withAttempts(kNumberAttempts, calls, [&] {
        // ec_SDOread writes the received length back into size, so size is reset to 4 inside each
        // attempt.
        int size = sizeof bytes;
        return ec_SDOread(deviceNumber, index, subindex, FALSE, &size, bytes, EC_TIMEOUTRXM);
    });
    if (workingCounter <= 0) {
        logger->warn("Read number raw failed, retries: {}, working counter {}", calls, workingCounter);
        logTransferCause(*logger);
        return false;
    }
    // A shorter answer leaves the upper bytes at 0: the two bytes 34 12 give 0x00001234.
    value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
        static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    logger->debug("Got value: {}", value);
    return true;
}

ResultLong Corvane::readOdNumberRaw(uint16_t deviceNumber, uint16_t index, uint8_t subindex)
{
    const auto oneAtATime = busOperation();
    uint32_t value = 0;
    if (!readOdRaw(deviceNumber, index, subindex, value)) {
        return ResultLong(false, "Fail", 0);
    }
    // Reinterpreted as signed: 0xFFFFFFFF becomes -1.
    return ResultLong(true, "Number read...", static_cast<int32_t>(value));
}

// Reads subindex 0 only. On success, text holds either two lowercase hex digits per received byte
// or the bytes up to the first zero byte, at most 255 of them. On failure, text is left as it was.
bool Corvane::readString(uint16_t deviceNumber, uint16_t index, bool hex, std::string& text)
{
    logger->debug("Read String from device {}, Index: {}.", deviceNumber, index);
    if (!usableDevice(deviceNumber, "Read string")) {
        return false;
    }
    uint8_t buffer[kStringBufferBytes + 1] = {};
    int size = kStringBufferBytes;
    int calls = 0;
    const int workingCounter = withAttempts(kStringAttempts, calls, [&] {
        return ec_SDOread(deviceNumber, index, 0, FALSE, &size, buffer, EC_TIMEOUTRXM);
    });
    if (workingCounter <= 0) {
        logger->warn("Read String failed, retries: {}, working counter {}.", calls, workingCounter);
        logTransferCause(*logger);
        return false;
    }
    // The clamp keeps a size reported outside 0..255 from reading past the buffer.
    const auto received = static_cast<std::size_t>(std::clamp(size, 0, kStringBufferBytes));
    if (hex) {
        text = bytesToHex(buffer, received);
    } else {
        // strnlen stops at the first zero byte, so the 4 bytes "AB\0\0" give "AB".
        text.assign(reinterpret_cast<const char*>(buffer),
                    strnlen(reinterpret_cast<const char*>(buffer), received));
    }
    logger->debug("Read string successfully");
    return true;
}

Result Corvane::readOdString(uint16_t deviceNumber, uint16_t index, bool hex)
{
    const auto oneAtATime = busOperation();
    std::string text;
    if (!readString(deviceNumber, index, hex, text)) {
        return Result(false, "Fail");
    }
    // The text read is returned as the result's message.
    return Result(true, text);
}

// Two lowercase digits per byte with no separator: 0A FF gives "0aff", and a count of 0 gives an
// empty string.
std::string Corvane::bytesToHex(const uint8_t* bytes, std::size_t count)
{
    std::string text;
    text.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        text += fmt::format("{:02x}", bytes[i]);
    }
    return text;
}

ResultLongArray Corvane::readOdArray(uint16_t deviceNumber, uint16_t index)
{
    const auto oneAtATime = busOperation();
    logger->debug("Read array from device {}, Index: {}", deviceNumber, index);
    if (!usableDevice(deviceNumber, "Read array")) {
        return ResultLongArray(false, "Fail", {});
    }
    uint8_t buffer[kArrayBufferBytes] = {};
    int size = kArrayBufferBytes;
    int calls = 0;
    const int workingCounter = withAttempts(kArrayAttempts, calls, [&] {
        // Complete access from subindex 1 fills the buffer with the entries one after another.
        // Each four bytes become one value, low byte first, and a trailing part shorter than four
        // bytes is dropped, so 10 bytes give 2 values.
        return ec_SDOread(deviceNumber, index, 1, TRUE, &size, buffer, EC_TIMEOUTRXM);
    });
    if (workingCounter <= 0) {
        logger->warn("Read array failed, retries: {}, working counter {}", calls, workingCounter);
        logTransferCause(*logger);
        return ResultLongArray(false, "Fail", {});
    }
    const int received = std::clamp(size, 0, kArrayBufferBytes);
    std::vector<uint32_t> entries;
    for (int offset = 0; offset + 4 <= received; offset += 4) {
        entries.push_back(static_cast<uint32_t>(buffer[offset]) |
                          static_cast<uint32_t>(buffer[offset + 1]) << 8 |
                          static_cast<uint32_t>(buffer[offset + 2]) << 16 |
                          static_cast<uint32_t>(buffer[offset + 3]) << 24);
    }
    logger->debug("Read array succeeded");
    return ResultLongArray(true, "Number array read...", std::move(entries));
}

Result Corvane::writeOdNumberRaw(uint16_t deviceNumber, uint16_t index, uint8_t subindex, int size,
                                 uint32_t value)
{
    const auto oneAtATime = busOperation();
    logger->debug("Write OD to device {}, Index: {}, Subindex: {}, Value: {}.", deviceNumber, index, subindex,
                  value);
    logger->debug("Write (SDO) number raw to device {}, Index: {}, Subindex: {}, Value: {}", deviceNumber,
                  index, subindex, value);
    // Checked before the device, so a bad size never reaches the wire. Only the first size bytes
    // of the little-endian value are sent: 0x12345678 with size 2 sends 78 56.
    if (size < 1 || size > 4) {
        logger->warn("Write OD raw refused: size {} is not 1 to 4 bytes", size);
        return Result(false, "Fail");
    }
    if (!usableDevice(deviceNumber, "Write OD raw")) {
        return Result(false, "Fail");
    }
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    int calls = 0;
    const int workingCounter = withAttempts(kWriteAttempts, calls, [&] {
        // ec_SDOwrite takes a non-const pointer, hence the const_cast.
        return ec_SDOwrite(deviceNumber, index, subindex, FALSE, size, const_cast<uint8_t*>(bytes),
                           kWriteTimeoutUs);
    });
    // No frame back (negative) is as much a failed write as five refusals.
    if (workingCounter <= 0) {
        logger->warn("Write OD raw failed, retries: {}, working counter {}", calls, workingCounter);
        logTransferCause(*logger);
        return Result(false, "Fail");
    }
    logger->debug("Write number succeeded");
    return Result(true, "Number written...");
}

// Every path returns success with 0. The type's name reaches the caller only as a line on standard
// output, and only when the index is in the device's object list.
ResultInt Corvane::getDataType(uint16_t deviceNumber, uint16_t index, uint8_t subindex)
{
    const auto oneAtATime = busOperation();
    logger->debug("Get datatype of index {}, subindex {} from device {}", index, subindex, deviceNumber);
    if (!usableDevice(deviceNumber, "Get datatype")) {
        return ResultInt(true, "Device data type", 0);
    }
    // The object list is read once per device and kept, even when the read fails: make_unique
    // value-initialises it, so a failed read leaves 0 entries cached. An empty entry description
    // list is stored alongside it.
    if (odListCache.count(deviceNumber) == 0) {
        auto odList = std::make_unique<ec_ODlistt>();
        odList->Slave = deviceNumber;
        ec_readODlist(deviceNumber, odList.get());
        odListCache[deviceNumber] = std::move(odList);
        oeListCache[deviceNumber] = std::make_unique<ec_OElistt>();
    }
    ec_ODlistt& cached = *odListCache[deviceNumber];
    // Clamped so that a list claiming more than EC_MAXODLIST entries cannot index past its arrays.
    const uint16_t entries = std::min<uint16_t>(cached.Entries, EC_MAXODLIST);
    for (uint16_t i = 0; i < entries; ++i) {
        // The object list names the indices only; their data types come with each object's
        // description, fetched once per object and kept with the list.
        if (cached.Index[i] == index && cached.DataType[i] == 0) {
            ec_readODdescription(i, &cached);
        }
    }
    // Copies, so the extra entry appended below changes neither cached list.
    auto odList = std::make_unique<ec_ODlistt>(cached);
    auto oeList = std::make_unique<ec_OElistt>(*oeListCache[deviceNumber]);
    for (uint16_t i = 0; i < entries; ++i) {
        if (odList->Index[i] == index) {
            const std::string name = dataTypeToString(odList->DataType[i]);
            std::fwrite(name.data(), 1, name.size(), stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
            return ResultInt(true, "Device data type", 0);
        }
    }
    // Not listed: ask for the entry description once more; the answer is not kept.
    if (entries < EC_MAXODLIST) {
        odList->Index[entries] = index;
        odList->Entries = static_cast<uint16_t>(entries + 1);
        odList->Slave = deviceNumber;
        // The appended entry sits at position entries, which ec_readOEsingle takes as the item to
        // describe.
        ec_readOEsingle(entries, subindex, odList.get(), oeList.get());
    }
    return ResultInt(true, "Device data type", 0);
}

// Names the standard CoE codes. Codes 48 to 55 are BIT1 to BIT8 (48 gives BIT1, 55 gives BIT8),
// and anything else is shown as Type: followed by its number, for example Type:99.
std::string Corvane::dataTypeToString(uint16_t code)
{
    logger->debug("Convert datatype to string");
    switch (code) {
    case 1: return "BOOLEAN";
    case 2: return "INTEGER8";
    case 3: return "INTEGER16";
    case 4: return "INTEGER32";
    case 5: return "UNSIGNED8";
    case 6: return "UNSIGNED16";
    case 7: return "UNSIGNED32";
    case 8: return "REAL32";
    case 9: return "VISIBLE_STRING";
    case 10: return "OCTET_STRING";
    case 16: return "INTEGER24";
    case 17: return "REAL64";
    case 21: return "INTEGER64";
    case 22: return "UNSIGNED24";
    case 27: return "UNSIGNED64";
    default: break;
    }
    if (code >= 48 && code <= 55) {
        return "BIT" + std::to_string(code - 47);
    }
    return "Type:" + std::to_string(code);
}
