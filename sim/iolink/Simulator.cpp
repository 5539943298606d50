// The simulated master's protocol engine: one answer per request, port life driven by the
// PROCESS_DATA cycles, ISDU requests executed against the device's parameter store, events
// handed out one per EVENT_REQUEST. The pseudo-terminal side lives in PseudoTerminal.cpp.
#include "sim/iolink/Simulator.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <random>

#include "sim/iolink/SimulatorImpl.h"

namespace iolsim {

namespace {

// Ports the simulator keeps state for; how many of them requests can reach depends on portCount.
constexpr uint8_t kMaxPorts = 2;

bool isIoLink(ModeCode mode)
{
    return mode == ModeCode::IoLinkPreoperational || mode == ModeCode::IoLinkOperational;
}

bool communicating(PortPhase phase)
{
    // Only in these phases can an ISDU count down and complete, and does a port keep a pending
    // one.
    return phase == PortPhase::Preoperate || phase == PortPhase::Operate;
}

// Services whose repetition right after an accepted request is a client's retry, with the
// position of their status byte.
std::optional<std::size_t> retryStatusPosition(uint8_t serviceCode)
{
    // Position of the status byte in the answer frame: a payload of {status} puts it at 2, after
    // code and length, and {port, status} puts it at 3. handle replays an answer only when that
    // byte is kAccepted; other services are always executed again.
    switch (static_cast<Service>(serviceCode)) {
    case Service::SetPdLengths:
    case Service::PowerOff:
    case Service::PowerOn: return 2;
    case Service::WritePortConfig:
    case Service::IsduRequest:
    case Service::EventRequest: return 3;
    default: return std::nullopt;
    }
}

std::vector<uint8_t> errorAnswer(uint8_t serviceCode, ErrorReason reason)
{
    const uint8_t payload[] = {static_cast<uint8_t>(reason)};
    // The answer carries the request's code with the error bit set, followed by the reason byte.
    return makeFrame(static_cast<uint8_t>(serviceCode | kErrorResponseBit), payload);
}

}  // namespace

Simulator::Impl::Impl(SimulatorConfig c) : config(std::move(c)), bootloader(config.firmware)
{
    // The index 0 handler is set after these calls, so it replaces any handler they put on that
    // index.
    addDefaultParameters(store, config.device);
    bootloader.install(store);
    // Index 0 is the Direct Parameter page, which depends on how the master runs the port.
    store.setHandler(param::kDirectParameterPage1,
                     [this](ParameterStore&, const IsduRequest& r) -> std::optional<IsduAnswer> {
                         if (r.write) return IsduAnswer::fail(isdu_error::kAccessDenied);
                         // The identity never changes; the cycle time is kept apart so that a
                         // test calling the store directly needs no simulator lock.
                         auto page = directParameterPage1(config.device, page1CycleTimeUs.load());
                         // Subindex 0 answers the whole page; subindex n answers only byte n-1.
                         if (r.subindex == 0) return IsduAnswer::ok(page);
                         // For a page of N bytes, subindex N answers the last byte and N+1 fails.
                         if (r.subindex > page.size())
                             return IsduAnswer::fail(isdu_error::kSubindexNotAvailable);
                         return IsduAnswer::ok({page[r.subindex - 1u]});
                     });
    deviceInput.assign(config.device.processDataInLength, 0);
    for (uint8_t p = 0; p < kMaxPorts; ++p) {
        Port& port = ports[p];
        port.number = p;
        port.hasDevice = p == 0;
        ModeCode mode = p == 0 ? config.initialMode : ModeCode::Inactive;
        // Record layout as used here and in processData: byte 3 holds the mode, 5-6 the cycle time
        // in 100 µs units, 7 and 10 the input and output lengths, 8 and 11 their offsets, 13-14
        // the vendor id, 15-18 the device id, 19 onward the Direct Parameter page and 39 the
        // revision.
        port.record.fill(0);
        port.record[0] = code(Service::ReadPortConfig);
        port.record[1] = kPortConfigRecordLength;
        port.record[2] = p;
        port.record[3] = static_cast<uint8_t>(mode);
        uint32_t cycleUs =
            config.initialCycleTimeUs ? config.initialCycleTimeUs : config.device.minCycleTimeUs;
        // 2300 µs gives 23 units, stored as 0x00, 0x17; the unit count is capped at 0xFFFF.
        uint32_t cycleUnits = std::min<uint32_t>(cycleUs / 100, 0xFFFF);
        port.record[5] = static_cast<uint8_t>(cycleUnits >> 8);
        port.record[6] = static_cast<uint8_t>(cycleUnits);
        // A digital port gets one byte in its direction; IO-Link lengths go only to port 0, the
        // port with the device.
        uint8_t in = 0, out = 0;
        if (p == 0 && isIoLink(mode)) {
            in = config.device.processDataInLength;
            out = config.device.processDataOutLength;
        } else if (mode == ModeCode::DigitalInput) {
            in = 1;
        } else if (mode == ModeCode::DigitalOutput) {
            out = 1;
        }
        port.record[7] = in;
        port.record[10] = out;
        if (p == 0) {
            port.record[13] = static_cast<uint8_t>(config.device.vendorId >> 8);
            port.record[14] = static_cast<uint8_t>(config.device.vendorId);
            port.record[15] = static_cast<uint8_t>(config.device.deviceId >> 24);
            port.record[16] = static_cast<uint8_t>(config.device.deviceId >> 16);
            port.record[17] = static_cast<uint8_t>(config.device.deviceId >> 8);
            port.record[18] = static_cast<uint8_t>(config.device.deviceId);
            auto page = directParameterPage1(config.device, cycleUs);
            std::copy(page.begin(), page.end(), port.record.begin() + 19);
        }
        port.record[39] = config.device.revision;
        // enterMode ends in settle, so with startup counts of 0 the port is already in Operate
        // when construction ends.
        enterMode(port, mode);
    }
    // Kept in its own variable for the index 0 handler, which reads it with load() without taking
    // the simulator lock.
    page1CycleTimeUs = masterCycleTimeUs(ports[0]);
}

uint8_t Simulator::Impl::portCount() const
{
    return faults.announceTwoPorts ? 2 : 1;
}

uint32_t Simulator::Impl::masterCycleTimeUs(const Port& port) const
{
    // A record with 0 units gives 0 µs, so the device's minimum cycle time is used instead.
    uint32_t configured = (static_cast<uint32_t>(port.record[5]) << 8 | port.record[6]) * 100u;
    return std::max(configured, config.device.minCycleTimeUs);
}

uint32_t Simulator::Impl::operateAfter(const Port& port) const
{
    return port.mode == ModeCode::IoLinkPreoperational ? config.preoperationalOperateAfterCycles
                                                       : config.operateAfterCycles;
}

void Simulator::Impl::enterPhase(Port& port, PortPhase phase)
{
    // An unchanged phase returns at once and keeps cyclesInPhase counting; enterMode resets the
    // count itself when a restart is wanted.
    if (port.phase == phase) return;
    bool wasTalking = communicating(port.phase);
    port.phase = phase;
    port.cyclesInPhase = 0;
    if (!communicating(phase)) {
        // The device cannot answer any more: an unfinished ISDU is gone with it.
        port.isduPending = false;
    }
    // A loss warning is queued only when a communicating port with a device drops to NoDevice
    // under the deviceLost knob with reporting enabled. lossReported then makes the next arrival
    // in Preoperate or Operate queue one new-slave notification.
    if (phase == PortPhase::NoDevice && wasTalking && port.hasDevice && faults.deviceLost &&
        config.reportDeviceLoss) {
        port.events.push_back(
            {port.number, event::kWarning, event::kSourceMaster, event::kDeviceCommunicationLost, 0, 0});
        port.lossReported = true;
    }
    if (communicating(phase) && port.lossReported) {
        port.events.push_back(
            {port.number, event::kNotification, event::kSourceMaster, event::kNewSlave, 0, 0});
        port.lossReported = false;
    }
}

void Simulator::Impl::enterMode(Port& port, ModeCode mode)
{
    port.mode = mode;
    // Any mode write, even of the same mode, drops the pending ISDU and the last output data.
    port.isduPending = false;
    port.output.clear();
    switch (mode) {
    case ModeCode::Inactive: enterPhase(port, PortPhase::Inactive); break;
    case ModeCode::DigitalInput:
    case ModeCode::DigitalOutput: enterPhase(port, PortPhase::Digital); break;
    default:
        // A (re)configured IO-Link port starts its device from the beginning.
        enterPhase(port, PortPhase::Startup);
        // enterPhase ignores Startup when the port is already there, so the count is reset here to
        // start the startup delay over.
        port.cyclesInPhase = 0;
        break;
    }
    settle(port);
}

// Applies every phase change that is due without waiting for another cycle.
void Simulator::Impl::settle(Port& port)
{
    if (!isIoLink(port.mode)) return;
    // The device is away while the port has none, power is off, a restart countdown runs, or the
    // deviceLost knob is set (port 0 only).
    bool deviceThere =
        port.hasDevice && powered && port.restartCyclesLeft == 0 && !(port.number == 0 && faults.deviceLost);
    if (!deviceThere) {
        enterPhase(port, PortPhase::NoDevice);
        return;
    }
    // The checks fall through, so a single call can take a port from NoDevice to Operate when the
    // configured cycle counts are 0.
    if (port.phase == PortPhase::NoDevice) enterPhase(port, PortPhase::Startup);
    if (port.phase == PortPhase::Startup && port.cyclesInPhase >= config.preoperateAfterCycles)
        enterPhase(port, PortPhase::Preoperate);
    if (port.phase == PortPhase::Preoperate && port.cyclesInPhase >= operateAfter(port))
        enterPhase(port, PortPhase::Operate);
    if (port.isduPending && communicating(port.phase) && port.isduCyclesLeft == 0) completeIsdu(port);
}

void Simulator::Impl::cycle(Port& port)
{
    // cyclesInPhase stops at kNeverCycles instead of wrapping.
    if (port.cyclesInPhase != kNeverCycles) ++port.cyclesInPhase;
    if (port.restartCyclesLeft > 0) --port.restartCyclesLeft;
    // The ISDU latency counts down only while the device communicates. Because settle runs after
    // the countdown, a latency of 1 completes the request in the next PROCESS_DATA cycle, and that
    // cycle's status byte already shows the result ready.
    if (port.isduPending && communicating(port.phase) && port.isduCyclesLeft > 0) --port.isduCyclesLeft;
    settle(port);
}

// The stored result is the ISDU_RESULT payload after the port byte: a status byte, then an error
// code or the read data.
void Simulator::Impl::completeIsdu(Port& port)
{
    port.isduPending = false;
    const uint8_t errorStatus = port.isdu.write ? kResultWriteError : kResultReadError;
    // These knobs answer with an error status without executing the request, so the store and its
    // history stay untouched. ErrorCodeZero appends a zero code, and ErrorWithoutCode sends the
    // status byte alone.
    if (faults.isduResult == IsduResultFault::ErrorCodeZero ||
        faults.isduResult == IsduResultFault::ErrorWithoutCode) {
        port.result = {errorStatus};
        if (faults.isduResult == IsduResultFault::ErrorCodeZero)
            port.result.insert(port.result.end(), {0, 0});
        port.resultReady = true;
        return;
    }
    IsduAnswer answer = store.execute(port.isdu);
    std::vector<uint8_t> result;
    if (answer.error != isdu_error::kNone) {
        // A read failing with kIndexNotAvailable gives {kResultReadError, 0x80, 0x11}.
        result = {port.isdu.write ? kResultWriteError : kResultReadError,
                  static_cast<uint8_t>(answer.error >> 8), static_cast<uint8_t>(answer.error)};
    } else if (port.isdu.write) {
        result = {kResultWriteDone};
    } else {
        result.reserve(answer.data.size() + 1);
        result.push_back(kResultReadData);
        result.insert(result.end(), answer.data.begin(), answer.data.end());
    }
    port.result = std::move(result);
    port.resultReady = true;
    // The restart begins after the result is stored: settle sends the port to NoDevice, but
    // resultReady stays set for the client to fetch.
    if (answer.deviceRestartCycles > 0) {
        port.restartCyclesLeft = answer.deviceRestartCycles;
        settle(port);
    }
}

uint8_t Simulator::Impl::statusByte0(const Port& port) const
{
    uint8_t s = 0;
    if (port.phase == PortPhase::Preoperate) s |= kStatusPreoperate;
    if (port.phase == PortPhase::Operate) s |= kStatusOperate;
    // Process data count as valid only in Operate and Digital.
    if (port.phase != PortPhase::Operate && port.phase != PortPhase::Digital) s |= kStatusProcessDataInvalid;
    if (!port.events.empty()) s |= kStatusEventPending;
    return s;
}

uint8_t Simulator::Impl::statusByte1(const Port& port) const
{
    // The high nibble holds the condition and the low nibble the ISDU progress, where busy wins
    // over ready. A port in NoDevice with a result waiting gives 0x12. The condition knob affects
    // only port 0 while its device is there, and is masked to a nibble.
    uint8_t condition = kConditionNone;
    if (port.phase == PortPhase::NoDevice)
        condition = kConditionNoDevice;
    else if (port.number == 0)
        condition = static_cast<uint8_t>(faults.portCondition & 0x0F);
    uint8_t progress = port.isduPending ? kIsduBusy : port.resultReady ? kIsduResultReady : kIsduIdle;
    return static_cast<uint8_t>(condition << 4 | progress);
}

Simulator::Impl::Totals Simulator::Impl::totals() const
{
    // Totals set by SET_PD_LENGTHS take precedence over the sum of the port records.
    if (requestedTotals) return *requestedTotals;
    Totals t;
    for (uint8_t p = 0; p < portCount(); ++p) {
        const auto& r = ports[p].record;
        // Summed only over the announced ports: the input adds byte 7 and the low nibble of byte
        // 9, the output byte 10 and the low nibble of byte 12.
        t.input = static_cast<uint16_t>(t.input + r[7] + (r[9] & 0x0F));
        t.output = static_cast<uint16_t>(t.output + r[10] + (r[12] & 0x0F));
    }
    return t;
}

// handle passes in a valid frame in the short form; an empty answer means silence. Where a service
// checks for refusal, it does so before any other validation, so a refused request changes
// nothing.
std::vector<uint8_t> Simulator::Impl::execute(const std::vector<uint8_t>& frame)
{
    const uint8_t serviceCode = frame[0];
    const std::size_t length = frame.size();
    auto expectLength = [&](std::size_t wanted) { return length == wanted; };

    // The refusal knob, for services whose answer carries a status byte.
    auto refused = [&](Service s) -> bool {
        // A refusal needs both the service's bit and a nonzero status. With a count, the refusal
        // that brings it to 0 clears the bits of every service, not just this one.
        if (!(faults.refusedServices & serviceBit(s)) || faults.refusalStatus == kAccepted) return false;
        ++stats.refused;
        if (faults.refusalCount != kAlways && --faults.refusalCount == 0) faults.refusedServices = 0;
        return true;
    };

    switch (static_cast<Service>(serviceCode)) {
    case Service::MasterInfo: {
        // The frame is code, length, item and checksum.
        if (!expectLength(4)) return errorAnswer(serviceCode, ErrorReason::BadLength);
        return masterInfo(frame[2]);
    }
    case Service::SetPdLengths: {
        if (!expectLength(7)) return errorAnswer(serviceCode, ErrorReason::BadLength);
        uint8_t status = kAccepted;
        if (refused(Service::SetPdLengths)) {
            status = faults.refusalStatus;
        } else {
            // Request bytes 2-3 carry the output total and bytes 4-5 the input total, the reverse
            // of the order of Totals' fields.
            Totals t{static_cast<uint16_t>(frame[4] << 8 | frame[5]),
                     static_cast<uint16_t>(frame[2] << 8 | frame[3])};
            // Both process-data frames must stay short frames.
            std::size_t fixed = 3 + 2u * portCount();
            // fixed counts code, length and checksum plus two status bytes per port. With one port
            // it is 5, so an input total of 250 fits in 255 bytes, while 251 is refused.
            if (fixed + t.input > kShortFrameMax || fixed + t.output > kShortFrameMax)
                status = kRefusedInvalidArgument;
            else
                requestedTotals = t;
        }
        const uint8_t payload[] = {status};
        return makeFrame(Service::SetPdLengths, payload);
    }
    case Service::MasterConfig: {
        if (!expectLength(3)) return errorAnswer(serviceCode, ErrorReason::BadLength);
        Totals t = totals();
        // The answer holds the port count, then the output and input totals, big-endian.
        const uint8_t payload[] = {portCount(), static_cast<uint8_t>(t.output >> 8),
                                   static_cast<uint8_t>(t.output), static_cast<uint8_t>(t.input >> 8),
                                   static_cast<uint8_t>(t.input)};
        return makeFrame(Service::MasterConfig, payload);
    }
    case Service::ProcessData: return processData(frame);
    case Service::WritePortConfig: {
        // The request is itself a complete port record.
        if (!expectLength(kPortConfigRecordLength)) return errorAnswer(serviceCode, ErrorReason::BadLength);
        uint8_t port = frame[2];
        uint8_t status = kAccepted;
        if (refused(Service::WritePortConfig))
            status = faults.refusalStatus;
        else if (port >= portCount())
            status = kRefusedInvalidPort;
        else if (frame[3] > static_cast<uint8_t>(ModeCode::IoLinkOperational) ||
                 frame[7] > kMaxProcessDataLength || frame[10] > kMaxProcessDataLength)
            status = kRefusedInvalidArgument;
        else {
            Port& p = ports[port];
            // The whole request becomes the record, including its length and checksum bytes. Only
            // byte 0 is rewritten to the read code, so ReadPortConfig answers in the same layout;
            // view recomputes the last byte.
            std::copy(frame.begin(), frame.end(), p.record.begin());
            p.record[0] = code(Service::ReadPortConfig);
            if (port == 0) page1CycleTimeUs = masterCycleTimeUs(p);
            enterMode(p, static_cast<ModeCode>(frame[3]));
        }
        const uint8_t payload[] = {port, status};
        return makeFrame(Service::WritePortConfig, payload);
    }
    case Service::ReadPortConfig: {
        if (!expectLength(4)) return errorAnswer(serviceCode, ErrorReason::BadLength);
        // Unlike the services with a status byte, a bad port here gets an error answer.
        if (frame[2] >= portCount()) return errorAnswer(serviceCode, ErrorReason::InvalidPort);
        const auto& r = ports[frame[2]].record;
        // Record bytes 2 to 39 form the payload, and makeFrame adds code, length and checksum
        // again for a 41-byte answer.
        return makeFrame(Service::ReadPortConfig,
                         std::span<const uint8_t>(r.data() + 2, kPortConfigRecordLength - 3));
    }
    case Service::IsduRequest: {
        // Frame layout: code, length, port, direction, index high and low, subindex, write data,
        // checksum. Eight bytes is a request without data.
        if (length < 8) return errorAnswer(serviceCode, ErrorReason::BadLength);
        uint8_t port = frame[2];
        // Direction 0 writes and 1 reads, and a read must carry no data. A write without data is
        // accepted here, and a stored entry answers it with a length underrun.
        uint8_t direction = frame[3];
        uint8_t status = kAccepted;
        if (refused(Service::IsduRequest))
            status = faults.refusalStatus;
        else if (port >= portCount())
            status = kRefusedInvalidPort;
        else if (direction > 1 || (direction == 1 && length != 8))
            status = kRefusedInvalidArgument;
        else if (!isIoLink(ports[port].mode))
            status = kRefusedNotIoLink;
        else {
            Port& p = ports[port];
            p.isdu.write = direction == 0;
            p.isdu.index = static_cast<uint16_t>(frame[4] << 8 | frame[5]);
            p.isdu.subindex = frame[6];
            p.isdu.data.assign(frame.begin() + 7, frame.end() - 1);
            // A new request replaces whatever the client did not collect.
            p.isduPending = true;
            p.resultReady = false;
            p.result.clear();
            // A latency of 3 plus 2 late cycles waits 5 PROCESS_DATA cycles spent in Preoperate or
            // Operate.
            p.isduCyclesLeft = config.isduLatencyCycles + faults.lateResultCycles;
            if (p.isduCyclesLeft < config.isduLatencyCycles) p.isduCyclesLeft = kNeverCycles;  // overflow
            // With no latency and a communicating device, the request completes before this answer
            // is built.
            settle(p);
        }
        const uint8_t payload[] = {port, status};
        return makeFrame(Service::IsduRequest, payload);
    }
    case Service::IsduResult: {
        if (!expectLength(4)) return errorAnswer(serviceCode, ErrorReason::BadLength);
        uint8_t port = frame[2];
        std::vector<uint8_t> payload{port};
        // The result is empty before any request and while one is pending, because a new request
        // clears it.
        if (port < portCount() && !ports[port].result.empty()) {
            Port& p = ports[port];
            // The NoStatus knob answers with the port byte alone.
            if (faults.isduResult != IsduResultFault::NoStatus)
                payload.insert(payload.end(), p.result.begin(), p.result.end());
            p.resultReady = false;  // fetched; asked again it answers the same
        } else {
            payload.push_back(kResultNotAvailable);
        }
        return makeFrame(Service::IsduResult, payload);
    }
    case Service::EventRequest: {
        if (!expectLength(4)) return errorAnswer(serviceCode, ErrorReason::BadLength);
        uint8_t port = frame[2];
        if (refused(Service::EventRequest)) {
            const uint8_t payload[] = {port, faults.refusalStatus};
            return makeFrame(Service::EventRequest, payload);
        }
        // A port beyond the announced count answers "no event" rather than an error.
        if (port >= portCount() || ports[port].events.empty()) {
            const uint8_t payload[] = {port, kEventNone};
            return makeFrame(Service::EventRequest, payload);
        }
        SimEvent e = ports[port].events.front();
        ports[port].events.pop_front();
        // The answer holds the two qualifiers, type and source, then the 16-bit code big-endian.
        const uint8_t payload[] = {port,
                                   kEventDelivered,
                                   e.qualifier1,
                                   e.qualifier2,
                                   e.type,
                                   e.source,
                                   static_cast<uint8_t>(e.code >> 8),
                                   static_cast<uint8_t>(e.code)};
        return makeFrame(Service::EventRequest, payload);
    }
    case Service::PowerOff:
    case Service::PowerOn: {
        if (!expectLength(4)) return errorAnswer(serviceCode, ErrorReason::BadLength);
        Service s = static_cast<Service>(serviceCode);
        // Only port byte 0 is accepted. Power applies to every port and each is settled at once,
        // so power off sends IO-Link ports to NoDevice within this request.
        uint8_t status = kAccepted;
        if (refused(s))
            status = faults.refusalStatus;
        else if (frame[2] != 0)
            status = kRefusedInvalidPort;
        else {
            powered = s == Service::PowerOn;
            for (auto& p : ports) settle(p);
        }
        const uint8_t payload[] = {status};
        return makeFrame(s, payload);
    }
    }
    // Codes at or above the error bit cannot be told from an error answer; those stay silent.
    if (serviceCode >= kErrorResponseBit) return {};
    return errorAnswer(serviceCode, ErrorReason::UnknownService);
}

std::vector<uint8_t> Simulator::Impl::masterInfo(uint8_t item) const
{
    const MasterIdentity& m = config.master;
    std::vector<uint8_t> payload{item};
    // Each text is cut to its limit and ends in one zero byte: an empty string sends just {0}, and
    // a 70-character name sends 64 characters and the zero.
    auto text = [&](const std::string& s, std::size_t max) {
        std::size_t n = std::min(s.size(), max);
        payload.insert(payload.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
        payload.push_back(0);
    };
    constexpr std::size_t kLongText = 64, kShortText = 16;
    switch (item) {
    case 0: text(m.vendorName, kLongText); break;
    case 1: text(m.productName, kLongText); break;
    case 2: text(m.hardwareRevision, kLongText); break;
    case 3: text(m.serialNumber, kShortText); break;
    case 4: text(m.firmwareVersion, kLongText); break;
    case 5: text(m.orderCode, kLongText); break;
    case 6: text(m.description, kLongText); break;
    case 7:
        payload.insert(payload.end(),
                       {static_cast<uint8_t>(m.vendorId >> 8), static_cast<uint8_t>(m.vendorId)});
        break;
    case 8:
        payload.insert(payload.end(),
                       {static_cast<uint8_t>(m.masterId >> 16), static_cast<uint8_t>(m.masterId >> 8),
                        static_cast<uint8_t>(m.masterId)});
        break;
    case 9: payload.push_back(m.masterType); break;
    case 10:
        // A port without a listed revision reports the device's revision.
        for (uint8_t p = 0; p < portCount(); ++p)
            payload.push_back(p < m.portRevisions.size() ? m.portRevisions[p] : config.device.revision);
        break;
    default: break;  // unknown item: echoed without a value
    }
    return makeFrame(Service::MasterInfo, payload);
}

// After the header come two control bytes per announced port, then the output image. The answer
// has two status bytes per port, followed by an input image as long as the current input total.
std::vector<uint8_t> Simulator::Impl::processData(const std::vector<uint8_t>& frame)
{
    const std::size_t header = headerLength(frame);
    const std::size_t controlBytes = 2u * portCount();
    // The control bytes and checksum must be present; an empty output image is allowed.
    if (frame.size() < header + controlBytes + 1) return errorAnswer(frame[0], ErrorReason::BadLength);
    ++stats.processDataCycles;
    const uint8_t* control = frame.data() + header;
    std::span<const uint8_t> output(frame.data() + header + controlBytes,
                                    frame.size() - header - controlBytes - 1);

    Totals t = totals();
    std::vector<uint8_t> payload(controlBytes + t.input, 0);
    for (uint8_t p = 0; p < portCount(); ++p) {
        Port& port = ports[p];
        port.control0 = control[2 * p];
        port.control1 = control[2 * p + 1];
        // These collect every control bit ever seen, for inspection through view.
        port.controlSeen0 = static_cast<uint8_t>(port.controlSeen0 | port.control0);
        port.controlSeen1 = static_cast<uint8_t>(port.controlSeen1 | port.control1);
        // The port is cycled before its status is built, so this answer already shows the phase
        // changes and ISDU completion of this cycle.
        cycle(port);
        // The client's output data reach the device only while it exchanges process data.
        std::size_t outOffset = port.record[11], outLength = port.record[10];
        // The offset and length come from record bytes 11 and 10, and whatever the frame lacks is
        // cut off. With offset 2, length 4 and a 4-byte image, only bytes 2-3 are taken. In other
        // phases the last output is kept.
        if ((port.phase == PortPhase::Operate || port.phase == PortPhase::Digital) && outLength > 0 &&
            outOffset < output.size()) {
            std::size_t n = std::min(outLength, output.size() - outOffset);
            port.output.assign(output.begin() + static_cast<std::ptrdiff_t>(outOffset),
                               output.begin() + static_cast<std::ptrdiff_t>(outOffset + n));
        }
        payload[2 * p] = statusByte0(port);
        payload[2 * p + 1] = statusByte1(port);

        std::size_t inOffset = port.record[8], inLength = port.record[7];
        std::vector<uint8_t> input;
        // Only Operate delivers the device's input; other phases send zeros at the port's offset,
        // except a digital input port, which sends 0 or 1.
        if (port.phase == PortPhase::Operate)
            input = deviceInput;
        else if (port.phase == PortPhase::Digital && port.mode == ModeCode::DigitalInput)
            input = {digitalInput ? uint8_t{1} : uint8_t{0}};
        input.resize(inLength, 0);
        // Bytes beyond the input total are dropped, so records with large offsets or lengths stay
        // within the payload.
        for (std::size_t i = 0; i < inLength && inOffset + i < t.input; ++i)
            payload[controlBytes + inOffset + i] = input[i];
    }
    return makeFrame(Service::ProcessData, payload);
}

std::vector<uint8_t> Simulator::Impl::handle(const std::vector<uint8_t>& received)
{
    if (!isValidFrame(received)) {
        ++stats.ignored;
        // Clearing the last request makes the next frame execute rather than replay.
        lastRequest.clear();
        return {};
    }
    ++stats.requests;
    ++stats.byService[received[0]];
    // Only codes below 32 fit the 32-bit mute mask.
    const bool dropped = received[0] < 32 && (faults.unansweredServices & (1u << received[0])) != 0;
    if (faults.silentMaster || dropped) {
        lastRequest.clear();
        return {};
    }
    // Requests are taken in either header form; the services work on the short one.
    std::vector<uint8_t> frame = received;
    bool tooLong = false;
    // The long form is accepted only if its short form would fit: a 258-byte long frame would be
    // 256 bytes short, so it gets BadLength.
    if (headerLength(received) == 4) {
        tooLong = received.size() - 2 > kShortFrameMax;
        if (!tooLong)
            frame =
                makeFrame(received[0], std::span<const uint8_t>(received.data() + 4, received.size() - 5));
    }

    std::vector<uint8_t> answer;
    if (tooLong) {
        answer = errorAnswer(received[0], ErrorReason::BadLength);
        lastRequest.clear();
    } else if (frame == lastRequest && lastAnswerRepeatable) {
        ++stats.repeated;
        answer = lastAnswer;
    } else {
        answer = execute(frame);
        auto statusAt = retryStatusPosition(frame[0]);
        lastRequest = frame;
        lastAnswer = answer;
        // Any other answer, such as a refusal or an error, is not replayed, so repeating that
        // request runs it again.
        lastAnswerRepeatable =
            statusAt && answer.size() > *statusAt && answer[0] == frame[0] && answer[*statusAt] == kAccepted;
    }
    if (answer.empty()) return answer;

    bool corrupt = false;
    // Corruption comes after lastAnswer is stored, so a replayed answer is drawn against the rate
    // afresh.
    if (faults.corruption == ChecksumCorruption::EveryFrame) {
        corrupt = true;
    } else if (faults.corruption == ChecksumCorruption::AtRate) {
        // The generator is reseeded only when the seed knob changes, so one reproducible sequence
        // runs across answers.
        if (faults.corruptionSeed != generatorSeed) {
            generatorSeed = faults.corruptionSeed;
            generator.seed(generatorSeed);
        }
        corrupt = std::uniform_real_distribution<double>(0.0, 1.0)(generator) < faults.corruptionRate;
    }
    if (corrupt) {
        // Inverting the checksum byte always leaves a nonzero XOR over the frame.
        answer.back() = static_cast<uint8_t>(answer.back() ^ 0xFF);
        ++stats.corrupted;
    }
    ++stats.answered;
    return answer;
}

PortView Simulator::Impl::view(uint8_t number) const
{
    PortView v;
    // Port numbers from kMaxPorts up get a default view; port 1 can be viewed even while only one
    // port is announced.
    if (number >= kMaxPorts) return v;
    const Port& p = ports[number];
    v.mode = p.mode;
    v.phase = p.phase;
    v.powered = powered;
    v.statusByte0 = statusByte0(p);
    v.statusByte1 = statusByte1(p);
    v.cyclesInPhase = p.cyclesInPhase;
    v.configRecord.assign(p.record.begin(), p.record.end());
    // The stored last byte is the checksum of the last record written, or 0 after construction, so
    // it is recomputed over the first 40 bytes.
    v.configRecord.back() =
        xorChecksum(std::span<const uint8_t>(p.record.data(), kPortConfigRecordLength - 1));
    v.outputData = p.output;
    v.controlByte0 = p.control0;
    v.controlByte1 = p.control1;
    v.controlBitsSeen0 = p.controlSeen0;
    v.controlBitsSeen1 = p.controlSeen1;
    v.isduPending = p.isduPending;
    v.isduResultReady = p.resultReady;
    v.queuedEvents = p.events.size();
    return v;
}

// ---- Simulator ----

Simulator::Simulator(SimulatorConfig config) : impl(std::make_unique<Impl>(std::move(config))) {}

Simulator::~Simulator()
{
    stopServing();
}

std::vector<uint8_t> Simulator::handleRequest(const std::vector<uint8_t>& frame)
{
    std::vector<uint8_t> answer;
    {
        std::lock_guard lock(impl->mutex);
        answer = impl->handle(frame);
    }
    // Waiters in waitForPort are woken after the lock is released.
    impl->changed.notify_all();
    return answer;
}

FaultKnobs Simulator::faults() const
{
    std::lock_guard lock(impl->mutex);
    FaultKnobs f = impl->faults;
    f.firmware = impl->bootloader.faults();  // counting knobs count down there
    return f;
}

void Simulator::setFaults(const FaultKnobs& knobs)
{
    changeFaults([&](FaultKnobs& f) { f = knobs; });
}

void Simulator::changeFaults(const std::function<void(FaultKnobs&)>& change)
{
    {
        std::lock_guard lock(impl->mutex);
        // The bootloader's live firmware knobs are read in first, so change edits current counts,
        // and are handed back afterwards.
        impl->faults.firmware = impl->bootloader.faults();
        change(impl->faults);
        impl->bootloader.setFaults(impl->faults.firmware);
        // Device loss and return take effect at once, not only at the next cycle.
        for (auto& p : impl->ports) impl->settle(p);
    }
    impl->changed.notify_all();
}

// Takes effect at the next settle; phases already reached are kept.
void Simulator::setStartupCycles(uint32_t preoperateAfter, uint32_t operateAfter,
                                 uint32_t preoperationalOperateAfter)
{
    std::lock_guard lock(impl->mutex);
    impl->config.preoperateAfterCycles = preoperateAfter;
    impl->config.operateAfterCycles = operateAfter;
    impl->config.preoperationalOperateAfterCycles = preoperationalOperateAfter;
}

// Only ISDU requests accepted afterwards use it; a pending request keeps its countdown.
void Simulator::setIsduLatency(uint32_t cycles)
{
    std::lock_guard lock(impl->mutex);
    impl->config.isduLatencyCycles = cycles;
}

ParameterStore& Simulator::parameters()
{
    // Handed out without the simulator lock; the store locks itself.
    return impl->store;
}

const DeviceIdentity& Simulator::device() const
{
    return impl->config.device;
}

Bootloader& Simulator::bootloader()
{
    return impl->bootloader;
}

FirmwareView Simulator::firmware() const
{
    return impl->bootloader.view();
}

std::optional<std::vector<uint8_t>> Simulator::completedBlob(uint16_t id) const
{
    return impl->bootloader.completedBlob(id);
}

std::vector<uint8_t> Simulator::installedFirmware() const
{
    return impl->bootloader.installedFirmware();
}

void Simulator::pushEvent(const SimEvent& e)
{
    {
        std::lock_guard lock(impl->mutex);
        // Other port numbers are dropped silently. Port 1's queue fills even while only one port
        // is announced.
        if (e.port >= kMaxPorts) return;
        impl->ports[e.port].events.push_back(e);
    }
    impl->changed.notify_all();
}

std::size_t Simulator::queuedEvents(uint8_t port) const
{
    std::lock_guard lock(impl->mutex);
    return port < kMaxPorts ? impl->ports[port].events.size() : 0;
}

void Simulator::clearEvents()
{
    std::lock_guard lock(impl->mutex);
    for (auto& p : impl->ports) p.events.clear();
}

void Simulator::setProcessDataInput(std::vector<uint8_t> bytes)
{
    std::lock_guard lock(impl->mutex);
    impl->deviceInput = std::move(bytes);
}

std::vector<uint8_t> Simulator::processDataOutput() const
{
    std::lock_guard lock(impl->mutex);
    // Port 0 only.
    return impl->ports[0].output;
}

void Simulator::setDigitalInput(bool level)
{
    std::lock_guard lock(impl->mutex);
    impl->digitalInput = level;
}

bool Simulator::digitalOutput() const
{
    std::lock_guard lock(impl->mutex);
    const Port& p = impl->ports[0];
    // True only in DigitalOutput mode with bit 0 of the first output byte set.
    return p.mode == ModeCode::DigitalOutput && !p.output.empty() && (p.output[0] & 0x01);
}

PortView Simulator::port(uint8_t number) const
{
    std::lock_guard lock(impl->mutex);
    return impl->view(number);
}

Statistics Simulator::statistics() const
{
    std::lock_guard lock(impl->mutex);
    return impl->stats;
}

void Simulator::resetStatistics()
{
    std::lock_guard lock(impl->mutex);
    impl->stats = {};
}

bool Simulator::waitForPort(const std::function<bool(const PortView&)>& predicate,
                            std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(impl->mutex);
    // The predicate sees port 0 only. It is checked at the start and after each notify, and the
    // result is false if the timeout passes with it still false.
    return impl->changed.wait_for(lock, timeout, [&] { return predicate(impl->view(0)); });
}

}  // namespace iolsim
