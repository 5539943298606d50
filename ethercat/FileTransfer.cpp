// Files over FoE and the ESI EEPROM, word by word through the controller's EEPROM registers.
#include <algorithm>
#include <cstring>

#include "ethercat/Attempts.h"
#include "ethercat/Corvane.h"
#include "ethercat/TransferCause.h"

namespace {
// Each FoE transfer is repeated while its working counter is 0, up to five calls.
constexpr int kFileAttempts = 5;
// Microseconds: each FoE write call may wait up to 2 s, so five calls can take about 10 s.
constexpr int kFileWriteTimeoutUs = 2000000;
// The most a file read can return; readFileOverEtherCat cuts the buffer down to the size received.
constexpr int kFileReadBufferBytes = 10240;
constexpr int kEepromWriteAttempts = 5;
constexpr int kEepromReadAttempts = 2;
constexpr uint32_t kFoePassword = 0;
// The EEPROM is addressed by 16-bit word numbers: 65536 words, 32768 double words.
constexpr std::size_t kEepromWords = 0x10000;
// Upper bound for readEsiEeprom's count, since each value read spans two words.
constexpr uint32_t kEepromDoubleWords = kEepromWords / 2;
}  // namespace

// Requires busOperation to be held by the caller. The name is copied into a NUL-terminated char
// vector and the data into a second buffer because ec_FOEwrite takes non-const pointers. A refusal
// from usableDevice or a non-positive final working counter returns false after the cause is
// logged.
bool Corvane::writeFile(uint16_t deviceNumber, const std::vector<char>& data, const std::string& fileName)
{
    logger->debug("Write file {} to device {}", fileName, deviceNumber);
    if (!usableDevice(deviceNumber, "Write file")) {
        return false;
    }
    logger->debug("state of slave {} is {}", deviceNumber, ec_slave[deviceNumber].state);
    std::vector<char> name(fileName.begin(), fileName.end());
    name.push_back('\0');
    std::vector<char> payload = data;  // the legacy call takes a non-const buffer
    int attempt = 0;
    const int result = withAttempts(kFileAttempts, attempt, [&] {
        logger->debug("Writing file {} on device {}", fileName, deviceNumber);
        const int workingCounter =
            ec_FOEwrite(deviceNumber, name.data(), kFoePassword, static_cast<int>(payload.size()),
                        payload.data(), kFileWriteTimeoutUs);
        logger->debug("Got working counter {}", workingCounter);
        logger->debug("Retry: {}", attempt);
        return workingCounter;
    });
    if (result <= 0) {
        logger->warn("Write file failed, retries: {}, working counter {}", attempt, result);
        logTransferCause(*logger);
        return false;
    }
    logger->debug("Write File succeeded");
    return true;
}

Result Corvane::writeFileOverEtherCat(uint16_t deviceNumber, const std::vector<char>& data,
                                      std::string fileName)
{
    const auto oneAtATime = busOperation();
    return writeFile(deviceNumber, data, fileName) ? Result(true, "Writing file over ethercat...")
                                                   : Result(false, "Fail");
}

// size goes in as the buffer's capacity, and ec_FOEread sets it to the number of bytes received,
// so buffer must hold at least size bytes. A negative working counter ends the attempts at once.
bool Corvane::readFile(uint16_t deviceNumber, std::vector<char>& buffer, int& size,
                       const std::string& fileName)
{
    logger->debug("Read file {} from device {}", fileName, deviceNumber);
    if (!usableDevice(deviceNumber, "Read file")) {
        return false;
    }
    std::vector<char> name(fileName.begin(), fileName.end());
    name.push_back('\0');
    int attempt = 0;
    const int result = withAttempts(kFileAttempts, attempt, [&] {
        logger->debug("Reading file {}", fileName);
        const int workingCounter =
            ec_FOEread(deviceNumber, name.data(), kFoePassword, &size, buffer.data(), EC_TIMEOUTRXM);
        logger->debug("Got working counter {}", workingCounter);
        logger->debug("Retry: {}", attempt);
        return workingCounter;
    });
    if (result <= 0) {
        logger->warn("Read file failed, retries: {}, working counter {}", attempt, result);
        logTransferCause(*logger);
        return false;
    }
    logger->debug("Write File succeeded");
    return true;
}

