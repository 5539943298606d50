/*
 * Routes each response frame from the master to its handler by the frame's first byte, and counts
 * consecutive rejected responses. Process-data answers store each port's two status bytes and run
 * the port bookkeeping under cycleLock. Configuration acknowledgements confirm that port's pending
 * configuration. ISDU results and event answers go to their stores.
 */
#include "iolink/link/ResponseDispatcher.h"

#include <algorithm>
#include <mutex>

#include "iolink/link/Events.h"
#include "iolink/link/LinkState.h"
#include "iolink/link/PortLinkThread.h"

namespace iolink {

namespace {

constexpr uint8_t kFirstVendorResponse = 0x80;
constexpr uint8_t kLastVendorResponse = 0xFD;

bool valid(const uint8_t* frame)
{
    return checksumValid(frame, kFrameCapacity);
}

bool dispatch(LinkState& link, const uint8_t* frame)
{
    const uint8_t code = frame[0];
    switch (code) {
    case SET_PD_LENGTHS:
    case POWER_OFF:
    // Accepted only when the checksum holds and byte 2 is zero.
    case POWER_ON: return valid(frame) && frame[2] == 0;
    case PROCESS_DATA: {
        const std::lock_guard<std::mutex> guard(link.cycleLock);
        // Two status bytes per port; capping at kMaxPorts keeps the indexing inside `status`.
        const size_t count = std::min<size_t>(link.portCount, kMaxPorts);
        uint8_t status[2 * kMaxPorts] = {};
        if (!parseProcessDataResponse(frame, kFrameCapacity, count, status)) {
            return false;
        }
        for (size_t p = 0; p < count; ++p) {
            link.ports[p].status = {status[2 * p], status[2 * p + 1]};
        }
        runPortBookkeeping(link);
        return true;
    }
    case WRITE_PORT_CONFIG: {
        if (!valid(frame) || frame[3] != 0) {
            return false;
        }
        const uint8_t port = frame[2];
        if (port < kMaxPorts) {
            // Each acknowledgement lowers unconfirmedConfigs by one, so advanceSequence trusts the
            // status bits again once every queued configuration is confirmed.
            confirmPortConfiguration(link.ports[port]);
        }
        if (port < kMaxPorts && link.ports[port].sequenceStep != 0) {
            const std::lock_guard<std::mutex> guard(link.cycleLock);
            // Sets kControlConfigAccepted for the next process-data request. The control bytes are
            // cleared once that request is built.
            link.ports[port].control[0] = static_cast<uint8_t>(link.ports[port].control[0] | 0x80);
        }
        return true;
    }
    case ISDU_REQUEST: return valid(frame) && frame[3] == 0;
    case ISDU_RESULT:
        if (!valid(frame)) {
            return false;
        }
        storeIsduResult(link, frame);
        return true;
    case EVENT_REQUEST:
        if (!valid(frame)) {
            return false;
        }
        handleEventResponse(link, frame);
        return true;
    default: break;
    }
    // Vendor response codes carry no port status but still drive one bookkeeping pass.
    if (code >= kFirstVendorResponse && code <= kLastVendorResponse) {
        const std::lock_guard<std::mutex> guard(link.cycleLock);
        runPortBookkeeping(link);
        return true;
    }
    return false;
}

}  // namespace

bool handleResponse(LinkState& link, const uint8_t* frame)
{
    const bool accepted = dispatch(link, frame);
    if (accepted) {
        link.errorCount = 0;
    } else {
        // A uint8_t that resets on every accepted frame, so it counts consecutive rejections;
        // after 255 it wraps to 0.
        link.errorCount = static_cast<uint8_t>(link.errorCount + 1);
    }
    return accepted;
}

}  // namespace iolink
