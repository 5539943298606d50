#include "iolink/link/LinkState.h"

namespace iolink {

void SharedEventRecord::store(const EventRecord& r)
{
    qualifier1 = r.qualifier1;
    qualifier2 = r.qualifier2;
    type = r.type;
    source = r.source;
    eventCode = r.eventCode;
}

EventRecord SharedEventRecord::load() const
{
    return EventRecord{qualifier1.load(), qualifier2.load(), type.load(), source.load(), eventCode.load()};
}

PortRecord SharedPortRecord::snapshot() const
{
    PortRecord r;
    r.deviceId = deviceId;
    r.cycleTimeUs = cycleTimeUs;
    r.vendorId = vendorId;
    r.portState = portState;
    r.statusFlag = statusFlag;
    r.revision = revision;
    r.inputLength = inputLength;
    r.outputLength = outputLength;
    r.eventCount = eventCount;
    for (size_t i = 0; i < kEventHistorySize; ++i) {
        r.events[i] = events[i].load();
    }
    return r;
}

void SharedPortRecord::appendEvent(const EventRecord& r)
{
    const uint8_t count = eventCount;
    if (count < kEventHistorySize) {
        events[count].store(r);
        eventCount = static_cast<uint8_t>(count + 1);
        return;
    }
    for (size_t i = 1; i < kEventHistorySize; ++i) {
        events[i - 1].store(events[i].load());
    }
    events[kEventHistorySize - 1].store(r);
}

uint64_t ParameterEndSignal::seen()
{
    const std::lock_guard<std::mutex> guard(lock);
    return ends;
}

void ParameterEndSignal::waitPast(uint64_t seenEnds, std::chrono::milliseconds bound)
{
    std::unique_lock<std::mutex> guard(lock);
    ended.wait_for(guard, bound, [&] { return ends != seenEnds; });
}

void ParameterEndSignal::notify()
{
    {
        const std::lock_guard<std::mutex> guard(lock);
        ++ends;
    }
    ended.notify_all();
}

LinkState::~LinkState()
{
    // A process that ends while connected: the thread must not outlive the record it uses.
    running = 0;
    if (thread.joinable()) {
        thread.join();
    }
}

LinkState& linkState()
{
    // Never destroyed: a process may end while the link thread or an operation on another
    // thread still uses the link, and static destruction would free it under them (or join a
    // link thread that waits for a silent master). The thread simply ends with the process.
    static LinkState* const state = new LinkState;
    return *state;
}

}  // namespace iolink
