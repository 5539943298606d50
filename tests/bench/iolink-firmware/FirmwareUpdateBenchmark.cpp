// Prints how long a whole firmware update takes against the simulated master and device over a
// pseudo-terminal, for a 64 KiB and a 256 KiB image, beside what the serial line alone would
// need at 115200 baud for the same bytes. A pseudo-terminal does not pace bytes like a real
// line, so the link's own polling and cycle pauses are what the figures show. Then the paced
// figure: a 64 KiB update over the in-memory line paced at 115200 baud, its image bytes per second
// beside the line's limit.
//
//   iolink-firmware-benchmark        (the unpacking reports each package entry on stdout too)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/iolink/link/InMemoryLine.h"
#include "tests/support/TemporaryFolder.h"
#include "iolink/link/IoLinkLib.h"
#include "iolink/link/LinkThread.h"
#include "sim/iolink/FirmwarePackage.h"
#include "sim/iolink/Simulator.h"

namespace {

// 115200 baud with 8N1 framing: ten bit times per byte.
constexpr double kLineBytesPerSecond = 115200.0 / 10.0;
// An ISDU write request frame around its data: service, length, port, direction, index (2),
// subindex, then the data and one checksum byte.
constexpr size_t kIsduWriteOverheadBytes = 8;

// Bytes of every BLOB request frame of one transfer: start, segments, CRC, finish.
size_t blobRequestBytes(size_t imageBytes, size_t segmentDataBytes)
{
    const size_t segments = (imageBytes + segmentDataBytes - 1) / segmentDataBytes;
    return (3 + kIsduWriteOverheadBytes) + imageBytes + segments * (1 + kIsduWriteOverheadBytes) +
        (5 + kIsduWriteOverheadBytes) + (1 + kIsduWriteOverheadBytes);
}

// A whole update of `imageBytes` through `lib`; the seconds it took, or a negative value when it failed.
double timedUpdate(IoLinkLib& lib, iolsim::Simulator& sim, const std::filesystem::path& folder,
                   size_t imageBytes)
{
    iolsim::FirmwarePackageContents contents;
    contents.path = folder / "bench.zip";
    contents.image = iolsim::firmwareImagePattern(imageBytes, static_cast<uint32_t>(imageBytes));
    const auto package = iolsim::writeFirmwarePackage(contents).path;

    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const Result result = lib.writeFirmware(package);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!result.getResult() || sim.installedFirmware() != contents.image) {
        std::fprintf(stderr, "update of %zu bytes failed: %s\n", imageBytes, result.getMessage().c_str());
        return -1.0;
    }
    return seconds;
}

