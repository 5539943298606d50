// The in-memory transport: a responder function in place of the wire, for tests, fuzzing and
// in-process simulation. The capture transports live in PcapTransportLinux.cpp and
// PcapTransportWindows.cpp.
#include "ethercat/master/Transport.h"

namespace ecmaster {

bool MemoryTransport::send(const std::vector<uint8_t>& frame)
{
    std::optional<std::vector<uint8_t>> reply;
    {
        std::lock_guard lock(responderMutex_);
        reply = responder_(frame);
    }
    std::lock_guard lock(queueMutex_);
    ++framesSent_;
    if (reply) {
        queue_.push_back(std::move(*reply));
        queueChanged_.notify_all();
    }
    return true;
}

std::optional<std::vector<uint8_t>> MemoryTransport::receive(Clock::time_point deadline)
{
    std::unique_lock lock(queueMutex_);
    if (!queueChanged_.wait_until(lock, deadline, [&] { return !queue_.empty(); })) return std::nullopt;
    auto frame = std::move(queue_.front());
    queue_.pop_front();
    return frame;
}

void MemoryTransport::inject(std::vector<uint8_t> frame)
{
    std::lock_guard lock(queueMutex_);
    queue_.push_back(std::move(frame));
    queueChanged_.notify_all();
}

uint64_t MemoryTransport::framesSent() const
{
    std::lock_guard lock(queueMutex_);
    return framesSent_;
}

}  // namespace ecmaster
