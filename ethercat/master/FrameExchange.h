// Frame exchange: sixteen datagram indexes shared by every thread that talks to the bus (the
// process-data cycle and mailbox callers at the same time). A reply is taken for a request only
// when its index is in flight, it carries that request's tag and every datagram matches the
// request's command, length and unchanged address fields; anything else (late answers to
// abandoned requests, foreign frames) is dropped. One thread at a time reads the transport and
// hands on what it reads; the others wait on a condition variable, so no lock is held while
// anyone waits. A waiter whose reply the reader does not hand on soon (the reader's thread is not
// being run, say a caller's thread preempted while the cycle thread waits) reads the transport
// too, so one thread's reply never waits for another thread to be scheduled.
#pragma once

#include <condition_variable>
#include <mutex>

#include "ethercat/master/Datagram.h"
#include "ethercat/master/Transport.h"

namespace ecmaster {

inline constexpr int kFrameIndexes = 16;
// A request is sent again after this long without a reply, until its timeout.
inline constexpr int kResendIntervalUs = 2000;

class FrameExchange {
public:
    void attach(Transport* transport);
    bool attached() const;

    // A free index, or nothing when all stay busy until `deadline`.
    std::optional<uint8_t> acquire(Clock::time_point deadline);
    // Sends (or sends again) the request of an acquired index.
    bool transmit(uint8_t index, const std::vector<Datagram>& datagrams);
    // The reply to the request of `index`, once it arrived and until it is released.
    std::optional<std::vector<Datagram>> await(uint8_t index, Clock::time_point deadline);
    void release(uint8_t index);

    // One request, sent again every 2 ms until a reply arrives or `timeoutUs` passed.
    // `transmissions`, when given, counts how often it went out.
    std::optional<std::vector<Datagram>> exchange(const std::vector<Datagram>& datagrams, int timeoutUs,
                                                  int* transmissions = nullptr);

private:
    enum class SlotState { Free, Reserved, Sent, Received };
    // What a reply datagram is compared against: the request's data is not kept.
    struct Shape {
        Command command;
        uint16_t adp;
        uint16_t ado;
        size_t length;
    };
    struct Slot {
        SlotState state = SlotState::Free;
        uint32_t tag = 0;
        std::vector<Shape> request;
        std::vector<Datagram> reply;
    };
    void dispatch(const std::vector<uint8_t>& frame);  // with mutex_ held
    // await; with `take`, the reply is moved out (the caller releases the index next).
    std::optional<std::vector<Datagram>> awaitReply(uint8_t index, Clock::time_point deadline, bool take);
    uint32_t nextTag();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Transport* transport_ = nullptr;
    int readers_ = 0;  // threads in transport_->receive
    Slot slots_[kFrameIndexes];
    uint8_t lastIndex_ = kFrameIndexes - 1;
    uint32_t tagCounter_ = 0;
};

// One datagram exchanged with `exchange`: on a reply, `data` holds the returned data (for
// reading commands) and the result is the working counter; EC_NOFRAME (-1) without a reply.
int transfer(FrameExchange& exchange, Command command, uint16_t adp, uint16_t ado, void* data, size_t length,
             int timeoutUs, int* transmissions = nullptr);

// Many datagrams (one per device, say) exchanged in as few frames as they fit. Each datagram of
// an answered frame gets its working counter and, for reading commands, the returned data; one
// whose frame went unanswered keeps its data and gets working counter 0. A datagram no device
// counted is sent again, up to `attempts` times in all. False when a datagram does not fit a
// frame at all.
bool transferAll(FrameExchange& exchange, std::vector<Datagram>& datagrams, int timeoutUs, int attempts = 1);

}  // namespace ecmaster
