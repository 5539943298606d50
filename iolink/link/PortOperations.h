// The operations' half of the port engine, under apiLock: configuring the port, starting a
// parameter read or write, and the status queries the operations wait with.
#pragma once

#include <cstddef>
#include <cstdint>

#include "iolink/link/LinkState.h"
#include "iolink/link/PortStateMachine.h"

namespace iolink {

// Recomputes the process-data layout from every port's configuration and keeps its totals.
void recomputeLayout(LinkState& link);
uint32_t configurePort(LinkState& link, const PortConfiguration* config);

// Parameter requests of port 0. A read's data stay in the link until the status query hands
// them over, so a caller that stops waiting leaves nothing behind that the link could write to.
uint32_t startParameterRead(LinkState& link, uint16_t index, uint8_t subindex);
uint32_t startParameterWrite(LinkState& link, uint16_t index, uint8_t subindex, const uint8_t* data,
                             size_t length, bool rawWrite);

struct IsduStatus {
    uint32_t code;
    uint16_t ioLinkErrorCode;
    uint8_t receivedLength;
};
// The slot stays with the thread that started the request until one of its status queries
// gives an answer other than ERROR_PROGRESS_ONGOING, it starts its next request, or it calls
// endParameterWait; meanwhile other callers are refused (ERROR_SERVICE_TEMPORARY_UNAVAILABLE).
// A result nobody collects frees the slot kUncollectedResultCycles link cycles after it arrived.
// The status queries only ever report the calling thread's own last request: any other
// caller's gets ERROR_STATE_CONFLICT.
IsduStatus isduWriteState(LinkState& link);
// On code 0 the received bytes are copied to `buffer` (at least kIsduReadCapacity bytes).
IsduStatus isduReadState(LinkState& link, uint8_t* buffer);
// For a caller that stops waiting without a final status.
void endParameterWait(LinkState& link);

}  // namespace iolink
