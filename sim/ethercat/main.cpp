// ethercat-sim: answers EtherCAT frames on a network interface as a chain of simulated devices.
// It refuses interfaces that are not one end of a veth pair unless --allow-any-interface is
// given, so that it never answers on a real network by mistake.
#include "sim/ethercat/RawLink.h"
#include "sim/ethercat/Segment.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The signal handler sets this flag and the receive loop polls it, checking it again each time
// receive returns.
std::atomic<bool> stopRequested{false};

void onSignal(int)
{
    stopRequested = true;
}

// --help prints this text too, but then exits with 0 instead of 2.
void usage()
{
    std::fprintf(
        stderr,
        "usage: ethercat-sim --interface IF --device KIND[:COUNT]... [--sii FILE[:COUNT]]...\n"
        "                    [--loss-rate RATE] [--seed SEED] [--loss-every N] [--loss-frames COUNT]\n"
        "                    [--mailbox-delay-us US] [--eeprom-busy-us US] [--sii-without-dc]\n"
        "                    [--allow-any-interface]\n"
        "  KIND: own, foreign-coe, io. Devices are chained in the order given.\n"
        "  Devices from SII images have a DC-capable controller; --sii-without-dc takes DC away\n"
        "  from all of them.\n"
        "  --loss-every N loses every Nth frame; --loss-frames COUNT keeps all losses to the first\n"
        "  COUNT frames (an enumeration, say) and lets the later ones pass.\n");
}

// The split is taken at the last colon, so "io:3" gives io and 3, while an argument with no colon
// is a name with count 1. A count that is empty, not fully numeric, 0, or above kMaxDevices fails.
// This means "a:b" is rejected rather than read as a name.
bool splitCount(const std::string& argument, std::string& name, unsigned& count)
{
    auto colon = argument.rfind(':');
    name = argument;
    count = 1;
    if (colon == std::string::npos) return true;
    char* end = nullptr;
    unsigned long parsed = std::strtoul(argument.c_str() + colon + 1, &end, 10);
    if (end == argument.c_str() + colon + 1 || *end != '\0' || parsed == 0 || parsed > ecsim::kMaxDevices)
        return false;
    name = argument.substr(0, colon);
    count = unsigned(parsed);
    return true;
}

