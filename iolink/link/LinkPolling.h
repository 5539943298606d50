// How an operation waits for the link: it looks at most kMaxPolls times, at most kPollPause apart,
// and never holds apiLock while it waits. A wait that runs out ends in the operation's timeout.
// A wait the link can end early (a parameter request's end) looks again as soon as it ends.
#pragma once

#include <chrono>
#include <thread>

namespace iolink {

inline constexpr int kMaxPolls = 1000;
inline constexpr std::chrono::milliseconds kPollPause{10};

// Whether the first look comes at once or after a pause.
enum class FirstLook { atOnce, afterPause };

// Calls `look` until it returns true, at most kMaxPolls times with a pause before every look but
// an immediate first one; false when every look came back false. `pause` waits at most kPollPause.
template <typename Look, typename Pause>
bool pollLink(FirstLook first, Look&& look, Pause&& pause)
{
    for (int poll = 0; poll < kMaxPolls; ++poll) {
        if (poll > 0 || first == FirstLook::afterPause) {
            pause();
        }
        if (look()) {
            return true;
        }
    }
    return false;
}

// The same with a plain kPollPause between looks.
template <typename Look>
bool pollLink(FirstLook first, Look&& look)
{
    return pollLink(first, look, [] { std::this_thread::sleep_for(kPollPause); });
}

}  // namespace iolink
