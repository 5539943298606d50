// Operations take apiLock only for their short checks and updates and never while they sleep;
// every wait follows the link's poll rule (LinkPolling.h).
#include "iolink/link/IoLinkLib.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "iolink/link/ErrorCodes.h"
#include "iolink/link/Events.h"
#include "iolink/link/LinkPolling.h"
#include "iolink/link/LinkThread.h"
#include "iolink/link/MasterStartup.h"
#include "iolink/link/PortOperations.h"
#include "iolink/logging/IoLinkLogger.h"

using namespace iolink;

namespace {

// How long disconnect lets the link send what is still queued (the power-off) before stopping it.
constexpr int kMaxQueueDrainPolls = 100;

const char* const kSuccessText = "success";

// The failure text is the prefix followed by the code's text, with nothing in between, so each
// prefix carries its own separator.
Result failure(const std::string& prefix, uint32_t code)
{
    return Result(false, prefix + errorCodeText(code));
}

// Claims the link for one connect; false when the link is connected or another connect runs.
bool claimLinkForConnect(LinkState& link)
{
    const std::lock_guard<std::mutex> guard(link.apiLock);
    // exchange sets the flag and returns its old value, so a concurrent second connect sees true
    // and backs off without clearing the flag the first one holds.
    if (link.connecting.exchange(true)) {
        return false;
    }
    // No Release guard exists yet at this point, so the flag is reset here before refusing a link
    // that is already running.
    if (link.moduleInitialised && link.running != 0) {
        link.connecting = false;
        return false;
    }
    return true;
}

uint32_t initModule(LinkState& link)
{
    const std::lock_guard<std::mutex> guard(link.apiLock);
    // What a lost or failed earlier connection left behind: its ended thread and its port.
    stopLinkThread(link);
    closeSerialPort(link.line);
    link.txBuffer.fill(0);
    link.rxBuffer.fill(0);
    // The console-printing default callbacks are installed again on every connect.
    link.connectionLostCallback = &onConnectionLost;
    link.deviceEventCallback = &onDeviceEvent;
    link.portEventCallback = &onPortEvent;
    // Until portCount is set again, every operation that checks it fails with
    // ERROR_MASTER_NOT_CONNECTED.
    link.portCount = 0;
    link.cyclePeriod = 0;
    link.errorCount = 0;
    for (PortLink& port : link.ports) {
        // A request or an event fetch cut off by the end of the last link would block its
        // kind for good.
        port.eventOutstanding = 0;
        port.isduState = ISDU_IDLE;
        port.slotHolder = SLOT_FREE;
        port.unconfirmedConfigs = 0;
        port.sequenceStep = 0;
        port.control = {};
    }
    // Requests still queued from the earlier link are dropped so that none reaches the new one.
    link.requests.clear();
    link.moduleInitialised = true;
    return OK;
}

void cleanUpLink(LinkState& link)
{
    const std::lock_guard<std::mutex> guard(link.apiLock);
    // The thread is stopped before the queue is cleared and the port closed, so it no longer uses
    // the line being closed; with moduleInitialised false, startCyclicCommunication fails until
    // the next connect.
    stopLinkThread(link);
    link.moduleInitialised = false;
    link.portCount = 0;
    link.cyclePeriod = 0;
    link.requests.clear();
    closeSerialPort(link.line);
}

}  // namespace

// Every object built this way shares the one process-wide link.
IoLinkLib::IoLinkLib() : link(&linkState()) {}

IoLinkLib::IoLinkLib(LinkState& own) : link(&own) {}

