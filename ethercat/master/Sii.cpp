// SII EEPROM: the ESC's EEPROM interface (0x0500-0x050F), the per-device byte cache and the
// category parsers. Every category walk stays inside the first 4 KiB and inside the category's
// own length, so a corrupt or hostile image yields empty results, never a read past a buffer.
#include <functional>
#include <thread>

#include "ethercat/master/CpuRelax.h"
#include "ethercat/master/EscRegisters.h"
#include "ethercat/master/MasterContext.h"

namespace ecmaster {

namespace {
constexpr int kEepCommandAttempts = 4;
constexpr int kEepAccessAttempts = 1 + EC_DEFAULTRETRIES;  // per register access of the interface
constexpr int kEepNackRetries = 3;
constexpr auto kEepPollInterval = std::chrono::microseconds(200);
// Least time between two polls of a running read. A frame's round trip over a wire is longer,
// so there this never waits; a link that answers in a microsecond (an in-process segment) would
// otherwise turn one read into hundreds of polls, each a frame that can be lost and waited for.
constexpr auto kEepPollSpacing = std::chrono::microseconds(10);

// Waits, without giving up the processor, until `next`: the spacing is far below a sleep's
// granularity, and a yield on a loaded machine hands the processor away for a whole time slice.
void spinUntil(Clock::time_point next)
{
    while (Clock::now() < next) cpuRelax();
}

// Busy or unanswered polls past the deadline before a wait gives up. On a loaded host frames
// can sit in the kernel for milliseconds and reach the device in a batch: a repeated command
// and the poll behind it arrive together, and the poll sees the repeat's busy interface although
// the read itself finished long ago. Polls sent after that answer ask the device afresh.
constexpr int kLatePolls = 3;
constexpr auto kEepNackDelay = std::chrono::milliseconds(1);
constexpr uint16_t kFirstCategoryByte = ECT_SII_START * 2;
constexpr uint16_t kCategoryEnd = 0xFFFF;
constexpr uint16_t kCategoryStrings = ECT_SII_STRING;
constexpr uint16_t kCategoryGeneral = ECT_SII_GENERAL;
constexpr uint16_t kCategoryFmmu = ECT_SII_FMMU;
constexpr uint16_t kCategorySyncManager = ECT_SII_SM;
constexpr uint16_t kCategoryTxPdo = ECT_SII_PDO;  // the RxPDO category follows it

// A device's EEPROM interface, by station address or (before addresses are set) by position.
struct EepromTarget {
    EepromTarget(uint16_t address, bool byPosition = false) : adp(address), positional(byPosition) {}
    uint16_t adp;
    bool positional;
    Command as(Command stationCommand) const
    {
        if (!positional) return stationCommand;
        return stationCommand == Command::FPWR ? Command::APWR : Command::APRD;
    }
};

// The EEPROM control word once the interface is idle, or nothing on timeout/no answer. A read
// completes within tens of microseconds, about one frame's round trip, so it is asked again at
// once; a write takes milliseconds and is asked again every `interval`.
std::optional<uint16_t> waitEepromIdle(Context& ctx, EepromTarget configadr, Clock::time_point end,
                                       Clock::duration interval = Clock::duration::zero())
{
    int latePolls = 0;
    for (;;) {
        const auto polled = Clock::now();
        uint8_t status[2] = {};
        int wkc = transfer(ctx.exchange, configadr.as(Command::FPRD), configadr.adp, kRegEepControl, status,
                           2, EC_TIMEOUTRET);
        uint16_t value = getU16(status);
        if (wkc > 0 && !(value & kEepBusy)) return value;
        if (Clock::now() >= end && ++latePolls >= kLatePolls) return std::nullopt;
        if (interval > Clock::duration::zero())
            std::this_thread::sleep_for(interval);
        else
            spinUntil(polled + kEepPollSpacing);
    }
}

// One register access of the EEPROM interface, sent again while no device counted it (a lost
// frame must not turn into a failed or, worse, an empty read): `attempts` times at least, and on
// until `end`, the deadline of the whole read or write, so that a device missing frames for a
// few milliseconds costs time and not the access.
bool eepromAccess(Context& ctx, Command command, EepromTarget configadr, uint16_t reg, void* data,
                  size_t length, Clock::time_point end, int attempts = kEepAccessAttempts)
{
    for (int attempt = 0; attempt < attempts || Clock::now() < end; ++attempt) {
        if (transfer(ctx.exchange, configadr.as(command), configadr.adp, reg, data, length, EC_TIMEOUTRET) >
            0)
            return true;
    }
    return false;
}

bool issueEepromCommand(Context& ctx, EepromTarget configadr, uint16_t command, uint16_t word,
                        Clock::time_point end)
{
    uint8_t request[6] = {};
    putU16(request, command);
    putU16(request + 2, word);
    return eepromAccess(ctx, Command::FPWR, configadr, kRegEepControl, request, sizeof request, end,
                        kEepCommandAttempts);
}

bool clearEepromErrors(Context& ctx, EepromTarget configadr, uint16_t status, Clock::time_point end)
{
    if (!(status & kEepErrorMask)) return true;
    uint8_t zero[2] = {};
    return eepromAccess(ctx, Command::FPWR, configadr, kRegEepControl, zero, 2, end);
}

// The 4 or 8 bytes at `word`, as the ESC returns them.
std::optional<std::pair<uint64_t, int>> readEeprom(Context& ctx, EepromTarget configadr, uint16_t word,
                                                   int timeoutUs)
{
    auto end = Clock::now() + std::chrono::microseconds(timeoutUs);
    auto status = waitEepromIdle(ctx, configadr, end);
    if (!status || !clearEepromErrors(ctx, configadr, *status, end)) return std::nullopt;
    for (int tries = 0; tries <= kEepNackRetries; ++tries) {
        if (!issueEepromCommand(ctx, configadr, kEepCmdRead, word, end)) return std::nullopt;
        status = waitEepromIdle(ctx, configadr, end);
        if (!status) return std::nullopt;
        if (*status & kEepNack) {
            std::this_thread::sleep_for(kEepNackDelay);
            continue;
        }
        int bytes = (*status & kEepRead8Bytes) ? 8 : 4;
        uint8_t data[8] = {};
        if (!eepromAccess(ctx, Command::FPRD, configadr, kRegEepData, data, static_cast<size_t>(bytes), end))
            return std::nullopt;
        return std::make_pair(bytes == 8 ? getU64(data) : getU32(data), bytes);
    }
    return std::nullopt;
}

// One register access of the EEPROM interface for each of `who` (indexes into `reads`), sent
// again for a device that did not count it, up to `attempts` times. Returns the datagrams, in
// the order of `who`.
std::vector<Datagram> eepromAccessAll(Context& ctx, const std::vector<EepromRead>& reads,
                                      const std::vector<size_t>& who, Command command, uint16_t reg,
                                      const std::function<std::vector<uint8_t>(size_t)>& data,
                                      int attempts = kEepAccessAttempts)
{
    std::vector<Datagram> datagrams;
    datagrams.reserve(who.size());
    for (size_t i : who) datagrams.push_back({command, reads[i].configadr, reg, data(i)});
    transferAll(ctx.exchange, datagrams, EC_TIMEOUTRET, attempts);
    return datagrams;
}

// waitEepromIdle for each of `who`: the control words of the devices whose interface went idle
// before `end` (nothing for the others).
std::vector<std::optional<uint16_t>> waitEepromIdleAll(Context& ctx, const std::vector<EepromRead>& reads,
                                                       const std::vector<size_t>& who, Clock::time_point end)
{
    std::vector<std::optional<uint16_t>> status(who.size());
    std::vector<size_t> pending(who.size());
    for (size_t k = 0; k < who.size(); ++k) pending[k] = k;
    int latePolls = 0;
    while (!pending.empty()) {
        const auto polled = Clock::now();
        std::vector<Datagram> datagrams;
        for (size_t k : pending)
            datagrams.push_back({Command::FPRD, reads[who[k]].configadr, kRegEepControl, {0, 0}});
        transferAll(ctx.exchange, datagrams, EC_TIMEOUTRET);
        std::vector<size_t> busy;
        for (size_t n = 0; n < pending.size(); ++n) {
            uint16_t value = getU16(datagrams[n].data.data());
            if (datagrams[n].wkc > 0 && !(value & kEepBusy))
                status[pending[n]] = value;
            else
                busy.push_back(pending[n]);
        }
        pending = std::move(busy);
        if (!pending.empty() && Clock::now() >= end && ++latePolls >= kLatePolls) break;
        if (!pending.empty()) spinUntil(polled + kEepPollSpacing);
    }
    return status;
}
}  // namespace

void readEepromAll(Context& ctx, std::vector<EepromRead>& reads, int timeoutUs)
{
    auto end = Clock::now() + std::chrono::microseconds(timeoutUs);
    for (auto& r : reads) {
        r.value.reset();
        r.bytes = 0;
    }
    std::vector<size_t> all(reads.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = i;
    // Interface idle and its error bits cleared.
    std::vector<size_t> ready;
    {
        auto status = waitEepromIdleAll(ctx, reads, all, end);
        std::vector<size_t> withErrors;
        for (size_t k = 0; k < all.size(); ++k) {
            if (!status[k]) continue;
            if (*status[k] & kEepErrorMask)
                withErrors.push_back(all[k]);
            else
                ready.push_back(all[k]);
        }
        auto cleared = eepromAccessAll(ctx, reads, withErrors, Command::FPWR, kRegEepControl, [](size_t) {
            return std::vector<uint8_t>{0, 0};
        });
        for (size_t k = 0; k < withErrors.size(); ++k)
            if (cleared[k].wkc > 0) ready.push_back(withErrors[k]);
    }
    for (int tries = 0; tries <= kEepNackRetries && !ready.empty(); ++tries) {
        auto commands = eepromAccessAll(
            ctx, reads, ready, Command::FPWR, kRegEepControl,
            [&](size_t i) {
                std::vector<uint8_t> request(6, 0);
                putU16(request.data(), kEepCmdRead);
                putU16(request.data() + 2, reads[i].word);
                return request;
            },
            kEepCommandAttempts);
        std::vector<size_t> issued;
        for (size_t k = 0; k < ready.size(); ++k)
            if (commands[k].wkc > 0) issued.push_back(ready[k]);
        auto status = waitEepromIdleAll(ctx, reads, issued, end);
        std::vector<size_t> nacked, done;
        for (size_t k = 0; k < issued.size(); ++k) {
            if (!status[k]) continue;
            if (*status[k] & kEepNack)
                nacked.push_back(issued[k]);
            else
                done.push_back(issued[k]);
        }
        std::vector<int> bytes(reads.size(), 4);
        for (size_t k = 0; k < issued.size(); ++k)
            if (status[k] && (*status[k] & kEepRead8Bytes)) bytes[issued[k]] = 8;
        auto data = eepromAccessAll(ctx, reads, done, Command::FPRD, kRegEepData, [&](size_t i) {
            return std::vector<uint8_t>(static_cast<size_t>(bytes[i]), 0);
        });
        for (size_t k = 0; k < done.size(); ++k) {
            if (data[k].wkc == 0) continue;
            EepromRead& r = reads[done[k]];
            r.bytes = bytes[done[k]];
            r.value = r.bytes == 8 ? getU64(data[k].data.data()) : getU32(data[k].data.data());
        }
        if (!nacked.empty()) std::this_thread::sleep_for(kEepNackDelay);
        ready = std::move(nacked);
    }
}

namespace {
class DeviceSii final : public SiiSource {
public:
    DeviceSii(Context& ctx, uint16_t slave) : ctx_(ctx), slave_(slave)
    {
        if (ctx_.sii.slave != slave) {
            ctx_.sii.slave = slave;
            ctx_.sii.loaded.reset();
        }
    }
    ~DeviceSii() override
    {
        if (handedToMaster_) eepromToPdi(ctx_, slave_);
    }
    uint8_t byteAt(uint16_t address) override
    {
        if (address >= kSiiCacheBytes) return 0xFF;
        size_t word = address / 2;
        if (!ctx_.sii.loaded[word]) {
            if (ctx_.slave[slave_].eep_pdi) {
                eepromToMaster(ctx_, slave_);
                handedToMaster_ = true;
            }
            auto data =
                readEeprom(ctx_, ctx_.slave[slave_].configadr, static_cast<uint16_t>(word), EC_TIMEOUTEEP);
            if (!data) {
                failed_ = true;
                return 0xFF;
            }
            for (int i = 0; i < data->second && word * 2 + static_cast<size_t>(i) < kSiiCacheBytes; ++i) {
                ctx_.sii.bytes[word * 2 + static_cast<size_t>(i)] =
                    static_cast<uint8_t>(data->first >> (8 * i));
                ctx_.sii.loaded[(word * 2 + static_cast<size_t>(i)) / 2] = true;
            }
        }
        return ctx_.sii.bytes[address];
    }
    bool failed() const override { return failed_; }

private:
    Context& ctx_;
    uint16_t slave_;
    bool handedToMaster_ = false;
    bool failed_ = false;
};

uint16_t u16At(SiiSource& src, uint32_t address)
{
    return static_cast<uint16_t>(src.byteAt(static_cast<uint16_t>(address)) |
                                 src.byteAt(static_cast<uint16_t>(address + 1)) << 8);
}
}  // namespace

uint8_t siiCrc8(const uint8_t* data, size_t length)
{
    uint8_t crc = 0xFF;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

std::unique_ptr<SiiSource> deviceSii(Context& ctx, uint16_t slave)
{
    return std::make_unique<DeviceSii>(ctx, slave);
}

uint16_t siiFindCategory(SiiSource& src, uint16_t type, uint16_t* lengthBytes)
{
    uint32_t at = kFirstCategoryByte;
    while (at + 4 <= kSiiCacheBytes) {
        uint16_t found = u16At(src, at);
        uint32_t length = static_cast<uint32_t>(u16At(src, at + 2)) * 2;
        if (found == kCategoryEnd) return 0;
        if (found == type) {
            if (lengthBytes)
                *lengthBytes = static_cast<uint16_t>(std::min<uint32_t>(length, kSiiCacheBytes - (at + 4)));
            return static_cast<uint16_t>(at + 4);
        }
        at += 4 + length;
    }
    return 0;
}

std::string siiString(SiiSource& src, uint16_t number)
{
    uint16_t length = 0;
    uint16_t start = siiFindCategory(src, kCategoryStrings, &length);
    if (start == 0 || number == 0 || length == 0) return {};
    uint32_t end = start + static_cast<uint32_t>(length);
    uint8_t count = src.byteAt(start);
    if (number > count) return {};
    uint32_t at = start + 1u;
    for (uint16_t n = 1; at < end; ++n) {
        uint8_t size = src.byteAt(static_cast<uint16_t>(at));
        if (n == number) {
            std::string text;
            for (uint32_t i = 0; i < size && i < EC_MAXNAME && at + 1 + i < end; ++i)
                text.push_back(static_cast<char>(src.byteAt(static_cast<uint16_t>(at + 1 + i))));
            return text;
        }
        at += 1u + size;
    }
    return {};
}

std::optional<SiiGeneral> siiGeneral(SiiSource& src)
{
    uint16_t length = 0;
    uint16_t start = siiFindCategory(src, kCategoryGeneral, &length);
    if (start == 0 || length < 14) return std::nullopt;
    SiiGeneral g;
    g.nameIndex = src.byteAt(static_cast<uint16_t>(start + 3));
    g.coeDetails = src.byteAt(static_cast<uint16_t>(start + 5));
    g.foeDetails = src.byteAt(static_cast<uint16_t>(start + 6));
    g.eoeDetails = src.byteAt(static_cast<uint16_t>(start + 7));
    g.soeDetails = src.byteAt(static_cast<uint16_t>(start + 8));
    g.flags = src.byteAt(static_cast<uint16_t>(start + 11));
    g.ebusCurrentMa = static_cast<int16_t>(u16At(src, start + 12u));
    return g;
}

int siiSyncManagers(SiiSource& src, ec_slavet& slave)
{
    uint16_t length = 0;
    uint16_t start = siiFindCategory(src, kCategorySyncManager, &length);
    if (start == 0) return 0;
    int count = std::min<int>(length / 8, EC_MAXSM);
    for (int i = 0; i < count; ++i) {
        uint32_t at = start + static_cast<uint32_t>(i) * 8;
        slave.SM[i].StartAddr = u16At(src, at);
        slave.SM[i].SMlength = u16At(src, at + 2);
        slave.SM[i].SMflags = src.byteAt(static_cast<uint16_t>(at + 4)) +
            (static_cast<uint32_t>(src.byteAt(static_cast<uint16_t>(at + 6))) << 16);
        slave.SMtype[i] = src.byteAt(static_cast<uint16_t>(at + 7));
    }
    return count;
}

int siiFmmus(SiiSource& src, ec_slavet& slave)
{
    uint16_t length = 0;
    uint16_t start = siiFindCategory(src, kCategoryFmmu, &length);
    if (start == 0) return 0;
    uint8_t* funcs[EC_MAXFMMU] = {&slave.FMMU0func, &slave.FMMU1func, &slave.FMMU2func, &slave.FMMU3func};
    int count = std::min<int>(length, EC_MAXFMMU);
    for (int i = 0; i < count; ++i) *funcs[i] = src.byteAt(static_cast<uint16_t>(start + i));
    return count;
}

int siiPdo(SiiSource& src, ec_eepromPDOt& pdo, uint8_t t)
{
    pdo.nPDO = 0;
    pdo.Startpos = 0;
    pdo.Length = 0;
    for (auto& bits : pdo.SMbitsize) bits = 0;
    uint16_t length = 0;
    uint16_t start = siiFindCategory(src, static_cast<uint16_t>(kCategoryTxPdo + (t > 1 ? 1 : t)), &length);
    if (start == 0) return 0;
    pdo.Startpos = static_cast<uint16_t>(start - 2);
    pdo.Length = static_cast<uint16_t>(length / 2);
    uint32_t end = start + static_cast<uint32_t>(length);
    uint32_t at = start;
    int total = 0;
    while (at + 8 <= end && pdo.nPDO < EC_MAXEEPDO - 1) {
        uint16_t index = u16At(src, at);
        uint8_t entries = src.byteAt(static_cast<uint16_t>(at + 2));
        uint8_t sm = src.byteAt(static_cast<uint16_t>(at + 3));
        uint32_t entriesEnd = at + 8 + static_cast<uint32_t>(entries) * 8;
        if (entriesEnd > end) break;  // truncated PDO: not counted
        int bits = 0;
        for (uint32_t e = 0; e < entries; ++e) bits += src.byteAt(static_cast<uint16_t>(at + 8 + e * 8 + 5));
        ++pdo.nPDO;
        pdo.Index[pdo.nPDO] = index;
        pdo.SyncM[pdo.nPDO] = sm;
        pdo.BitSize[pdo.nPDO] = static_cast<uint16_t>(bits);
        if (sm < EC_MAXSM) {
            pdo.SMbitsize[sm] = static_cast<uint16_t>(pdo.SMbitsize[sm] + bits);
            total += bits;
        }
        at = entriesEnd;
    }
    return total;
}

std::optional<uint64_t> readEepromChecked(Context& ctx, uint16_t configadr, uint16_t word, int timeoutUs)
{
    auto data = readEeprom(ctx, configadr, word, timeoutUs);
    if (!data) return std::nullopt;
    return data->first;
}

uint64_t readEepromFP(Context& ctx, uint16_t configadr, uint16_t word, int timeoutUs)
{
    return readEepromChecked(ctx, configadr, word, timeoutUs).value_or(0);
}

namespace {
int writeEeprom(Context& ctx, EepromTarget configadr, uint16_t word, uint16_t data, int timeoutUs)
{
    auto end = Clock::now() + std::chrono::microseconds(timeoutUs);
    auto status = waitEepromIdle(ctx, configadr, end);
    if (!status || !clearEepromErrors(ctx, configadr, *status, end)) return 0;
    for (int tries = 0; tries <= kEepNackRetries; ++tries) {
        uint8_t value[2];
        putU16(value, data);
        if (!eepromAccess(ctx, Command::FPWR, configadr, kRegEepData, value, 2, end)) return 0;
        if (!issueEepromCommand(ctx, configadr, kEepCmdWrite, word, end)) return 0;
        std::this_thread::sleep_for(2 * kEepPollInterval);
        status = waitEepromIdle(ctx, configadr, end, kEepPollInterval);
        if (!status) return 0;
        if (*status & kEepNack) {
            std::this_thread::sleep_for(kEepNackDelay);
            continue;
        }
        return (*status & (kEepErrorMask | kEepWriteDisabled)) ? 0 : 1;
    }
    return 0;
}
}  // namespace

int writeEepromFP(Context& ctx, uint16_t configadr, uint16_t word, uint16_t data, int timeoutUs)
{
    return writeEeprom(ctx, configadr, word, data, timeoutUs);
}

std::optional<uint64_t> readEepromAP(Context& ctx, uint16_t aiadr, uint16_t word, int timeoutUs)
{
    auto data = readEeprom(ctx, EepromTarget(aiadr, true), word, timeoutUs);
    if (!data) return std::nullopt;
    return data->first;
}

int writeEepromAP(Context& ctx, uint16_t aiadr, uint16_t word, uint16_t data, int timeoutUs)
{
    return writeEeprom(ctx, EepromTarget(aiadr, true), word, data, timeoutUs);
}

int eepromToMaster(Context& ctx, uint16_t slave)
{
    if (!ctx.validSlave(slave)) return 0;
    ec_slavet& s = ctx.slave[slave];
    if (!s.eep_pdi) return 1;
    int wkc = 0;
    for (uint8_t value : {uint8_t{2}, uint8_t{0}}) {
        wkc = 0;
        for (int attempt = 0; attempt < kEepCommandAttempts && wkc <= 0; ++attempt)
            wkc = transfer(ctx.exchange, Command::FPWR, s.configadr, kRegEepConfig, &value, 1, EC_TIMEOUTRET);
    }
    s.eep_pdi = 0;
    return wkc;
}

int eepromToPdi(Context& ctx, uint16_t slave)
{
    if (!ctx.validSlave(slave)) return 0;
    ec_slavet& s = ctx.slave[slave];
    if (s.eep_pdi) return 1;
    uint8_t value = 1;
    int wkc = 0;
    for (int attempt = 0; attempt < kEepCommandAttempts && wkc <= 0; ++attempt)
        wkc = transfer(ctx.exchange, Command::FPWR, s.configadr, kRegEepConfig, &value, 1, EC_TIMEOUTRET);
    if (wkc > 0) s.eep_pdi = 1;
    return wkc;
}

}  // namespace ecmaster
