// The bus library as a Windows program drives it over a real adapter: the simulator program
// answers on one end of a veth pair (started with an own, a foreign CoE and an I/O device), this
// program opens the other end through the capture library. Under Wine that is Wine's wpcap.dll
// inside the test's own network namespace (scripts/wine-netns-run + with-ethercat-sim).
//
// It lists the adapters, finds the master's end by the name the simulator script gives
// (FSN_ETHERCAT_ADAPTER; Windows names an adapter \Device\NPF_{...} and describes it by its
// Linux name), opens it, starts the bus to OPERATIONAL with the 1 ms cycle, reads CoE objects
// beside the running cycle, moves a file over FoE, and prints how steady the cycle ran and how
// long an SDO read took.
//
//   windows_ethercat_over_veth [--reads N] [--seconds S]   (at least N reads and S seconds)
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ethercat/Corvane.h"
#include "ethercat/CycleTrace.h"
#include "ethercat/DeviceState.h"
#include "ethercat/OwnVendor.h"
#include "ethercat/master/ethercat.h"
#include "ethercat/platform/CycleTimer.h"
#include "tests/windows/Figures.h"

using wintest::check;
using Clock = std::chrono::steady_clock;

namespace {

double microsecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Start times of the ticks of a cycle timer, in storage reserved up front.
struct TickTimes {
    explicit TickTimes(std::size_t capacity) : startNs(capacity) {}
    std::vector<int64_t> startNs;
    std::atomic<std::size_t> next{0};

    static void record(void* user)
    {
        auto* self = static_cast<TickTimes*>(user);
        const std::size_t slot = self->next.fetch_add(1, std::memory_order_relaxed);
        if (slot < self->startNs.size()) {
            self->startNs[slot] =
                std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
        }
    }
};

// Prints the mean period and the percentiles of |period - 1 ms| of ticks started at these times.
void printPeriods(const char* what, const std::vector<int64_t>& startNs)
{
    std::vector<double> periodUs, periodErrorUs;
    for (std::size_t k = 1; k < startNs.size(); ++k) {
        const double period = static_cast<double>(startNs[k] - startNs[k - 1]) / 1000.0;
        periodUs.push_back(period);
        periodErrorUs.push_back(std::fabs(period - 1000.0));
    }
    std::printf(
        "%s: %zu periods, mean %.1f us; error |period - 1000 us|: p50 %.1f us, p99 %.1f us, mean %.1f us\n",
        what, periodUs.size(), wintest::mean(periodUs), wintest::percentile(periodErrorUs, 0.50),
        wintest::percentile(periodErrorUs, 0.99), wintest::mean(periodErrorUs));
}

std::vector<int64_t> startTimes(const std::vector<CycleSample>& samples)
{
    std::vector<int64_t> times;
    for (const auto& sample : samples) {
        times.push_back(sample.startNs);
    }
    return times;
}

// The 1 ms timer on its own, ticking for about two seconds with nothing to do.
std::vector<int64_t> timerAlone()
{
    TickTimes ticks(4000);
    const uint32_t timer = platform::startCycleTimer(1000, &TickTimes::record, &ticks);
    check(timer != 0, "the cycle timer starts");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    platform::stopCycleTimer(timer);
    ticks.startNs.resize(std::min(ticks.next.load(), ticks.startNs.size()));
    return ticks.startNs;
}

// The adapter whose name or description is the wanted interface's name, or "".
std::string findAdapter(Corvane& corvane, const std::string& wanted)
{
    const int count = corvane.scanEthernetHardwareDevices();
    std::printf("adapters listed: %d\n", count);
    std::string found;
    for (const auto& entry : corvane.getEthernetDevicesDescriptionList()) {
        std::printf("  %s  [%s]\n", entry.getName().c_str(), entry.getDescription().c_str());
        if (entry.getDescription() == wanted || entry.getName() == wanted) {
            found = entry.getName();
        }
    }
    return found;
}

}  // namespace

