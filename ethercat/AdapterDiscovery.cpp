// Lists the adapters the capture library can open. On Windows the capture library lists the
// local adapters for the source "rpcap://" (and starts its driver on the first call); Linux's
// libpcap has no remote capture and lists them with pcap_findalldevs. Either way the names it
// gives are the ones the master's transport opens.
#include "ethercat/Corvane.h"

#include <pcap/pcap.h>

namespace {
constexpr const char* kNoDescription = "(No description available)";

int listLocalAdapters(pcap_if_t** interfaces, char* errorText)
{
#ifdef _WIN32
    return pcap_findalldevs_ex(PCAP_SRC_IF_STRING, nullptr, interfaces, errorText);
#else
    return pcap_findalldevs(interfaces, errorText);
#endif
}
}  // namespace

int Corvane::scanEthernetHardwareDevices()
{
    const auto oneAtATime = busOperation();
    logger->debug("Scan Ethernet hardware devices");
    ethernetDevices.clear();

    logger->debug("Start WinPcap driver");
    pcap_if_t* interfaces = nullptr;
    char errorText[PCAP_ERRBUF_SIZE] = {};
    if (listLocalAdapters(&interfaces, errorText) == -1) {
        logger->debug("WinPcap driver not installed or not in admin mode");
        if (interfaces != nullptr) {
            pcap_freealldevs(interfaces);
        }
        return -1;
    }

    for (const pcap_if_t* entry = interfaces; entry != nullptr; entry = entry->next) {
        std::string name = entry->name != nullptr ? entry->name : "";
        std::string description = entry->description != nullptr ? entry->description : kNoDescription;
        logger->debug("Ethernet device found: {}, {}", name, description);
        ethernetDevices.emplace_back(std::move(name), std::move(description));
    }
    pcap_freealldevs(interfaces);
    return static_cast<int>(ethernetDevices.size());
}

std::vector<EthernetDevicesDescription> Corvane::getEthernetDevicesDescriptionList() const
{
    const auto oneAtATime = busOperation();
    return ethernetDevices;
}

bool Corvane::probeWinPcapDriver()
{
    const auto oneAtATime = busOperation();
    logger->debug("Probe WinPcap driver");
    pcap_if_t* interfaces = nullptr;
    char errorText[PCAP_ERRBUF_SIZE] = {};
    if (listLocalAdapters(&interfaces, errorText) == -1) {
        logger->debug("No WinPcap driver found");
        return false;
    }
    pcap_freealldevs(interfaces);
    logger->debug("WinPcap driver found");
    return true;
}
