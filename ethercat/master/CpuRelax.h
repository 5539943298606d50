// A hint to the processor inside a short busy wait (a few microseconds between polls of the
// bus): cheaper for the sibling hardware thread than a bare loop, and unlike yield() it never
// hands the processor to another process for a whole time slice.
#pragma once

namespace ecmaster {

inline void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

}  // namespace ecmaster
