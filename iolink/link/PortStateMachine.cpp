#include "link/PortStateMachine.h"

#include <algorithm>
#include <cstring>

#include "link/ErrorCodes.h"
#include "link/Events.h"

namespace iolink {

namespace {

constexpr uint8_t conditionLost = 1;
constexpr uint8_t firstMasterCondition = 2;
constexpr uint8_t lastMasterCondition = 9;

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

void pollParameterRequest(uint8_t portNumber, PortLink& port)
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
        // The identification page never came: the record keeps the configured values.
        moveStep(port, STEP_IDENTIFICATION_PENDING, STEP_IDLE, PORT_STATE_OPERATE);
        return;
    }
    if (state == ISDU_REQUESTED && (port.status[1] & 0x0F) >= resultReadyProgress) {
        LinkState& link = linkState();
        buildIsduResultRequest(link.cycleStaging, portNumber);
        if (enqueueRequest(link.cycleStaging.data())) {
            port.isduState = ISDU_RESULT_REQUESTED;
        }
    }
}

void requestIdentification(uint8_t portNumber, PortLink& port)
{
    // An operation's request or its uncollected result holds the slot: try again next cycle.
    uint32_t free = SLOT_FREE;
    if (port.isduState != ISDU_IDLE || !port.slotHolder.compare_exchange_strong(free, SLOT_LINK)) {
        return;
    }
    LinkState& link = linkState();
    link.identificationBuffer.fill(0);
    port.ioLinkErrorCode = 0;
    port.receivedLength = 0;
    port.resultFailure = OK;
    port.resultTarget = RESULT_IDENTIFICATION;
    port.resultCapacity = static_cast<uint8_t>(identificationLength);
    port.isduCountdown = isduTimeoutCycles;
    buildIsduRequest(link.cycleStaging, portNumber, ISDU_READ, 0, 0, nullptr, 0);
    if (!enqueueRequest(link.cycleStaging.data())) {
        releaseLinkSlot(port);
        return;
    }
    port.isduState = ISDU_REQUESTED;
    if (!moveStep(port, STEP_READ_IDENTIFICATION, STEP_IDENTIFICATION_PENDING)) {
        // Reconfigured meanwhile: the read still runs its course, but no longer decides the step.
        port.resultTarget = RESULT_NONE;
    }
}

void advanceSequence(uint8_t portNumber, PortLink& port)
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
        if (statusCurrent && (status0 & statusOperate) == 0) {
            moveStep(port, step, STEP_INACTIVE_CONFIRMED);
        }
        break;
    case STEP_INACTIVE_CONFIRMED:
        moveStep(port, step, STEP_IDLE, PORT_STATE_INACTIVE);
        break;
    case STEP_WAIT_STARTUP:
        if (!statusCurrent) {
            break;
        }
        if ((status0 & statusOperate) != 0) {
            moveStep(port, step, STEP_READ_IDENTIFICATION);
        } else if ((status0 & statusPreoperate) != 0 && moveStep(port, step, STEP_PREOPERATE)) {
            port.control[0] = static_cast<uint8_t>(port.control[0] | controlPreoperate);
        }
        break;
    case STEP_PREOPERATE:
        if (statusCurrent) {
            const bool operate = (status0 & statusOperate) != 0;
            moveStep(port, step, operate ? STEP_READ_IDENTIFICATION : step, PORT_STATE_PREOPERATE);
        }
        break;
    case STEP_READ_IDENTIFICATION:
        requestIdentification(portNumber, port);
        break;
    default:
        break;
    }
}

// The port of a parameter operation, after the checks every request and query shares.
uint32_t checkPortOperating(const LinkState& link)
{
    if (link.portCount == 0) {
        return ERROR_MASTER_NOT_CONNECTED;
    }
    if (link.ports[0].record.portState != PORT_STATE_OPERATE) {
        return ERROR_PORT_NOT_OPERATING_IN_IOLINK;
    }
    return OK;
}

} // namespace

