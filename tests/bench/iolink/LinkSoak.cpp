// Soak of the IO-Link link: alternating parameter writes and read-backs against the simulated
// master over a pseudo-terminal while the master corrupts a share of its answers. A read that
// succeeds with a value the device was never given is a wrong value; the run fails on any.
//
//   iolink-link-soak [--minutes M] [--corrupt-rate R] [--seed S]
//
// Prints a progress line every 30 s and the figures at the end.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "iolink/link/IoLinkLib.h"
#include "sim/iolink/Simulator.h"

namespace {

// Counters for the soak's own operations. writesFailed and readsFailed are subsets of writes and
// reads. wrongValues counts only reads that succeeded with a value equal to neither known nor
// maybe.
struct Figures {
    uint64_t writes = 0;
    uint64_t writesFailed = 0;
    uint64_t reads = 0;
    uint64_t readsFailed = 0;
    uint64_t wrongValues = 0;
};

// Prints one progress line next to the simulator's answered and corrupted counts, then flushes so
// each line appears at once even when stdout is a pipe or a file.
void printProgress(double minutes, const Figures& f, const iolsim::Statistics& s)
{
    std::printf("[%6.2f min] writes %" PRIu64 " (failed %" PRIu64 "), reads %" PRIu64 " (failed %" PRIu64
                "), wrong values %" PRIu64 ", answers %" PRIu64 ", corrupted %" PRIu64 "\n",
                minutes, f.writes, f.writesFailed, f.reads, f.readsFailed, f.wrongValues, s.answered,
                s.corrupted);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    double minutes = 10.0;
    double corruptRate = 0.01;
    uint32_t seed = 1;
    // Each option consumes the following argument as its value. An unknown option, or one with no
    // value after it, prints the usage and exits with 2 before any connection is made.
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (option == "--minutes" && value != nullptr) {
            // atof gives 0 for text it cannot parse. With 0 minutes the end time equals the start,
            // and the loop below runs no exchange.
            minutes = std::atof(value);
            ++i;
        } else if (option == "--corrupt-rate" && value != nullptr) {
            corruptRate = std::atof(value);
            ++i;
        } else if (option == "--seed" && value != nullptr) {
            // Base 0 lets the seed be given in decimal, in hex with 0x, or in octal with a leading
            // 0.
            seed = static_cast<uint32_t>(std::strtoul(value, nullptr, 0));
            ++i;
        } else {
            std::fprintf(stderr, "usage: %s [--minutes M] [--corrupt-rate R] [--seed S]\n", argv[0]);
            return 2;
        }
    }

    iolsim::Simulator sim;
    sim.startServing();
    IoLinkLib lib;
    if (const Result r = lib.connectToMaster(sim.slavePath()); !r.getResult()) {
        std::fprintf(stderr, "connect failed: %s\n", r.getMessage().c_str());
        return 1;
    }
    if (const Result r = lib.switchToIoLinkMode(); !r.getResult()) {
        std::fprintf(stderr, "switch to IO-Link failed: %s\n", r.getMessage().c_str());
        return 1;
    }
    // Statistics are reset and corruption is switched on only after the connect and the mode
    // switch, so those setup exchanges are neither corrupted nor counted.
    sim.resetStatistics();
    sim.changeFaults([&](iolsim::FaultKnobs& k) {
        k.corruption = iolsim::ChecksumCorruption::AtRate;
        k.corruptionRate = corruptRate;
        k.corruptionSeed = seed;
    });
    std::printf("soak: %.1f min, %.2f %% of the master's answers corrupted, seed %" PRIu32 ", terminal %s\n",
                minutes, corruptRate * 100.0, seed, sim.slavePath().c_str());

    // The one --seed value seeds both the written values and the simulator's corruption pattern.
    std::mt19937 values(seed);
    // What the device may hold: the last value written successfully, and the one of a write
    // that failed (the device may or may not have taken it).
    int32_t known = static_cast<int32_t>(*sim.parameters().number(iolsim::param::kTestU32, 0));
    // Starts false because known was read directly from the simulator's parameter store, not over
    // the link.
    bool uncertain = false;
    int32_t maybe = known;

    Figures figures;
    const auto start = std::chrono::steady_clock::now();
    // minutes becomes a fractional-minute duration, so --minutes 0.5 ends the loop 30 s after
    // start.
    const auto end = start + std::chrono::duration<double, std::ratio<60>>(minutes);
    auto nextReport = start + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        // The generator yields unsigned 32-bit numbers; the cast wraps the upper half into
        // negative values, so both signs get written.
        const auto value = static_cast<int32_t>(values());
        ++figures.writes;
        if (lib.odWriteLong(iolsim::param::kTestU32, 0, value).getResult()) {
            known = value;
            uncertain = false;
        } else {
            // known stays as it was, since after a failed write the device may hold either known
            // or maybe.
            ++figures.writesFailed;
            maybe = value;
            uncertain = true;
        }

        ++figures.reads;
        const ResultLong read = lib.odReadLong(iolsim::param::kTestU32, 0);
        // A failed read is only counted; known and uncertain stay as they are until a later read
        // resolves them.
        if (!read.getResult()) {
            ++figures.readsFailed;
        } else if (read.getLong() == known || (uncertain && read.getLong() == maybe)) {
            known = read.getLong();
            uncertain = false;
        } else {
            // Any other successful read means a corrupted answer got through. It is reported
            // against known.
            ++figures.wrongValues;
            std::printf("wrong value: read %" PRId32 ", device holds %" PRId32 "\n", read.getLong(), known);
        }

        if (const auto now = std::chrono::steady_clock::now(); now >= nextReport) {
            printProgress(std::chrono::duration<double, std::ratio<60>>(now - start).count(), figures,
                          sim.statistics());
            // Adding to the scheduled time rather than to now keeps reports on a 30 s grid. After
            // a stall past several marks, later iterations each print one report to catch up.
            nextReport += std::chrono::seconds(30);
        }
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Corruption is switched off here, so the final disconnect below runs against uncorrupted
    // answers.
    sim.changeFaults([](iolsim::FaultKnobs& k) { k.corruption = iolsim::ChecksumCorruption::Off; });
    const iolsim::Statistics stats = sim.statistics();
    // A write and a read count as two operations. The corruption share is guarded so zero answers
    // gives 0 % instead of a division by zero.
    std::printf("figures: %.0f s, %" PRIu64 " operations (%.1f per second), %" PRIu64 " of %" PRIu64
                " answers corrupted (%.2f %%), %" PRIu64 " failed operations, %" PRIu64 " wrong values\n",
                elapsed, figures.writes + figures.reads,
                static_cast<double>(figures.writes + figures.reads) / elapsed, stats.corrupted,
                stats.answered,
                stats.answered > 0
                    ? 100.0 * static_cast<double>(stats.corrupted) / static_cast<double>(stats.answered)
                    : 0.0,
                figures.writesFailed + figures.readsFailed, figures.wrongValues);
    const Result disconnected = lib.disconnect();
    std::printf("disconnect: %s\n", disconnected.getMessage().c_str());
    // The exit status depends only on wrong values. Failed writes and reads do not fail the run.
    return figures.wrongValues == 0 ? 0 : 1;
}