int main(int argc, char** argv)
{
    int minimumReads = 200;
    double minimumSeconds = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--reads") == 0 && i + 1 < argc) {
            minimumReads = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            minimumSeconds = std::atof(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--reads N] [--seconds S]\n", argv[0]);
            return 2;
        }
    }
    const char* wanted = std::getenv("FSN_ETHERCAT_ADAPTER");
    if (wanted == nullptr) {
        std::printf("FSN_ETHERCAT_ADAPTER is not set: runs only beside the simulator program\n");
        return 77;
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);

    const std::vector<int64_t> aloneNs = timerAlone();

    Corvane corvane;
    corvane.setLoggingLevel(Warn);
    check(corvane.probeWinPcapDriver(), "the capture library answers");
    const std::string adapter = findAdapter(corvane, wanted);
    if (!check(!adapter.empty(), "the master's end of the veth pair is listed")) {
        return wintest::verdict();
    }

    // Open, enumerate and start to OPERATIONAL. Through Wine's capture library every answer
    // arrives a millisecond or more late, and on a loaded machine a state change of the start
    // may miss its time-out; a user would open and start again, and so does this program, once,
    // saying so.
    bool running = false;
    for (int attempt = 1; attempt <= 2 && !running; ++attempt) {
        const auto openStart = Clock::now();
        const Result opened = corvane.openHardware(adapter, true);
        const double openMs = microsecondsSince(openStart) / 1000.0;
        const auto devices = corvane.getEtherCatDeviceList();
        std::printf("opened %s in %.0f ms: %s, %zu devices\n", adapter.c_str(), openMs,
                    opened.GetMessage().c_str(), devices.size());
        if (!check(opened.GetResult() && opened.GetMessage() == "Hardware open.", "the adapter opens") ||
            !check(devices.size() == 3, "three devices enumerated")) {
            corvane.closeHardware();
            return wintest::verdict();
        }
        check(devices[0].getVendorId() == OWN_VENDOR_ID && devices[0].getDeviceAddress() == 0x1001,
              "the first device is an own device at 0x1001");
        const Result started = corvane.startBusToOperational();
        running = started.GetResult() && corvane.getOneDeviceState(0) == DeviceStateOperational;
        if (!running) {
            std::printf("start to OPERATIONAL, attempt %d: %s\n", attempt, started.GetMessage().c_str());
            corvane.closeHardware();
        }
    }
    if (!check(running, "the bus starts to OPERATIONAL (at the first or second attempt)")) {
        return wintest::verdict();
    }
    const int expectedWorkingCounter = ec_group[0].outputsWKC * 2 + ec_group[0].inputsWKC;

    // The cycle with nothing beside it.
    CycleTrace idle(4000);
    CycleTrace::install(&idle);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    CycleTrace::install(nullptr);
    const auto idleSamples = idle.taken();

    // SDO reads beside the running cycle, each a whole mailbox round trip through the capture
    // library; the trace records when every cycle started.
    CycleTrace trace(static_cast<std::size_t>(minimumSeconds * 2000) +
                     static_cast<std::size_t>(minimumReads) * 50 + 20000);
    CycleTrace::install(&trace);
    std::vector<double> roundTripUs;
    int failedReads = 0, writes = 0, failedWrites = 0;
    long written = -1;  // the value the device holds, once a write went through
    const auto readsStart = Clock::now();
    int reads = 0;
    for (int i = 0; i < minimumReads || microsecondsSince(readsStart) < minimumSeconds * 1e6; ++i, ++reads) {
        if (i % 50 == 0) {
            const long value = i & 0x7fff;
            ++writes;
            if (corvane.writeOdNumberRaw(1, 0x8000, 0, 2, static_cast<uint32_t>(value)).GetResult()) {
                written = value;
            } else {
                ++failedWrites;
                written = -1;  // the write may still have reached the device
            }
        }
        const auto start = Clock::now();
        const ResultLong read = corvane.readOdNumberRaw(1, 0x8000, 0);
        roundTripUs.push_back(microsecondsSince(start));
        if (!read.GetResult()) {
            ++failedReads;
        } else if (written >= 0 && read.getLong() != written) {
            check(false, "an SDO read gives the value written");
        }
    }
    const double readsSeconds = microsecondsSince(readsStart) / 1e6;
    CycleTrace::install(nullptr);
    // The bus service repeats a lost transfer five times; a transfer that still fails counts, but
    // the simulator is another process on a shared machine, so a rare one is tolerated. A value
    // that comes back must never be wrong (checked above).
    check((failedReads + failedWrites) * 100 <= reads + writes,
          "at most one SDO transfer in a hundred fails");
    check(corvane.readOdString(1, 0x100A, false).GetMessage() == "1.4.2", "the software version reads 1.4.2");

    const auto samples = trace.taken();
    int missed = 0;
    for (const auto& sample : samples) {
        missed += sample.workingCounter != expectedWorkingCounter ? 1 : 0;
    }
    for (const auto& sample : idleSamples) {
        missed += sample.workingCounter != expectedWorkingCounter ? 1 : 0;
    }
    check(samples.size() > 10, "the cycle ran while the reads went on");

    // FoE in BOOTSTRAP and back to OPERATIONAL.
    check(corvane.putDeviceInBootMode(1).GetResult(), "device 1 goes to BOOTSTRAP");
    const std::vector<char> image(3000, 'f');
    const auto foeStart = Clock::now();
    check(corvane.writeFileOverEtherCat(1, image, "firmware.bin").GetResult(), "a file is written over FoE");
    const double foeWriteMs = microsecondsSince(foeStart) / 1000.0;
    const auto foeReadStart = Clock::now();
    const ResultCharArray back = corvane.readFileOverEtherCat(1, "firmware.bin");
    const double foeReadMs = microsecondsSince(foeReadStart) / 1000.0;
    check(back.GetResult() && back.getCharArray() == image, "the file reads back over FoE unchanged");
    check(corvane.putDeviceInInitMode(1).GetResult(), "device 1 goes to INIT");
    check(corvane.putDeviceFromBootToOpMode(1).GetResult(), "device 1 returns to OPERATIONAL");
    check(corvane.getOneDeviceState(0) == DeviceStateOperational, "the bus is OPERATIONAL again");
    corvane.closeHardware();
    check(corvane.getOneDeviceState(0) == DeviceStateOther, "nothing answers after closing");

    std::printf("cycles: %zu, working counter missed (expected %d): %d\n",
                idleSamples.size() + samples.size(), expectedWorkingCounter, missed);
    printPeriods("1 ms timer alone", aloneNs);
    printPeriods("bus cycle, nothing beside it", startTimes(idleSamples));
    printPeriods("bus cycle beside SDO reads", startTimes(samples));
    std::printf("SDO read round trip: p50 %.0f us, p99 %.0f us (%d reads in %.1f s, %d failed; %d of %d "
                "writes failed)\n",
                wintest::percentile(roundTripUs, 0.50), wintest::percentile(roundTripUs, 0.99), reads,
                readsSeconds, failedReads, failedWrites, writes);
    std::printf("FoE 3000 bytes: write %.0f ms, read %.0f ms\n", foeWriteMs, foeReadMs);
    return wintest::verdict();
}
