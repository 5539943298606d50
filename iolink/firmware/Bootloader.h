// Bringing the device into its bootloader and reading which of the two it runs.
#pragma once

#include "iolink/link/ParameterChannel.h"
#include "iolink/link/Result.h"

namespace iolink {

struct BootmodeStatus {
    Result result;
    bool inBootloader = false;
};

BootmodeStatus readBootmodeStatus(const ParameterChannel& device);
// Sends the entry code, then checks up to four times that the device went there.
Result switchToBootloader(const ParameterChannel& device);
// Switches only when the device still runs its application.
Result enterBootloader(const ParameterChannel& device);
// A device reset, for a device stuck between application and bootloader; its outcome is of no
// consequence to the caller, who fails anyway.
void requestDeviceRecovery(const ParameterChannel& device);

}  // namespace iolink
