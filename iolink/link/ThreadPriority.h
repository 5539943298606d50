// Raising the calling thread's scheduling priority for the link cycle. On Linux only that thread
// is touched (the process belongs to the JVM); on Windows the process's priority class is raised
// with it, since a thread's priority counts only within its process's class.
#pragma once

namespace iolink {

// Real-time scheduling when the system permits it; otherwise the thread silently stays as it is
// (on Windows: the process gets the high class instead).
void raiseCurrentThreadToRealTime();

}  // namespace iolink
