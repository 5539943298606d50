// libpcap transport of the simulator program. Frames the handle sent itself are not seen again
// (PCAP_D_IN); the filter keeps kernel chatter such as IPv6 neighbour discovery out.
#include "sim/ethercat/RawLink.h"

#include <algorithm>

#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <pcap/pcap.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ecsim {

// Owns the pcap handle and closes it in its destructor, so every early return from open() frees a
// half-configured handle when link goes out of scope. fd comes from pcap and is not closed
// separately.
struct RawLink::Handle {
    pcap_t* pcap = nullptr;
    int fd = -1;
    ~Handle()
    {
        if (pcap) pcap_close(pcap);
    }
};

std::unique_ptr<RawLink> RawLink::open(const std::string& interfaceName, std::string& error)
{
    char errorText[PCAP_ERRBUF_SIZE] = {};
    std::unique_ptr<RawLink> link(new RawLink());
    link->handle = std::make_unique<Handle>();
    pcap_t* pcap = pcap_create(interfaceName.c_str(), errorText);
    if (!pcap) {
        error = errorText;
        return nullptr;
    }
    link->handle->pcap = pcap;
    // Immediate mode hands over each frame as it arrives instead of buffering it. The 2048-byte
    // snapshot covers a full frame, and the 1 ms timeout bounds waits inside pcap.
    pcap_set_immediate_mode(pcap, 1);
    pcap_set_snaplen(pcap, 2048);
    pcap_set_promisc(pcap, 1);
    pcap_set_timeout(pcap, 1);
    // Negative results are errors. Positive ones are warnings, and the link is still set up.
    int activated = pcap_activate(pcap);
    if (activated < 0) {
        error = std::string("pcap_activate: ") + pcap_statustostr(activated) + " " + pcap_geterr(pcap);
        return nullptr;
    }
    if (pcap_setdirection(pcap, PCAP_D_IN) != 0) {
        error = std::string("pcap_setdirection: ") + pcap_geterr(pcap);
        return nullptr;
    }
    bpf_program program{};
    if (pcap_compile(pcap, &program, "ether proto 0x88a4", 1, PCAP_NETMASK_UNKNOWN) != 0 ||
        pcap_setfilter(pcap, &program) != 0) {
        error = std::string("filter: ") + pcap_geterr(pcap);
        // The program is freed on the failure path too, because pcap_setfilter can fail after
        // pcap_compile succeeded.
        pcap_freecode(&program);
        return nullptr;
    }
    pcap_freecode(&program);
    // Non-blocking mode makes pcap_next_ex return 0 when nothing is buffered. This lets receive()
    // fall back to polling the descriptor fetched next.
    if (pcap_setnonblock(pcap, 1, errorText) != 0) {
        error = errorText;
        return nullptr;
    }
    link->handle->fd = pcap_get_selectable_fd(pcap);
    if (link->handle->fd < 0) {
        error = "no selectable descriptor";
        return nullptr;
    }
    return link;
}

// Defined here, where Handle is complete, so that unique_ptr can destroy it.
RawLink::~RawLink() = default;

bool RawLink::send(const std::vector<uint8_t>& frame)
{
    return pcap_sendpacket(handle->pcap, frame.data(), int(frame.size())) == 0;
}

int RawLink::receive(std::vector<uint8_t>& frame, int timeoutMs,
                     std::chrono::steady_clock::time_point* arrived)
{
    pcap_pkthdr* header = nullptr;
    const u_char* bytes = nullptr;
    // Reads first, so a frame already in pcap's buffer is returned without waiting. Only when none
    // is there does it poll for up to timeoutMs.
    int got = pcap_next_ex(handle->pcap, &header, &bytes);
    if (got == 0) {
        pollfd waiting{handle->fd, POLLIN, 0};
        int ready = poll(&waiting, 1, timeoutMs);
        // A signal interrupting poll counts as a timeout, not an error.
        if (ready < 0) return errno == EINTR ? 0 : -1;
        if (ready == 0) return 0;
        // This can still give 0 after poll reported data, and 0 is then returned as no frame.
        got = pcap_next_ex(handle->pcap, &header, &bytes);
    }
    if (got == 1) {
        // Only caplen bytes are copied, so a frame longer than the snapshot length arrives cut
        // short.
        frame.assign(bytes, bytes + header->caplen);
        if (arrived) {
            // The stamp is wall-clock time; its age says how long the frame waited for this
            // process, which the steady clock then goes back by.
            const auto stamp = std::chrono::system_clock::time_point(
                std::chrono::seconds(header->ts.tv_sec) + std::chrono::microseconds(header->ts.tv_usec));
            // For example, a frame stamped 3 ms ago on the wall clock gets steady now minus 3 ms.
            // A stamp in the future is clamped to zero wait, so the arrival time is never moved
            // ahead.
            const auto waited = std::max(std::chrono::system_clock::now() - stamp,
                                         std::chrono::system_clock::duration::zero());
            *arrived = std::chrono::steady_clock::now() -
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(waited);
        }
        return 1;
    }
    return got == 0 ? 0 : -1;
}

bool isVethInterface(const std::string& interfaceName)
{
    // ifr_name holds IFNAMSIZ bytes including its terminator, so longer names cannot be queried.
    // Empty names are refused as well.
    if (interfaceName.empty() || interfaceName.size() >= IFNAMSIZ) return false;
    // The datagram socket only carries the ethtool ioctl and is closed on every path once it is
    // open.
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    ethtool_drvinfo info{};
    info.cmd = ETHTOOL_GDRVINFO;
    ifreq request{};
    std::strncpy(request.ifr_name, interfaceName.c_str(), IFNAMSIZ - 1);
    request.ifr_data = reinterpret_cast<char*>(&info);
    bool veth = ioctl(fd, SIOCETHTOOL, &request) == 0 && std::strcmp(info.driver, "veth") == 0;
    close(fd);
    return veth;
}

}  // namespace ecsim
