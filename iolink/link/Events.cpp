/*
 * Turns event codes, types and sources into text, prints the reports of the default callbacks, and
 * runs the per-port event fetch. triggerEventRequest queues one EVENT_REQUEST, built in the link's
 * cycle staging buffer, when status byte 0 carries the pending bit and no fetch is outstanding.
 * handleEventResponse unpacks the answer, appends it to the port's history and hands it to the
 * device or port callback according to its source. It then clears the outstanding mark so the next
 * pending event can be fetched.
 */
#include "iolink/link/Events.h"

#include <iostream>

namespace iolink {

namespace {

constexpr uint8_t kEventPendingBit = 0x20;  // status byte 0
constexpr uint32_t kDeviceSource = 0;

}  // namespace

std::string eventCodeText(uint16_t code)
{
    switch (code) {
    case 0xFF21: return "New Slave";
    case 0xFF22: return "Device communication lost";
    case 0xFF23: return "Data Storage Indentification mismatch";
    case 0xFF24: return "Data Storage Buffer Overflow";
    case 0xFF25: return "Data Storage Access Denied";
    case 0xFF31: return "Incorrect Event";
    case 0xFF98: return "Reserved Error Code";
    default: return "Unknown Event Error Code " + std::to_string(code);
    }
}

std::string eventTypeText(uint32_t type)
{
    switch (type) {
    case 1: return "Notification";
    case 2: return "Warning";
    case 3: return "Error";
    default: return "Unknown Event Type";
    }
}

std::string eventSourceText(uint32_t source)
{
    switch (source) {
    case 0: return "Device";
    case 1: return "Master";
    default: return "Unknown Origine";
    }
}

std::string eventLine(bool deviceEvent, const EventRecord& event)
{
    return std::string(deviceEvent ? "DEVICE-EVENT: " : "PORT-EVENT: ") + eventTypeText(event.type) + "-" +
        eventCodeText(event.eventCode) + ", Source: " + eventSourceText(event.source);
}

void onConnectionLost()
{
    std::cout << "Callback >Connection Lost<\n" << std::flush;
}

void onDeviceEvent(uint8_t, EventRecord event)
{
    std::cout << eventLine(true, event) << '\n' << std::flush;
}

void onPortEvent(uint8_t, EventRecord event)
{
    std::cout << eventLine(false, event) << '\n' << std::flush;
}

void triggerEventRequest(LinkState& link, uint8_t port)
{
    PortLink& p = link.ports[port];
    // One fetch per port at a time: the mark stays set until handleEventResponse clears it, so a
    // pending bit seen in later cycles queues nothing more.
    if (p.eventOutstanding != 0 || (p.status[0] & kEventPendingBit) == 0) {
        return;
    }
    buildEventRequest(link.cycleStaging, port);
    // When the queue refuses the frame the mark stays clear, so the next cycle that still sees the
    // pending bit tries again.
    if (link.requests.push(link.cycleStaging.data())) {
        p.eventOutstanding = 1;
    }
}

void handleEventResponse(LinkState& link, const uint8_t* frame)
{
    const uint8_t port = frame[2];
    // The port byte comes from the master's answer, so it is checked before it indexes ports.
    if (port >= kMaxPorts) {
        return;
    }
    PortLink& p = link.ports[port];
    // Byte 3 must be zero and the frame at least 11 bytes long; bytes 8 and 9 form the code
    // big-endian, e.g. 0xFF and 0x21 give 0xFF21. Any other answer is neither stored nor reported
    // but still clears the mark below.
    if (frame[3] == 0 && frameLength(frame) >= 11) {
        const EventRecord event{frame[4], frame[5], frame[6], frame[7],
                                static_cast<uint16_t>((frame[8] << 8) | frame[9])};
        p.record.appendEvent(event);
        // Source 0 goes to the device callback and every other source to the port callback.
        const EventCallback report =
            event.source == kDeviceSource ? link.deviceEventCallback.load() : link.portEventCallback.load();
        if (report != nullptr) {
            report(port, event);
        }
    }
    p.eventOutstanding = 0;
}

}  // namespace iolink
