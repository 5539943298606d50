// How an operation waits for the link: it looks at most maxPolls times, at most pollPause apart,
// and never holds apiLock while it waits. A wait that runs out ends in the operation's timeout.
// A wait the link can end early (a parameter request's end) looks again as soon as it ends.
#pragma once

#include <chrono>
#include <thread>

namespace iolink {

inline constexpr int maxPolls = 1000;
inline constexpr std::chrono::milliseconds pollPause{10};

// Whether the first look comes at once or after a pause.
enum class FirstLook { atOnce, afterPause };

// Calls `look` until it returns true, at most maxPolls times with a pause before every look but
// an immediate first one; false when every look came back false. `pause` waits at most pollPause.
template <typename Look, typename Pause>
bool pollLink(FirstLook first, Look&& look, Pause&& pause)
{
    for (int poll = 0; poll < maxPolls; ++poll) {
        if (poll > 0 || first == FirstLook::afterPause) {
            pause();
        }
        if (look()) {
            return true;
        }
    }
    return false;
}

// The same with a plain pollPause between looks.
template <typename Look>
bool pollLink(FirstLook first, Look&& look)
{
    return pollLink(first, look, [] { std::this_thread::sleep_for(pollPause); });
}

}  // namespace iolink
