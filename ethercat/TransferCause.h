// The debug line that follows a refused transfer: the master's own account of why the last
// call failed (device, object and cause), so that a log that says "working counter 0" also says
// whether the device aborted, answered nothing or refused a file.
#pragma once

#include <spdlog/logger.h>

#include "ethercat/master/TransferError.h"

// Writes one debug line naming the cause of the calling thread's last failed `ec_*` transfer;
// nothing when the master knows none (the call was refused before anything was sent).
inline void logTransferCause(spdlog::logger& log)
{
    if (auto cause = ecmaster::lastTransferError()) {
        log.debug("{}", ecmaster::describe(*cause));
    }
}