Result IoLinkLib::connectToMaster(const std::string& portName)
{
    if (!claimLinkForConnect(*link)) {
        return failure("Error during initializing module", ERROR_STATE_CONFLICT);
    }
    // Clears connecting on every return after the claim, failures included, so that a later
    // connect can claim the link again.
    struct Release {
        LinkState& link;
        ~Release() { link.connecting = false; }
    } release{*link};

    if (const uint32_t code = initModule(*link); code != OK) {
        return failure("Error during initializing module", code);
    }
    if (const uint32_t code = openSerialPort(link->line, portName); code != OK) {
        return failure("Com not initialized", code);
    }
    if (const uint32_t code = masterStartup(*link); code != OK) {
        return failure("Error connecting to master", code);
    }
    // Both steps fail with "not connected" when the start-up left portCount at zero.
    if (Result started = startCyclicCommunication(); !started.getResult()) {
        return started;
    }
    if (Result powered = switchOnPower(); !powered.getResult()) {
        return powered;
    }
    {
        // Checked again because the link thread sets portCount to zero when it gives up after
        // repeated failed exchanges, so a link lost during these steps is reported here.
        const std::lock_guard<std::mutex> guard(link->apiLock);
        if (link->portCount == 0) {
            return failure("Error identify master", ERROR_MASTER_NOT_CONNECTED);
        }
    }
    return Result(true, kSuccessText);
}

Result IoLinkLib::startCyclicCommunication()
{
    const char* const prefix = "Error indentify master: ";
    const std::lock_guard<std::mutex> guard(link->apiLock);
    if (link->portCount == 0) {
        return failure(prefix, ERROR_MASTER_NOT_CONNECTED);
    }
    // The period is set even when a later check fails or the thread already runs; the thread
    // sleeps period / 10 ms twice a cycle, 1 ms for 15.
    link->cyclePeriod = kCyclicCyclePeriod;
    if (!link->moduleInitialised) {
        return failure(prefix, ERROR_GENERAL_ERROR);
    }
    // An already running thread counts as success; no second thread is started.
    if (linkThreadRunning(*link)) {
        return Result(true, kSuccessText);
    }
    if (const uint32_t code = startLinkThread(*link); code != OK) {
        return failure(prefix, code);
    }
    return Result(true, kSuccessText);
}

Result IoLinkLib::stopCyclicCommunication()
{
    const std::lock_guard<std::mutex> guard(link->apiLock);
    if (link->portCount == 0) {
        return failure("Error stopping communication: ", ERROR_MASTER_NOT_CONNECTED);
    }
    // The link thread is joined while apiLock is held.
    stopLinkThread(*link);
    return Result(true, kSuccessText);
}

namespace {

Result queuePower(LinkState& link, bool on)
{
    const char* const prefix = on ? "Error switch on power: " : "Error switch off power: ";
    const std::lock_guard<std::mutex> guard(link.apiLock);
    if (link.portCount == 0) {
        return failure(prefix, ERROR_MASTER_NOT_CONNECTED);
    }
    // A local staging buffer, since cycleStaging is the link thread's.
    FrameBuffer staging{};
    buildPowerRequest(staging, on);
    // A refused push is reported as ERROR_SERVICE_TEMPORARY_UNAVAILABLE and is not retried.
    if (!link.requests.push(staging.data())) {
        return failure(prefix, ERROR_SERVICE_TEMPORARY_UNAVAILABLE);
    }
    return Result(true, kSuccessText);
}

}  // namespace

Result IoLinkLib::switchOnPower()
{
    return queuePower(*link, true);
}

Result IoLinkLib::switchOffPower()
{
    return queuePower(*link, false);
}

Result IoLinkLib::requestPortState(uint32_t& portState)
{
    const std::lock_guard<std::mutex> guard(link->apiLock);
    if (link->portCount == 0) {
        return failure("Error Requesting Port State: ", ERROR_MASTER_NOT_CONNECTED);
    }
    // Only port 0 is read; the copy is kept in the member so that switchMode and portSnapshot can
    // use it.
    snapshot = link->ports[0].record.snapshot();
    // Inactive (1) and any value not listed are reported as 255.
    switch (snapshot.portState) {
    case PORT_STATE_NO_COMMUNICATION:
    case PORT_STATE_MASTER_CONDITION:
    case PORT_STATE_PREOPERATE:
    case PORT_STATE_OPERATE:
    case PORT_STATE_DIGITAL_INPUT:
    case PORT_STATE_DIGITAL_OUTPUT: portState = snapshot.portState; break;
    default: portState = PORT_STATE_CHANGING; break;
    }
    return Result(true, kSuccessText);
}

