/*
 * Writes raw bytes to subindex 0 of a parameter index in two ways. writeRawData starts the write
 * and polls the write state until it ends or the polls run out. queueRawWrite only starts it and
 * frees the wait slot at once.
 */
#include "firmware/RawDataWrite.h"

#include <chrono>
#include <string>
#include <thread>

#include "link/ErrorCodes.h"
#include "link/PortStateMachine.h"

namespace iolink {

namespace {
// 1000 polls with a 10 ms pause before each give the device at least 10 s to finish.
constexpr int writeStatePolls = 1000;
constexpr std::chrono::milliseconds writeStatePause{10};
constexpr uint8_t subindexZero = 0;
} // namespace

Result writeRawData(uint16_t index, const uint8_t* data, uint8_t length)
{
    if (const uint32_t code = startParameterWrite(index, subindexZero, data, length, true); code != OK) {
        return Result(false, "Error Writing Raw Data: " + errorCodeText(code));
    }
    for (int poll = 0; poll < writeStatePolls; ++poll) {
        std::this_thread::sleep_for(writeStatePause);
        const IsduStatus status = isduWriteState();
        if (status.code == ERROR_PROGRESS_ONGOING) {
            continue;
        }
        if (status.code == OK && status.ioLinkErrorCode == 0) {
            return Result(true, "success");
        }
        // A device error code is reported only with an OK status; a failing status reports 0
        // alongside its own text.
        const uint16_t ioLinkErrorCode = status.code == OK ? status.ioLinkErrorCode : 0;
        return Result(false, "Requesting write state: " + errorCodeText(status.code) +
                                 ", IO-Link ErrorCode: " + std::to_string(ioLinkErrorCode));
    }
    endParameterWait(); // no answer will be collected: let the next request have the slot
    return Result(false, "Write Status Request Timeout: " + errorCodeText(ERROR_PROGRESS_ONGOING));
}

// On a start failure the code is returned as it came and endParameterWait is not called.
uint32_t queueRawWrite(uint16_t index, const uint8_t* data, uint8_t length)
{
    const uint32_t code = startParameterWrite(index, subindexZero, data, length, false);
    if (code == OK) {
        endParameterWait(); // nobody waits for this answer: the slot is free for the next request
    }
    return code;
}

} // namespace iolink
