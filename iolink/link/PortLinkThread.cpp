// The port engine as the link thread runs it on every process-data answer, under cycleLock: the
// port record from the status bits, the mode-change sequence, and parameter (ISDU) requests
// through their life, counted down in link cycles. The start-up uses the status update and the
// cycle request before the thread exists.
#include "iolink/link/PortLinkThread.h"

#include <algorithm>
#include <cstring>

#include "iolink/link/ErrorCodes.h"
#include "iolink/link/Events.h"

namespace iolink {

namespace {

constexpr uint8_t kConditionLost = 1;
constexpr uint8_t kFirstMasterCondition = 2;
constexpr uint8_t kLastMasterCondition = 9;

// Counts a countdown one cycle down; true when it has run out. An operation may reload the
// countdown at any moment: the decrement then applies to the new value instead of overwriting it.
bool countDown(std::atomic<uint32_t>& countdown)
{
    uint32_t left = countdown;
    while (left > 0) {
        if (countdown.compare_exchange_weak(left, left - 1)) {
            return left == 1;
        }
    }
    return true;
}

// Moves the sequence on from `from` and, when that worked, sets the port state. An operation
// that reconfigured the port since the link read the step keeps its step, and the state it set
// with it.
bool moveStep(PortLink& port, uint32_t from, uint32_t to)
{
    return port.sequenceStep.compare_exchange_strong(from, to);
}

bool moveStep(PortLink& port, uint32_t from, uint32_t to, uint32_t portState)
{
    uint32_t seenState = port.record.portState;
    if (!moveStep(port, from, to)) {
        return false;
    }
    port.record.portState.compare_exchange_strong(seenState, portState);
    return true;
}

// The link's own read gives the slot back when it ends; an operation's request keeps it.
void releaseLinkSlot(PortLink& port)
{
    uint32_t held = SLOT_LINK;
    port.slotHolder.compare_exchange_strong(held, SLOT_FREE);
}

void pollParameterRequest(LinkState& link, uint8_t portNumber, PortLink& port)
{
    const uint32_t state = port.isduState;
    if (state == ISDU_IDLE) {
        if (port.slotHolder == SLOT_CALLER && countDown(port.uncollectedCountdown)) {
            uint32_t held = SLOT_CALLER;
            port.slotHolder.compare_exchange_strong(held, SLOT_FREE);
        }
        return;
    }
    if (countDown(port.isduCountdown)) {
        port.isduState = ISDU_IDLE;
        releaseLinkSlot(port);
        link.parameterEnds.notify();
        // The identification page never came: the record keeps the configured values.
        moveStep(port, STEP_IDENTIFICATION_PENDING, STEP_IDLE, PORT_STATE_OPERATE);
        return;
    }
    if (state == ISDU_REQUESTED && (port.status[1] & 0x0F) >= kResultReadyProgress) {
        buildIsduResultRequest(link.cycleStaging, portNumber);
        if (link.requests.push(link.cycleStaging.data())) {
            port.isduState = ISDU_RESULT_REQUESTED;
        }
    }
}

void requestIdentification(LinkState& link, uint8_t portNumber, PortLink& port)
{
    // An operation's request or its uncollected result holds the slot: try again next cycle.
    uint32_t free = SLOT_FREE;
    if (port.isduState != ISDU_IDLE || !port.slotHolder.compare_exchange_strong(free, SLOT_LINK)) {
        return;
    }
    link.identificationBuffer.fill(0);
    port.ioLinkErrorCode = 0;
    port.receivedLength = 0;
    port.resultFailure = OK;
    port.resultTarget = RESULT_IDENTIFICATION;
    port.resultCapacity = static_cast<uint8_t>(kIdentificationLength);
    port.isduCountdown = kIsduTimeoutCycles;
    buildIsduRequest(link.cycleStaging, portNumber, ISDU_READ, 0, 0, nullptr, 0);
    if (!link.requests.push(link.cycleStaging.data())) {
        releaseLinkSlot(port);
        return;
    }
    port.isduState = ISDU_REQUESTED;
    if (!moveStep(port, STEP_READ_IDENTIFICATION, STEP_IDENTIFICATION_PENDING)) {
        // Reconfigured meanwhile: the read still runs its course, but no longer decides the step.
        port.resultTarget = RESULT_NONE;
    }
}

void advanceSequence(LinkState& link, uint8_t portNumber, PortLink& port)
{
    const uint32_t step = port.sequenceStep;
    if (step == STEP_WAIT_INACTIVE || step == STEP_WAIT_STARTUP || step == STEP_PREOPERATE) {
        if (countDown(port.modeCountdown)) {
            moveStep(port, step, STEP_IDLE, PORT_STATE_NO_COMMUNICATION);
            return;
        }
    }
    // The answer that was on its way when the port was reconfigured still shows the old mode
    // (operate, say, while the port is being taken to preoperate): until the master has taken
    // the new configuration, the status bits decide nothing.
    const bool statusCurrent = port.unconfirmedConfigs == 0;
    const uint8_t status0 = port.status[0];
    switch (step) {
    case STEP_WAIT_INACTIVE:
        if (statusCurrent && (status0 & kStatusOperate) == 0) {
            moveStep(port, step, STEP_INACTIVE_CONFIRMED);
        }
        break;
    case STEP_INACTIVE_CONFIRMED: moveStep(port, step, STEP_IDLE, PORT_STATE_INACTIVE); break;
    case STEP_WAIT_STARTUP:
        if (!statusCurrent) {
            break;
        }
        if ((status0 & kStatusOperate) != 0) {
            moveStep(port, step, STEP_READ_IDENTIFICATION);
        } else if ((status0 & kStatusPreoperate) != 0 && moveStep(port, step, STEP_PREOPERATE)) {
            port.control[0] = static_cast<uint8_t>(port.control[0] | kControlPreoperate);
        }
        break;
    case STEP_PREOPERATE:
        if (statusCurrent) {
            const bool operate = (status0 & kStatusOperate) != 0;
            moveStep(port, step, operate ? STEP_READ_IDENTIFICATION : step, PORT_STATE_PREOPERATE);
        }
        break;
    case STEP_READ_IDENTIFICATION: requestIdentification(link, portNumber, port); break;
    default: break;
    }
}

}  // namespace

void updatePortStatus(PortLink& port)
{
    port.record.statusFlag = (port.status[0] & kStatusInvertedFlag) == 0 ? 1u : 0u;
    const uint32_t condition = port.status[1] >> 4;
    if (condition != port.lastConditionNibble) {
        const uint32_t step = port.sequenceStep;
        if (condition == kConditionLost) {
            moveStep(port, step, STEP_IDLE, PORT_STATE_NO_COMMUNICATION);
        } else if (condition >= kFirstMasterCondition && condition <= kLastMasterCondition) {
            moveStep(port, step, STEP_IDLE, PORT_STATE_MASTER_CONDITION);
        }
        port.lastConditionNibble = condition;
    }
}

void runPortBookkeeping(LinkState& link)
{
    const size_t count = std::min<size_t>(link.portCount, kMaxPorts);
    for (size_t p = 0; p < count; ++p) {
        PortLink& port = link.ports[p];
        const auto number = static_cast<uint8_t>(p);
        updatePortStatus(port);
        triggerEventRequest(link, number);
        pollParameterRequest(link, number, port);
        advanceSequence(link, number, port);
    }
}

void decodeIdentification(SharedPortRecord& record, const uint8_t* page)
{
    record.revision = page[4];
    record.cycleTimeUs = cycleTimeFromCode(page[1]);
    record.vendorId = static_cast<uint16_t>((page[7] << 8) | page[8]);
    record.deviceId = (uint32_t{page[9]} << 16) | (uint32_t{page[10]} << 8) | page[11];
    record.inputLength = processDataLengthFromCode(page[5]);
    record.outputLength = processDataLengthFromCode(page[6]);
}

void storeIsduResult(LinkState& link, const uint8_t* frame)
{
    const IsduResult result = parseIsduResult(frame);
    if (result.port >= std::min<size_t>(link.portCount, kMaxPorts)) {
        return;
    }
    PortLink& port = link.ports[result.port];
    if (port.isduState != ISDU_RESULT_REQUESTED) {
        return;  // the request already ended by its countdown; nobody waits for this any more
    }
    port.ioLinkErrorCode = result.ioLinkErrorCode;
    port.receivedLength = result.dataLength;
    port.resultFailure = result.failure;
    const uint32_t target = port.resultTarget;
    const uint8_t capacity = port.resultCapacity;
    bool copied = false;
    if (result.failure == OK && result.hasData && result.dataLength <= capacity) {
        if (target == RESULT_CALLER) {
            std::memcpy(link.resultData.data(), result.data, result.dataLength);
            copied = true;
        } else if (target == RESULT_IDENTIFICATION) {
            std::memcpy(link.identificationBuffer.data(), result.data, result.dataLength);
            copied = true;
        }
    }
    if (port.sequenceStep == STEP_IDENTIFICATION_PENDING && target == RESULT_IDENTIFICATION &&
        capacity == kIdentificationLength) {
        // An error answer carries no page; the record then keeps the configured values.
        if (copied) {
            decodeIdentification(port.record, link.identificationBuffer.data());
        }
        moveStep(port, STEP_IDENTIFICATION_PENDING, STEP_IDLE, PORT_STATE_OPERATE);
    }
    port.isduState = ISDU_IDLE;
    releaseLinkSlot(port);
    link.parameterEnds.notify();
}

void buildProcessDataCycleRequest(LinkState& link)
{
    const size_t count = std::min<size_t>(link.portCount, kMaxPorts);
    uint8_t control[2 * kMaxPorts] = {};
    for (size_t p = 0; p < count; ++p) {
        control[2 * p] = link.ports[p].control[0];
        control[2 * p + 1] = link.ports[p].control[1];
    }
    if (buildProcessDataRequest(link.txBuffer, control, count, link.totalOutputLength) != 0) {
        for (size_t p = 0; p < count; ++p) {
            link.ports[p].control = {};
        }
    }
}

void confirmPortConfiguration(PortLink& port)
{
    uint32_t unconfirmed = port.unconfirmedConfigs;
    while (unconfirmed > 0 && !port.unconfirmedConfigs.compare_exchange_weak(unconfirmed, unconfirmed - 1)) {
    }
}

}  // namespace iolink
