// The attempt rule of the bus operations: a transfer whose working counter is 0 reached no
// device and is repeated, up to a limit per kind of transfer. A negative working counter is an
// error the device or the master reported and is not repeated.
#pragma once

// Runs `transfer` until it returns non-zero or `limit` calls were made and returns its last
// working counter. `calls` counts the calls made so far; it is already counted up when
// `transfer` runs, so a transfer may log which call it is.
template <typename Transfer>
int withAttempts(int limit, int& calls, Transfer&& transfer)
{
    int workingCounter = 0;
    calls = 0;
    do {
        ++calls;
        workingCounter = transfer();
    } while (workingCounter == 0 && calls < limit);
    return workingCounter;
}
