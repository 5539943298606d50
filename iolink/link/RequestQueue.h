// The ring of request frames waiting for the link thread: whole frames back to back in their
// wire form, each frame's own length field telling where it ends. Indices run modulo the ring
// size and a frame may wrap around its end. The ring itself takes no lock; SharedRequestQueue
// below is the ring as the callers and the link thread share it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "iolink/link/Frame.h"

namespace iolink {

inline constexpr size_t kRequestQueueCapacity = 2048;

class RequestQueue {
public:
    // Appends the frame; false (and nothing changes) when it is empty or does not fit.
    bool push(const uint8_t* frame);
    // Moves the next frame into `out`; false when there is none. A length field that cannot be
    // right (0, or more than is queued) costs one byte, so the ring finds its way back.
    bool pop(FrameBuffer& out);
    void clear();
    uint16_t fillCount() const { return fill; }

private:
    uint8_t at(size_t offset) const { return ring[(readIndex + offset) % kRequestQueueCapacity]; }

    std::array<uint8_t, kRequestQueueCapacity> ring{};
    uint16_t writeIndex = 0;
    uint16_t readIndex = 0;
    uint16_t fill = 0;
};

// The link's request queue: the ring under its own lock, which is taken for nothing else and
// never held while another lock is taken.
class SharedRequestQueue {
public:
    bool push(const uint8_t* frame)
    {
        const std::lock_guard<std::mutex> guard(lock);
        return ring.push(frame);
    }
    bool pop(FrameBuffer& out)
    {
        const std::lock_guard<std::mutex> guard(lock);
        return ring.pop(out);
    }
    void clear()
    {
        const std::lock_guard<std::mutex> guard(lock);
        ring.clear();
    }
    bool empty()
    {
        const std::lock_guard<std::mutex> guard(lock);
        return ring.fillCount() == 0;
    }

private:
    std::mutex lock;
    RequestQueue ring;
};

}  // namespace iolink
