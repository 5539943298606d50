// The per-port engine: what both of its halves share. The link thread's half lives in
// PortLinkThread.h (under cycleLock), the operations' half in PortOperations.h (under apiLock).
#pragma once

#include <cstdint>

#include "iolink/link/LinkState.h"

namespace iolink {

// Bits of the status bytes (from the master) and control bytes (to the master).
inline constexpr uint8_t kStatusPreoperate = 0x80;       // status byte 0
inline constexpr uint8_t kStatusOperate = 0x40;          // status byte 0
inline constexpr uint8_t kStatusInvertedFlag = 0x10;     // status byte 0
inline constexpr uint8_t kControlConfigAccepted = 0x80;  // control byte 0
inline constexpr uint8_t kControlPreoperate = 0x40;      // control byte 0
inline constexpr uint8_t kControlStartup = 0xA8;         // control byte 1
inline constexpr uint8_t kResultReadyProgress = 2;       // low nibble of status byte 1

enum SequenceStep : uint32_t {
    STEP_IDLE = 0,
    STEP_DIGITAL = 1,
    STEP_WAIT_INACTIVE = 2,
    STEP_INACTIVE_CONFIRMED = 3,
    STEP_WAIT_STARTUP = 4,
    STEP_PREOPERATE = 5,
    STEP_READ_IDENTIFICATION = 6,
    STEP_IDENTIFICATION_PENDING = 7,
};

}  // namespace iolink
