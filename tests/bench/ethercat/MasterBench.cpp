// Figures of the EtherCAT master, each with wall and CPU time: enumeration of 1 to 199 devices
// (digital-I/O and own devices), SDO expedited and segmented round trips (also with a device that
// answers 100 us late), FoE throughput both ways in BOOTSTRAP, EEPROM read throughput,
// ec_config_map time, and the period error and late replies of a 1 ms process-data cycle with
// SDO reads beside it. Prints only; asserts nothing.
//
//   ethercat_master_bench [--cycles N] [--sdo-reads N] [--only FIGURE]
//       against the in-process simulated segment (no network at all);
//   ethercat_master_bench --veth [--cycles N] [--sdo-reads N]
//       over the private veth pair of scripts/netns-run against the simulator program named in
//       FSN_ETHERCAT_SIM, started for each figure at real-time priority where allowed
//       (scripts/bench-ethercat-veth does all of that).
//
// The last line starting with "summary" holds the headline figures on one line, to compare runs.
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ethercat/master/MasterContext.h"
#include "ethercat/master/ethercat.h"
#include "sim/ethercat/Segment.h"

namespace {

using Clock = std::chrono::steady_clock;

double microseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

double cpuSeconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Wall and process CPU time of a stretch of work.
struct Stopwatch {
    Clock::time_point wall = Clock::now();
    double cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    double wallMs() const { return microseconds(Clock::now() - wall) / 1000; }
    double cpuMs() const { return (cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu) * 1000; }
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    size_t at = std::min(values.size() - 1, static_cast<size_t>(static_cast<double>(values.size()) * p));
    return values[at];
}

double median(std::vector<double> values)
{
    return percentile(std::move(values), 0.5);
}

struct Options {
    bool veth = false;
    int cycles = 30000;
    int sdoReads = 10000;
    std::string only;  // one figure: enum, sdo, foe, eeprom, map or cycle
};
Options options;
std::string summary;

void addSummary(const std::string& name, double value, const char* unit)
{
    char text[96];
    std::snprintf(text, sizeof text, " %s=%.*f%s", name.c_str(), value < 10 ? 2 : 1, value, unit);
    summary += text;
}

// A segment of devices ("io" or "own", COUNT each, in the order given) with the master
// attached and the devices enumerated. In process the segment lives here; over veth the
// simulator program is started with the same devices.
class Segment {
public:
    // `mailboxDelayUs`: every device posts a mailbox answer only this long after it took the
    // request, as a device whose application answers from its own loop does.
    explicit Segment(std::vector<std::pair<std::string, unsigned>> devices, int mailboxDelayUs = 0)
        : devices_(std::move(devices)), mailboxDelayUs_(mailboxDelayUs)
    {
        if (options.veth) {
            startSimulator();
        } else {
            uint32_t serial = 1;
            for (const auto& [kind, count] : devices_)
                for (unsigned n = 0; n < count; ++n)
                    segment_.addDevice(*ecsim::profileByKind(kind, serial++));
            if (mailboxDelayUs_ > 0)
                for (size_t position = 1; position < serial; ++position)
                    segment_.faults().setMailboxDelay(position, std::chrono::microseconds(mailboxDelayUs_));
        }
    }
    ~Segment()
    {
        ec_close();
        if (simulator_ > 0) {
            kill(simulator_, SIGTERM);
            waitpid(simulator_, nullptr, 0);
        }
    }
    Segment(const Segment&) = delete;
    Segment& operator=(const Segment&) = delete;

