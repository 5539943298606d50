// The port engine as the operations use it, under apiLock: configuring the port, starting a
// parameter read or write, and the status queries they wait with. The link thread acts on the
// same port at the same time; see LinkState.h for who touches what.
#include "iolink/link/PortOperations.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "iolink/link/ErrorCodes.h"
#include "iolink/link/PortLinkThread.h"

namespace iolink {

namespace {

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

// A port without an IO-Link device has fixed process-data lengths (none when inactive, one byte
// in the direction of a digital input or output), kept in the configuration and reported at once.
void setFixedLengths(PortLink& port, uint8_t inputLength, uint8_t outputLength, uint32_t portState)
{
    port.configuration.inputLength = inputLength;
    port.configuration.outputLength = outputLength;
    port.record.inputLength = inputLength;
    port.record.outputLength = outputLength;
    port.record.portState = portState;
}

}  // namespace

void recomputeLayout(LinkState& link)
{
    const size_t count = std::min<size_t>(link.portCount, kMaxPorts);
    PortConfiguration configs[kMaxPorts];
    for (size_t p = 0; p < count; ++p) {
        configs[p] = link.ports[p].configuration;
    }
    link.layout = computeLayout(configs, count);
    link.totalInputLength = link.layout.totalInputLength;
    link.totalOutputLength = link.layout.totalOutputLength;
}

uint32_t configurePort(LinkState& link, const PortConfiguration* config)
{
    const std::lock_guard<std::mutex> guard(link.apiLock);
    if (link.portCount == 0) {
        return ERROR_MASTER_NOT_CONNECTED;
    }
    if (config == nullptr) {
        return ERROR_NULL_POINTER;
    }
    if (config->inputLength > kMaxProcessDataLength || config->outputLength > kMaxProcessDataLength) {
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
        port.modeCountdown = kInactiveTimeoutCycles;
        port.sequenceStep = STEP_WAIT_INACTIVE;
        setFixedLengths(port, 0, 0, PORT_STATE_CHANGING);
        break;
    case PORT_MODE_PREOPERATIONAL:
    case PORT_MODE_IOLINK:
        if (stored.portMode == PORT_MODE_IOLINK) {
            stored.validationMode = 0;
        }
        port.modeCountdown = kStartupTimeoutCycles;
        port.sequenceStep = STEP_WAIT_STARTUP;
        port.record.portState = PORT_STATE_CHANGING;
        break;
    case PORT_MODE_DIGITAL_INPUT:
        port.sequenceStep = STEP_DIGITAL;
        setFixedLengths(port, 1, 0, PORT_STATE_DIGITAL_INPUT);
        break;
    case PORT_MODE_DIGITAL_OUTPUT:
        port.sequenceStep = STEP_DIGITAL;
        setFixedLengths(port, 0, 1, PORT_STATE_DIGITAL_OUTPUT);
        break;
    default: unconfirm(); return ERROR_INVALID_CONFIG;
    }

    recomputeLayout(link);
    const size_t count = std::min<size_t>(link.portCount, kMaxPorts);

    FrameBuffer staging{};
    buildSetPdLengths(staging, link.layout.totalOutputLength, link.layout.totalInputLength);
    if (!link.requests.push(staging.data())) {
        unconfirm();
        return ERROR_SERVICE_TEMPORARY_UNAVAILABLE;
    }
    for (size_t p = 0; p < count; ++p) {
        PortLink& each = link.ports[p];
        buildWritePortConfig(staging, static_cast<uint8_t>(p), each.configuration, link.layout,
                             each.configMemory);
        if (p > 0) {
            each.unconfirmedConfigs.fetch_add(1);
        }
        if (!link.requests.push(staging.data())) {
            confirmPortConfiguration(each);
            return ERROR_SERVICE_TEMPORARY_UNAVAILABLE;
        }
    }
    return OK;
}

namespace {

// The slot checks and changes below run under apiLock, so no other operation can claim the slot
// between them; only the link thread acts concurrently, and it claims and releases by exchange.
//
// A request's ticket tells its caller's thread apart from every other: an operation runs on one
// thread from its start to the end of its wait.
// Tickets are unique across every link of the process, so a thread's ticket never matches
// another link's request.
std::atomic<uint32_t> lastTicket{0};
thread_local uint32_t thisThreadsTicket = 0;

uint32_t nextTicket()
{
    uint32_t ticket = lastTicket.fetch_add(1) + 1;
    while (ticket == 0) {
        ticket = lastTicket.fetch_add(1) + 1;
    }
    return ticket;
}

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

uint32_t startParameterRequest(LinkState& link, IsduDirection direction, uint16_t index, uint8_t subindex,
                               const uint8_t* data, size_t length, bool checkData)
{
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
    port.uncollectedCountdown = kUncollectedResultCycles;
    uint32_t free = SLOT_FREE;
    if (!port.slotHolder.compare_exchange_strong(free, SLOT_CALLER)) {
        return ERROR_SERVICE_TEMPORARY_UNAVAILABLE;  // the link's identification read took it
    }
    const uint32_t ticket = nextTicket();
    port.slotTicket = ticket;
    thisThreadsTicket = ticket;
    port.ioLinkErrorCode = 0;
    port.receivedLength = 0;
    port.resultFailure = OK;
    if (direction == ISDU_READ) {
        port.resultTarget = RESULT_CALLER;
        port.resultCapacity = kIsduReadCapacity;
    } else {
        port.resultTarget = RESULT_NONE;
        port.resultCapacity = 0;
    }
    port.isduCountdown = kIsduTimeoutCycles;
    port.isduState = ISDU_REQUESTED;
    if (!link.requests.push(staging.data())) {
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
        const uint8_t* source =
            target == RESULT_CALLER ? link.resultData.data() : link.identificationBuffer.data();
        std::memcpy(buffer, source, length);
    }
    return {OK, port.ioLinkErrorCode, length};
}

}  // namespace

uint32_t startParameterRead(LinkState& link, uint16_t index, uint8_t subindex)
{
    return startParameterRequest(link, ISDU_READ, index, subindex, nullptr, 0, false);
}

uint32_t startParameterWrite(LinkState& link, uint16_t index, uint8_t subindex, const uint8_t* data,
                             size_t length, bool rawWrite)
{
    return startParameterRequest(link, ISDU_WRITE, index, subindex, data, length, rawWrite);
}

IsduStatus isduWriteState(LinkState& link)
{
    const std::lock_guard<std::mutex> guard(link.apiLock);
    PortLink& port = link.ports[0];
    const IsduStatus status = writeState(link, port);
    if (status.code != ERROR_PROGRESS_ONGOING) {
        releaseCallerSlot(port);  // the wait ends with this answer
    }
    return status;
}

IsduStatus isduReadState(LinkState& link, uint8_t* buffer)
{
    const std::lock_guard<std::mutex> guard(link.apiLock);
    PortLink& port = link.ports[0];
    const IsduStatus status = readState(link, port, buffer);
    if (status.code != ERROR_PROGRESS_ONGOING) {
        releaseCallerSlot(port);  // the wait ends with this answer
    }
    return status;
}

void endParameterWait(LinkState& link)
{
    const std::lock_guard<std::mutex> guard(link.apiLock);
    releaseCallerSlot(link.ports[0]);
}

}  // namespace iolink