// A whole decimal number up to `limit`; false for anything else.
bool parseNumber(const std::string& text, uint64_t limit, uint64_t& number)
{
    // Accepting digits only rules out signs, spaces and hex. errno catches overflow, and the limit
    // is checked separately, so "4294967296" fails under a 0xFFFFFFFF limit.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    unsigned long long parsed = std::strtoull(text.c_str(), nullptr, 10);
    if (errno != 0 || parsed > limit) return false;
    number = parsed;
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string interfaceName;
    std::vector<ecsim::DeviceProfile> profiles;
    double lossRate = 0.0;
    uint64_t seed = 1;
    uint64_t lossEvery = 0;
    uint64_t lossFrames = 0;
    // A mailbox delay is applied only when it is above 0. eepromBusyUs stays at -1 to mean "not
    // given", so an explicit 0 is still applied.
    long mailboxDelayUs = 0;
    long eepromBusyUs = -1;
    bool allowAnyInterface = false;
    bool siiWithoutDc = false;
    // The indexes are recorded so --sii-without-dc affects every SII device wherever that option
    // appears on the command line.
    std::vector<size_t> fromSii;  // indexes into profiles
    // The serial advances for every device, SII ones included, but only profileByKind receives it.
    uint32_t serial = 1;

    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        // This consumes the next argument. A missing value ends the program with 2 right away.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "ethercat-sim: %s needs a value\n", option.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (option == "--interface") {
            interfaceName = value();
        } else if (option == "--device" || option == "--sii") {
            std::string name;
            unsigned count = 0;
            std::string argument = value();
            if (!splitCount(argument, name, count)) {
                std::fprintf(stderr, "ethercat-sim: bad count in %s\n", argument.c_str());
                return 2;
            }
            // An SII image is loaded once and copied count times. A kind is instead built afresh
            // per copy, each with its own serial.
            std::optional<ecsim::DeviceProfile> loaded;
            if (option == "--sii") {
                loaded = ecsim::profileFromSiiFile(name);
                if (!loaded) {
                    std::fprintf(stderr, "ethercat-sim: cannot load SII image %s\n", name.c_str());
                    return 2;
                }
            }
            for (unsigned n = 0; n < count; ++n) {
                auto profile = loaded ? loaded : ecsim::profileByKind(name, serial);
                if (!profile) {
                    std::fprintf(stderr, "ethercat-sim: unknown device kind %s\n", name.c_str());
                    return 2;
                }
                ++serial;
                if (loaded) fromSii.push_back(profiles.size());
                profiles.push_back(std::move(*profile));
            }
        } else if (option == "--loss-rate") {
            // strtod and strtoull are not checked, so text that does not parse yields 0 without an
            // error.
            lossRate = std::strtod(value().c_str(), nullptr);
        } else if (option == "--seed") {
            seed = std::strtoull(value().c_str(), nullptr, 10);
        } else if (option == "--loss-every" || option == "--loss-frames") {
            std::string text = value();
            uint64_t& target = option == "--loss-every" ? lossEvery : lossFrames;
            // The 32-bit limit keeps the value within the unsigned it is cast to when handed to
            // setFrameLossEvery.
            uint64_t limit = option == "--loss-every" ? 0xFFFFFFFFu : UINT64_MAX;
            if (!parseNumber(text, limit, target)) {
                std::fprintf(stderr, "ethercat-sim: bad number for %s: %s\n", option.c_str(), text.c_str());
                return 2;
            }
        } else if (option == "--mailbox-delay-us") {
            mailboxDelayUs = std::strtol(value().c_str(), nullptr, 10);
        } else if (option == "--eeprom-busy-us") {
            eepromBusyUs = std::strtol(value().c_str(), nullptr, 10);
        } else if (option == "--sii-without-dc") {
            siiWithoutDc = true;
        } else if (option == "--allow-any-interface") {
            allowAnyInterface = true;
        } else if (option == "--help" || option == "-h") {
            usage();
            return 0;
        } else {
            std::fprintf(stderr, "ethercat-sim: unknown option %s\n", option.c_str());
            usage();
            return 2;
        }
    }
    // Both an interface and at least one device are required.
    if (interfaceName.empty() || profiles.empty()) {
        usage();
        return 2;
    }
    if (siiWithoutDc)
        for (size_t index : fromSii) profiles[index].distributedClocks = false;
    // splitCount bounds each count on its own, but several --device and --sii options can still
    // add up past the limit, so the total is checked here.
    if (profiles.size() > ecsim::kMaxDevices) {
        std::fprintf(stderr, "ethercat-sim: at most %zu devices\n", ecsim::kMaxDevices);
        return 2;
    }
    // Exit code 3 sets this refusal apart from usage errors (2) and link errors (1).
    if (!allowAnyInterface && !ecsim::isVethInterface(interfaceName)) {
        std::fprintf(
            stderr,
            "ethercat-sim: %s is not a veth interface; refusing (use --allow-any-interface to override)\n",
            interfaceName.c_str());
        return 3;
    }

    ecsim::Segment segment(profiles);
    segment.faults().setFrameLoss(lossRate, seed);
    segment.faults().setFrameLossEvery(unsigned(lossEvery));
    segment.faults().limitFrameLoss(lossFrames);
    // Fault knobs are keyed by 1-based wiring position, so every device gets the same delay and
    // busy time.
    for (size_t position = 1; position <= profiles.size(); ++position) {
        if (mailboxDelayUs > 0)
            segment.faults().setMailboxDelay(position, std::chrono::microseconds(mailboxDelayUs));
        if (eepromBusyUs >= 0)
            segment.faults().setEepromBusyTime(position, std::chrono::microseconds(eepromBusyUs));
    }

    std::string error;
    auto link = ecsim::RawLink::open(interfaceName, error);
    if (!link) {
        std::fprintf(stderr, "ethercat-sim: cannot open %s: %s\n", interfaceName.c_str(), error.c_str());
        return 1;
    }

    // SIGTERM and SIGINT only set the flag, so the loop ends and main returns 0 instead of the
    // process being killed.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    std::printf("ready on %s with %zu devices\n", interfaceName.c_str(), profiles.size());
    // The flush sends the ready line through a pipe at once instead of leaving it in the stdio
    // buffer.
    std::fflush(stdout);

    std::vector<uint8_t> frame;
    while (!stopRequested) {
        std::chrono::steady_clock::time_point arrived;
        // A negative result is a receive error and 0 means no frame arrived in time. Otherwise
        // frame holds the received bytes and arrived holds their timestamp.
        int got = link->receive(frame, 100, &arrived);
        if (got < 0) {
            std::fprintf(stderr, "ethercat-sim: receive failed on %s\n", interfaceName.c_str());
            return 1;
        }
        if (got == 0) continue;
        // Frames that already passed a slave (our own answers) are not ours to process.
        if (frame.size() < 14 || (frame[6] & 0x02) != 0) continue;
        // No answer means there is nothing to send back for this frame.
        auto answer = segment.processFrame(frame, arrived);
        // A failed send is only reported; the loop goes on with the next frame.
        if (answer && !link->send(*answer))
            std::fprintf(stderr, "ethercat-sim: send failed on %s\n", interfaceName.c_str());
    }
    return 0;
}
