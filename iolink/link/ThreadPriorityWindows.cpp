// Windows: the link cycle runs with the whole process in the real-time priority class and the
// link thread at time-critical priority. A process without the right to the real-time class is
// given the high class by the system (or, where the call is refused, asks for it itself).
// Neither is restored later.
#include "iolink/link/ThreadPriority.h"

#include <windows.h>

namespace iolink {

void raiseCurrentThreadToRealTime()
{
    const HANDLE process = GetCurrentProcess();
    if (!SetPriorityClass(process, REALTIME_PRIORITY_CLASS)) {
        (void)SetPriorityClass(process, HIGH_PRIORITY_CLASS);
    }
    (void)SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
}

}  // namespace iolink
