// Frame processing of the simulated segment. Datagrams are processed in order; within one
// datagram the devices are visited in wiring order, each seeing what the previous one left in
// the frame, so reads, ORs and address increments combine as on a real chain. Devices made
// silent by a fault knob are skipped entirely: the chain closes around them.
#include "sim/ethercat/Segment.h"

#include <algorithm>

#include "sim/ethercat/EscProtocol.h"
#include "sim/ethercat/SimulatedDevice.h"

#include <stdexcept>

namespace ecsim {

namespace {

using namespace DatagramCommand;

// Little-endian 16-bit access at a byte offset. The callers check the bounds first.
uint16_t get16(const std::vector<uint8_t>& frame, size_t at)
{
    return uint16_t(frame[at] | frame[at + 1] << 8);
}
void put16(std::vector<uint8_t>& frame, size_t at, uint16_t value)
{
    frame[at] = uint8_t(value);
    frame[at + 1] = uint8_t(value >> 8);
}

}  // namespace

// epoch anchors segmentTimeNs, the nanoseconds since construction that every device receives each
// frame.
Segment::Segment() : epoch(std::chrono::steady_clock::now()) {}

Segment::Segment(const std::vector<DeviceProfile>& profiles) : Segment()
{
    for (const auto& profile : profiles) addDevice(profile);
}

Segment::~Segment() = default;

void Segment::addDevice(const DeviceProfile& profile)
{
    std::lock_guard lock(mutex);
    // powerCyclesSeen grows in step with devices and starts at 0, so a device is power-cycled only
    // once its knob counter moves away from 0.
    if (devices.size() >= kMaxDevices) throw std::length_error("simulated segment is full");
    devices.push_back(std::make_unique<SimulatedDevice>(profile));
    powerCyclesSeen.push_back(0);
}

size_t Segment::deviceCount() const
{
    std::lock_guard lock(mutex);
    return devices.size();
}

SimulatedDevice& Segment::at(size_t position) const
{
    // Positions are 1-based. The caller must already hold mutex, as every public caller here does.
    if (position == 0 || position > devices.size())
        throw std::out_of_range("no simulated device at this position");
    return *devices[position - 1];
}

std::optional<std::vector<uint8_t>>
Segment::processFrame(const std::vector<uint8_t>& frame,
                      std::optional<std::chrono::steady_clock::time_point> arrived)
{
    std::lock_guard lock(mutex);
    constexpr size_t kHeaders = 16;  // Ethernet header + EtherCAT header
    // The 16 bytes are the 14-byte Ethernet header plus the 2-byte EtherCAT header.
    if (frame.size() < kHeaders || frame.size() > kMaxFrameBytes + 4) return std::nullopt;
    if ((frame[12] << 8 | frame[13]) != kEtherTypeEtherCat)
        return std::nullopt;  // destroyed: DL control bit0 discards non-EtherCAT frames
    if ((frame[6] & 0x02) != 0) return std::nullopt;  // already passed a slave: our own answer seen again

    // Loss is drawn once per frame. BeforeProcessing drops the frame untouched, and
    // AfterProcessing lets the devices act and then drops the answer.
    auto loss = knobs.drawFrameLoss();
    if (loss == FaultKnobs::Loss::BeforeProcessing) return std::nullopt;

    std::vector<uint8_t> out = frame;
    // Sets the source address bit checked above, so this answer is dropped if it is ever fed back
    // in.
    out[6] = uint8_t(out[6] | 0x02);
    uint16_t header = get16(out, 14);
    // The EtherCAT header holds the datagram length in its low 11 bits and the type in its top 4,
    // so 0x1020 means type 1 with 32 bytes of datagrams. Frames of other types come back marked
    // but unprocessed.
    size_t datagramsLength = header & 0x07FF;
    if ((header >> 12) != 1)
        return loss == FaultKnobs::Loss::AfterProcessing ? std::nullopt : std::optional(out);
    if (kHeaders + datagramsLength > out.size())
        return std::nullopt;  // truncated: a real slave would invalidate the frame check sequence

    // Fault knobs, refreshed when a test changed them.
    uint64_t generation = knobs.generation();
    // Knob settings are copied per device only when their generation changed or devices were
    // added, so one frame sees one consistent snapshot and contexts can point into faultCache.
    if (generation != faultGeneration || faultCache.size() != devices.size()) {
        faultCache.resize(devices.size());
        for (size_t i = 0; i < devices.size(); ++i) faultCache[i] = knobs.device(i + 1);
        faultGeneration = generation;
    }
    std::vector<size_t> active;
    active.reserve(devices.size());
    for (size_t i = 0; i < devices.size(); ++i) {
        // A changed counter triggers one power cycle however far it moved, and silent devices are
        // power-cycled too.
        if (faultCache[i].powerCycles != powerCyclesSeen[i]) {
            powerCyclesSeen[i] = faultCache[i].powerCycles;
            devices[i]->powerCycle();
        }
        if (!faultCache[i].silent) active.push_back(i);
    }

    // Times never run backwards: an arrival older than the previous frame's time is raised to that
    // time.
    auto now = std::max(arrived.value_or(std::chrono::steady_clock::now()), lastFrameTime);
    lastFrameTime = now;
    std::vector<SimulatedDevice::FrameContext> contexts(active.size());
    for (size_t k = 0; k < active.size(); ++k) {
        auto& context = contexts[k];
        context.now = now;
        context.segmentTimeNs =
            uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(now - epoch).count());
        // position keeps the wiring position, while activeIndex counts only the non-silent
        // devices.
        context.position = active[k] + 1;
        context.activeIndex = k;
        context.activeCount = active.size();
        context.faults = &faultCache[active[k]];
        context.knobs = &knobs;
        devices[active[k]]->beginFrame(context);
    }

