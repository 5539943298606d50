// Operating system helpers of the legacy interface, and the list of network adapters (the
// system's interfaces on Linux; on Windows the capture library's adapters, whose names are the
// ones the transport opens).
#ifdef _WIN32
#include <pcap/pcap.h>
#else
#include <net/if.h>
#endif
#include <pthread.h>
#include <sched.h>
#include <sys/time.h>
#include <time.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ethercat/master/ethercat.h"

// Splits the microseconds into seconds and nanoseconds, e.g. 2500000 gives {2 s, 500000000 ns};
// returns 0, or -1 from nanosleep on a failure other than a signal.
int osal_usleep(uint32 usec)
{
    timespec left{static_cast<time_t>(usec / 1000000u), static_cast<long>(usec % 1000000u) * 1000L};
    int result;
    // nanosleep writes the unslept rest back into `left`, so a signal only interrupts the sleep
    // and the loop sleeps the remainder rather than starting over.
    while ((result = nanosleep(&left, &left)) != 0 && errno == EINTR) {
    }
    return result;
}

ec_timet osal_current_time(void)
{
    timeval now{};
    gettimeofday(&now, nullptr);
    return ec_timet{static_cast<uint32>(now.tv_sec), static_cast<uint32>(now.tv_usec)};
}

void osal_time_diff(ec_timet* start, ec_timet* end, ec_timet* diff)
{
    if (start == nullptr || end == nullptr || diff == nullptr) return;
    // Both times become whole microseconds, e.g. 5 s 900000 us to 6 s 100000 us gives a span of
    // 200000, so 0 s 200000 us; an end before the start gives zero, not a wrapped value.
    uint64 from = static_cast<uint64>(start->sec) * 1000000u + start->usec;
    uint64 to = static_cast<uint64>(end->sec) * 1000000u + end->usec;
    uint64 span = to >= from ? to - from : 0;
    diff->sec = static_cast<uint32>(span / 1000000u);
    diff->usec = static_cast<uint32>(span % 1000000u);
}

namespace {
uint64 monotonicUs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64>(now.tv_sec) * 1000000u + static_cast<uint64>(now.tv_nsec) / 1000u;
}
}  // namespace

// The stop time is kept on the monotonic clock, so that setting the wall clock does not end or
// stretch a timer.
void osal_timer_start(osal_timert* self, uint32 timeout_us)
{
    if (self == nullptr) return;
    // These are monotonic microseconds split into the same fields as wall-clock times, so a stop
    // time can't be compared with osal_current_time.
    uint64 stop = monotonicUs() + timeout_us;
    self->stop_time.sec = static_cast<uint32>(stop / 1000000u);
    self->stop_time.usec = static_cast<uint32>(stop % 1000000u);
}

boolean osal_timer_is_expired(osal_timert* self)
{
    // A null timer counts as expired.
    if (self == nullptr) return TRUE;
    uint64 stop = static_cast<uint64>(self->stop_time.sec) * 1000000u + self->stop_time.usec;
    return monotonicUs() >= stop ? TRUE : FALSE;
}

int osal_thread_create(void* thandle, int stacksize, void* func, void* param)
{
    // Returns 1 when the thread started, else 0; a size the system refuses leaves the default
    // stack.
    if (thandle == nullptr || func == nullptr) return 0;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return 0;
    if (stacksize > 0) pthread_attr_setstacksize(&attr, static_cast<size_t>(stacksize));
    using Start = void* (*)(void*);
    Start start = reinterpret_cast<Start>(func);
    int result = pthread_create(static_cast<pthread_t*>(thandle), &attr, start, param);
    pthread_attr_destroy(&attr);
    return result == 0 ? 1 : 0;
}

int osal_thread_create_rt(void* thandle, int stacksize, void* func, void* param)
{
    if (!osal_thread_create(thandle, stacksize, func, param)) return 0;
    // Real-time priority where the process may take it; the thread runs either way.
    sched_param priority{};
    priority.sched_priority = 40;
    // The result is not checked: without the right to this policy the thread keeps its normal
    // scheduling and 1 is still returned.
    pthread_setschedparam(*static_cast<pthread_t*>(thandle), SCHED_FIFO, &priority);
    return 1;
}

#ifdef _WIN32
ec_adaptert* ec_find_adapters(void)
{
    char errorText[PCAP_ERRBUF_SIZE] = {};
    pcap_if_t* devices = nullptr;
    if (pcap_findalldevs(&devices, errorText) == -1) return nullptr;
    ec_adaptert* first = nullptr;
    // `link` points at the next pointer to fill, so each adapter is appended in the library's
    // order without walking the list; when an allocation fails, the adapters built so far are
    // returned.
    ec_adaptert** link = &first;
    for (const pcap_if_t* d = devices; d != nullptr; d = d->next) {
        if (d->name == nullptr) continue;
        auto* adapter = static_cast<ec_adaptert*>(std::calloc(1, sizeof(ec_adaptert)));
        if (adapter == nullptr) break;
        // At most EC_MAXLEN_ADAPTERNAME - 1 bytes are copied, and calloc zeroed the rest, so names
        // stay terminated.
        std::strncpy(adapter->name, d->name, EC_MAXLEN_ADAPTERNAME - 1);
        std::strncpy(adapter->desc, d->description != nullptr ? d->description : d->name,
                     EC_MAXLEN_ADAPTERNAME - 1);
        *link = adapter;
        link = &adapter->next;
    }
    pcap_freealldevs(devices);
    return first;
}
#else
ec_adaptert* ec_find_adapters(void)
{
    struct if_nameindex* names = if_nameindex();
    if (names == nullptr) return nullptr;
    ec_adaptert* first = nullptr;
    ec_adaptert** link = &first;
    // The system's array ends with an entry whose index is 0.
    for (struct if_nameindex* n = names; n->if_index != 0 && n->if_name != nullptr; ++n) {
        auto* adapter = static_cast<ec_adaptert*>(std::calloc(1, sizeof(ec_adaptert)));
        if (adapter == nullptr) break;
        std::strncpy(adapter->name, n->if_name, EC_MAXLEN_ADAPTERNAME - 1);
        std::strncpy(adapter->desc, n->if_name, EC_MAXLEN_ADAPTERNAME - 1);
        *link = adapter;
        link = &adapter->next;
    }
    if_freenameindex(names);
    return first;
}
#endif

void ec_free_adapters(ec_adaptert* adapter)
{
    while (adapter != nullptr) {
        // The next pointer is taken before the node is freed; a null list frees nothing.
        ec_adaptert* next = adapter->next;
        std::free(adapter);
        adapter = next;
    }
}
