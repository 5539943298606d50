// The device objects a firmware update works with, and the bootloader's access code. The
// simulated device includes this header too, so both sides of the line agree by construction.
#pragma once

#include <array>
#include <cstdint>

namespace iolink {

inline constexpr uint16_t SYSTEM_COMMAND_INDEX = 2;
inline constexpr uint16_t BLOB_CHANNEL_INDEX = 50;
inline constexpr uint16_t VENDOR_ID_INDEX = 0x1018;
inline constexpr uint8_t kVendorIdSubindex = 1;
inline constexpr uint16_t HARDWARE_ID_INDEX = 0x43BE;
inline constexpr uint16_t BOOTMODE_STATUS_INDEX = 0x43BF;

inline constexpr uint16_t FIRMWARE_BLOB_ID = 1;
inline constexpr uint16_t VMM_BLOB_ID = 0x1000;

// System commands (one byte each, written to SYSTEM_COMMAND_INDEX).
inline constexpr uint8_t ACTIVATE_FIRMWARE_COMMAND = 0x53;
inline constexpr uint8_t kDeviceResetCommand = 0x80;

// Boot-mode status byte (BOOTMODE_STATUS_INDEX).
inline constexpr uint8_t kBootmodeApplication = 0;
inline constexpr uint8_t kBootmodeBootloader = 1;

inline constexpr size_t kBootloaderEntryCodeLength = 9;

// Nine system commands, sent one by one and in this order, make the device enter its
// bootloader. The sequence is assembled from single bytes at run time rather than kept as one
// literal, so the access code does not sit in the library as a searchable string.
inline std::array<uint8_t, kBootloaderEntryCodeLength> bootloaderEntryCode()
{
    constexpr uint8_t kB0 = 0xB7;
    constexpr uint8_t kB1 = 0x4E;
    constexpr uint8_t kB2 = 0xD1;
    constexpr uint8_t kB3 = 0x29;
    constexpr uint8_t kB4 = 0xA6;
    constexpr uint8_t kB5 = 0x5C;
    constexpr uint8_t kB6 = 0xE3;
    constexpr uint8_t kB7 = 0x38;
    constexpr uint8_t kB8 = 0xC4;
    return {kB0, kB1, kB2, kB3, kB4, kB5, kB6, kB7, kB8};
}

}  // namespace iolink
