// Nicprime: asks the capture library once for its devices so that its driver gets loaded
// before the bus library looks for adapters. Reads no arguments; prints only on failure.
#include <cstdio>

#include <pcap/pcap.h>

int main()
{
    pcap_if_t* devices = nullptr;
    char errorText[PCAP_ERRBUF_SIZE] = {};
#ifdef _WIN32
    const int listed = pcap_findalldevs_ex(PCAP_SRC_IF_STRING, nullptr, &devices, errorText);
#else
    // This libpcap has no remote capture; its local listing does the same here.
    const int listed = pcap_findalldevs(&devices, errorText);
#endif
    if (listed == -1) {
        std::fprintf(stderr, "Error in pcap_findalldevs_ex: %s\n", errorText);
        return -1;
    }
    pcap_freealldevs(devices);
    return 0;
}