    size_t offset = kHeaders;
    size_t end = kHeaders + datagramsLength;
    while (true) {
        // Each datagram has 10 header bytes (command at +0, ADP at +2, ADO at +4, length and flags
        // at +6), its data, and a 2-byte working counter, so 12 plus length bytes in all. An
        // overrun drops the whole frame, even when earlier datagrams were already processed.
        if (offset + 12 > end) return std::nullopt;
        uint8_t command = out[offset];
        uint16_t adp = get16(out, offset + 2);
        uint16_t ado = get16(out, offset + 4);
        uint16_t lengthField = get16(out, offset + 6);
        uint16_t length = lengthField & 0x07FF;
        if ((lengthField & 0x4000) != 0) return std::nullopt;  // circulating frame: destroyed
        if (offset + 10 + length + 2 > end) return std::nullopt;
        uint8_t* data = out.data() + offset + 10;
        uint16_t wkc = get16(out, offset + 10 + length);
        // For logical commands ADP is the low half and ADO the high half of the 32-bit address.
        uint32_t logicalAddress = uint32_t(adp) | uint32_t(ado) << 16;

        for (size_t k = 0; k < active.size(); ++k) {
            SimulatedDevice& device = *devices[active[k]];
            const auto& context = contexts[k];
            uint16_t add = 0;
            switch (command) {
            case kAprd:
            case kApwr:
            case kAprw:
                // Each device passed increments ADP, and only the device that sees 0 is addressed.
                // ADP 0xFFFE therefore reaches the third active device, and silent devices are not
                // counted.
                if (adp == 0)
                    add = device.physical(command != kApwr, command != kAprd, false, ado, data, length,
                                          context);
                ++adp;
                break;
            case kFprd:
            case kFpwr:
            case kFprw:
                // Every device for which answersTo(adp) holds is addressed, and ADP is left as it
                // was sent.
                if (device.answersTo(adp))
                    add = device.physical(command != kFpwr, command != kFprd, false, ado, data, length,
                                          context);
                break;
            case kBrd:
            case kBwr:
            case kBrw:
                // Broadcasts reach every active device and are the only calls with the third
                // argument true. ADP still increments per device.
                add = device.physical(command != kBwr, command != kBrd, true, ado, data, length, context);
                ++adp;
                break;
            case kLrd:
            case kLwr:
            case kLrw:
                add = device.logical(command != kLwr, command != kLrd, logicalAddress, data, length, context);
                break;
            case kArmw:
                // The device that sees ADP 0 reads and every later one writes, so the value read
                // spreads down the chain within this one datagram. FRMW below does the same with
                // configured addressing.
                add = device.physical(adp == 0, adp != 0, false, ado, data, length, context);
                ++adp;
                break;
            case kFrmw: {
                bool reader = device.answersTo(adp);
                add = device.physical(reader, !reader, false, ado, data, length, context);
                break;
            }
            default: break;  // NOP and unknown commands pass untouched
            }
            // Each device adds its own count to what the earlier ones left, wrapping at 16 bits.
            wkc = uint16_t(wkc + add);
        }
        // The advanced ADP and the summed working counter are written back so the master sees
        // them.
        put16(out, offset + 2, adp);
        put16(out, offset + 10 + length, wkc);
        offset += 12 + length;
        // Bit 15 of the length field says that another datagram follows.
        if ((lengthField & 0x8000) == 0) break;
    }

