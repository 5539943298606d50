// How an operation waits for the link: it looks at most maxPolls times, pollPause apart, and
// never holds apiLock while it sleeps. A wait that runs out ends in the operation's timeout.
#pragma once

#include <chrono>
#include <thread>

namespace iolink {

inline constexpr int maxPolls = 1000;
inline constexpr std::chrono::milliseconds pollPause{10};

// Whether the first look comes at once or after a pause.
enum class FirstLook { atOnce, afterPause };

// Calls `look` until it returns true, at most maxPolls times with pollPause before every look but
// an immediate first one; false when every look came back false.
template <typename Look>
bool pollLink(FirstLook first, Look&& look)
{
    for (int poll = 0; poll < maxPolls; ++poll) {
        if (poll > 0 || first == FirstLook::afterPause) {
            std::this_thread::sleep_for(pollPause);
        }
        if (look()) {
            return true;
        }
    }
    return false;
}

} // namespace iolink
