// Reads and writes of single device parameters (ISDU) on port 0, each waiting for the device's
// verdict: the one way the firmware update and the parameter operations of IoLinkLib reach the
// device. A channel is a handle on a link; any number of them may act on the same link, one
// request at a time (see PortOperations.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "iolink/link/LinkState.h"
#include "iolink/link/Result.h"

namespace iolink {

class ParameterChannel {
public:
    explicit ParameterChannel(LinkState& onLink) : link(&onLink) {}

    // `buffer` must hold at least kIsduReadCapacity bytes; `length` is the count received.
    Result read(uint16_t index, uint8_t subindex, uint8_t* buffer, size_t& length) const;
    // The bytes read, big-endian; a longer answer keeps its last four bytes.
    ResultLong readLong(uint16_t index, uint8_t subindex) const;
    // The bytes read up to the first zero byte.
    ResultString readString(uint16_t index, uint8_t subindex) const;
    // Writes the value as four bytes, big-endian.
    Result writeLong(uint16_t index, uint8_t subindex, int32_t value) const;

    // Writes the bytes as they are to subindex 0 and waits for the device's verdict.
    Result writeRaw(uint16_t index, const uint8_t* data, uint8_t length) const;
    // Queues a write to subindex 0 without waiting for it: for an abort, which must go out even
    // when the caller is already on its way out. Returns the link's error code (0 when queued).
    uint32_t queueRaw(uint16_t index, const uint8_t* data, uint8_t length) const;

private:
    LinkState* link;
};

}  // namespace iolink
