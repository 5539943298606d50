// DC sync signals of one device (SYNC0, SYNC0 + SYNC1) and the logical exchange that carries the
// reference clock's system time in the same frame.
#include "ethercat/master/EscRegisters.h"
#include "ethercat/master/MasterContext.h"

using namespace ecmaster;

namespace {
// The first SYNC0 pulse lies this far ahead of the device's system time, so that the start
// time is still in the future when the device takes it.
constexpr int64_t kSyncStartDelayNs = 100000000;
constexpr uint8_t kActivateCyclic = 0x01, kActivateSync0 = 0x02, kActivateSync1 = 0x04;

int writeRegister(Context& ctx, uint16_t configadr, uint16_t reg, const void* value, size_t length)
{
    std::vector<uint8_t> data(static_cast<const uint8_t*>(value),
                              static_cast<const uint8_t*>(value) + length);
    return transfer(ctx.exchange, Command::FPWR, configadr, reg, data.data(), data.size(), EC_TIMEOUTRET);
}

// Stops the sync unit, computes the start time from the device's own system time (a whole
// number of `period`s ahead, plus the shift), writes start and cycle times and activates it.
void programSync(uint16 slave, boolean act, uint8_t activation, uint32 cycle0, const uint32* cycle1,
                 int64_t period, int32 shift)
{
    Context& ctx = globalContext();
    if (!ctx.validSlave(slave)) return;
    ec_slavet& s = ctx.slave[slave];
    const uint8_t stop = 0;
    writeRegister(ctx, s.configadr, kRegDcSyncActivation, &stop, 1);
    const uint8_t toEtherCat = 0;
    writeRegister(ctx, s.configadr, kRegDcCycleUnitControl, &toEtherCat, 1);
    uint8_t raw[8] = {};
    transfer(ctx.exchange, Command::FPRD, s.configadr, kRegDcSystemTime, raw, 8, EC_TIMEOUTRET);
    const auto systemTime = static_cast<int64_t>(getU64(raw));
    int64_t start = period > 0 ? ((systemTime + kSyncStartDelayNs) / period) * period + period + shift
                               : systemTime + kSyncStartDelayNs + shift;
    putU64(raw, static_cast<uint64_t>(start));
    writeRegister(ctx, s.configadr, kRegDcStart0, raw, 8);
    putU32(raw, cycle0);
    writeRegister(ctx, s.configadr, kRegDcCycle0, raw, 4);
    if (cycle1) {
        putU32(raw, *cycle1);
        writeRegister(ctx, s.configadr, kRegDcCycle1, raw, 4);
    }
    const uint8_t activate = act ? activation : 0;
    writeRegister(ctx, s.configadr, kRegDcSyncActivation, &activate, 1);
    s.DCactive = act ? 1 : 0;
    s.DCshift = shift;
    s.DCcycle = static_cast<int32>(cycle0);
}
}  // namespace

void ec_dcsync0(uint16 slave, boolean act, uint32 CyclTime, int32 CyclShift)
{
    programSync(slave, act, kActivateCyclic | kActivateSync0, CyclTime, nullptr, CyclTime, CyclShift);
}

void ec_dcsync01(uint16 slave, boolean act, uint32 CyclTime0, uint32 CyclTime1, int32 CyclShift)
{
    // SYNC1 follows SYNC0: both line up again after the next whole multiple of SYNC0's cycle
    // beyond SYNC1's.
    int64_t period = CyclTime0 > 0 ? (static_cast<int64_t>(CyclTime1) / CyclTime0 + 1) * CyclTime0 : 0;
    programSync(slave, act, kActivateCyclic | kActivateSync0 | kActivateSync1, CyclTime0, &CyclTime1, period,
                CyclShift);
}

int ec_LRWDC(uint32 LogAdr, uint16 length, void* data, uint16 DCrs, int64* DCtime, int timeout)
{
    if ((length > 0 && data == nullptr) || DCtime == nullptr) return 0;
    if (length > kMaxDatagramData - kDatagramHeaderBytes - kWkcBytes - 8) return EC_NOFRAME;
    auto* bytes = static_cast<uint8_t*>(data);
    std::vector<uint8_t> dc(8);
    putU64(dc.data(), static_cast<uint64_t>(*DCtime));
    std::vector<Datagram> request;
    request.push_back(Datagram::logical(Command::LRW, LogAdr, std::vector<uint8_t>(bytes, bytes + length)));
    request.push_back({Command::FRMW, DCrs, kRegDcSystemTime, std::move(dc)});
    auto reply = globalContext().exchange.exchange(request, timeout);
    if (!reply || reply->size() < 2) return EC_NOFRAME;
    const Datagram& lrw = (*reply)[0];
    std::copy(lrw.data.begin(), lrw.data.end(), bytes);
    if ((*reply)[1].data.size() == 8) *DCtime = static_cast<int64>(getU64((*reply)[1].data.data()));
    return lrw.wkc;
}
