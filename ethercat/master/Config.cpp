// Enumeration and configuration: station addresses, SII identity and mailbox layout, PDO
// mapping and the process image. The image layout is computed on a copy of the device table and
// committed (to the table and to the devices) only once it is known to fit the caller's buffer.
#include <cstdio>
#include <cstring>
#include <functional>

#include "ethercat/master/EscRegisters.h"
#include "ethercat/master/MasterContext.h"

namespace ecmaster {

namespace {
constexpr uint32_t kDefaultMailboxSm0 = 0x00010026;
constexpr uint32_t kDefaultMailboxSm1 = 0x00010022;
constexpr uint16_t kDefaultMailboxStart = 0x1000;
constexpr uint16_t kDefaultMailboxLength = 0x80;
constexpr uint32_t kSmEnable = 0x00010000;
constexpr uint8_t kSmTypeOutputs = 3, kSmTypeInputs = 4;
constexpr uint8_t kFmmuRead = 1, kFmmuWrite = 2;
constexpr int kEepromCommandAttempts = 4;

int broadcastWrite(Context& ctx, uint16_t ado, std::vector<uint8_t> data)
{
    return transfer(ctx.exchange, Command::BWR, 0, ado, data.data(), data.size(), EC_TIMEOUTRET3);
}

int writeWord(Context& ctx, Command cmd, uint16_t adp, uint16_t ado, uint16_t value)
{
    uint8_t data[2];
    putU16(data, value);
    return transfer(ctx.exchange, cmd, adp, ado, data, 2, EC_TIMEOUTRET3);
}

// One datagram for each of `devices` (by position for APRD/APWR, else by station address),
// exchanged together; the answers in the order of `devices`.
std::vector<Datagram> eachDevice(Context& ctx, const std::vector<int>& devices, Command command, uint16_t ado,
                                 const std::function<std::vector<uint8_t>(int)>& data,
                                 int timeoutUs = EC_TIMEOUTRET3, int attempts = 1)
{
    const bool positional = command == Command::APRD || command == Command::APWR;
    std::vector<Datagram> datagrams;
    datagrams.reserve(devices.size());
    for (int s : devices)
        datagrams.push_back(
            {command, positional ? static_cast<uint16_t>(1 - s) : ctx.slave[s].configadr, ado, data(s)});
    if (!datagrams.empty()) transferAll(ctx.exchange, datagrams, timeoutUs, attempts);
    return datagrams;
}

// The word answered for device `s` by an eachDevice over all devices.
uint16_t wordOf(const std::vector<Datagram>& answers, int s)
{
    return getU16(answers[static_cast<size_t>(s - 1)].data.data());
}

// 32-bit EEPROM values of many devices, read together. A device that returns 8 bytes per read
// has the next two words read with the first; they are taken from there.
class EepromWords {
public:
    explicit EepromWords(Context& ctx) : ctx_(ctx) {}
    // Stores the low 32 bits at `word` of each of `devices`; false when any EEPROM could not be
    // read (never 0 as data).
    bool read(const std::vector<int>& devices, uint16_t word, const std::function<void(int, uint32_t)>& store)
    {
        std::vector<EepromRead> reads;
        std::vector<int> readers;
        for (int s : devices) {
            if (auto known = cached(s, word)) {
                store(s, *known);
                continue;
            }
            reads.push_back({ctx_.slave[s].configadr, word, std::nullopt, 0});
            readers.push_back(s);
        }
        if (reads.empty()) return true;
        readEepromAll(ctx_, reads, EC_TIMEOUTEEP);
        for (size_t k = 0; k < reads.size(); ++k) {
            if (!reads[k].value) return false;
            read_.push_back({readers[k], reads[k].word, *reads[k].value, reads[k].bytes});
            store(readers[k], static_cast<uint32_t>(*reads[k].value));
        }
        return true;
    }

private:
    struct Done {
        int slave;
        uint16_t word;
        uint64_t value;
        int bytes;
    };
    std::optional<uint32_t> cached(int s, uint16_t word) const
    {
        for (const Done& d : read_)
            if (d.slave == s && d.word <= word && word + 2 <= d.word + d.bytes / 2)
                return static_cast<uint32_t>(d.value >> (16 * (word - d.word)));
        return std::nullopt;
    }
    Context& ctx_;
    std::vector<Done> read_;
};

// An enumeration that could not read what it needs leaves no half-known device behind.
int enumerationFailed(Context& ctx)
{
    ctx.slavecount = 0;
    return EC_ERROR;
}

void findParent(Context& ctx, int s)
{
    // Walk back: end points close a branch, junctions open one; the parent is the first device
    // with a free port once all branches in between are closed.
    if (s <= 1) return;
    int open = 0;
    for (int c = s - 1; c >= 1; --c) {
        uint8_t topology = ctx.slave[c].topology;
        if (topology == 1) --open;
        if (topology == 3) ++open;
        if (topology == 4) open += 2;
        if ((open >= 0 && topology > 1) || c == 1) {
            ctx.slave[s].parent = static_cast<uint16_t>(c);
            return;
        }
    }
}

// Identity-matched devices share the first one's details. False when the SII could not be
// read; the device's entry is then not to be used.
bool readSiiDetails(Context& ctx, int s)
{
    ec_slavet& slave = ctx.slave[s];
    for (int p = 1; p < s; ++p) {
        const ec_slavet& prev = ctx.slave[p];
        if (prev.eep_man == slave.eep_man && prev.eep_id == slave.eep_id && prev.eep_rev == slave.eep_rev) {
            slave.CoEdetails = prev.CoEdetails;
            slave.FoEdetails = prev.FoEdetails;
            slave.EoEdetails = prev.EoEdetails;
            slave.SoEdetails = prev.SoEdetails;
            slave.blockLRW = prev.blockLRW;
            slave.Ebuscurrent = prev.Ebuscurrent;
            std::memcpy(slave.name, prev.name, sizeof slave.name);
            for (int k = 0; k < EC_MAXSM; ++k) {
                slave.SM[k] = prev.SM[k];
                slave.SMtype[k] = prev.SMtype[k];
            }
            slave.FMMU0func = prev.FMMU0func;
            slave.FMMU1func = prev.FMMU1func;
            slave.FMMU2func = prev.FMMU2func;
            slave.FMMU3func = prev.FMMU3func;
            return true;
        }
    }
    auto sii = deviceSii(ctx, static_cast<uint16_t>(s));
    if (auto general = siiGeneral(*sii)) {
        slave.CoEdetails = general->coeDetails;
        slave.FoEdetails = general->foeDetails;
        slave.EoEdetails = general->eoeDetails;
        slave.SoEdetails = general->soeDetails;
        slave.blockLRW = (general->flags & 0x02) ? 1 : 0;
        slave.Ebuscurrent = general->ebusCurrentMa;
    }
    std::string name = siiString(*sii, 1);
    if (name.empty()) {
        std::snprintf(slave.name, sizeof slave.name, "? M:%8.8x I:%8.8x", slave.eep_man, slave.eep_id);
    } else {
        std::snprintf(slave.name, sizeof slave.name, "%s", name.c_str());
    }
    siiSyncManagers(*sii, slave);
    siiFmmus(*sii, slave);
    // 0xFF marks an FMMU the device does not use.
    for (uint8_t* func : {&slave.FMMU0func, &slave.FMMU1func, &slave.FMMU2func, &slave.FMMU3func})
        if (*func == 0xFF) *func = 0;
    return !sii->failed();
}

// Summed bit length of the entries of PDO mapping object `pdo`, read object by object.
int pdoMappingBits(Context& ctx, uint16_t slave, uint16_t pdo)
{
    uint8_t entries = 0;
    int size = 1;
    if (sdoRead(ctx, slave, pdo, 0, false, &size, &entries, EC_TIMEOUTRXM) <= 0) return 0;
    int bits = 0;
    for (uint8_t e = 1; e <= entries && e != 0; ++e) {
        uint8_t mapping[4] = {};
        size = 4;
        if (sdoRead(ctx, slave, pdo, e, false, &size, mapping, EC_TIMEOUTRXM) > 0) bits += mapping[0];
    }
    return bits;
}

// Reads a whole object with complete access from subindex 0: the count, a padding byte, then
// the entries of `entryBytes` each. Nothing when the device refuses it.
std::optional<std::vector<uint8_t>> readComplete(Context& ctx, uint16_t slave, uint16_t index,
                                                 size_t entryBytes)
{
    std::vector<uint8_t> data(2 + 255 * entryBytes);
    int size = static_cast<int>(data.size());
    if (sdoRead(ctx, slave, index, 0, true, &size, data.data(), EC_TIMEOUTRXM) <= 0 || size < 2)
        return std::nullopt;
    data.resize(static_cast<size_t>(size));
    return data;
}

// Summed bit length of the PDOs assigned in `assignIndex` (0x1C1n). With `completeAccess`, the
// assignment and each mapping object are read in one transfer each; a device that refuses it
// (complete access is a known source of aborts) is read object by object from then on, and
// `completeAccess` is cleared so its other objects are not tried again.
int pdoAssignBits(Context& ctx, uint16_t slave, uint16_t assignIndex, bool& completeAccess)
{
    std::vector<uint16_t> pdos;
    auto assignment = completeAccess ? readComplete(ctx, slave, assignIndex, 2) : std::nullopt;
    if (assignment) {
        size_t count = std::min<size_t>((*assignment)[0], (assignment->size() - 2) / 2);
        for (size_t n = 0; n < count; ++n) pdos.push_back(getU16(&(*assignment)[2 + 2 * n]));
    } else {
        completeAccess = false;
        uint8_t count = 0;
        int size = 1;
        if (sdoRead(ctx, slave, assignIndex, 0, false, &size, &count, EC_TIMEOUTRXM) <= 0) return 0;
        for (uint8_t n = 1; n <= count && n != 0; ++n) {
            uint8_t raw[2] = {};
            size = 2;
            if (sdoRead(ctx, slave, assignIndex, n, false, &size, raw, EC_TIMEOUTRXM) > 0)
                pdos.push_back(getU16(raw));
        }
    }
    int bits = 0;
    for (uint16_t pdo : pdos) {
        if (pdo == 0) continue;
        auto mapping = completeAccess ? readComplete(ctx, slave, pdo, 4) : std::nullopt;
        if (!mapping) {
            completeAccess = false;
            bits += pdoMappingBits(ctx, slave, pdo);
            continue;
        }
        size_t count = std::min<size_t>((*mapping)[0], (mapping->size() - 2) / 4);
        for (size_t e = 0; e < count; ++e) bits += (*mapping)[2 + 4 * e];
    }
    return bits;
}

// SM types and process-data sizes from 0x1C00 / 0x1C1n. False when the device has none.
bool mapFromCoe(Context& ctx, uint16_t slave, int& outputBits, int& inputBits, bool completeAccess)
{
    ec_slavet& s = ctx.slave[slave];
    uint8_t smCount = 0;
    int size = 1;
    if (sdoRead(ctx, slave, 0x1C00, 0, false, &size, &smCount, EC_TIMEOUTRXM) <= 0 || smCount <= 2)
        return false;
    smCount = std::min<uint8_t>(smCount, EC_MAXSM);
    int shift = 0;  // some devices list their SM types shifted by one
    for (uint8_t sm = 2; sm < smCount; ++sm) {
        uint8_t type = 0;
        size = 1;
        if (sdoRead(ctx, slave, 0x1C00, static_cast<uint8_t>(sm + 1), false, &size, &type, EC_TIMEOUTRXM) <=
            0)
            continue;
        if (sm == 2 && type == 2) shift = 1;
        if (type) type = static_cast<uint8_t>(type + shift);
        if (sm == 2 && type == 0) type = kSmTypeOutputs;
        if (sm == 3 && type == 0) type = kSmTypeInputs;
        s.SMtype[sm] = type;
        if (type == 0) s.SM[sm].SMflags &= ~kSmEnable;
        if (type == kSmTypeOutputs || type == kSmTypeInputs) {
            int bits = pdoAssignBits(ctx, slave, static_cast<uint16_t>(0x1C10 + sm), completeAccess);
            if (bits) {
                s.SM[sm].SMlength = static_cast<uint16_t>((bits + 7) / 8);
                (type == kSmTypeOutputs ? outputBits : inputBits) += bits;
            }
        }
    }
    return outputBits > 0 || inputBits > 0;
}

// SM sizes and types from the SII PDO categories. False (and nothing changed) when the SII
// could not be read.
bool mapFromSii(Context& ctx, uint16_t slave, int& outputBits, int& inputBits)
{
    ec_slavet& s = ctx.slave[slave];
    auto outputs = std::make_unique<ec_eepromPDOt>();
    auto inputs = std::make_unique<ec_eepromPDOt>();
    auto sii = deviceSii(ctx, slave);
    outputBits = siiPdo(*sii, *outputs, 1);
    inputBits = siiPdo(*sii, *inputs, 0);
    if (sii->failed()) return false;
    for (const auto& [pdo, type] :
         {std::pair{outputs.get(), kSmTypeOutputs}, std::pair{inputs.get(), kSmTypeInputs}})
        for (int sm = 0; sm < EC_MAXSM; ++sm)
            if (pdo->SMbitsize[sm]) {
                s.SM[sm].SMlength = static_cast<uint16_t>((pdo->SMbitsize[sm] + 7) / 8);
                s.SMtype[sm] = type;
            }
    return true;
}

struct Layout {
    uint32_t logAddr = 0;
    uint8_t bitPos = 0;
    uint32_t segmentSize = 0;
    int segment = 0;
};

void addToSegment(ec_groupt& group, Layout& at, uint32_t diff)
{
    if (at.segmentSize + diff > static_cast<uint32_t>(kMaxIoSegmentBytes) && at.segmentSize > 0) {
        group.IOsegment[at.segment] = at.segmentSize;
        if (at.segment < EC_MAXIOSEGMENTS - 1) {
            ++at.segment;
            at.segmentSize = diff;
        } else {
            at.segmentSize += diff;
        }
    } else {
        at.segmentSize += diff;
    }
}

// FMMUs for the SMs of `smType` of one device; returns the image offset of its first byte
// (or -1 when it has none) and records the start bit.
long mapDirection(ec_slavet& s, ec_groupt& group, Layout& at, uint8_t smType, uint32_t bits, uint32_t bytes,
                  uint8_t& startBit)
{
    long first = -1;
    uint32_t done = 0;
    int sm = 0;
    const uint32_t needed = (bits + 7) / 8;
    while (sm < EC_MAXSM && done < needed && s.FMMUunused < EC_MAXFMMU) {
        while (sm < EC_MAXSM && s.SMtype[sm] != smType) ++sm;
        if (sm >= EC_MAXSM) break;
        ec_fmmut& f = s.FMMU[s.FMMUunused];
        f = ec_fmmut{};
        f.PhysStart = s.SM[sm].StartAddr;
        uint32_t byteCount = s.SM[sm].SMlength;
        uint32_t endAddr = s.SM[sm].StartAddr + byteCount;
        ++sm;
        // Contiguous SMs of the same direction share one FMMU.
        while (byteCount * 8 < bits && sm < EC_MAXSM) {
            while (sm < EC_MAXSM && s.SMtype[sm] != smType) ++sm;
            if (sm >= EC_MAXSM || s.SM[sm].StartAddr > endAddr) break;
            byteCount += s.SM[sm].SMlength;
            endAddr = s.SM[sm].StartAddr + s.SM[sm].SMlength;
            ++sm;
        }
        uint32_t size;
        if (bytes == 0) {  // bit-packed device
            f.LogStart = at.logAddr;
            f.LogStartbit = at.bitPos;
            uint32_t endBit = at.bitPos + bits - 1;
            f.LogLength = static_cast<uint16_t>(endBit / 8 + 1);
            f.LogEndbit = static_cast<uint8_t>(endBit % 8);
            at.logAddr += endBit / 8;
            at.bitPos = static_cast<uint8_t>(endBit % 8 + 1);
            if (at.bitPos > 7) {
                ++at.logAddr;
                at.bitPos = 0;
            }
            size = f.LogLength;
        } else {
            if (at.bitPos) {
                ++at.logAddr;
                at.bitPos = 0;
            }
            size = std::min(byteCount, bytes - std::min(bytes, done));
            f.LogStart = at.logAddr;
            f.LogStartbit = 0;
            f.LogLength = static_cast<uint16_t>(size);
            f.LogEndbit = 7;
            at.logAddr += size;
        }
        done += size;
        f.PhysStartBit = 0;
        f.FMMUtype = smType == kSmTypeOutputs ? kFmmuWrite : kFmmuRead;
        f.FMMUactive = 1;
        if (first < 0) {
            first = static_cast<long>(f.LogStart - group.logstartaddr);
            startBit = f.LogStartbit;
        }
        ++(smType == kSmTypeOutputs ? group.outputsWKC : group.inputsWKC);
        ++s.FMMUunused;
    }
    return first;
}
}  // namespace

int configInit(Context& ctx, bool /*usetable: no built-in device table*/)
{
    std::lock_guard layout(ctx.layoutMutex);
    ctx.slavecount = 0;
    for (auto& s : ctx.slave) s = ec_slavet{};
    for (int g = 0; g < EC_MAXGROUP; ++g) {
        ctx.group[g] = ec_groupt{};
        ctx.group[g].logstartaddr = static_cast<uint32_t>(g) << 16;
    }
    ctx.sii.slave = 0;
    ctx.sii.loaded.reset();
    dropPendingProcessData(ctx, -1);
    broadcastWrite(ctx, kRegDlAlias, {0});
    broadcastWrite(ctx, kRegAlControl, le16(EC_STATE_INIT | EC_STATE_ACK));
    broadcastWrite(ctx, kRegAlControl, le16(EC_STATE_INIT | EC_STATE_ACK));
    uint8_t type[2] = {};
    int count = transfer(ctx.exchange, Command::BRD, 0, kRegType, type, 2, EC_TIMEOUTSAFE);
    if (count >= EC_MAXSLAVE) return EC_SLAVECOUNTEXCEEDED;
    if (count <= 0) return count;
    broadcastWrite(ctx, kRegDlPort, {0});
    broadcastWrite(ctx, kRegEventMask, le16(0x0004));
    broadcastWrite(ctx, kRegRxErrors, std::vector<uint8_t>(8, 0));
    broadcastWrite(ctx, kRegFmmu0, std::vector<uint8_t>(16 * 3, 0));
    broadcastWrite(ctx, kRegSm0, std::vector<uint8_t>(8 * 4, 0));
    broadcastWrite(ctx, kRegDcSyncActivation, {0});
    broadcastWrite(ctx, kRegDcSystemTime, std::vector<uint8_t>(4, 0));
    broadcastWrite(ctx, kRegDcSpeedStart, le16(0x1000));
    broadcastWrite(ctx, kRegDcTimeFilter, le16(0x0C00));
    broadcastWrite(ctx, kRegDlAlias, {0});
    broadcastWrite(ctx, kRegAlControl, le16(EC_STATE_INIT | EC_STATE_ACK));
    broadcastWrite(ctx, kRegEepConfig, {2});
    broadcastWrite(ctx, kRegEepConfig, {0});
    ctx.slavecount = count;

    // Each step below is one frame (or as few as the datagrams fit) with a datagram for every
    // device, in place of a frame per device and step.
    std::vector<int> all(static_cast<size_t>(count));
    for (int s = 1; s <= count; ++s) all[static_cast<size_t>(s - 1)] = s;
    auto zeros = [](size_t bytes) { return [bytes](int) { return std::vector<uint8_t>(bytes, 0); }; };

    auto pdiTypes = eachDevice(ctx, all, Command::APRD, kRegPdiType, zeros(2));
    eachDevice(ctx, all, Command::APWR, kRegStationAddress,
               [](int s) { return le16(static_cast<uint16_t>(EC_NODEOFFSET + s)); });
    eachDevice(ctx, all, Command::APWR, kRegDlControl, [](int s) { return le16(s == 1 ? 1 : 0); });
    auto addresses = eachDevice(ctx, all, Command::APRD, kRegStationAddress, zeros(2));
    for (int s = 1; s <= count; ++s) {
        ec_slavet& slave = ctx.slave[s];
        slave.Itype = wordOf(pdiTypes, s);
        slave.configadr = wordOf(addresses, s);
        // Any other answer means the address never arrived (devices not yet addressed all answer
        // at 0) or the read was lost: what would be read from that address is not this device's.
        if (slave.configadr != EC_NODEOFFSET + s) return enumerationFailed(ctx);
    }
    auto aliases = eachDevice(ctx, all, Command::FPRD, kRegAlias, zeros(2));
    auto eepromControls = eachDevice(ctx, all, Command::FPRD, kRegEepControl, zeros(2));
    for (int s = 1; s <= count; ++s) {
        ec_slavet& slave = ctx.slave[s];
        slave.aliasadr = wordOf(aliases, s);
        slave.eep_8byte = (wordOf(eepromControls, s) & kEepRead8Bytes) ? 1 : 0;
    }

    // Identity and mailbox words from every EEPROM at once.
    EepromWords eeprom(ctx);
    std::vector<uint32_t> mailbox(static_cast<size_t>(count) + 1), protocols(static_cast<size_t>(count) + 1);
    if (!eeprom.read(all, ECT_SII_MANUF, [&](int s, uint32_t v) { ctx.slave[s].eep_man = v; }) ||
        !eeprom.read(all, ECT_SII_ID, [&](int s, uint32_t v) { ctx.slave[s].eep_id = v; }) ||
        !eeprom.read(all, ECT_SII_REV, [&](int s, uint32_t v) { ctx.slave[s].eep_rev = v; }) ||
        !eeprom.read(all, ECT_SII_RXMBXADR, [&](int s, uint32_t v) { mailbox[static_cast<size_t>(s)] = v; }))
        return enumerationFailed(ctx);
    std::vector<int> withMailbox;
    for (int s = 1; s <= count; ++s) {
        ec_slavet& slave = ctx.slave[s];
        slave.mbx_wo = static_cast<uint16_t>(mailbox[static_cast<size_t>(s)]);
        slave.mbx_l = static_cast<uint16_t>(mailbox[static_cast<size_t>(s)] >> 16);
        if (slave.mbx_l > 0) withMailbox.push_back(s);
    }
    if (!eeprom.read(withMailbox, ECT_SII_TXMBXADR,
                     [&](int s, uint32_t v) { mailbox[static_cast<size_t>(s)] = v; }) ||
        !eeprom.read(withMailbox, ECT_SII_MBXPROTO,
                     [&](int s, uint32_t v) { protocols[static_cast<size_t>(s)] = v; }))
        return enumerationFailed(ctx);
    for (int s : withMailbox) {
        ec_slavet& slave = ctx.slave[s];
        slave.mbx_ro = static_cast<uint16_t>(mailbox[static_cast<size_t>(s)]);
        slave.mbx_rl = static_cast<uint16_t>(mailbox[static_cast<size_t>(s)] >> 16);
        if (slave.mbx_rl == 0) slave.mbx_rl = slave.mbx_l;
        slave.mbx_proto = static_cast<uint16_t>(protocols[static_cast<size_t>(s)]);
    }

    auto features = eachDevice(ctx, all, Command::FPRD, kRegFeatures, zeros(2));
    auto dlStatus = eachDevice(ctx, all, Command::FPRD, kRegDlStatus, zeros(2));
    auto portDescriptors = eachDevice(ctx, all, Command::FPRD, kRegPortDescriptor, zeros(2));
    auto alStatus = eachDevice(ctx, all, Command::FPRD, kRegAlStatus, zeros(6), EC_TIMEOUTRET);
    for (int s = 1; s <= count; ++s) {
        ec_slavet& slave = ctx.slave[s];
        slave.hasdc = (wordOf(features, s) & 0x04) ? TRUE : FALSE;
        uint16_t dl = wordOf(dlStatus, s);
        for (int port = 0; port < 4; ++port) {
            if (((dl >> (8 + 2 * port)) & 0x03) == 0x02) {
                slave.activeports = static_cast<uint8_t>(slave.activeports | 1 << port);
                ++slave.topology;
            }
        }
        slave.ptype = static_cast<uint8_t>(wordOf(portDescriptors, s));
        findParent(ctx, s);
        // A device already in INIT is taken as it answered; any other waits for INIT as always.
        const Datagram& status = alStatus[static_cast<size_t>(s - 1)];
        uint16_t state = status.wkc > 0 ? getU16(status.data.data()) : 0;
        if (status.wkc > 0) slave.ALstatuscode = getU16(status.data.data() + 4);
        slave.state = state;
        if ((state & 0x0F) != EC_STATE_INIT)
            stateCheck(ctx, static_cast<uint16_t>(s), EC_STATE_INIT, EC_TIMEOUTSTATE);
        if (slave.mbx_l > 0) {
            slave.SMtype[0] = 1;
            slave.SMtype[1] = 2;
            slave.SMtype[2] = 3;
            slave.SMtype[3] = 4;
            slave.SM[0] = {slave.mbx_wo, slave.mbx_l, kDefaultMailboxSm0};
            slave.SM[1] = {slave.mbx_ro, slave.mbx_rl, kDefaultMailboxSm1};
        }
        if (!readSiiDetails(ctx, s)) return enumerationFailed(ctx);
        ctx.slave[0].Ebuscurrent = static_cast<int16_t>(ctx.slave[0].Ebuscurrent + slave.Ebuscurrent);
        if (slave.mbx_l > 0) {
            if (slave.SM[0].StartAddr == 0) {
                slave.SM[0] = {kDefaultMailboxStart, kDefaultMailboxLength, kDefaultMailboxSm0};
                slave.SMtype[0] = 1;
            }
            if (slave.SM[1].StartAddr == 0) {
                slave.SM[1] = {kDefaultMailboxStart + kDefaultMailboxLength, kDefaultMailboxLength,
                               kDefaultMailboxSm1};
                slave.SMtype[1] = 2;
            }
        }
    }
    auto mailboxSms = eachDevice(ctx, withMailbox, Command::FPWR, kRegSm0, [&](int s) {
        const auto* sm = reinterpret_cast<const uint8_t*>(&ctx.slave[s].SM[0]);
        return std::vector<uint8_t>(sm, sm + 2 * sizeof(ec_smt));
    });
    for (const auto& written : mailboxSms)
        if (written.wkc == 0) return enumerationFailed(ctx);  // a device without its mailbox is not usable
    std::vector<int> eepromToDevice;
    for (int s = 1; s <= count; ++s)
        if (!ctx.slave[s].eep_pdi) eepromToDevice.push_back(s);
    auto handedOver = eachDevice(
        ctx, eepromToDevice, Command::FPWR, kRegEepConfig, [](int) { return std::vector<uint8_t>{1}; },
        EC_TIMEOUTRET, kEepromCommandAttempts);
    for (size_t k = 0; k < eepromToDevice.size(); ++k)
        if (handedOver[k].wkc > 0) ctx.slave[eepromToDevice[k]].eep_pdi = 1;
    eachDevice(ctx, all, Command::FPWR, kRegAlControl,
               [](int) { return le16(EC_STATE_PRE_OP | EC_STATE_ACK); });
    return count;
}

int readPdoMap(Context& ctx, uint16_t slave, bool completeAccess, int& outputBits, int& inputBits)
{
    outputBits = inputBits = 0;
    if (!ctx.validSlave(slave)) return 0;
    return mapFromCoe(ctx, slave, outputBits, inputBits, completeAccess) ? 1 : 0;
}

int configMap(Context& ctx, uint8_t* image, size_t size)
{
    return configMapGroup(ctx, image, size, 0, false);
}

int configMapGroup(Context& ctx, uint8_t* image, size_t size, uint8_t g, bool overlap)
{
    std::lock_guard layout(ctx.layoutMutex);
    const int count = ctx.slavecount;
    if (count <= 0 || image == nullptr || g >= EC_MAXGROUP) return 0;
    auto inGroup = [&](int s) { return g == 0 || ctx.slave[s].group == g; };
    // Device data (mailbox counters, states) may change while reading the mapping; the layout is
    // made on a copy.
    for (int s = 1; s <= count; ++s) {
        if (!inGroup(s)) continue;
        auto slave = static_cast<uint16_t>(s);
        stateCheck(ctx, slave, EC_STATE_PRE_OP, EC_TIMEOUTSTATE);
        int outputBits = 0, inputBits = 0;
        bool mapped = (ctx.slave[s].mbx_proto & ECT_MBXPROT_COE) &&
            mapFromCoe(ctx, slave, outputBits, inputBits, (ctx.slave[s].CoEdetails & ECT_COEDET_SDOCA) != 0);
        if (!mapped && (ctx.slave[s].mbx_proto & ECT_MBXPROT_SOE)) {
            // A drive: its configuration lists size the cyclic data of SM2 and SM3.
            mapped = readIdnMap(ctx, slave, outputBits, inputBits) > 0;
            if (mapped) {
                ctx.slave[s].SM[2].SMlength = static_cast<uint16_t>((outputBits + 7) / 8);
                ctx.slave[s].SM[3].SMlength = static_cast<uint16_t>((inputBits + 7) / 8);
            }
        }
        if (!mapped) {
            outputBits = inputBits = 0;
            if (!mapFromSii(ctx, slave, outputBits, inputBits)) return EC_NOFRAME;
        }
        ctx.slave[s].Obits = static_cast<uint16_t>(outputBits);
        ctx.slave[s].Ibits = static_cast<uint16_t>(inputBits);
    }
    std::vector<ec_slavet> work(ctx.slave, ctx.slave + count + 1);
    ec_groupt group = ctx.group[g];
    group.nsegments = 0;
    group.outputsWKC = 0;
    group.inputsWKC = 0;
    group.Isegment = 0;
    group.Ioffset = 0;
    group.blockLRW = 0;
    group.Ebuscurrent = 0;
    for (auto& seg : group.IOsegment) seg = 0;
    std::vector<long> outOffset(static_cast<size_t>(count) + 1, -1),
        inOffset(static_cast<size_t>(count) + 1, -1);
    auto prepare = [&](ec_slavet& slave) {
        slave.FMMUunused = 0;
        slave.Obytes = slave.Obits > 7 ? (slave.Obits + 7u) / 8u : 0;
        slave.Ibytes = slave.Ibits > 7 ? (slave.Ibits + 7u) / 8u : 0;
        for (int k = 2; k < EC_MAXSM; ++k) {
            if (slave.SM[k].StartAddr == 0) continue;
            if (slave.SM[k].SMlength == 0)
                slave.SM[k].SMflags &= ~kSmEnable;
            else
                slave.SM[k].SMflags |= kSmEnable;
        }
        group.blockLRW = static_cast<uint8_t>(group.blockLRW | slave.blockLRW);
        group.Ebuscurrent = static_cast<int16_t>(group.Ebuscurrent + slave.Ebuscurrent);
    };
    Layout at;
    at.logAddr = group.logstartaddr;
    uint32_t outputBytes = 0, total = 0;
    if (!overlap) {
        for (int s = 1; s <= count; ++s) {
            if (!inGroup(s)) continue;
            ec_slavet& slave = work[static_cast<size_t>(s)];
            prepare(slave);
            uint32_t before = at.logAddr;
            if (slave.Obits)
                outOffset[static_cast<size_t>(s)] = mapDirection(slave, group, at, kSmTypeOutputs,
                                                                 slave.Obits, slave.Obytes, slave.Ostartbit);
            addToSegment(group, at, at.logAddr - before);
        }
        if (at.bitPos) {
            ++at.logAddr;
            ++at.segmentSize;
            at.bitPos = 0;
        }
        outputBytes = at.logAddr - group.logstartaddr;
        group.Isegment = static_cast<uint16_t>(at.segment);
        group.Ioffset = static_cast<uint16_t>(at.segmentSize);
        for (int s = 1; s <= count; ++s) {
            if (!inGroup(s)) continue;
            ec_slavet& slave = work[static_cast<size_t>(s)];
            uint32_t before = at.logAddr;
            if (slave.Ibits)
                inOffset[static_cast<size_t>(s)] =
                    mapDirection(slave, group, at, kSmTypeInputs, slave.Ibits, slave.Ibytes, slave.Istartbit);
            addToSegment(group, at, at.logAddr - before);
        }
        if (at.bitPos) {
            ++at.logAddr;
            ++at.segmentSize;
        }
        total = at.logAddr - group.logstartaddr;
    } else {
        // Each device starts on a byte of its own; its outputs and inputs both start there, and the
        // next device follows the longer of the two.
        for (int s = 1; s <= count; ++s) {
            if (!inGroup(s)) continue;
            ec_slavet& slave = work[static_cast<size_t>(s)];
            prepare(slave);
            const uint32_t before = at.logAddr;
            Layout out = at, in = at;
            if (slave.Obits)
                outOffset[static_cast<size_t>(s)] = mapDirection(slave, group, out, kSmTypeOutputs,
                                                                 slave.Obits, slave.Obytes, slave.Ostartbit);
            if (slave.Ibits)
                inOffset[static_cast<size_t>(s)] =
                    mapDirection(slave, group, in, kSmTypeInputs, slave.Ibits, slave.Ibytes, slave.Istartbit);
            const uint32_t end =
                std::max(out.logAddr + (out.bitPos ? 1u : 0u), in.logAddr + (in.bitPos ? 1u : 0u));
            addToSegment(group, at, end - before);
            at.logAddr = end;
        }
        outputBytes = at.logAddr - group.logstartaddr;
        for (auto& offset : inOffset)
            if (offset >= 0) offset += outputBytes;  // the inputs' copy of the range follows the outputs
        total = 2 * outputBytes;
    }
    if (total > size) return EC_ERROR;
    group.IOsegment[at.segment] = at.segmentSize;
    group.nsegments = static_cast<uint16_t>(at.segment + 1);
    group.outputs = image;
    group.Obytes = outputBytes;
    group.inputs = image + outputBytes;
    group.Ibytes = total - outputBytes;

    // Commit: the table first, then the devices.
    for (int s = 1; s <= count; ++s) {
        if (!inGroup(s)) continue;
        auto i = static_cast<size_t>(s);
        work[i].outputs = outOffset[i] >= 0 ? image + outOffset[i] : nullptr;
        work[i].inputs = inOffset[i] >= 0 ? image + inOffset[i] : nullptr;
        ctx.slave[s] = work[i];
    }
    dropPendingProcessData(ctx, g);
    ctx.group[g] = group;
    if (g == 0) {
        ctx.slave[0].outputs = group.outputs;
        ctx.slave[0].Obytes = group.Obytes;
        ctx.slave[0].inputs = group.inputs;
        ctx.slave[0].Ibytes = group.Ibytes;
    }
    for (int s = 1; s <= count; ++s) {
        if (!inGroup(s)) continue;
        ec_slavet& slave = ctx.slave[s];
        for (int k = 0; k < EC_MAXSM; ++k) {
            if (slave.SM[k].StartAddr == 0 || (k < 2 && slave.mbx_l > 0)) continue;
            transfer(ctx.exchange, Command::FPWR, slave.configadr, static_cast<uint16_t>(kRegSm0 + 8 * k),
                     &slave.SM[k], sizeof(ec_smt), EC_TIMEOUTRET3);
        }
        for (int k = 0; k < slave.FMMUunused; ++k)
            transfer(ctx.exchange, Command::FPWR, slave.configadr, static_cast<uint16_t>(kRegFmmu0 + 16 * k),
                     &slave.FMMU[k], sizeof(ec_fmmut), EC_TIMEOUTRET3);
    }
    for (int s = 1; s <= count; ++s) {
        if (!inGroup(s)) continue;
        eepromToPdi(ctx, static_cast<uint16_t>(s));
        writeWord(ctx, Command::FPWR, ctx.slave[s].configadr, kRegAlControl, EC_STATE_SAFE_OP);
    }
    return static_cast<int>(total);
}

}  // namespace ecmaster