ResultCharArray Corvane::readFileOverEtherCat(uint16_t deviceNumber, std::string fileName)
{
    const auto oneAtATime = busOperation();
    // Offers 10240 zeroed bytes. A received size of 3000 leaves 3000 bytes, and a size outside
    // 0..10240 is clamped before resizing.
    std::vector<char> buffer(kFileReadBufferBytes, 0);
    int size = kFileReadBufferBytes;
    if (!readFile(deviceNumber, buffer, size, fileName)) {
        return ResultCharArray(false, "Fail", {});
    }
    buffer.resize(static_cast<std::size_t>(std::clamp(size, 0, kFileReadBufferBytes)));
    return ResultCharArray(true, "Char array read...", std::move(buffer));
}

// Refuses an image of more than 65536 words. Bytes are paired low byte first, so 34 12 is written
// as word 0x1234 at address, the next pair at address + 1. An odd trailing byte has no partner and
// is not written, so a one-byte image writes nothing and reports success.
Result Corvane::writeEsiEeprom(uint16_t deviceNumber, uint16_t address, const std::vector<uint8_t>& image)
{
    const auto oneAtATime = busOperation();
    logger->debug("Write ESI EEPROM to device {}", deviceNumber);
    if (!usableDevice(deviceNumber, "Write ESI EEPROM")) {
        return Result(false, "Fail");
    }
    if (image.size() / 2 > kEepromWords) {
        logger->warn("Write ESI EEPROM refused: {} words exceed the EEPROM's {} words", image.size() / 2,
                     kEepromWords);
        return Result(false, "Fail");
    }
    const uint16_t stationAddress = ec_slave[deviceNumber].configadr;
    for (std::size_t i = 1; i < image.size(); i += 2) {
        const auto word = static_cast<uint16_t>(image[i - 1] + 256 * image[i]);
        int attempt = 0;
        const int result = withAttempts(kEepromWriteAttempts, attempt, [&] {
            // Each attempt first hands EEPROM access to the master, so a retry starts from master
            // ownership just as the first call did.
            ec_eeprom2master(deviceNumber);
            return ec_writeeepromFP(stationAddress, address, word, EC_TIMEOUTEEP);
        });
        if (result == 0) {
            logger->warn("Write ESI EEPROM failed, retries: {}, working counter {}", attempt, result);
            logTransferCause(*logger);
            return Result(false, "Fail");
        }
        address = static_cast<uint16_t>(address + 1);
    }
    logger->debug("Write ESI EEPROM succeeded");
    return Result(true, "Eeprom written...");
}

ResultLongArray Corvane::readEsiEeprom(uint16_t deviceNumber, uint16_t address, uint32_t count)
{
    const auto oneAtATime = busOperation();
    logger->debug("Read ESI EEPROM from device {}", deviceNumber);
    std::vector<uint32_t> values;
    // A count of 0 returns at once with an empty, successful list, and so does a device that
    // usableDevice refuses.
    if (count == 0 || !usableDevice(deviceNumber, "Read ESI EEPROM")) {
        return ResultLongArray(true, "Number array read...", std::move(values));
    }
    if (count > kEepromDoubleWords) {
        logger->warn("Read ESI EEPROM refused: {} double words exceed the EEPROM's {}", count,
                     kEepromDoubleWords);
        return ResultLongArray(false, "Fail", {});
    }
    const uint16_t stationAddress = ec_slave[deviceNumber].configadr;
    values.reserve(count);
    // Each entry is a 64-bit read cut to its low 32 bits, which is two EEPROM words, so address
    // advances by 2: a count of 3 from word 0x10 reads words 0x10, 0x12 and 0x14.
    for (uint32_t entry = 0; entry < count; ++entry) {
        uint64 value = 0;
        int attempt = 0;
        const bool read =
            withAttempts(kEepromReadAttempts, attempt, [&] {
                ec_eeprom2master(deviceNumber);
                // Every non-positive result is mapped to 0 so that the attempt rule repeats it; a
                // negative value would otherwise end the attempts at once. At most two calls are
                // made per entry.
                return ec_readeepromFP_checked(stationAddress, address, EC_TIMEOUTEEP, &value) > 0 ? 1 : 0;
            }) > 0;
        if (!read) {
            // A word that cannot be read is no data: zeros would pass for EEPROM content.
            logger->warn("Read ESI EEPROM failed at word {}, retries: {}", address, attempt);
            logTransferCause(*logger);
            return ResultLongArray(false, "Fail", {});
        }
        values.push_back(static_cast<uint32_t>(value));
        address = static_cast<uint16_t>(address + 2);
    }
    return ResultLongArray(true, "Number array read...", std::move(values));
}
