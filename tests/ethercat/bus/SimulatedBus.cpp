/*
 * Builds one simulated segment and one shared frame counter, then registers an adapter opener that
 * hands out an in-memory transport only for the simulated adapter name. Each transport counts the
 * frames that are not process data before passing every frame to the segment. The opener and each
 * transport hold their own shared_ptr copies, so they do not depend on this object's address. The
 * destructor closes the master before it clears the opener.
 */
#include "tests/ethercat/bus/SimulatedBus.h"

#include <cstdlib>

#include "ethercat/master/MasterContext.h"
#include "ethercat/master/Transport.h"
#include "ethercat/master/ethercat.h"
#include "tests/support/Environment.h"

namespace {

// The cycle's frames start with a logical read/write (LRD 10, LWR 11, LRW 12) right after the
// Ethernet (14 bytes) and EtherCAT (2 bytes) headers; everything else is an operation's traffic.
bool isProcessDataFrame(const std::vector<uint8_t>& frame)
{
    // Byte 16 is the first datagram's command byte, so the size check keeps the read in range;
    // frames of 16 bytes or fewer count as operation traffic.
    constexpr std::size_t kFirstCommand = 16;
    return frame.size() > kFirstCommand && frame[kFirstCommand] >= 10 && frame[kFirstCommand] <= 12;
}

}  // namespace

SimulatedBus::SimulatedBus(const std::vector<ecsim::DeviceProfile>& profiles)
    : simulated(std::make_shared<ecsim::Segment>(profiles)),
      frames(std::make_shared<std::atomic<uint64_t>>(0))
{
    auto segment = simulated;
    auto counter = frames;
    ecmaster::setAdapterOpener([segment,
                                counter](const std::string& name) -> std::unique_ptr<ecmaster::Transport> {
        if (name != kSimulatedAdapter) {
            return nullptr;
        }
        return std::make_unique<ecmaster::MemoryTransport>([segment, counter](std::vector<uint8_t> frame) {
            if (!isProcessDataFrame(frame)) {
                ++*counter;
            }
            return segment->processFrame(frame);
        });
    });
}

SimulatedBus::~SimulatedBus()
{
    ec_close();
    ecmaster::setAdapterOpener(nullptr);
}

void useTemporaryLogFolder()
{
    static TemporaryFolder folder("fsn-bus-log");
    setEnvironment("appdata", folder.path().string());
}