    // endFrame runs once per active device, only after the last datagram.
    for (size_t k = 0; k < active.size(); ++k) devices[active[k]]->endFrame(contexts[k]);

    // The devices have already changed state, but their answer is dropped.
    if (loss == FaultKnobs::Loss::AfterProcessing) return std::nullopt;
    return out;
}

DeviceStatus Segment::status(size_t position) const
{
    std::lock_guard lock(mutex);
    SimulatedDevice& device = at(position);
    DeviceStatus status;
    status.stationAddress = device.stationAddress();
    status.alStatus = device.alStatus();
    status.alStatusCode = device.alStatusCode();
    status.eepromOfferedToPdi = device.eepromOffered();
    // silent is read from the knobs directly, not from faultCache, so it shows changes that no
    // frame has picked up yet.
    status.silent = knobs.device(position).silent;
    return status;
}

std::vector<uint8_t> Segment::memory(size_t position, uint16_t address, uint16_t length) const
{
    std::lock_guard lock(mutex);
    return at(position).memory(address, length);
}

std::vector<uint8_t> Segment::eeprom(size_t position) const
{
    std::lock_guard lock(mutex);
    return at(position).eeprom();
}

std::optional<std::vector<uint8_t>> Segment::objectValue(size_t position, uint16_t index,
                                                         uint8_t subindex) const
{
    std::lock_guard lock(mutex);
    return at(position).profile().dictionary.bytes(index, subindex);
}

bool Segment::setObjectValue(size_t position, uint16_t index, uint8_t subindex, std::vector<uint8_t> value)
{
    std::lock_guard lock(mutex);
    SimulatedDevice& device = at(position);
    bool done = device.profile().dictionary.setBytes(index, subindex, std::move(value));
    // refreshInputs runs whether or not the entry was found.
    device.refreshInputs();
    return done;
}

std::optional<std::vector<uint8_t>> Segment::file(size_t position, const std::string& name) const
{
    std::lock_guard lock(mutex);
    const auto& files = at(position).profile().files;
    auto found = files.find(name);
    if (found == files.end()) return std::nullopt;
    // Returns a copy of the content, taken while the lock is held.
    return found->second.content;
}

void Segment::putFile(size_t position, const std::string& name, FoeFile file)
{
    std::lock_guard lock(mutex);
    // An existing file with the same name is replaced.
    at(position).profile().files[name] = std::move(file);
}

const DeviceProfile& Segment::profile(size_t position) const
{
    std::lock_guard lock(mutex);
    return at(position).profile();
}

void Segment::raiseEmergency(size_t position, uint16_t errorCode, uint8_t errorRegister)
{
    std::lock_guard lock(mutex);
    at(position).queueEmergency(errorCode, errorRegister);
}

}  // namespace ecsim
