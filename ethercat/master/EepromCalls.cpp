// EEPROM access in the classic tools' steps: waiting for the interface to be idle, a read
// started in one call and collected in another (so that reads of many devices overlap), and a
// dump of the whole SII image.
#include <algorithm>
#include <cstring>
#include <thread>

#include "ethercat/master/EscRegisters.h"
#include "ethercat/master/MasterContext.h"

using namespace ecmaster;

namespace {
constexpr int kAttempts = 1 + EC_DEFAULTRETRIES;
constexpr auto kPollInterval = std::chrono::microseconds(200);

// 1 once the interface reports idle (status in *estat), 0 when it stays busy or unanswered.
uint16 waitNotBusy(Command read, uint16 adp, uint16* estat, int timeout)
{
    Context& ctx = globalContext();
    const auto end = Clock::now() + std::chrono::microseconds(std::max(timeout, 0));
    for (;;) {
        const auto polled = Clock::now();  // a stall past the deadline still gets one fresh answer
        uint8_t status[2] = {};
        int wkc = transfer(ctx.exchange, read, adp, kRegEepControl, status, 2, EC_TIMEOUTRET);
        if (wkc > 0) {
            if (estat) *estat = getU16(status);
            if (!(getU16(status) & kEepBusy)) return 1;
        }
        if (polled >= end) return 0;
        std::this_thread::sleep_for(kPollInterval);
    }
}

bool access(Command command, uint16 adp, uint16 reg, void* data, size_t length)
{
    for (int attempt = 0; attempt < kAttempts; ++attempt)
        if (transfer(globalContext().exchange, command, adp, reg, data, length, EC_TIMEOUTRET) > 0)
            return true;
    return false;
}
}  // namespace

uint16 ec_eeprom_waitnotbusyAP(uint16 aiadr, uint16* estat, int timeout)
{
    return waitNotBusy(Command::APRD, aiadr, estat, timeout);
}

uint16 ec_eeprom_waitnotbusyFP(uint16 configadr, uint16* estat, int timeout)
{
    return waitNotBusy(Command::FPRD, configadr, estat, timeout);
}

void ec_readeeprom1(uint16 slave, uint16 eeproma)
{
    Context& ctx = globalContext();
    if (!ctx.validSlave(slave)) return;
    const uint16 configadr = ctx.slave[slave].configadr;
    uint16 status = 0;
    if (!ec_eeprom_waitnotbusyFP(configadr, &status, EC_TIMEOUTEEP)) return;
    if (status & kEepErrorMask) {
        uint8_t zero[2] = {};
        access(Command::FPWR, configadr, kRegEepControl, zero, 2);
    }
    uint8_t request[6] = {};
    putU16(request, kEepCmdRead);
    putU16(request + 2, eeproma);
    access(Command::FPWR, configadr, kRegEepControl, request, sizeof request);
}

uint32 ec_readeeprom2(uint16 slave, int timeout)
{
    Context& ctx = globalContext();
    if (!ctx.validSlave(slave)) return 0;
    const uint16 configadr = ctx.slave[slave].configadr;
    uint16 status = 0;
    uint8_t data[4] = {};
    if (!ec_eeprom_waitnotbusyFP(configadr, &status, timeout)) return 0;
    if (!access(Command::FPRD, configadr, kRegEepData, data, sizeof data)) return 0;
    return getU32(data);
}

void ec_esidump(uint16 slave, uint8* esibuf)
{
    Context& ctx = globalContext();
    if (esibuf == nullptr || !ctx.validSlave(slave)) return;
    const bool wasPdi = ctx.slave[slave].eep_pdi != 0;
    eepromToMaster(ctx, slave);
    const uint16 configadr = ctx.slave[slave].configadr;
    const uint16 step = ctx.slave[slave].eep_8byte ? 4 : 2;  // words per read
    // The categories from word ECT_SII_START on, at the start of `esibuf`, up to erased words or
    // the end of EC_MAXEEPBUF bytes.
    uint8* out = esibuf;
    for (uint16 word = ECT_SII_START; word <= EC_MAXEEPBUF / 2; word = static_cast<uint16>(word + step)) {
        auto data = readEepromChecked(ctx, configadr, word, EC_TIMEOUTEEP);
        if (!data) break;
        uint8_t bytes[8];
        putU64(bytes, *data);
        const size_t room = static_cast<size_t>(esibuf + EC_MAXEEPBUF - out);
        const size_t n = std::min<size_t>(step * 2u, room);
        std::memcpy(out, bytes, n);
        out += n;
        if (static_cast<uint32>(*data) == 0xFFFFFFFFu || n < step * 2u) break;
    }
    if (wasPdi) eepromToPdi(ctx, slave);
}
