// Index pool and reply matching. The tag travels in the source MAC and changes with every
// acquisition of an index, so a reply that arrives after its request was given up cannot be
// mistaken for the answer to the next request under the same index. Responders that rewrite the
// source MAC to the plain 01:01:01:01:01:01 pattern lose that protection and are matched on the
// datagram shapes alone.
#include "ethercat/master/FrameExchange.h"

#include <algorithm>

#include "ethercat/master/ethercat.h"

namespace ecmaster {

namespace {
constexpr uint32_t kUntaggedSource = 0x01010101;
constexpr auto kReceiveSlice = std::chrono::milliseconds(1);
// How long a waiter leaves the reading to another thread before it reads too, and the slice of a
// thread that reads beside another (a frame the other one takes may be this one's reply, and
// only a look at the slot shows that).
constexpr auto kReaderGrace = std::chrono::microseconds(200);

bool isReading(Command c)
{
    switch (c) {
    case Command::APRD:
    case Command::APRW:
    case Command::FPRD:
    case Command::FPRW:
    case Command::BRD:
    case Command::BRW:
    case Command::LRD:
    case Command::LRW:
    case Command::ARMW:
    case Command::FRMW: return true;
    default: return false;
    }
}
}  // namespace

void FrameExchange::attach(Transport* transport)
{
    std::lock_guard lock(mutex_);
    transport_ = transport;
    for (auto& s : slots_) s = Slot{};
}

bool FrameExchange::attached() const
{
    std::lock_guard lock(mutex_);
    return transport_ != nullptr;
}

uint32_t FrameExchange::nextTag()
{
    do {
        ++tagCounter_;
    } while (tagCounter_ == kUntaggedSource);
    return tagCounter_;
}

std::optional<uint8_t> FrameExchange::acquire(Clock::time_point deadline)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        if (transport_ == nullptr) return std::nullopt;
        for (int step = 1; step <= kFrameIndexes; ++step) {
            uint8_t i = static_cast<uint8_t>((lastIndex_ + step) % kFrameIndexes);
            if (slots_[i].state == SlotState::Free) {
                lastIndex_ = i;
                slots_[i].state = SlotState::Reserved;
                slots_[i].tag = nextTag();
                slots_[i].reply.clear();
                return i;
            }
        }
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) return std::nullopt;
    }
}

bool FrameExchange::transmit(uint8_t index, const std::vector<Datagram>& datagrams)
{
    Transport* transport = nullptr;
    std::vector<uint8_t> frame;
    {
        std::lock_guard lock(mutex_);
        if (index >= kFrameIndexes || transport_ == nullptr) return false;
        Slot& slot = slots_[index];
        if (slot.state == SlotState::Free) return false;
        auto encoded = encodeFrame(datagrams, index, slot.tag);
        if (!encoded) return false;
        frame = std::move(*encoded);
        if (slot.state != SlotState::Received) {
            slot.request.clear();
            for (const auto& d : datagrams) slot.request.push_back({d.command, d.adp, d.ado, d.data.size()});
            slot.state = SlotState::Sent;
        }
        transport = transport_;
    }
    // The send runs outside the lock: a reply may be dispatched before it returns.
    return transport->send(frame);
}

void FrameExchange::dispatch(const std::vector<uint8_t>& frame)
{
    auto decoded = decodeFrame(frame);
    if (!decoded || decoded->datagrams.empty()) return;
    uint8_t index = decoded->datagrams.front().index;
    if (index >= kFrameIndexes) return;
    Slot& slot = slots_[index];
    if (slot.state != SlotState::Sent) return;
    uint32_t tag = decoded->tag();
    if (tag != slot.tag && tag != kUntaggedSource) return;
    if (decoded->datagrams.size() != slot.request.size()) return;
    for (size_t i = 0; i < slot.request.size(); ++i) {
        const Shape& want = slot.request[i];
        const Datagram& got = decoded->datagrams[i];
        if (got.index != index || got.command != want.command || got.ado != want.ado ||
            got.data.size() != want.length)
            return;
        if (!adpChangesInTransit(want.command) && got.adp != want.adp) return;
    }
    slot.reply = std::move(decoded->datagrams);
    slot.state = SlotState::Received;
}

std::optional<std::vector<Datagram>> FrameExchange::await(uint8_t index, Clock::time_point deadline)
{
    return awaitReply(index, deadline, false);
}