    unsigned expected() const
    {
        unsigned n = 0;
        for (const auto& d : devices_) n += d.second;
        return n;
    }
    // Opens the master's end; true once it is attached.
    bool open()
    {
        if (!options.veth)
            return ec_init_transport(std::make_unique<ecmaster::MemoryTransport>(
                       [this](std::vector<uint8_t> frame) { return segment_.processFrame(frame); })) > 0;
        return ec_init("veth0") > 0;
    }
    // Enumerates; over veth the first call waits for the simulator's end to come up.
    int enumerate()
    {
        int found = ec_config_init(FALSE);
        for (int attempt = 0; options.veth && attempt < 50 && found != static_cast<int>(expected());
             ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            found = ec_config_init(FALSE);
        }
        return found;
    }
    bool ready()
    {
        if (!open()) return false;
        int found = enumerate();
        if (found != static_cast<int>(expected())) {
            std::printf("  enumeration found %d of %u devices\n", found, expected());
            return false;
        }
        return true;
    }

private:
    void startSimulator()
    {
        const char* sim = std::getenv("FSN_ETHERCAT_SIM");
        if (sim == nullptr) {
            std::fprintf(stderr, "--veth needs FSN_ETHERCAT_SIM (run through scripts/bench-ethercat-veth)\n");
            std::exit(2);
        }
        std::vector<std::string> args{sim, "--interface", "veth1"};
        for (const auto& [kind, count] : devices_) {
            args.push_back("--device");
            args.push_back(kind + ":" + std::to_string(count));
        }
        if (mailboxDelayUs_ > 0) {
            args.push_back("--mailbox-delay-us");
            args.push_back(std::to_string(mailboxDelayUs_));
        }
        int ready[2];
        if (pipe(ready) != 0) std::exit(2);
        simulator_ = fork();
        if (simulator_ == 0) {
            // Hardware answers within microseconds; a simulator scheduled like any process does not.
            sched_param priority{};
            priority.sched_priority = 40;
            sched_setscheduler(0, SCHED_FIFO, &priority);
            dup2(ready[1], STDOUT_FILENO);
            close(ready[0]);
            close(ready[1]);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(ready[1]);
        std::string seen;
        char c;
        while (seen.find("ready") == std::string::npos && read(ready[0], &c, 1) == 1) seen.push_back(c);
        close(ready[0]);
    }

    std::vector<std::pair<std::string, unsigned>> devices_;
    int mailboxDelayUs_ = 0;
    ecsim::Segment segment_;
    pid_t simulator_ = -1;
};

void enumeration()
{
    for (const char* kind : {"io", "own"}) {
        for (unsigned n : {1u, 10u, 100u, 199u}) {
            Segment segment({{kind, n}});
            if (!segment.open()) return;
            segment.enumerate();  // the first enumeration also waits for the simulator's end to come up
            const int runs = n >= 100 ? 5 : 9;
            std::vector<double> wall, cpu;
            int found = 0;
            for (int r = 0; r < runs; ++r) {
                Stopwatch watch;
                found = ec_config_init(FALSE);
                wall.push_back(watch.wallMs());
                cpu.push_back(watch.cpuMs());
            }
            std::printf("enumerate %3u %-3s devices: %8.2f ms wall, %8.2f ms CPU (median of %d, found %d)\n",
                        n, kind, median(wall), median(cpu), runs, found);
            if (n == 100) addSummary(std::string("enum100") + kind, median(wall), "ms");
        }
    }
}

// `rounds` SDO reads of device 1: p50 and p99 of the round trips, wall and CPU time.
struct SdoCase {
    const char* name;
    uint16_t index;
    bool complete;
    size_t bytes;
    const char* summaryName;
};

void sdoReads(const SdoCase& c, int rounds)
{
    std::vector<double> times;
    std::vector<uint8_t> value(c.bytes + 16);
    int failed = 0;
    Stopwatch watch;
    for (int i = 0; i < rounds; ++i) {
        int size = static_cast<int>(value.size());
        auto start = Clock::now();
        if (ec_SDOread(1, c.index, 0, c.complete ? TRUE : FALSE, &size, value.data(), EC_TIMEOUTRXM) <= 0)
            ++failed;
        times.push_back(microseconds(Clock::now() - start));
    }
    std::printf("SDO %s: p50 %.1f us, p99 %.1f us; %d rounds %.1f ms wall, %.1f ms CPU, %d failed\n", c.name,
                percentile(times, 0.5), percentile(times, 0.99), rounds, watch.wallMs(), watch.cpuMs(),
                failed);
    addSummary(std::string(c.summaryName) + "50", percentile(times, 0.5), "us");
    addSummary(std::string(c.summaryName) + "99", percentile(times, 0.99), "us");
}

void sdoRoundTrips()
{
    {
        Segment segment({{"own", 1}});
        if (!segment.ready()) return;
        sdoReads({"expedited read 0x8000 (2 bytes)", 0x8000, false, 2, "sdoExp"}, 1000);
        sdoReads({"segmented read 0x2400 complete (130 bytes)", 0x2400, true, 130, "sdoSeg"}, 1000);
    }
    // A device that posts its answers 100 us after it took the request: the master's polls
    // find the mailbox empty first, so this shows how soon after the answer it is fetched.
    Segment slow({{"own", 1}}, 100);
    if (!slow.ready()) return;
    sdoReads({"expedited read 0x8000, answer after 100 us", 0x8000, false, 2, "sdoSlow"}, 500);
}

bool toBootstrap()
{
    ec_slave[1].state = EC_STATE_INIT;
    ec_writestate(1);
    ec_statecheck(1, EC_STATE_INIT, EC_TIMEOUTSTATE);
    ec_slave[1].state = EC_STATE_BOOT;
    ec_writestate(1);
    return ec_statecheck(1, EC_STATE_BOOT, EC_TIMEOUTSTATE) == EC_STATE_BOOT;
}

void foeThroughput()
{
    Segment segment({{"own", 1}});
    if (!segment.ready()) return;
    if (!toBootstrap()) {
        std::printf("FoE: device did not enter BOOTSTRAP\n");
        return;
    }
    std::vector<uint8_t> file(10 * 1024);
    for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 13);
    char name[] = "bench.bin";
    std::vector<double> writeWall, writeCpu, readWall, readCpu;
    int wkc = 0, rwkc = 0;
    for (int r = 0; r < 9; ++r) {
        Stopwatch w;
        wkc = ec_FOEwrite(1, name, 0, static_cast<int>(file.size()), file.data(), EC_TIMEOUTRXM);
        writeWall.push_back(w.wallMs());
        writeCpu.push_back(w.cpuMs());
        std::vector<uint8_t> back(file.size() + 1);
        int size = static_cast<int>(back.size());
        Stopwatch rd;
        rwkc = ec_FOEread(1, name, 0, &size, back.data(), EC_TIMEOUTRXM);
        readWall.push_back(rd.wallMs());
        readCpu.push_back(rd.cpuMs());
        if (size != static_cast<int>(file.size()) || !std::equal(file.begin(), file.end(), back.begin()))
            rwkc = -999;
    }
    std::printf("FoE 10 KiB in BOOTSTRAP (mailbox %u bytes): write %.2f ms wall %.2f ms CPU (result %d), "
                "read %.2f ms wall %.2f ms CPU (result %d), medians of 9\n",
                ec_slave[1].mbx_l, median(writeWall), median(writeCpu), wkc, median(readWall),
                median(readCpu), rwkc);
    addSummary("foeW", median(writeWall), "ms");
    addSummary("foeR", median(readWall), "ms");
}

void eepromThroughput()
{
    Segment segment({{"own", 1}});
    if (!segment.ready()) return;
    ec_eeprom2master(1);
    const uint16 step = ec_slave[1].eep_8byte ? 4 : 2;  // words per read
    std::vector<double> wall, cpu;
    int failed = 0;
    for (int r = 0; r < 3; ++r) {
        Stopwatch watch;
        for (uint16 word = 0; word < 1024; word = static_cast<uint16>(word + step)) {
            uint64 data = 0;
            if (ec_readeepromFP_checked(ec_slave[1].configadr, word, EC_TIMEOUTEEP, &data) <= 0) ++failed;
        }
        wall.push_back(watch.wallMs());
        cpu.push_back(watch.cpuMs());
    }
    ec_eeprom2pdi(1);
    std::printf(
        "EEPROM read 2 KiB in %d-byte reads: %.2f ms wall, %.2f ms CPU (median of 3, %d reads failed)\n",
        step * 2, median(wall), median(cpu), failed);
    addSummary("eep2k", median(wall), "ms");
}

void configMap()
{
    std::vector<double> wall, cpu;
    int size = 0;
    for (int r = 0; r < 5; ++r) {
        Segment segment({{"own", 1}});
        if (!segment.ready()) return;
        static uint8_t map[EC_IOMAPSIZE];
        Stopwatch watch;
        size = ec_config_map(map);
        wall.push_back(watch.wallMs());
        cpu.push_back(watch.cpuMs());
    }
    std::printf("ec_config_map, one own device (CoE PDO assignment): %.2f ms wall, %.2f ms CPU (median of 5, "
                "%d bytes)\n",
                median(wall), median(cpu), size);
    addSummary("map", median(wall), "ms");
}

void cycle()
{
    Segment segment({{"own", 3}});
    if (!segment.ready()) return;
    static uint8_t map[EC_IOMAPSIZE];
    ec_config_map(map);
    ec_statecheck(0, EC_STATE_SAFE_OP, EC_TIMEOUTSTATE);
    const int expectedWkc = ec_group[0].outputsWKC * 2 + ec_group[0].inputsWKC;
    const int cycles = options.cycles;
    std::vector<double> errors;
    errors.reserve(static_cast<size_t>(cycles));
    std::atomic<bool> done{false};
    int late = 0;        // no reply within the receive timeout
    int miscounted = 0;  // a reply, with another working counter than a cycle in SAFE-OP gives
    double cycleCpuMs = 0;
    double worst = 0;
    int worstAt = 0;
    Stopwatch watch;
    std::thread cycleThread([&] {
        double cpuStart = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        timespec next{};
        clock_gettime(CLOCK_MONOTONIC, &next);
        auto last = Clock::now();
        for (int i = 0; i < cycles; ++i) {
            next.tv_nsec += 1000000;
            if (next.tv_nsec >= 1000000000) {
                next.tv_nsec -= 1000000000;
                ++next.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
            auto now = Clock::now();
            if (i > 0) {
                errors.push_back(std::abs(microseconds(now - last) - 1000.0));
                if (errors.back() > worst) {
                    worst = errors.back();
                    worstAt = i;
                }
            }
            last = now;
            ec_send_processdata();
            const int wkc = ec_receive_processdata(EC_TIMEOUTRET);
            if (wkc == EC_NOFRAME)
                ++late;
            else if (wkc != expectedWkc)
                ++miscounted;
        }
        cycleCpuMs = (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart) * 1000;
        done = true;
    });
    int transfers = 0, failed = 0;
    while (!done && transfers < options.sdoReads) {
        char name[64];
        int size = sizeof name;
        if (ec_SDOread(1, 0x1008, 0, FALSE, &size, name, EC_TIMEOUTRXM) <= 0) ++failed;
        ++transfers;
    }
    cycleThread.join();
    std::printf("1 ms cycle, %d cycles with %d SDO reads beside it (%d failed): period error p50 %.1f us, "
                "p99 %.1f us, max %.1f us (cycle %d); %d replies late or missing, %d with another working "
                "counter; cycle thread %.1f ms CPU, process %.1f ms CPU in %.1f s\n",
                cycles, transfers, failed, percentile(errors, 0.5), percentile(errors, 0.99), worst, worstAt,
                late, miscounted, cycleCpuMs, watch.cpuMs(), watch.wallMs() / 1000);
    addSummary("cycleP99", percentile(errors, 0.99), "us");
    summary += " late=" + std::to_string(late) + " miscounted=" + std::to_string(miscounted);
}

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--veth") {
            options.veth = true;
        } else if (a == "--only" && i + 1 < argc) {
            options.only = argv[++i];
        } else if ((a == "--cycles" || a == "--sdo-reads") && i + 1 < argc) {
            (a == "--cycles" ? options.cycles : options.sdoReads) = std::atoi(argv[++i]);
        } else {
            std::fprintf(
                stderr,
                "usage: %s [--veth] [--cycles N] [--sdo-reads N] [--only enum|sdo|foe|eeprom|map|cycle]\n",
                argv[0]);
            return 2;
        }
    }
    if (options.veth && std::getenv("FSN_NETNS_VETH") == nullptr) {
        std::fprintf(stderr, "--veth runs only on the private pair of scripts/netns-run\n");
        return 2;
    }
    const std::string loadBefore = loadAverage();
    std::printf("%s, load average %s\n",
                options.veth ? "over veth against the simulator program" : "in process", loadBefore.c_str());
    Stopwatch all;
    const std::pair<const char*, void (*)()> figures[] = {
        {"enum", enumeration},        {"sdo", sdoRoundTrips}, {"foe", foeThroughput},
        {"eeprom", eepromThroughput}, {"map", configMap},     {"cycle", cycle}};
    for (const auto& [name, run] : figures)
        if (options.only.empty() || options.only == name) run();
    std::printf("summary %s:%s total=%.1fs/%.1fsCPU load=%s..%s\n", options.veth ? "veth" : "inproc",
                summary.c_str(), all.wallMs() / 1000, all.cpuMs() / 1000, loadBefore.c_str(),
                loadAverage().c_str());
    return 0;
}
