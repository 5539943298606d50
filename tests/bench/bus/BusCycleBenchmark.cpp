// Prints how steady the 1 ms process-data cycle stays while a caller runs SDO reads beside it,
// and how many exchanges missed their working counter. The bus is the simulated segment in
// this process, or a real adapter with --adapter (e.g. veth0 beside the simulator program).
//
//   bus-cycle-benchmark [--reads N] [--adapter NAME]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ethercat/Corvane.h"
#include "ethercat/CycleTrace.h"
#include "ethercat/DeviceState.h"
#include "tests/ethercat/bus/SimulatedBus.h"
#include "ethercat/master/ethercat.h"

namespace {

// Sorts a copy and picks index p*(n-1) rounded to nearest. With 101 values, p 0.99 gives index 99,
// the second largest; empty input gives 0.
double percentile(std::vector<double> values, double p)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(std::lround(p * static_cast<double>(values.size() - 1)));
    return values[at];
}

}  // namespace

int main(int argc, char** argv)
{
    // std::max keeps at least one read, so a non-numeric --reads (atoi gives 0) still runs once.
    int reads = 10000;
    std::string adapter;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--reads") == 0 && i + 1 < argc) {
            reads = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--adapter") == 0 && i + 1 < argc) {
            adapter = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--reads N] [--adapter NAME]\n", argv[0]);
            return 2;
        }
    }

    useTemporaryLogFolder();
    std::unique_ptr<SimulatedBus> simulated;
    // Without --adapter the bus is simulated in this process with three devices, reached under
    // kSimulatedAdapter.
    if (adapter.empty()) {
        simulated = std::make_unique<SimulatedBus>(std::vector<ecsim::DeviceProfile>{
            ecsim::ownDeviceProfile(1), ecsim::foreignCoeProfile(1), ecsim::digitalIoProfile(1)});
        adapter = kSimulatedAdapter;
    }

    Corvane corvane;
    corvane.setLoggingLevel(Off);
    Result opened = corvane.openHardware(adapter, true);
    // An open that reports success but finds no devices also counts as a failure.
    if (!opened.GetResult() || ec_slavecount == 0) {
        std::fprintf(stderr, "cannot open %s: %s\n", adapter.c_str(), opened.GetMessage().c_str());
        return 1;
    }
    Result started = corvane.startBusToOperational();
    if (!started.GetResult()) {
        std::fprintf(stderr, "start failed: %s\n", started.GetMessage().c_str());
        return 1;
    }
    // Expected per cycle from the group's counters: with outputsWKC 1 and inputsWKC 1 this is
    // 1*2+1 = 3.
    const int expectedWorkingCounter = ec_group[0].outputsWKC * 2 + ec_group[0].inputsWKC;

    // Room for every tick of the run, with a generous margin for slow reads.
    CycleTrace trace(static_cast<std::size_t>(reads) * 50 + 100000);
    // Installed right before the reads so the trace covers only cycles run beside them; it is
    // removed again before taken() is read.
    CycleTrace::install(&trace);
    const auto begin = std::chrono::steady_clock::now();
    int failedReads = 0;
    for (int i = 1; i <= reads; ++i) {
        // A failed read is counted and the loop goes on, so one failure does not end the run.
        if (!corvane.readOdNumberRaw(1, 0x8000, 0).GetResult()) {
            ++failedReads;
        }
        // Progress every 1000 reads and at the last one; the leading carriage return rewrites the
        // same line.
        if (i % 1000 == 0 || i == reads) {
            std::fprintf(stderr, "\r%d of %d SDO reads", i, reads);
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    CycleTrace::install(nullptr);
    std::fprintf(stderr, "\n");

    const auto samples = trace.taken();
    std::vector<double> periodErrorUs;
    int missed = 0;
    for (std::size_t k = 0; k < samples.size(); ++k) {
        // Any sample whose working counter is not the expected one counts as missed.
        if (samples[k].workingCounter != expectedWorkingCounter) {
            ++missed;
        }
        if (k > 0) {
            // Period between consecutive cycle starts: starts at 1000000 ns and 2000250 ns give
            // 1000.25 us, an error of 0.25 us.
            const double periodUs = static_cast<double>(samples[k].startNs - samples[k - 1].startNs) / 1000.0;
            periodErrorUs.push_back(std::fabs(periodUs - 1000.0));
        }
    }
    // Read before closeHardware so the state reflects the bus after the run.
    const int busState = corvane.getOneDeviceState(0);
    corvane.closeHardware();

    std::printf("bus: %s, %d devices\n", adapter.c_str(), ec_slavecount);
    std::printf("SDO reads beside the cycle: %d in %.2f s (%.0f per second), %d failed\n", reads, seconds,
                reads / seconds, failedReads);
    std::printf("cycles: %zu, working counter missed (expected %d): %d\n", samples.size(),
                expectedWorkingCounter, missed);
    std::printf("cycle period error: p50 %.1f us, p99 %.1f us, max %.1f us\n",
                percentile(periodErrorUs, 0.50), percentile(periodErrorUs, 0.99),
                periodErrorUs.empty() ? 0.0 : *std::max_element(periodErrorUs.begin(), periodErrorUs.end()));
    std::printf("bus state at the end: %d (%s)\n", busState,
                busState == DeviceStateOperational ? "all devices still OPERATIONAL"
                                                   : "a device left OPERATIONAL");
    // Exit status 1 when a device left OPERATIONAL during the run, whatever the timing figures.
    return busState == DeviceStateOperational ? 0 : 1;
}
