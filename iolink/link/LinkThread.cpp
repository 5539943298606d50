#include "iolink/link/LinkThread.h"

#include <chrono>
#include <functional>
#include <system_error>
#include <thread>

#include "iolink/link/ErrorCodes.h"
#include "iolink/link/LinkState.h"
#include "iolink/link/PortLinkThread.h"
#include "iolink/link/ResponseDispatcher.h"
#include "iolink/link/ThreadPriority.h"

namespace iolink {

namespace {

void buildCycleRequest(LinkState& link)
{
    const std::lock_guard<std::mutex> guard(link.cycleLock);
    buildProcessDataCycleRequest(link);
}

// After a failed exchange the rest of a misread answer (or a late one) may still be on its way;
// at 115200 baud the bytes of one frame follow each other well within this gap.
constexpr std::chrono::milliseconds kStaleInputQuietGap{10};

void pause(const LinkState& link)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(link.cyclePeriod / 10));
}

void linkThread(LinkState& link)
{
    raiseCurrentThreadToRealTime();
    while (link.errorCount < kLinkErrorLimit) {
        if (link.running == 0) {
            return;
        }
        if (link.errorCount == 0 && !link.requests.pop(link.txBuffer)) {
            buildCycleRequest(link);
        }
        pause(link);
        // Whatever waits on the line now answers no request of ours: a stray byte in front of an
        // answer leaves the rest of that answer behind, which would throw every later answer
        // out of frame.
        discardStaleInput(link.line,
                          link.errorCount == 0 ? std::chrono::milliseconds{0} : kStaleInputQuietGap);
        if (sendFrame(link.line, link.txBuffer.data()) != OK) {
            link.errorCount = static_cast<uint8_t>(link.errorCount + 1);
            continue;
        }
        pause(link);
        if (receiveFrame(link.line, link.rxBuffer.data(), kFrameCapacity) != OK) {
            link.errorCount = static_cast<uint8_t>(link.errorCount + 1);
            continue;
        }
        handleResponse(link, link.rxBuffer.data());
    }
    // A stop that came with the last failure wins: a stopped link is not reported as lost.
    if (link.running.exchange(0) == 0) {
        return;
    }
    link.portCount = 0;
    for (PortLink& port : link.ports) {
        port.isduState = ISDU_IDLE;  // nobody can fetch a result any more
    }
    // The loss is reported before waiting operations are woken, so that a caller sees the
    // callback's report before its own call answers "not connected".
    if (const ConnectionLostCallback lost = link.connectionLostCallback.load(); lost != nullptr) {
        lost();
    }
    link.parameterEnds.notify();
}

}  // namespace

uint32_t startLinkThread(LinkState& link)
{
    if (link.thread.joinable()) {
        link.thread.join();  // a thread that gave the link up has ended or is about to
    }
    link.running = 1;
    try {
        link.thread = std::thread(linkThread, std::ref(link));
    } catch (const std::system_error&) {
        link.running = 0;
        return ERROR_GENERAL_ERROR;
    }
    return OK;
}

void stopLinkThread(LinkState& link)
{
    link.running = 0;
    if (link.thread.joinable() && link.thread.get_id() != std::this_thread::get_id()) {
        link.thread.join();
    }
}

bool linkThreadRunning(const LinkState& link)
{
    return link.running != 0;
}

}  // namespace iolink
