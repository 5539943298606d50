// The simulated device's firmware-update objects as they travel over ISDU: indices, BLOB ids,
// system commands, the boot-mode status byte and the bootloader's access code. Written down
// here for the simulator alone, never taken from the library: a value copied from the code
// under test would agree with it even when it is wrong. A separate test holds the two
// transcriptions against each other.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace iolsim {

namespace param {
constexpr uint16_t kSystemCommand = 0x0002;   // write-only, one byte per write
constexpr uint16_t kBlobChannel = 0x0032;     // the BLOB channel, subindex 0
constexpr uint16_t kVendorIdObject = 0x1018;  // subindex 1: u32 read-only
constexpr uint8_t kVendorIdObjectSubindex = 1;
constexpr uint16_t kHardwareId = 0x43BE;      // string read-only
constexpr uint16_t kBootModeStatus = 0x43BF;  // u8 read-only, boot_mode below
}  // namespace param

// Ids a BLOB transfer starts with.
namespace blob_id {
constexpr uint16_t kFirmware = 0x0001;  // the image the bootloader activates
constexpr uint16_t kVmm = 0x1000;       // kept as received, no bootloader needed
}  // namespace blob_id

// Bytes written to param::kSystemCommand.
namespace system_command {
constexpr uint8_t kActivateFirmware = 0x53;
constexpr uint8_t kDeviceReset = 0x80;
}  // namespace system_command

// The byte param::kBootModeStatus answers.
namespace boot_mode {
constexpr uint8_t kApplication = 0;
constexpr uint8_t kBootloader = 1;
}  // namespace boot_mode

constexpr std::size_t kBootloaderEntryCodeLength = 9;

// Nine system commands, one by one and in this order, take the device into its bootloader.
// The simulator program ships to users without hardware, so the code is put together from
// single bytes at run time and does not sit in the binary as one searchable string.
inline std::array<uint8_t, kBootloaderEntryCodeLength> bootloaderEntryCode()
{
    constexpr uint8_t kFirst = 0xB7, kSecond = 0x4E, kThird = 0xD1;
    constexpr uint8_t kFourth = 0x29, kFifth = 0xA6, kSixth = 0x5C;
    constexpr uint8_t kSeventh = 0xE3, kEighth = 0x38, kNinth = 0xC4;
    return {kFirst, kSecond, kThird, kFourth, kFifth, kSixth, kSeventh, kEighth, kNinth};
}

}  // namespace iolsim
