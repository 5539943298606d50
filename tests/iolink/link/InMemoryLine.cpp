/*
 * Simulates a paced serial line between the link and an in-process master. writeSome collects the
 * link's bytes into a request until its announced length is reached, then hands it to the
 * simulator under the line's lock. The simulator's answer is queued in towardsLink, each byte
 * stamped with the time it finishes arriving. readSome waits until the front byte is due and
 * returns every byte already due. One mutex guards all of this state, and the condition variable
 * wakes readers on new bytes or on close. MemoryLines installs an opener that builds such lines
 * for "mem:" names while it lives.
 */
#include "tests/iolink/link/InMemoryLine.h"

#include <algorithm>
#include <thread>

#include "iolink/link/Frame.h"

namespace iolinktest {

namespace {

// Longest request the simulated master takes (extended header); anything announcing more is noise.
constexpr size_t kMaxRequestLength = iolink::kFrameCapacity;

// Ten bits per byte gives 10^10 ns / baud; at 9600 that is 1,041,666 ns, about 1.04 ms. Baud 0
// yields zero, so every byte is due at once.
std::chrono::steady_clock::duration timePerByte(uint32_t baud)
{
    if (baud == 0) {
        return std::chrono::steady_clock::duration::zero();
    }
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::nanoseconds(10'000'000'000LL / baud));
}

// The length a request announces once its header is complete; 0 while it is not.
size_t announcedLength(const std::vector<uint8_t>& bytes)
{
    if (bytes.size() < iolink::kShortHeaderLength) {
        return 0;
    }
    if (!iolink::hasExtendedLength(bytes[1])) {
        return bytes[1];
    }
    if (bytes.size() < iolink::kExtendedHeaderLength) {
        return 0;
    }
    // The extended length is big-endian in bytes 2 and 3, so 0x01, 0x04 gives 260.
    return static_cast<size_t>((bytes[2] << 8) | bytes[3]);
}

}  // namespace

InMemoryLine::InMemoryLine(iolsim::Simulator& simulator, uint32_t baud, LineTraffic* counts)
    : master(simulator), byteTime(timePerByte(baud)), traffic(counts)
{}

bool InMemoryLine::open(const std::string&)
{
    const std::lock_guard<std::mutex> guard(lock);
    opened = true;
    return true;
}

// Clearing under the lock and then notifying wakes a reader blocked in readSome, which sees opened
// false and returns failure.
void InMemoryLine::close()
{
    {
        const std::lock_guard<std::mutex> guard(lock);
        opened = false;
        towardsLink.clear();
        request.clear();
    }
    arrived.notify_all();
}

bool InMemoryLine::isOpen() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return opened;
}

// The caller holds the lock. Bytes start after the later of `from` and the master's previous byte,
// so answers and noise queue behind what is already on its way, and due times never decrease. With
// a 1 ms byte time, three bytes from t are due at t+1, t+2 and t+3.
void InMemoryLine::queueTowardsLink(const std::vector<uint8_t>& bytes, Clock::time_point from)
{
    Clock::time_point due = std::max(from, masterFreeAt);
    for (const uint8_t b : bytes) {
        due += byteTime;
        towardsLink.push_back({due, b});
    }
    masterFreeAt = due;
}

void InMemoryLine::deliver(const std::vector<uint8_t>& frame, Clock::time_point when)
{
    // The master answers as soon as the request's last byte is in. It runs under the line's lock:
    // the link is the only other party, and it waits for the answer anyway.
    const std::vector<uint8_t> answer = master.handleRequest(frame);
    // The answer's first byte starts when the request's last byte has finished arriving.
    queueTowardsLink(answer, when);
}

iolink::ByteLine::Outcome InMemoryLine::writeSome(const uint8_t* bytes, size_t count, size_t& written)
{
    written = 0;
    {
        const std::lock_guard<std::mutex> guard(lock);
        if (!opened) {
            return Outcome::failure;
        }
        // Link bytes are paced from now or from the end of its previous write, whichever is later.
        Clock::time_point due = std::max(Clock::now(), linkFreeAt);
        for (size_t i = 0; i < count; ++i) {
            due += byteTime;
            // Dropped bytes still take line time and still count as written.
            if (discarding) {
                continue;
            }
            request.push_back(bytes[i]);
            const size_t length = announcedLength(request);
            if (length == 0) {
                continue;
            }
            // A frame needs at least a header plus a checksum byte and may not exceed capacity; a
            // length byte of 2, for example, starts discarding until the next readSome.
            if (length < iolink::kShortHeaderLength + 1 || length > kMaxRequestLength) {
                request.clear();
                discarding = true;
                continue;
            }
            // A request split over several writes keeps growing in `request` until it is exactly
            // the announced length.
            if (request.size() == length) {
                deliver(request, due);
                request.clear();
            }
        }
        linkFreeAt = due;
        written = count;
        if (traffic != nullptr) {
            traffic->fromLink += count;
        }
    }
    arrived.notify_all();
    return Outcome::progress;
}

iolink::ByteLine::Outcome InMemoryLine::readSome(uint8_t* bytes, size_t count, size_t& received,
                                                 std::chrono::milliseconds bound)
{
    received = 0;
    std::unique_lock<std::mutex> guard(lock);
    if (!opened) {
        return Outcome::failure;
    }
    // The link reads: whatever it wrote before is complete, so a line that was discarding noise
    // is quiet again.
    discarding = false;
    const Clock::time_point giveUp = Clock::now() + bound;
    for (;;) {
        if (!opened) {
            return Outcome::failure;
        }
        const Clock::time_point now = Clock::now();
        // Only the front byte needs checking, because queued due times never decrease.
        if (!towardsLink.empty() && towardsLink.front().due <= now) {
            break;
        }
        if (now >= giveUp) {
            return Outcome::nothing;
        }
        const Clock::time_point wake =
            towardsLink.empty() ? giveUp : std::min(giveUp, towardsLink.front().due);
        if (towardsLink.empty()) {
            arrived.wait_until(guard, wake);
        } else {
            // A byte on its way: sleep until it is due, without waiting for a notification.
            guard.unlock();
            // While the lock is released, close may run; the loop checks opened again after
            // relocking.
            std::this_thread::sleep_until(wake);
            guard.lock();
        }
    }
    const Clock::time_point now = Clock::now();
    // A byte was due when the wait loop exited, so any nonzero count receives at least one byte.
    while (received < count && !towardsLink.empty() && towardsLink.front().due <= now) {
        bytes[received++] = towardsLink.front().value;
        towardsLink.pop_front();
    }
    if (traffic != nullptr) {
        traffic->toLink += received;
    }
    return Outcome::progress;
}

void InMemoryLine::inject(const std::vector<uint8_t>& bytes)
{
    {
        const std::lock_guard<std::mutex> guard(lock);
        queueTowardsLink(bytes, Clock::now());
    }
    arrived.notify_all();
}

MemoryLines::MemoryLines(iolsim::Simulator& master, uint32_t baud)
{
    // The opener holds the simulator by reference and the counter by pointer, so both must outlive
    // the lines it creates.
    iolink::setLineOpener(
        [&master, baud, counts = counts.get()](const std::string& name) -> std::unique_ptr<iolink::ByteLine> {
            // rfind from position 0 matches only names that begin with "mem:".
            if (name.rfind("mem:", 0) != 0) {
                return nullptr;
            }
            return std::make_unique<InMemoryLine>(master, baud, counts);
        });
}

MemoryLines::~MemoryLines()
{
    iolink::setLineOpener(nullptr);
}

}  // namespace iolinktest
