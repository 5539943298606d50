// Waits for a condition that another thread (the link thread, the simulator) brings about.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

// True as soon as `condition` holds, looking every 10 ms; false when it still does not hold
// after `timeout`.
inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}
