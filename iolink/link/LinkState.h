// The record of one master link. The process has one (linkState()): whatever the number of
// IoLinkLib objects, they all act on it, and it lives as long as the library is loaded. Every
// function of the link takes the record it works on; only the callers' entry points (IoLinkLib)
// pick the process-wide one. Tests build their own.
//
// Who touches what: operations under apiLock; the link thread under cycleLock for the per-port
// bookkeeping and without a lock for the rest of the dispatch; the request queue takes its own.
// apiLock and cycleLock are never held together, so every item both sides touch is an atomic
// word. The link owns its transmit, receive and result buffers: nothing the thread writes into
// belongs to an object a caller may delete.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "iolink/link/Frame.h"
#include "iolink/link/RequestQueue.h"
#include "iolink/link/SerialTransport.h"
#include "iolink/link/Services.h"

namespace iolink {

inline constexpr uint8_t kLinkErrorLimit = 8;       // consecutive failed exchanges
inline constexpr uint16_t kCyclicCyclePeriod = 15;  // the link sleeps period / 10 ms twice a cycle
inline constexpr uint32_t kInactiveTimeoutCycles = 1001;
inline constexpr uint32_t kStartupTimeoutCycles = 3334;
inline constexpr uint32_t kIsduTimeoutCycles = 2667;
inline constexpr size_t kEventHistorySize = 32;
inline constexpr uint8_t kIsduReadCapacity = 232;  // bytes a caller's read buffer must hold
inline constexpr size_t kIdentificationLength = 17;

enum PortState : uint32_t {
    PORT_STATE_NO_COMMUNICATION = 0,
    PORT_STATE_INACTIVE = 1,
    PORT_STATE_MASTER_CONDITION = 2,
    PORT_STATE_PREOPERATE = 3,
    PORT_STATE_OPERATE = 4,
    PORT_STATE_DIGITAL_INPUT = 5,
    PORT_STATE_DIGITAL_OUTPUT = 6,
    PORT_STATE_CHANGING = 255,
};

enum IsduState : uint32_t { ISDU_IDLE = 0, ISDU_REQUESTED = 1, ISDU_RESULT_REQUESTED = 2 };

// Where the data of a parameter read go.
enum ResultTarget : uint32_t { RESULT_NONE = 0, RESULT_CALLER = 1, RESULT_IDENTIFICATION = 2 };

// Who holds the port's one parameter slot. An operation holds it from the start of its request
// until its wait for the result ends, not merely until the result arrives: in between, the
// result is still its own.
enum SlotHolder : uint32_t { SLOT_FREE = 0, SLOT_LINK = 1, SLOT_CALLER = 2 };
// Link cycles an ended request's result stays reserved for a caller that does not collect it
// (a request queued without waiting, a caller that gave up): about a second, where a waiting
// caller looks every 10 ms. Should a caller be held up longer, its query fails with
// ERROR_STATE_CONFLICT once another request has taken the slot; it never gets that one's result.
inline constexpr uint32_t kUncollectedResultCycles = 334;

struct EventRecord {
    uint32_t qualifier1 = 0;
    uint32_t qualifier2 = 0;
    uint32_t type = 0;
    uint32_t source = 0;
    uint16_t eventCode = 0;
};

struct PortRecord {
    uint32_t deviceId = 0;
    uint32_t cycleTimeUs = 0;
    uint16_t vendorId = 0;
    uint32_t portState = 0;
    uint32_t statusFlag = 0;
    uint8_t revision = 0;
    uint8_t inputLength = 0;
    uint8_t outputLength = 0;
    uint8_t eventCount = 0;
    std::array<EventRecord, kEventHistorySize> events{};
};

struct SharedEventRecord {
    std::atomic<uint32_t> qualifier1{0};
    std::atomic<uint32_t> qualifier2{0};
    std::atomic<uint32_t> type{0};
    std::atomic<uint32_t> source{0};
    std::atomic<uint16_t> eventCode{0};