// The 64 KiB update over the in-memory line paced like the serial line.
int pacedFigure(const std::filesystem::path& folder)
{
    iolsim::Simulator sim;
    iolinktest::MemoryLines lines(sim, 115200);
    iolink::LinkState link;
    IoLinkLib lib(link);
    if (Result r = lib.connectToMaster(iolinktest::MemoryLines::kPortName); !r.getResult()) {
        std::fprintf(stderr, "paced connect: %s\n", r.getMessage().c_str());
        return 1;
    }
    if (Result r = lib.switchToIoLinkMode(); !r.getResult()) {
        std::fprintf(stderr, "paced IO-Link mode: %s\n", r.getMessage().c_str());
        return 1;
    }
    const size_t imageBytes = 64 * 1024;
    const uint64_t fromLinkBefore = lines.traffic().fromLink;
    const uint64_t toLinkBefore = lines.traffic().toLink;
    sim.resetStatistics();
    const double seconds = timedUpdate(lib, sim, folder, imageBytes);
    const iolsim::Statistics stats = sim.statistics();
    const auto fromLink = static_cast<double>(lines.traffic().fromLink - fromLinkBefore);
    const auto toLink = static_cast<double>(lines.traffic().toLink - toLinkBefore);
    (void)lib.stopCyclicCommunication();
    iolink::stopLinkThread(link);
    if (seconds < 0) {
        return 1;
    }
    const double rate = static_cast<double>(imageBytes) / seconds;
    std::printf(
        "\npaced at 115200 baud (in-memory line): %zu K in %.2f s, image %.0f B/s of the line's %.0f B/s "
        "(%.0f %%)\n",
        imageBytes / 1024, seconds, rate, kLineBytesPerSecond, 100.0 * rate / kLineBytesPerSecond);
    // Where the rest goes. The line is half duplex in practice (the master only ever answers), so
    // the bytes of both directions add up.
    const double imageTime = static_cast<double>(imageBytes) / kLineBytesPerSecond;
    const double overheadTime = (fromLink + toLink) / kLineBytesPerSecond - imageTime;
    std::printf("  image bytes on the line        %6.2f s\n", imageTime);
    std::printf(
        "  every other byte (frames, answers, cycles, result fetches) %6.2f s  (%.0f bytes out, %.0f in)\n",
        overheadTime, fromLink, toLink);
    std::printf("  line idle (turnarounds, link pauses, waits) %6.2f s\n",
                seconds - imageTime - overheadTime);
    std::printf("  exchanges: %llu ISDU requests, %llu result fetches, %llu process-data cycles\n",
                static_cast<unsigned long long>(stats.byService.count(0x0A) ? stats.byService.at(0x0A) : 0),
                static_cast<unsigned long long>(stats.byService.count(0x0B) ? stats.byService.at(0x0B) : 0),
                static_cast<unsigned long long>(stats.processDataCycles));
    return 0;
}

}  // namespace

int main()
{
    // Unpacked packages and the library's log file stay in a folder of the benchmark's own.
    TemporaryFolder work{"fsn-fw-bench"};
    setenv("TMPDIR", work.path().c_str(), 1);
    const std::filesystem::path startedIn = std::filesystem::current_path();
    std::filesystem::current_path(work.path());

    iolsim::Simulator sim;
    sim.startServing();
    IoLinkLib lib;
    if (Result r = lib.connectToMaster(sim.slavePath()); !r.getResult()) {
        std::fprintf(stderr, "connect: %s\n", r.getMessage().c_str());
        return 1;
    }
    if (Result r = lib.switchToIoLinkMode(); !r.getResult()) {
        std::fprintf(stderr, "IO-Link mode: %s\n", r.getMessage().c_str());
        return 1;
    }
    const unsigned segmentLength = sim.bootloader().config().blob.maxSegmentLength;
    std::printf(
        "segment length %u bytes (control byte included); line limit %.0f bytes/s at 115200 baud 8N1\n\n",
        segmentLength, kLineBytesPerSecond);
    std::printf("%8s  %9s  %11s  %12s  %14s\n", "image", "update s", "image B/s", "line: image",
                "line: requests");

    int status = 0;
    for (const size_t imageBytes : {size_t{64} * 1024, size_t{256} * 1024}) {
        const double seconds = timedUpdate(lib, sim, work.path(), imageBytes);
        if (seconds < 0) {
            status = 1;
            continue;
        }
        const auto n = static_cast<double>(imageBytes);
        std::printf("%6zu K  %9.2f  %11.0f  %10.2f s  %12.2f s\n", imageBytes / 1024, seconds, n / seconds,
                    n / kLineBytesPerSecond,
                    static_cast<double>(blobRequestBytes(imageBytes, segmentLength - 1)) /
                        kLineBytesPerSecond);
    }
    std::printf(
        "\nline: image = the image bytes alone; line: requests = the BLOB request frames that carry them\n"
        "(answers, result fetches and process-data cycles come on top on a real line)\n");

    (void)lib.stopCyclicCommunication();
    iolink::stopLinkThread(iolink::linkState());
    if (pacedFigure(work.path()) != 0) {
        status = 1;
    }
    std::filesystem::current_path(startedIn);
    return status;
}
