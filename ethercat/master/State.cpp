// AL state handling: reading, requesting and waiting for states, and bringing a device back
// after it was reset or lost its station address. A broadcast read of the AL status gives the
// OR of all devices; it is trusted only when it names a single state (INIT | PRE-OP reads as
// BOOT), otherwise every device is read on its own.
#include <thread>

#include "ethercat/master/EscRegisters.h"
#include "ethercat/master/MasterContext.h"

namespace ecmaster {

namespace {
// Pause between two polls in stateCheck, so a wait of EC_TIMEOUTSTATE (2 s) makes at most about
// 2000 polls plus the time the transfers themselves take.
constexpr auto kStatePollInterval = std::chrono::milliseconds(1);
// readState packs at most this many status reads into one exchange, e.g. 150 devices go out as
// devices 1..64, 65..128 and 129..150.
constexpr int kStatusReadsPerFrame = 64;
// The low four bits hold the state; the error flag (EC_STATE_ERROR, 0x10) and higher bits are
// dropped wherever a state is compared or returned.
constexpr uint16_t kStateMask = 0x0F;

// True for exactly one of INIT, PRE-OP, SAFE-OP or OPERATIONAL; 0, BOOT (0x03, which is also INIT
// | PRE-OP) and ORs such as 0x05 give false, so readState reads each device instead.
bool isSingleState(uint16_t state)
{
    return state == EC_STATE_INIT || state == EC_STATE_PRE_OP || state == EC_STATE_SAFE_OP ||
        state == EC_STATE_OPERATIONAL;
}

// One AL control write by station address; the result is transfer's (working counter, or a
// negative value when no frame came back).
int writeControl(Context& ctx, uint16_t configadr, uint16_t value, int timeoutUs)
{
    uint8_t data[2];
    putU16(data, value);
    return transfer(ctx.exchange, Command::FPWR, configadr, kRegAlControl, data, 2, timeoutUs);
}
}  // namespace

// Polls the AL status until its masked state equals reqstate or the deadline passes, and returns
// the last masked state (0 when nothing answered). Slave 0 broadcasts, so its answer is the OR of
// every device; other slaves read 6 bytes, whose bytes 4..5 give the AL status code.
uint16_t stateCheck(Context& ctx, uint16_t slave, uint16_t reqstate, int timeoutUs)
{
    // Slave 0 is allowed here, unlike in reconfigSlave; numbers past slavecount return 0 without a
    // transfer.
    if (slave > ctx.slavecount) return 0;
    // A negative timeout counts as 0; the deadline is then already past at the first check, so
    // exactly one poll is made.
    auto end = Clock::now() + std::chrono::microseconds(std::max(timeoutUs, 0));
    uint16_t state = 0;
    for (;;) {
        // Judged by when the poll went out: a stall past the deadline still gets one fresh answer.
        const auto polled = Clock::now();
        uint8_t status[6] = {};
        if (slave == 0) {
            // The broadcast leaves entry 0's ALstatuscode as it was; only its state is set.
            int wkc = transfer(ctx.exchange, Command::BRD, 0, kRegAlStatus, status, 2, EC_TIMEOUTRET);
            state = wkc > 0 ? getU16(status) : 0;
        } else {
            ec_slavet& s = ctx.slave[slave];
            int wkc =
                transfer(ctx.exchange, Command::FPRD, s.configadr, kRegAlStatus, status, 6, EC_TIMEOUTRET);
            state = wkc > 0 ? getU16(status) : 0;
            // The code is refreshed only on an answer: after a lost reply state becomes 0 but the
            // previous code stays.
            if (wkc > 0) s.ALstatuscode = getU16(status + 4);
        }
        // The stored word keeps the error flag; only the return value and the comparison below are
        // masked.
        ctx.slave[slave].state = state;
        // Masking makes a device in SAFE-OP with its error flag (0x14) match a request for SAFE-OP
        // (0x04).
        if ((state & kStateMask) == reqstate || polled >= end) break;
        std::this_thread::sleep_for(kStatePollInterval);
    }
    return static_cast<uint16_t>(state & kStateMask);
}

// Reports the lowest state on the bus and fills every device entry; entry 0 gets the lowest state
// and the OR of all AL status codes.
int readState(Context& ctx)
{
    uint8_t status[2] = {};
    // When no frame comes back, status stays zeroed and the wkc check below fails, so each device
    // is read on its own.
    int wkc = transfer(ctx.exchange, Command::BRD, 0, kRegAlStatus, status, 2, EC_TIMEOUTRET);
    uint16_t all = getU16(status);
    // The broadcast is believed only when every device counted it, none shows the error flag and
    // the OR is one state; e.g. devices in INIT and PRE-OP give 0x03 and fall through.
    if (ctx.slavecount > 0 && wkc >= ctx.slavecount && !(all & EC_STATE_ERROR) &&
        isSingleState(all & kStateMask)) {
        // Entry 0 is included, and every code is cleared because no device reported an error.
        for (int i = 0; i <= ctx.slavecount; ++i) {
            ctx.slave[i].state = all & kStateMask;
            ctx.slave[i].ALstatuscode = 0;
        }
        return all & kStateMask;
    }
    // 0xFF marks "no device seen yet", above any masked state (at most 0x0F).
    uint16_t lowest = 0xFF;
    uint16_t codes = 0;
    for (int first = 1; first <= ctx.slavecount; first += kStatusReadsPerFrame) {
        int last = std::min(ctx.slavecount, first + kStatusReadsPerFrame - 1);
        std::vector<Datagram> reads;
        for (int i = first; i <= last; ++i)
            reads.push_back(
                {Command::FPRD, ctx.slave[i].configadr, kRegAlStatus, std::vector<uint8_t>(6, 0)});
        // With no reply the whole group is recorded as state 0 and code 0.
        auto reply = ctx.exchange.exchange(reads, EC_TIMEOUTRET3);
        for (int i = first; i <= last; ++i) {
            ec_slavet& s = ctx.slave[i];
            // Replies come back in the order pushed, so i - first indexes the datagram of device
            // i.
            const Datagram* d = reply ? &(*reply)[static_cast<size_t>(i - first)] : nullptr;
            if (d && d->wkc > 0) {
                s.state = getU16(d->data.data());
                s.ALstatuscode = getU16(d->data.data() + 4);
            } else {
                s.state = 0;
                s.ALstatuscode = 0;
            }
            // A device that did not answer counts as state 0, pulling the bus minimum to 0;
            // devices at 0x04 and 0x08 give 4.
            lowest = std::min<uint16_t>(lowest, s.state & kStateMask);
            // An OR, so with two failing devices entry 0's code need not match either one.
            codes |= s.ALstatuscode;
        }
    }
    // Reached only when no device was read, i.e. slavecount is 0 or less.
    if (lowest == 0xFF) lowest = 0;
    ctx.slave[0].state = lowest;
    ctx.slave[0].ALstatuscode = codes;
    return lowest;
}

// Requests the state already stored in ctx.slave[slave].state, so the caller sets that field
// first; slave 0 broadcasts it to every device. Returns the working counter.
int writeState(Context& ctx, uint16_t slave)
{
    if (slave > ctx.slavecount) return 0;
    uint8_t data[2];
    putU16(data, ctx.slave[slave].state);
    if (slave == 0) return transfer(ctx.exchange, Command::BWR, 0, kRegAlControl, data, 2, EC_TIMEOUTRET3);
    return transfer(ctx.exchange, Command::FPWR, ctx.slave[slave].configadr, kRegAlControl, data, 2,
                    EC_TIMEOUTRET3);
}

// Brings one device from INIT back up through PRE-OP to SAFE-OP, rewriting its sync managers and
// FMMUs from the stored records. Returns the state of the last check (a step that fails returns
// the state it reached instead), or 0 when the slave number is invalid or the INIT request got no
// answer.
int reconfigSlave(Context& ctx, uint16_t slave, int timeoutUs)
{
    if (!ctx.validSlave(slave)) return 0;
    ec_slavet& s = ctx.slave[slave];
    // INIT without acknowledge: devices take a request for INIT as acknowledgement of an error.
    if (writeControl(ctx, s.configadr, EC_STATE_INIT, timeoutUs) <= 0) return 0;
    eepromToPdi(ctx, slave);
    uint16_t state = stateCheck(ctx, slave, EC_STATE_INIT, EC_TIMEOUTSTATE);
    // A device that does not reach INIT (including 0 for no answer) stops the sequence before any
    // register is rewritten.
    if (state != EC_STATE_INIT) return state;
    for (int k = 0; k < EC_MAXSM; ++k) {
        // Entries with start address 0 are skipped as not configured; each record is 8 bytes,
        // matching the 8-byte register spacing.
        if (s.SM[k].StartAddr == 0) continue;
        transfer(ctx.exchange, Command::FPWR, s.configadr, static_cast<uint16_t>(kRegSm0 + 8 * k), &s.SM[k],
                 sizeof(ec_smt), timeoutUs);
    }
    // The sync managers are written while the device is in INIT, before PRE-OP is asked for; write
    // results are not checked.
    writeControl(ctx, s.configadr, EC_STATE_PRE_OP, timeoutUs);
    state = stateCheck(ctx, slave, EC_STATE_PRE_OP, EC_TIMEOUTSTATE);
    if (state != EC_STATE_PRE_OP) return state;
    // The hook gets the slave number; its result is ignored.
    if (s.PO2SOconfig) s.PO2SOconfig(slave);
    writeControl(ctx, s.configadr, EC_STATE_SAFE_OP, timeoutUs);
    state = stateCheck(ctx, slave, EC_STATE_SAFE_OP, EC_TIMEOUTSTATE);
    // The first FMMUunused records are written, capped at EC_MAXFMMU (4) and 16 bytes apart; the
    // state returned is still the one read just before.
    for (int k = 0; k < std::min<int>(s.FMMUunused, EC_MAXFMMU); ++k)
        transfer(ctx.exchange, Command::FPWR, s.configadr, static_cast<uint16_t>(kRegFmmu0 + 16 * k),
                 &s.FMMU[k], sizeof(ec_fmmut), timeoutUs);
    return state;
}

// Under layoutMutex, so the process-data exchange and configuration calls are held off. Returns 1
// when the device still has its address, the working counter of restoring the address when the
// device at its position has none and is the one recorded, 0 otherwise.
int recoverSlave(Context& ctx, uint16_t slave, int timeoutUs)
{
    std::lock_guard layout(ctx.layoutMutex);
    if (!ctx.validSlave(slave)) return 0;
    ec_slavet& s = ctx.slave[slave];
    // The auto-increment address for APRD/APWR: device 3 gives 1 - 3, i.e. 0xFFFE.
    const uint16_t position = static_cast<uint16_t>(1 - slave);
    uint8_t address[2] = {};
    int wkc = transfer(ctx.exchange, Command::APRD, position, kRegStationAddress, address, 2, timeoutUs);
    if (wkc <= 0) return 0;
    if (getU16(address) == s.configadr) return 1;
    if (getU16(address) != 0) return 0;  // another device sits at this position
    // Give the device a temporary address, check it is the one we knew, then give it its own.
    uint8_t zero[2] = {};
    // Clears EC_TEMPNODE from any device that still holds it, so the FPRD and writes at that
    // address below reach only this device; the result is not checked.
    transfer(ctx.exchange, Command::FPWR, EC_TEMPNODE, kRegStationAddress, zero, 2, EC_TIMEOUTRET);
    uint8_t temporary[2];
    putU16(temporary, EC_TEMPNODE);
    if (transfer(ctx.exchange, Command::APWR, position, kRegStationAddress, temporary, 2, timeoutUs) <= 0)
        return 0;
    const uint16_t configadr = s.configadr;
    // EEPROM calls address the device through s.configadr, so it points at the temporary address
    // until it is put back at the end.
    s.configadr = EC_TEMPNODE;
    eepromToMaster(ctx, slave);
    uint8_t alias[2] = {};
    int rval = 0;
    // Alias, manufacturer, product ID and revision must all match the stored record; the first
    // failed read or mismatch stops the chain with false.
    bool same = transfer(ctx.exchange, Command::FPRD, EC_TEMPNODE, kRegAlias, alias, 2, timeoutUs) > 0 &&
        getU16(alias) == s.aliasadr &&
        static_cast<uint32_t>(readEepromFP(ctx, EC_TEMPNODE, ECT_SII_MANUF, EC_TIMEOUTEEP)) == s.eep_man &&
        static_cast<uint32_t>(readEepromFP(ctx, EC_TEMPNODE, ECT_SII_ID, EC_TIMEOUTEEP)) == s.eep_id &&
        static_cast<uint32_t>(readEepromFP(ctx, EC_TEMPNODE, ECT_SII_REV, EC_TIMEOUTEEP)) == s.eep_rev;
    uint8_t own[2];
    // A device that is not the one known gets 0 back, leaving the temporary address free, and the
    // call returns 0.
    putU16(own, same ? configadr : 0);
    int written = transfer(ctx.exchange, Command::FPWR, EC_TEMPNODE, kRegStationAddress, own, 2, timeoutUs);
    if (same) rval = written > 0 ? written : 0;
    s.configadr = configadr;
    return rval;
}

// Text of an AL status code from a fixed static table; the pointer stays valid for the program's
// life.
const char* alStatusText(uint16_t code)
{
    struct Entry {
        uint16_t code;
        const char* text;
    };
    static constexpr Entry kTexts[] = {
        {0x0000, "No error"},
        {0x0001, "Unspecified error"},
        {0x0002, "No memory"},
        {0x0011, "Invalid requested state change"},
        {0x0012, "Unknown requested state"},
        {0x0013, "Bootstrap not supported"},
        {0x0014, "No valid firmware"},
        {0x0015, "Invalid mailbox configuration"},
        {0x0016, "Invalid mailbox configuration"},
        {0x0017, "Invalid sync manager configuration"},
        {0x0018, "No valid inputs available"},
        {0x0019, "No valid outputs"},
        {0x001A, "Synchronization error"},
        {0x001B, "Sync manager watchdog"},
        {0x001C, "Invalid sync Manager types"},
        {0x001D, "Invalid output configuration"},
        {0x001E, "Invalid input configuration"},
        {0x001F, "Invalid watchdog configuration"},
        {0x0020, "Slave needs cold start"},
        {0x0021, "Slave needs INIT"},
        {0x0022, "Slave needs PREOP"},
        {0x0023, "Slave needs SAFEOP"},
        {0x0024, "Invalid input mapping"},
        {0x0025, "Invalid output mapping"},
        {0x0026, "Inconsistent settings"},
        {0x0027, "Freerun not supported"},
        {0x0028, "Synchronisation not supported"},
        {0x0029, "Freerun needs 3buffer mode"},
        {0x002A, "Background watchdog"},
        {0x002B, "No valid Inputs and Outputs"},
        {0x002C, "Fatal sync error"},
        {0x002D, "No sync error"},
        {0x002E, "Invalid input FMMU configuration"},
        {0x0030, "Invalid DC SYNC configuration"},
        {0x0031, "Invalid DC latch configuration"},
        {0x0032, "PLL error"},
        {0x0033, "DC sync IO error"},
        {0x0034, "DC sync timeout error"},
        {0x0035, "DC invalid sync cycle time"},
        {0x0036, "DC invalid sync0 cycle time"},
        {0x0037, "DC invalid sync1 cycle time"},
        {0x0041, "MBX_AOE"},
        {0x0042, "MBX_EOE"},
        {0x0043, "MBX_COE"},
        {0x0044, "MBX_FOE"},
        {0x0045, "MBX_SOE"},
        {0x004F, "MBX_VOE"},
        {0x0050, "EEPROM no access"},
        {0x0051, "EEPROM error"},
        {0x0060, "Slave restarted locally"},
        {0x0061, "Device identification value updated"},
        {0x00F0, "Application controller available"},
    };
    // Linear search returning the first matching entry; codes not in the table give "Unknown".
    for (const auto& e : kTexts)
        if (e.code == code) return e.text;
    return "Unknown";
}

}  // namespace ecmaster
