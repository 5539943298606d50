// Windows cycle timer: the multimedia timer, periodic, with the system timer raised to 1 ms
// resolution while a timer runs. TIME_KILL_SYNCHRONOUS makes timeKillEvent wait for a tick in
// progress and keeps any later one from starting, which is the synchronous stop the contract
// asks for. The multimedia timer's own thread runs the ticks; it ends with the process, so a
// process may exit with a cycle still running.
#include "ethercat/platform/CycleTimer.h"

#include <windows.h>
#include <mmsystem.h>

#include <map>
#include <memory>
#include <mutex>

namespace platform {

namespace {

constexpr UINT kTimerResolutionMs = 1;
constexpr uint32_t kMicrosPerMilli = 1000;

struct RunningTimer {
    CycleTick tick;
    void* user;
};

// The running timers by id. Never destroyed, like the timers themselves: a tick may still run
// while the process exits, and it reads its record.
struct TimerRegistry {
    std::mutex lock;
    std::map<uint32_t, std::unique_ptr<RunningTimer>> timers;
};

TimerRegistry& registry()
{
    static auto* const timers = new TimerRegistry;
    return *timers;
}

void CALLBACK onTick(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR)
{
    const auto* timer = reinterpret_cast<const RunningTimer*>(user);
    timer->tick(timer->user);
}

}  // namespace

uint32_t startCycleTimer(uint32_t periodUs, CycleTick tick, void* user)
{
    if (tick == nullptr || periodUs == 0) {
        return 0;
    }
    // The multimedia timer counts whole milliseconds.
    const UINT periodMs = periodUs < kMicrosPerMilli ? 1 : (periodUs + kMicrosPerMilli / 2) / kMicrosPerMilli;
    auto timer = std::make_unique<RunningTimer>(RunningTimer{tick, user});
    TimerRegistry& running = registry();
    std::lock_guard<std::mutex> guard(running.lock);
    timeBeginPeriod(kTimerResolutionMs);
    const UINT id = timeSetEvent(periodMs, 0, onTick, reinterpret_cast<DWORD_PTR>(timer.get()),
                                 TIME_PERIODIC | TIME_KILL_SYNCHRONOUS);
    if (id == 0) {
        timeEndPeriod(kTimerResolutionMs);
        return 0;
    }
    running.timers[id] = std::move(timer);
    return id;
}

void stopCycleTimer(uint32_t id)
{
    std::unique_ptr<RunningTimer> timer;
    {
        TimerRegistry& running = registry();
        std::lock_guard<std::mutex> guard(running.lock);
        auto found = running.timers.find(id);
        if (found == running.timers.end()) {
            return;
        }
        timer = std::move(found->second);
        running.timers.erase(found);
    }
    // The id stays taken until the kill returns, so no new timer can be given it meanwhile.
    timeKillEvent(static_cast<UINT>(id));
    timeEndPeriod(kTimerResolutionMs);
}

}  // namespace platform
