// The capture transport on Windows. Capture libraries there differ in what they offer: some have
// no immediate mode, no direction filter and no selectable handle, and some export those calls as
// stubs that end the process when called. So the handle is opened with only the calls every one
// of them implements, and put in non-blocking mode: a blocking read on a quiet link may never
// return. A receive asks the handle again and again for a short while, then yields and sleeps in
// short steps, never past its deadline by more than one step. Without a direction filter the
// handle also sees the frames the master itself sent; only frames that passed a device are
// handed up.
// The capture header brings winsock2.h, which must come before windows.h; the multimedia timer
// header needs windows.h.
#include <pcap/pcap.h>
#include <windows.h>
#include <mmsystem.h>

#include <algorithm>
#include <span>
#include <string_view>
#include <thread>

#include "ethercat/master/CpuRelax.h"
#include "ethercat/master/Datagram.h"
#include "ethercat/master/Transport.h"

namespace ecmaster {

namespace {
constexpr int kSnapLengthBytes = 2048;
constexpr int kPcapTimeoutMs = 1;
// How long a receive keeps asking the handle before it gives the processor away. A request sent
// on a short segment is answered well within this.
constexpr auto kSpinBeforeYield = std::chrono::microseconds(50);
// Waits longer than this sleep in steps of 1 ms (the system timer runs at 1 ms while a transport
// is open); shorter ones yield between asks, so no wait overshoots its deadline by a timer tick.
constexpr auto kSleepAbove = std::chrono::microseconds(1500);
constexpr DWORD kSleepStepMs = 1;
constexpr UINT kTimerResolutionMs = 1;
// Adapter names listed for the remote-capture source carry this prefix; the handle is opened
// with the local name behind it.
constexpr std::string_view kLocalSourcePrefix = "rpcap://";

std::string localAdapterName(const std::string& interfaceName)
{
    if (interfaceName.compare(0, kLocalSourcePrefix.size(), kLocalSourcePrefix) == 0)
        return interfaceName.substr(kLocalSourcePrefix.size());
    return interfaceName;
}

}  // namespace

std::unique_ptr<PcapTransport> PcapTransport::open(const std::string& interfaceName, std::string& error)
{
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    pcap_t* p = pcap_create(localAdapterName(interfaceName).c_str(), errbuf);
    if (p == nullptr) {
        error = errbuf;
        return nullptr;
    }
    auto fail = [&](const std::string& what) {
        error = what + ": " + pcap_geterr(p);
        pcap_close(p);
        return nullptr;
    };
    pcap_set_snaplen(p, kSnapLengthBytes);
    pcap_set_promisc(p, 1);
    pcap_set_timeout(p, kPcapTimeoutMs);
    if (pcap_activate(p) < 0) return fail("pcap_activate");
    bpf_program filter{};
    if (pcap_compile(p, &filter, "ether proto 0x88a4", 1, PCAP_NETMASK_UNKNOWN) != 0)
        return fail("pcap_compile");
    int rc = pcap_setfilter(p, &filter);
    pcap_freecode(&filter);
    if (rc != 0) return fail("pcap_setfilter");
    if (pcap_setnonblock(p, 1, errbuf) != 0) {
        error = errbuf;
        pcap_close(p);
        return nullptr;
    }
    timeBeginPeriod(kTimerResolutionMs);
    return std::unique_ptr<PcapTransport>(new PcapTransport(p, -1));
}

PcapTransport::~PcapTransport()
{
    pcap_close(static_cast<pcap_t*>(handle_));
    timeEndPeriod(kTimerResolutionMs);
}

bool PcapTransport::send(const std::vector<uint8_t>& frame)
{
    std::lock_guard lock(sendMutex_);
    return pcap_sendpacket(static_cast<pcap_t*>(handle_), frame.data(), static_cast<int>(frame.size())) == 0;
}

std::optional<std::vector<uint8_t>> PcapTransport::receive(Clock::time_point deadline)
{
    auto* p = static_cast<pcap_t*>(handle_);
    const auto spinUntil = std::min(deadline, Clock::now() + kSpinBeforeYield);
    for (;;) {
        int rc = 0;
        {
            // The handle's buffer is valid only until the next call: the frame is copied out before
            // another thread may ask.
            std::lock_guard lock(receiveMutex_);
            pcap_pkthdr* header = nullptr;
            const u_char* data = nullptr;
            rc = pcap_next_ex(p, &header, &data);
            if (rc == 1) {
                const std::span<const uint8_t> frame(data, header->caplen);
                // The filter should have kept other protocols out; the master's own frames pass it.
                if (frame.size() >= kEthernetHeaderBytes &&
                    ((frame[12] << 8) | frame[13]) == kEtherTypeEtherCat && hasPassedADevice(frame))
                    return std::vector<uint8_t>(frame.begin(), frame.end());
                continue;
            }
        }
        if (rc < 0) return std::nullopt;
        const auto now = Clock::now();
        if (now >= deadline) return std::nullopt;
        if (now < spinUntil)
            cpuRelax();
        else if (deadline - now > kSleepAbove)
            Sleep(kSleepStepMs);
        else
            std::this_thread::yield();
    }
}

}  // namespace ecmaster
