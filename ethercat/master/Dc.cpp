// Distributed clocks: latch the port receive times, chain the DC devices (the first is the
// reference clock), set each system time offset from the master clock, and estimate each
// device's propagation delay from the receive times of its nearest DC-capable ancestor. Devices
// without DC are passed over: their delay is carried by the ancestor's port times.
#include "ethercat/master/EscRegisters.h"
#include "ethercat/master/MasterContext.h"

namespace ecmaster {

namespace {
constexpr int64_t kSecondsFrom1970To2000 = 946684800;

// A frame runs through an ESC's ports in the order 0, 3, 1, 2 and back to 0.
constexpr uint8_t kProcessingOrder[4] = {0, 3, 1, 2};
// The ports a device hands frames on through, in the order it does so (port 0 last: it only
// leads on when the device was entered from elsewhere).
constexpr uint8_t kDownstreamOrder[4] = {3, 1, 2, 0};

bool portOpen(uint8_t ports, uint8_t port)
{
    return (ports >> port) & 1;
}

int32_t portTime(const ec_slavet& s, uint8_t port)
{
    switch (port) {
    case 0: return s.DCrtA;
    case 1: return s.DCrtB;
    case 2: return s.DCrtC;
    case 3: return s.DCrtD;
    default: return 0;
    }
}

// Receive-time difference a - b of one device's 32-bit local clock (which wraps).
int32_t timeDiff(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// The open port a frame passes just before it comes back to `port` (the port itself when no
// other is open).
uint8_t previousPort(const ec_slavet& s, uint8_t port)
{
    int at = 0;
    while (at < 4 && kProcessingOrder[at] != port) ++at;
    if (at == 4) return port;
    for (int step = 1; step < 4; ++step) {
        uint8_t candidate = kProcessingOrder[(at + 4 - step) % 4];
        if (portOpen(s.activeports, candidate)) return candidate;
    }
    return port;
}

// The port the frame entered through: the open port with the earliest receive time.
uint8_t entryPort(const ec_slavet& s)
{
    bool found = false;
    uint8_t entry = 0;
    for (uint8_t port : kProcessingOrder) {
        if (!portOpen(s.activeports, port)) continue;
        if (!found || timeDiff(portTime(s, port), portTime(s, entry)) < 0) entry = port;
        found = true;
    }
    return entry;
}

// Hands out the next port of `parent` that leads to a not yet placed branch (0 when none is
// left).
uint8_t takeDownstreamPort(ec_slavet& parent)
{
    for (uint8_t port : kDownstreamOrder) {
        if (portOpen(parent.consumedports, port)) {
            parent.consumedports = static_cast<uint8_t>(parent.consumedports & ~(1u << port));
            return port;
        }
    }
    return 0;
}
}  // namespace

bool configDc(Context& ctx)
{
    std::lock_guard layout(ctx.layoutMutex);
    uint8_t latch[4] = {};
    transfer(ctx.exchange, Command::BWR, 0, kRegDcPortTimes, latch, 4, EC_TIMEOUTRET);
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const int64_t masterTimeNs = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() -
        kSecondsFrom1970To2000 * 1000000000LL;
    uint16_t previous = 0;
    // A junction whose branch so far holds no DC device: the branch's port on it is used up once
    // the branch ends without one.
    uint16_t junctionHeld = 0;
    ctx.group[0].hasdc = FALSE;
    ctx.slave[0].hasdc = FALSE;
    for (int i = 1; i <= ctx.slavecount; ++i) {
        ec_slavet& s = ctx.slave[i];
        s.DCnext = 0;
        s.DCprevious = 0;
        s.pdelay = 0;
        s.parentport = 0;
        s.entryport = 0;
        s.consumedports = s.activeports;
        if (!s.hasdc) {
            s.DCrtA = s.DCrtB = s.DCrtC = s.DCrtD = 0;
            if (s.parent > 0 && ctx.slave[s.parent].topology > 2) junctionHeld = s.parent;
            if (junctionHeld && s.topology == 1) {
                takeDownstreamPort(ctx.slave[junctionHeld]);
                junctionHeld = 0;
            }
            continue;
        }
        junctionHeld = 0;
        auto number = static_cast<uint16_t>(i);
        if (previous == 0) {
            ctx.slave[0].hasdc = TRUE;
            ctx.slave[0].DCnext = number;
            ctx.group[0].hasdc = TRUE;
            ctx.group[0].DCnext = number;
        } else {
            ctx.slave[previous].DCnext = number;
            s.DCprevious = previous;
        }
        previous = number;
        uint8_t times[16] = {};
        transfer(ctx.exchange, Command::FPRD, s.configadr, kRegDcPortTimes, times, sizeof times,
                 EC_TIMEOUTRET);
        s.DCrtA = static_cast<int32_t>(getU32(times));
        s.DCrtB = static_cast<int32_t>(getU32(times + 4));
        s.DCrtC = static_cast<int32_t>(getU32(times + 8));
        s.DCrtD = static_cast<int32_t>(getU32(times + 12));
        uint8_t receive[8] = {};
        transfer(ctx.exchange, Command::FPRD, s.configadr, kRegDcReceiveTime, receive, 8, EC_TIMEOUTRET);
        uint8_t offset[8];
        putU64(offset, static_cast<uint64_t>(masterTimeNs) - getU64(receive));
        transfer(ctx.exchange, Command::FPWR, s.configadr, kRegDcOffset, offset, 8, EC_TIMEOUTRET);

        s.entryport = entryPort(s);
        s.consumedports = static_cast<uint8_t>(s.consumedports & ~(1u << s.entryport));
        // The nearest DC-capable ancestor, and the device just below it on the way up.
        uint16_t child = number;
        uint16_t parent = s.parent;
        while (parent > 0 && !ctx.slave[parent].hasdc) {
            child = parent;
            parent = ctx.slave[parent].parent;
        }
        if (parent > 0) {
            ec_slavet& p = ctx.slave[parent];
            s.parentport = takeDownstreamPort(p);
            if (p.topology == 1) s.parentport = p.entryport;
            // The ancestor's receive times at this branch's port and at the port before it differ by
            // the round trip through the branch: the path there and back, and what lies behind this
            // device.
            int32_t branchLoop =
                timeDiff(portTime(p, s.parentport), portTime(p, previousPort(p, s.parentport)));
            int32_t behind = 0;
            if (s.topology > 1)
                behind = timeDiff(portTime(s, previousPort(s, s.entryport)), portTime(s, s.entryport));
            if (behind > branchLoop) behind = -behind;
            // Branches of the ancestor that the frame runs through before this one.
            int32_t earlierBranches = 0;
            if (child - parent > 1)
                earlierBranches =
                    timeDiff(portTime(p, previousPort(p, s.parentport)), portTime(p, p.entryport));
            if (earlierBranches < 0) earlierBranches = -earlierBranches;
            s.pdelay = (branchLoop - behind) / 2 + earlierBranches + p.pdelay;
        }
        uint8_t delay[4];
        putU32(delay, static_cast<uint32_t>(s.pdelay));
        transfer(ctx.exchange, Command::FPWR, s.configadr, kRegDcDelay, delay, 4, EC_TIMEOUTRET);
    }
    return ctx.group[0].hasdc;
}

}  // namespace ecmaster