Result IoLinkLib::switchMode(int32_t portMode, uint32_t awaitedState, const char* configurePrefix,
                             const char* timeoutText)
{
    uint32_t state = 0;
    if (Result current = requestPortState(state); !current.getResult()) {
        return current;
    }
    // The lengths come from the snapshot just taken, so the port keeps its process data sizes
    // while only its mode changes.
    configuration.inputLength = snapshot.inputLength;
    configuration.outputLength = snapshot.outputLength;
    configuration.inputSupplementLength = 0;
    configuration.outputSupplementLength = 0;
    configuration.portMode = portMode;
    if (const uint32_t code = configurePort(*link, &configuration); code != OK) {
        return failure(configurePrefix, code);
    }
    // Up to 1000 looks 10 ms apart, about 10 s. Each look takes apiLock inside requestPortState
    // only while it runs, and a look failing because the link was lost counts as false, so the
    // wait runs out into the timeout.
    if (pollLink(FirstLook::atOnce,
                 [&] { return requestPortState(state).getResult() && state == awaitedState; })) {
        return Result(true, kSuccessText);
    }
    return Result(false, timeoutText);
}

Result IoLinkLib::switchToIoLinkMode()
{
    return switchMode(PORT_MODE_IOLINK, PORT_STATE_OPERATE,
                      "Error connecting to master: ", "Error switching to Operational Mode: Timeout");
}

Result IoLinkLib::switchToPreoperationalMode()
{
    return switchMode(
        PORT_MODE_PREOPERATIONAL, PORT_STATE_PREOPERATE,
        "Error switching to Preoperational Mode: ", "Error switching to Preoperational Mode: Timeout");
}

Result IoLinkLib::disconnect()
{
    configuration.inputLength = 0;
    configuration.outputLength = 0;
    configuration.portMode = PORT_MODE_INACTIVE;
    if (const uint32_t code = configurePort(*link, &configuration); code != OK) {
        return failure("Error switch to inactive Mode: ", code);
    }
    // The wait ends when the link is gone, the port's mode countdown has reached zero, or the
    // state is neither changing nor preoperate.
    const bool inactive = pollLink(FirstLook::atOnce, [this] {
        const std::lock_guard<std::mutex> guard(link->apiLock);
        const PortLink& port = link->ports[0];
        const uint32_t state = port.record.portState;
        return link->portCount == 0 || port.modeCountdown == 0 ||
            (state != PORT_STATE_CHANGING && state != PORT_STATE_PREOPERATE);
    });
    if (!inactive) {
        return Result(false, "Error switching inactive mode: Timeout");
    }
    if (Result off = switchOffPower(); !off.getResult()) {
        return off;
    }
    // Let the power-off go out before the link stops; a lost link empties nothing, hence the bound.
    for (int poll = 0; poll < kMaxQueueDrainPolls && linkThreadRunning(*link) && !link->requests.empty();
         ++poll) {
        std::this_thread::sleep_for(kPollPause);
    }
    // If the link was lost in the meantime this reports "not connected", and disconnect returns
    // that without calling cleanUpLink.
    if (Result stopped = stopCyclicCommunication(); !stopped.getResult()) {
        return stopped;
    }
    cleanUpLink(*link);
    return Result(true, kSuccessText);
}

Result IoLinkLib::odReadRaw(uint16_t index, uint8_t subindex, uint8_t* buffer, size_t& length)
{
    // Each call builds a fresh ParameterChannel on this object's link.
    return parameters().read(index, subindex, buffer, length);
}

ResultLong IoLinkLib::odReadLong(uint16_t index, uint8_t subindex)
{
    return parameters().readLong(index, subindex);
}

ResultString IoLinkLib::odReadString(uint16_t index, uint8_t subindex)
{
    return parameters().readString(index, subindex);
}

Result IoLinkLib::odWriteLong(uint16_t index, uint8_t subindex, int32_t value)
{
    return parameters().writeLong(index, subindex, value);
}

Result IoLinkLib::setFileLoggingLevel(int32_t level)
{
    // Delegates to the logger; the link is not involved.
    return iolinklog::setFileLoggingLevel(level);
}