void updatePortStatus(PortLink& port)
{
    port.record.statusFlag = (port.status[0] & statusInvertedFlag) == 0 ? 1u : 0u;
    const uint32_t condition = port.status[1] >> 4;
    if (condition != port.lastConditionNibble) {
        const uint32_t step = port.sequenceStep;
        if (condition == conditionLost) {
            moveStep(port, step, STEP_IDLE, PORT_STATE_NO_COMMUNICATION);
        } else if (condition >= firstMasterCondition && condition <= lastMasterCondition) {
            moveStep(port, step, STEP_IDLE, PORT_STATE_MASTER_CONDITION);
        }
        port.lastConditionNibble = condition;
    }
}

void runPortBookkeeping()
{
    LinkState& link = linkState();
    const size_t count = std::min<size_t>(link.portCount, maxPorts);
    for (size_t p = 0; p < count; ++p) {
        PortLink& port = link.ports[p];
        const auto number = static_cast<uint8_t>(p);
        updatePortStatus(port);
        triggerEventRequest(number);
        pollParameterRequest(number, port);
        advanceSequence(number, port);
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

void storeIsduResult(const uint8_t* frame)
{
    LinkState& link = linkState();
    const IsduResult result = parseIsduResult(frame);
    if (result.port >= std::min<size_t>(link.portCount, maxPorts)) {
        return;
    }
    PortLink& port = link.ports[result.port];
    if (port.isduState != ISDU_RESULT_REQUESTED) {
        return; // the request already ended by its countdown; nobody waits for this any more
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
        capacity == identificationLength) {
        // An error answer carries no page; the record then keeps the configured values.
        if (copied) {
            decodeIdentification(port.record, link.identificationBuffer.data());
        }
        moveStep(port, STEP_IDENTIFICATION_PENDING, STEP_IDLE, PORT_STATE_OPERATE);
    }
    port.isduState = ISDU_IDLE;
    releaseLinkSlot(port);
}

void recomputeLayout(LinkState& link)
{
    const size_t count = std::min<size_t>(link.portCount, maxPorts);
    PortConfiguration configs[maxPorts];
    for (size_t p = 0; p < count; ++p) {
        configs[p] = link.ports[p].configuration;
    }
    link.layout = computeLayout(configs, count);
    link.totalInputLength = link.layout.totalInputLength;
    link.totalOutputLength = link.layout.totalOutputLength;
}

void buildProcessDataCycleRequest(LinkState& link)
{
    const size_t count = std::min<size_t>(link.portCount, maxPorts);
    uint8_t control[2 * maxPorts] = {};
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

uint32_t configurePort(const PortConfiguration* config)
{
    LinkState& link = linkState();
    const std::lock_guard<std::mutex> guard(link.apiLock);
    if (link.portCount == 0) {
        return ERROR_MASTER_NOT_CONNECTED;
    }
    if (config == nullptr) {
        return ERROR_NULL_POINTER;
    }
    if (config->inputLength > maxProcessDataLength || config->outputLength > maxProcessDataLength) {
        return ERROR_INVALID_CONFIG;
    }
    PortLink& port = link.ports[0];
    port.configuration = *config;
    PortConfiguration& stored = port.configuration;
    // Counted before the step changes, so that no status read before the master has the new
    // configuration can move the new step on.
    port.unconfirmedConfigs.fetch_add(1);
    const auto unconfirm = [&port] { confirmPortConfiguration(port); };
    switch (stored.portMode) {
    case PORT_MODE_INACTIVE:
        port.modeCountdown = inactiveTimeoutCycles;
        port.sequenceStep = STEP_WAIT_INACTIVE;
        stored.inputLength = 0;
        stored.outputLength = 0;
        port.record.inputLength = 0;
        port.record.outputLength = 0;
        port.record.portState = PORT_STATE_CHANGING;
        break;
    case PORT_MODE_PREOPERATIONAL:
    case PORT_MODE_IOLINK:
        if (stored.portMode == PORT_MODE_IOLINK) {
            stored.validationMode = 0;
        }
        port.modeCountdown = startupTimeoutCycles;
        port.sequenceStep = STEP_WAIT_STARTUP;
        port.record.portState = PORT_STATE_CHANGING;
        break;
    case PORT_MODE_DIGITAL_INPUT:
        port.sequenceStep = STEP_DIGITAL;
        stored.inputLength = 1;
        stored.outputLength = 0;
        port.record.inputLength = 1;
        port.record.outputLength = 0;
        port.record.portState = PORT_STATE_DIGITAL_INPUT;
        break;
    case PORT_MODE_DIGITAL_OUTPUT:
        port.sequenceStep = STEP_DIGITAL;
        stored.inputLength = 0;
        stored.outputLength = 1;
        port.record.inputLength = 0;
        port.record.outputLength = 1;
        port.record.portState = PORT_STATE_DIGITAL_OUTPUT;
        break;
    default:
        unconfirm();
        return ERROR_INVALID_CONFIG;
    }

    recomputeLayout(link);
    const size_t count = std::min<size_t>(link.portCount, maxPorts);

    FrameBuffer staging{};
    buildSetPdLengths(staging, link.layout.totalOutputLength, link.layout.totalInputLength);
    if (!enqueueRequest(staging.data())) {
        unconfirm();
        return ERROR_SERVICE_TEMPORARY_UNAVAILABLE;
    }
    for (size_t p = 0; p < count; ++p) {
        PortLink& each = link.ports[p];
        buildWritePortConfig(staging, static_cast<uint8_t>(p), each.configuration, link.layout, each.configMemory);
        if (p > 0) {
            each.unconfirmedConfigs.fetch_add(1);
        }
        if (!enqueueRequest(staging.data())) {
            confirmPortConfiguration(each);
            return ERROR_SERVICE_TEMPORARY_UNAVAILABLE;
        }
    }
    return OK;
}

void confirmPortConfiguration(PortLink& port)
{
    uint32_t unconfirmed = port.unconfirmedConfigs;
    while (unconfirmed > 0 && !port.unconfirmedConfigs.compare_exchange_weak(unconfirmed, unconfirmed - 1)) {
    }
}

namespace {

// The slot checks and changes below run under apiLock, so no other operation can claim the slot
// between them; only the link thread acts concurrently, and it claims and releases by exchange.
//
// A request's ticket tells its caller's thread apart from every other: an operation runs on one
// thread from its start to the end of its wait.
uint32_t lastTicket = 0;                  // under apiLock
thread_local uint32_t thisThreadsTicket = 0;

bool slotHeldByThisThread(const PortLink& port)
{
    return port.slotHolder == SLOT_CALLER && port.slotTicket == thisThreadsTicket;
}

// The parameter items describe another caller's request, or the result it has not collected.
bool resultOfAnotherCaller(const PortLink& port)
{
    return port.slotTicket != 0 && port.slotTicket != thisThreadsTicket;
}

void releaseCallerSlot(PortLink& port)
{
    if (slotHeldByThisThread(port)) {
        uint32_t held = SLOT_CALLER;
        port.slotHolder.compare_exchange_strong(held, SLOT_FREE);
    }
}

uint32_t startParameterRequest(IsduDirection direction, uint16_t index, uint8_t subindex, const uint8_t* data,
                               size_t length, bool checkData)
{
    LinkState& link = linkState();
    const std::lock_guard<std::mutex> guard(link.apiLock);
    PortLink& port = link.ports[0];
    // A thread that starts anew has stopped waiting for its previous request.
    releaseCallerSlot(port);
    if (port.isduState != ISDU_IDLE || port.slotHolder != SLOT_FREE) {
        return ERROR_SERVICE_TEMPORARY_UNAVAILABLE;
    }
    if (checkData && (data == nullptr || length == 0)) {
        return ERROR_NULL_POINTER;
    }
    if (const uint32_t code = checkPortOperating(link); code != OK) {
        return code;
    }
    FrameBuffer staging{};
    if (buildIsduRequest(staging, 0, direction, index, subindex, data, length) == 0) {
        return ERROR_BUFFER_TOO_SMALL;
    }
    port.uncollectedCountdown = uncollectedResultCycles;
    uint32_t free = SLOT_FREE;
    if (!port.slotHolder.compare_exchange_strong(free, SLOT_CALLER)) {
        return ERROR_SERVICE_TEMPORARY_UNAVAILABLE; // the link's identification read took it
    }
    lastTicket = lastTicket == UINT32_MAX ? 1 : lastTicket + 1;
    port.slotTicket = lastTicket;
    thisThreadsTicket = lastTicket;
    port.ioLinkErrorCode = 0;
    port.receivedLength = 0;
    port.resultFailure = OK;
    if (direction == ISDU_READ) {
        port.resultTarget = RESULT_CALLER;
        port.resultCapacity = isduReadCapacity;
    } else {
        port.resultTarget = RESULT_NONE;
        port.resultCapacity = 0;
    }
    port.isduCountdown = isduTimeoutCycles;
    port.isduState = ISDU_REQUESTED;
    if (!enqueueRequest(staging.data())) {
        // The request stays set until its countdown ends; nobody waits for it.
        releaseCallerSlot(port);
        return ERROR_SERVICE_TEMPORARY_UNAVAILABLE;
    }
    return OK;
}

IsduStatus writeState(const LinkState& link, const PortLink& port)
{
    if (const uint32_t code = checkPortOperating(link); code != OK) {
        return {code, 0, 0};
    }
    if (resultOfAnotherCaller(port)) {
        return {ERROR_STATE_CONFLICT, 0, 0};
    }
    if (port.resultTarget != RESULT_NONE || port.resultCapacity != 0) {
        return {ERROR_STATE_CONFLICT, 0, 0};
    }
    if (port.isduState != ISDU_IDLE) {
        return {ERROR_PROGRESS_ONGOING, port.ioLinkErrorCode, 0};
    }
    if (port.isduCountdown == 0) {
        return {ERROR_TIMEOUT, port.ioLinkErrorCode, 0};
    }
    return {port.resultFailure, port.ioLinkErrorCode, 0};
}

IsduStatus readState(const LinkState& link, const PortLink& port, uint8_t* buffer)
{
    if (const uint32_t code = checkPortOperating(link); code != OK) {
        return {code, 0, 0};
    }
    if (resultOfAnotherCaller(port)) {
        return {ERROR_STATE_CONFLICT, 0, 0};
    }
    const uint32_t target = port.resultTarget;
    const uint8_t capacity = port.resultCapacity;
    if (target == RESULT_NONE || capacity == 0) {
        return {ERROR_STATE_CONFLICT, 0, 0};
    }
    if (port.isduState != ISDU_IDLE) {
        return {ERROR_PROGRESS_ONGOING, 0, 0};
    }
    if (port.isduCountdown == 0) {
        return {ERROR_TIMEOUT, port.ioLinkErrorCode, 0};
    }
    if (const uint32_t failure = port.resultFailure; failure != OK) {
        return {failure, port.ioLinkErrorCode, 0};
    }
    const uint8_t length = port.receivedLength;
    if (length > capacity) {
        return {ERROR_BUFFER_TOO_SMALL, port.ioLinkErrorCode, length};
    }
    if (buffer != nullptr && length > 0) {
        const uint8_t* source = target == RESULT_CALLER ? link.resultData.data() : link.identificationBuffer.data();
        std::memcpy(buffer, source, length);
    }
    return {OK, port.ioLinkErrorCode, length};
}

} // namespace

uint32_t startParameterRead(uint16_t index, uint8_t subindex)
{
    return startParameterRequest(ISDU_READ, index, subindex, nullptr, 0, false);
}

uint32_t startParameterWrite(uint16_t index, uint8_t subindex, const uint8_t* data, size_t length, bool rawWrite)
{
    return startParameterRequest(ISDU_WRITE, index, subindex, data, length, rawWrite);
}

IsduStatus isduWriteState()
{
    LinkState& link = linkState();
    const std::lock_guard<std::mutex> guard(link.apiLock);
    PortLink& port = link.ports[0];
    const IsduStatus status = writeState(link, port);
    if (status.code != ERROR_PROGRESS_ONGOING) {
        releaseCallerSlot(port); // the wait ends with this answer
    }
    return status;
}

IsduStatus isduReadState(uint8_t* buffer)
{
    LinkState& link = linkState();
    const std::lock_guard<std::mutex> guard(link.apiLock);
    PortLink& port = link.ports[0];
    const IsduStatus status = readState(link, port, buffer);
    if (status.code != ERROR_PROGRESS_ONGOING) {
        releaseCallerSlot(port); // the wait ends with this answer
    }
    return status;
}

void endParameterWait()
{
    LinkState& link = linkState();
    const std::lock_guard<std::mutex> guard(link.apiLock);
    releaseCallerSlot(link.ports[0]);
}

} // namespace iolink
