// The capture transport on Linux. The capture handle is non-blocking. A receive first asks it
// again and again for a short while (a device answers within microseconds, and a thread woken
// from poll() is often tens of microseconds late), then waits with ppoll() on its selectable
// descriptor, so a receive never sleeps past its deadline and never holds a lock while it
// waits. The spin is bounded: a lost frame or a slow answer costs at most kSpinBeforeSleep of
// CPU time. A handle does not see the frames it injected itself; replies that passed the
// devices arrive as inbound frames.
#include "ethercat/master/Transport.h"

#include <pcap/pcap.h>
#include <poll.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "ethercat/master/CpuRelax.h"
#include "ethercat/master/Datagram.h"

namespace ecmaster {

namespace {
constexpr int kSnapLengthBytes = 2048;
constexpr int kPcapTimeoutMs = 1;
// How long a receive keeps asking the handle before it sleeps. A request sent on a veth pair or
// a short segment is answered well within this; anything slower pays one wake-up.
constexpr auto kSpinBeforeSleep = std::chrono::microseconds(50);

}  // namespace

std::unique_ptr<PcapTransport> PcapTransport::open(const std::string& interfaceName, std::string& error)
{
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    pcap_t* p = pcap_create(interfaceName.c_str(), errbuf);
    if (p == nullptr) {
        error = errbuf;
        return nullptr;
    }
    auto fail = [&](const std::string& what) {
        error = what + ": " + pcap_geterr(p);
        pcap_close(p);
        return nullptr;
    };
    pcap_set_immediate_mode(p, 1);
    pcap_set_snaplen(p, kSnapLengthBytes);
    pcap_set_promisc(p, 1);
    pcap_set_timeout(p, kPcapTimeoutMs);
    if (pcap_activate(p) < 0) return fail("pcap_activate");
    if (pcap_setdirection(p, PCAP_D_IN) != 0) return fail("pcap_setdirection");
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
    int fd = pcap_get_selectable_fd(p);
    if (fd < 0) {
        error = "no selectable descriptor";
        pcap_close(p);
        return nullptr;
    }
    return std::unique_ptr<PcapTransport>(new PcapTransport(p, fd));
}

PcapTransport::~PcapTransport()
{
    pcap_close(static_cast<pcap_t*>(handle_));
}

bool PcapTransport::send(const std::vector<uint8_t>& frame)
{
    std::lock_guard lock(sendMutex_);
    return pcap_sendpacket(static_cast<pcap_t*>(handle_), frame.data(), static_cast<int>(frame.size())) == 0;
}

std::optional<std::vector<uint8_t>> PcapTransport::receive(Clock::time_point deadline)
{
    auto* p = static_cast<pcap_t*>(handle_);
    const auto spinUntil = std::min(deadline, Clock::now() + kSpinBeforeSleep);
    bool woken = false;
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
                size_t length = header->caplen;
                // The filter should have done this; a frame of another protocol is still never handed up.
                if (length >= kEthernetHeaderBytes && ((data[12] << 8) | data[13]) == kEtherTypeEtherCat)
                    return std::vector<uint8_t>(data, data + length);
                continue;
            }
        }
        if (rc < 0) return std::nullopt;
        // Woken for a frame that another receiving thread took: that frame may be the one the caller
        // waits for, so the caller gets to look.
        if (woken) return std::nullopt;
        auto now = Clock::now();
        if (now >= deadline) return std::nullopt;
        if (now < spinUntil) {
            cpuRelax();
            continue;
        }
        auto remaining = std::chrono::ceil<std::chrono::nanoseconds>(deadline - now).count();
        timespec timeout{static_cast<time_t>(remaining / 1000000000),
                         static_cast<long>(remaining % 1000000000)};
        pollfd pfd{fd_, POLLIN, 0};
        woken = ::ppoll(&pfd, 1, &timeout, nullptr) > 0 && (pfd.revents & POLLIN);
    }
}

}  // namespace ecmaster