    void store(const EventRecord& r);
    EventRecord load() const;
};

// The port record as both sides share it; a snapshot is taken field by field and may mix two
// link cycles.
struct SharedPortRecord {
    std::atomic<uint32_t> deviceId{0};
    std::atomic<uint32_t> cycleTimeUs{0};
    std::atomic<uint16_t> vendorId{0};
    std::atomic<uint32_t> portState{0};
    std::atomic<uint32_t> statusFlag{0};
    std::atomic<uint8_t> revision{0};
    std::atomic<uint8_t> inputLength{0};
    std::atomic<uint8_t> outputLength{0};
    std::atomic<uint8_t> eventCount{0};
    std::array<SharedEventRecord, kEventHistorySize> events;

    PortRecord snapshot() const;
    // Keeps the newest kEventHistorySize records, oldest first.
    void appendEvent(const EventRecord& r);
};

struct PortLink {
    // Link thread only (and the start-up before the thread exists).
    std::array<uint8_t, 2> status{};
    std::array<uint8_t, 2> control{};  // under cycleLock
    uint32_t lastConditionNibble = 0;

    std::atomic<uint32_t> sequenceStep{0};
    std::atomic<uint32_t> modeCountdown{0};
    std::atomic<uint32_t> isduState{ISDU_IDLE};
    std::atomic<uint32_t> isduCountdown{0};
    std::atomic<uint16_t> ioLinkErrorCode{0};
    std::atomic<uint8_t> receivedLength{0};
    std::atomic<uint32_t> resultTarget{RESULT_NONE};
    std::atomic<uint8_t> resultCapacity{0};
    std::atomic<uint32_t> resultFailure{0};  // error code of an unusable result, else 0
    std::atomic<uint32_t> slotHolder{SLOT_FREE};
    std::atomic<uint32_t> uncollectedCountdown{0};
    std::atomic<uint32_t> eventOutstanding{0};
    // WRITE_PORT_CONFIG requests queued for the port and not yet accepted by the master; status
    // bits that arrive meanwhile describe the old configuration.
    std::atomic<uint32_t> unconfirmedConfigs{0};
    SharedPortRecord record;

    // Operations only, under apiLock (and the start-up).
    PortConfiguration configuration;
    PortConfigMemory configMemory;
    uint32_t slotTicket = 0;  // the request that last took the slot for an operation
};

// Tells operations waiting for a parameter request that one ended, so that they need not wait
// out their poll pause. Its lock is taken for nothing else and never held with another.
class ParameterEndSignal {
public:
    // The count of ends so far.
    uint64_t seen();
    // Waits until the count differs from `seen`, at most `bound`.
    void waitPast(uint64_t seen, std::chrono::milliseconds bound);
    void notify();

private:
    std::mutex lock;
    std::condition_variable ended;
    uint64_t ends = 0;
};

using ConnectionLostCallback = void (*)();
using EventCallback = void (*)(uint8_t port, EventRecord event);

struct LinkState {
    LinkState() = default;
    ~LinkState();
    LinkState(const LinkState&) = delete;
    LinkState& operator=(const LinkState&) = delete;

    std::mutex apiLock;
    std::mutex cycleLock;

    LinkLine line;
    FrameBuffer txBuffer{};
    FrameBuffer rxBuffer{};

    std::atomic<uint32_t> running{0};
    std::thread thread;
    std::atomic<uint8_t> errorCount{0};
    std::atomic<uint16_t> cyclePeriod{0};
    SharedRequestQueue requests;
    std::atomic<bool> moduleInitialised{false};
    std::atomic<bool> connecting{false};

    std::atomic<ConnectionLostCallback> connectionLostCallback{nullptr};
    std::atomic<EventCallback> deviceEventCallback{nullptr};
    std::atomic<EventCallback> portEventCallback{nullptr};

    std::atomic<uint8_t> portCount{0};
    std::atomic<uint16_t> totalOutputLength{0};
    std::atomic<uint16_t> totalInputLength{0};
    ProcessDataLayout layout;  // under apiLock
    MasterInfo masterInfo;     // start-up only

    std::array<PortLink, kMaxPorts> ports;
    ParameterEndSignal parameterEnds;

    // Written by the link thread before it ends a read (IsduState back to idle); read by the
    // operation under apiLock afterwards.
    std::array<uint8_t, kIdentificationLength> identificationBuffer{};
    FrameBuffer resultData{};

    // The link thread composes its follow-up requests here; operations use their own.
    FrameBuffer cycleStaging{};
};

// The link of the process, for the callers' entry points.
LinkState& linkState();

}  // namespace iolink