std::optional<std::vector<Datagram>> FrameExchange::awaitReply(uint8_t index, Clock::time_point deadline,
                                                               bool take)
{
    if (index >= kFrameIndexes) return std::nullopt;
    std::unique_lock lock(mutex_);
    // Frames already waiting are looked at even once the deadline has passed: a reply that
    // arrived in time is not lost because this thread (or the one reading) was late to look.
    bool drained = false;
    bool readAlongside = false;
    for (;;) {
        Slot& slot = slots_[index];
        if (slot.state == SlotState::Received) return take ? std::move(slot.reply) : slot.reply;
        if (slot.state == SlotState::Free || transport_ == nullptr) return std::nullopt;
        auto now = Clock::now();
        const bool expired = now >= deadline;
        if (expired && drained) return std::nullopt;
        if (readers_ > 0 && !readAlongside && !expired) {
            if (changed_.wait_until(lock, std::min(deadline, now + kReaderGrace)) == std::cv_status::timeout)
                readAlongside = true;
            continue;
        }
        const auto slice = readers_ > 0 ? std::chrono::duration_cast<Clock::duration>(kReaderGrace)
                                        : std::chrono::duration_cast<Clock::duration>(kReceiveSlice);
        ++readers_;
        Transport* transport = transport_;
        lock.unlock();
        auto frame = transport->receive(expired ? now : std::min(deadline, now + slice));
        lock.lock();
        --readers_;
        if (frame)
            dispatch(*frame);
        else if (expired)
            drained = true;
        changed_.notify_all();
    }
}

void FrameExchange::release(uint8_t index)
{
    if (index >= kFrameIndexes) return;
    std::lock_guard lock(mutex_);
    slots_[index] = Slot{};
    changed_.notify_all();
}

std::optional<std::vector<Datagram>> FrameExchange::exchange(const std::vector<Datagram>& datagrams,
                                                             int timeoutUs, int* transmissions)
{
    auto end = Clock::now() + std::chrono::microseconds(std::max(timeoutUs, 0));
    auto index = acquire(end);
    if (!index) return std::nullopt;
    std::optional<std::vector<Datagram>> reply;
    if (transmissions) *transmissions = 0;
    for (;;) {
        if (!transmit(*index, datagrams)) break;
        if (transmissions) ++*transmissions;
        auto slice = std::min(end, Clock::now() + std::chrono::microseconds(kResendIntervalUs));
        reply = awaitReply(*index, slice, true);
        if (reply || Clock::now() >= end) break;
    }
    release(*index);
    return reply;
}

int transfer(FrameExchange& exchange, Command command, uint16_t adp, uint16_t ado, void* data, size_t length,
             int timeoutUs, int* transmissions)
{
    if (length > kMaxDatagramData) return EC_NOFRAME;
    Datagram d{command, adp, ado, {}};
    auto* bytes = static_cast<uint8_t*>(data);
    if (length > 0) d.data.assign(bytes, bytes + length);
    auto reply = exchange.exchange({d}, timeoutUs, transmissions);
    if (!reply) return EC_NOFRAME;
    const Datagram& r = reply->front();
    if (isReading(command) && length > 0) std::copy(r.data.begin(), r.data.end(), bytes);
    return r.wkc;
}

bool transferAll(FrameExchange& exchange, std::vector<Datagram>& datagrams, int timeoutUs, int attempts)
{
    for (const auto& d : datagrams)
        if (d.data.size() > kMaxDatagramData) return false;
    std::vector<size_t> pending(datagrams.size());
    for (size_t i = 0; i < pending.size(); ++i) {
        pending[i] = i;
        datagrams[i].wkc = 0;
    }
    for (int attempt = 0; attempt < attempts && !pending.empty(); ++attempt) {
        std::vector<size_t> again;
        size_t next = 0;
        while (next < pending.size()) {
            // As many of the pending datagrams as fit one frame.
            std::vector<Datagram> frame;
            std::vector<size_t> members;
            size_t area = 0;
            for (; next < pending.size(); ++next) {
                const Datagram& d = datagrams[pending[next]];
                size_t bytes = kDatagramHeaderBytes + d.data.size() + kWkcBytes;
                if (area + bytes > kMaxDatagramsArea) break;
                area += bytes;
                Datagram copy{d.command, d.adp, d.ado, d.data};
                frame.push_back(std::move(copy));
                members.push_back(pending[next]);
            }
            auto reply = exchange.exchange(frame, timeoutUs);
            for (size_t k = 0; k < members.size(); ++k) {
                Datagram& d = datagrams[members[k]];
                if (reply) {
                    Datagram& r = (*reply)[k];
                    d.wkc = r.wkc;
                    if (isReading(d.command)) d.data = std::move(r.data);
                }
                if (d.wkc == 0) again.push_back(members[k]);
            }
        }
        pending = std::move(again);
    }
    return true;
}

}  // namespace ecmaster
