// A byte line to a simulated master in the same process: what the link writes is cut into
// frames and handed to Simulator::handleRequest, and the answer comes back on the line. The line
// can pace both directions like a serial line at a chosen baud rate (10 bits per byte, 8N1);
// unpaced, every byte is there at once.
//
// MemoryLines::install puts such lines behind port names starting with "mem:", for IoLinkLib's
// connect to find; every other name still opens a serial port.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "iolink/link/ByteLine.h"
#include "sim/iolink/Simulator.h"

namespace iolinktest {

// Bytes that went over in-memory lines, each direction.
struct LineTraffic {
    std::atomic<uint64_t> fromLink{0};
    std::atomic<uint64_t> toLink{0};
};

class InMemoryLine final : public iolink::ByteLine {
public:
    // baud 0: unpaced.
    explicit InMemoryLine(iolsim::Simulator& master, uint32_t baud = 0, LineTraffic* traffic = nullptr);

    bool open(const std::string& portName) override;
    void close() override;
    bool isOpen() const override;
    Outcome writeSome(const uint8_t* bytes, size_t count, size_t& written) override;
    Outcome readSome(uint8_t* bytes, size_t count, size_t& received,
                     std::chrono::milliseconds bound) override;

    // Puts bytes on the line towards the link, behind whatever is already on its way (noise).
    void inject(const std::vector<uint8_t>& bytes);

private:
    using Clock = std::chrono::steady_clock;
    struct TimedByte {
        Clock::time_point due;
        uint8_t value;
    };

    void deliver(const std::vector<uint8_t>& frame, Clock::time_point arrived);
    void queueTowardsLink(const std::vector<uint8_t>& bytes, Clock::time_point from);

    iolsim::Simulator& master;
    const Clock::duration byteTime;
    LineTraffic* const traffic;

    mutable std::mutex lock;
    std::condition_variable arrived;
    bool opened = false;
    std::vector<uint8_t> request;      // bytes of the request being received by the master
    bool discarding = false;           // a length no frame can have: drop until the line turns
    Clock::time_point masterFreeAt{};  // the end of the master's last byte on the line
    Clock::time_point linkFreeAt{};    // the end of the link's last byte on the line
    std::deque<TimedByte> towardsLink;
};

// Selects in-memory lines for "mem:" port names while it lives; each connect gets a fresh line
// to `master`, paced at `baud`.
class MemoryLines {
public:
    MemoryLines(iolsim::Simulator& master, uint32_t baud = 0);
    ~MemoryLines();
    MemoryLines(const MemoryLines&) = delete;
    MemoryLines& operator=(const MemoryLines&) = delete;

    static constexpr const char* kPortName = "mem:master";

    // What went over every line these selected.
    const LineTraffic& traffic() const { return *counts; }

private:
    std::unique_ptr<LineTraffic> counts = std::make_unique<LineTraffic>();
};

}  // namespace iolinktest
