// SoE (servo profile over EtherCAT): reading and writing IDN elements, fragmented both ways,
// the process-data sizes from the drives' configuration lists, and the texts of SoE error codes.
#include <cstring>

#include "ethercat/master/MasterContext.h"

using namespace ecmaster;

namespace {
constexpr int kSoeHeaderBytes = 4;  // opcode and flags, element flags, IDN or fragments left
constexpr uint8_t kOpReadRequest = 1, kOpReadResponse = 2, kOpWriteRequest = 3, kOpWriteResponse = 4;
// Flag bits of the first SoE header byte. Incomplete marks a fragment that more fragments follow,
// and error marks a reply that ends with an error code.
constexpr uint8_t kIncomplete = 0x08, kError = 0x10;
constexpr uint16_t kIdnMdtConfig = 24, kIdnAtConfig = 16;
// Drive numbers live in the top 3 bits of the header byte, so only 0 to 7 exist.
constexpr int kMaxDrives = 8;
// The words of the mapped command and status always lead the process data of a drive.
constexpr int kControlWordBits = 16;

// The opcode is the low 3 bits and the drive is the top 3: 0x22 gives opcode 2 (read response) and
// drive 1.
uint8_t opcodeOf(uint8_t b)
{
    return b & 0x07;
}
uint8_t driveOf(uint8_t b)
{
    return static_cast<uint8_t>(b >> 5);
}

bool mailboxUsable(const ec_slavet& s)
{
    // Both mailbox sizes must leave room for at least one data byte after the two headers and must
    // not exceed EC_MAXMBX.
    return s.mbx_l > kMailboxHeaderBytes + kSoeHeaderBytes && s.mbx_l <= EC_MAXMBX &&
        s.mbx_rl > kMailboxHeaderBytes + kSoeHeaderBytes && s.mbx_rl <= EC_MAXMBX;
}

std::vector<uint8_t> soeMessage(ec_slavet& s, uint8_t opcode, uint8_t flags, uint8_t driveNo,
                                uint8_t elementflags, uint16_t idnOrFragments, const uint8_t* data, size_t n)
{
    // The message is sized to the whole mailbox and zero-padded, while the header's length field
    // covers only the SoE header plus n. Callers keep n at or below the room left after the
    // headers.
    std::vector<uint8_t> m(s.mbx_l, 0);
    mailboxHeader(s, m.data(), static_cast<uint16_t>(kSoeHeaderBytes + n), MailboxType::SoE);
    // Opcode 3 with kIncomplete for drive 1 gives 0x03 | 0x08 | 0x20 = 0x2B.
    m[kMailboxHeaderBytes] = static_cast<uint8_t>(opcode | flags | (driveNo & 0x07) << 5);
    m[kMailboxHeaderBytes + 1] = elementflags;
    // Holds the IDN, or for a write fragment that more fragments follow, how many come after it.
    putU16(&m[kMailboxHeaderBytes + 2], idnOrFragments);
    if (n) std::memcpy(&m[kMailboxHeaderBytes + kSoeHeaderBytes], data, n);
    return m;
}

// A reply that is not the expected response: the device's SoE error (its code closes the
// message) or an unexpected message. Always 0.
int refused(Context& ctx, const std::vector<uint8_t>& reply, std::optional<uint16_t> length)
{
    // Takes the reply as SoE only when the low nibble of byte 5 gives the SoE mailbox type and at
    // least 2 bytes follow the SoE header, so an error code can be read.
    const bool soe = length && *length >= kSoeHeaderBytes + 2 &&
        (reply[5] & 0x0F) == static_cast<uint8_t>(MailboxType::SoE);
    const uint8_t op = soe ? opcodeOf(reply[kMailboxHeaderBytes]) : 0;
    if (soe && (reply[kMailboxHeaderBytes] & kError) && (op == kOpReadResponse || op == kOpWriteResponse)) {
        // The error code is read from the last two bytes of the reply, at the mailbox header plus
        // length - 2.
        ctx.fail({.kind = TransferErrorKind::Aborted,
                  .service = TransferService::Soe,
                  .code = getU16(&reply[kMailboxHeaderBytes + *length - 2])});
    } else {
        ctx.fail({.kind = TransferErrorKind::Unexpected, .service = TransferService::Soe});
    }
    return 0;
}
}  // namespace

namespace ecmaster {

int soeRead(Context& ctx, uint16_t slave, uint8_t driveNo, uint8_t elementflags, uint16_t idn, int* psize,
            void* p, int timeout)
{
    // *psize is the buffer's capacity on entry; a capacity of 0 with a null p is allowed.
    if (!ctx.validSlave(slave) || psize == nullptr || *psize < 0 || (p == nullptr && *psize > 0)) return 0;
    ErrorSite site(slave, idn);  // each read of readIdnMap names its IDN
    ec_slavet& s = ctx.slave[slave];
    if (!mailboxUsable(s)) return 0;
    mailboxDrain(ctx, slave);
    auto request = soeMessage(s, kOpReadRequest, 0, driveNo, elementflags, idn, nullptr, 0);
    int wkc = mailboxSend(ctx, slave, request, EC_TIMEOUTTXM);
    // Failures come back as the working counter itself, so callers see 0 or a negative value.
    if (wkc <= 0) return wkc;
    const auto capacity = static_cast<size_t>(*psize);
    auto* out = static_cast<uint8_t*>(p);
    size_t total = 0;
    std::vector<uint8_t> reply;
    // Collects fragments in order. Each must be a read response without the error flag, for the
    // same drive and element flags, and its data is appended at total.
    for (;;) {
        wkc = mailboxReceive(ctx, slave, reply, timeout);
        if (wkc <= 0) return wkc;
        auto length = mailboxLength(s, reply);
        const bool response = length && *length >= kSoeHeaderBytes &&
            (reply[5] & 0x0F) == static_cast<uint8_t>(MailboxType::SoE) &&
            opcodeOf(reply[kMailboxHeaderBytes]) == kOpReadResponse &&
            !(reply[kMailboxHeaderBytes] & kError) &&
            driveOf(reply[kMailboxHeaderBytes]) == (driveNo & 0x07) &&
            reply[kMailboxHeaderBytes + 1] == elementflags;
        if (!response) return refused(ctx, reply, length);
        // A reply whose mailbox length is 10 carries 6 data bytes.
        const size_t n = *length - static_cast<size_t>(kSoeHeaderBytes);
        // Checked before copying, so nothing is written past the buffer and *psize keeps its input
        // value. The error reports both the capacity and the size needed.
        if (total + n > capacity) {
            ctx.fail({.kind = TransferErrorKind::TooLarge,
                      .service = TransferService::Soe,
                      .slave = slave,
                      .expected = static_cast<uint32_t>(capacity),
                      .received = static_cast<uint32_t>(total + n)});
            return 0;
        }
        if (n) std::memcpy(out + total, &reply[kMailboxHeaderBytes + kSoeHeaderBytes], n);
        total += n;
        // The first fragment without the incomplete flag ends the read.
        if (!(reply[kMailboxHeaderBytes] & kIncomplete)) break;
    }
    *psize = static_cast<int>(total);
    return wkc;
}

int soeWrite(Context& ctx, uint16_t slave, uint8_t driveNo, uint8_t elementflags, uint16_t idn, int psize,
             const void* p, int timeout)
{
    if (!ctx.validSlave(slave) || psize < 0 || (p == nullptr && psize > 0)) return 0;
    ErrorSite site(slave, idn);
    ec_slavet& s = ctx.slave[slave];
    if (!mailboxUsable(s)) return 0;
    mailboxDrain(ctx, slave);
    // The data bytes that fit in one message after the mailbox and SoE headers.
    const size_t room = s.mbx_l - static_cast<size_t>(kMailboxHeaderBytes + kSoeHeaderBytes);
    const auto* in = static_cast<const uint8_t*>(p);
    size_t left = static_cast<size_t>(psize);
    // All but the last fragment go out without an answer; each says how many follow it.
    while (left > room) {
        // A ceiling division giving the fragments left after this one. With room 100 and psize
        // 250, the first fragment announces 2, the second 1, and the last carries 50 bytes.
        const auto following = static_cast<uint16_t>((left - room + room - 1) / room);
        auto fragment =
            soeMessage(s, kOpWriteRequest, kIncomplete, driveNo, elementflags, following, in, room);
        int wkc = mailboxSend(ctx, slave, fragment, EC_TIMEOUTTXM);
        if (wkc <= 0) return wkc;
        in += room;
        left -= room;
    }
    // Only this final message carries the IDN and no incomplete flag, and only it is answered. A
    // psize of 0 sends just this one empty write.
    auto last = soeMessage(s, kOpWriteRequest, 0, driveNo, elementflags, idn, in, left);
    int wkc = mailboxSend(ctx, slave, last, EC_TIMEOUTTXM);
    if (wkc <= 0) return wkc;
    std::vector<uint8_t> reply;
    wkc = mailboxReceive(ctx, slave, reply, timeout);
    if (wkc <= 0) return wkc;
    auto length = mailboxLength(s, reply);
    const bool response = length && *length >= kSoeHeaderBytes &&
        (reply[5] & 0x0F) == static_cast<uint8_t>(MailboxType::SoE) &&
        opcodeOf(reply[kMailboxHeaderBytes]) == kOpWriteResponse && !(reply[kMailboxHeaderBytes] & kError) &&
        driveOf(reply[kMailboxHeaderBytes]) == (driveNo & 0x07) &&
        reply[kMailboxHeaderBytes + 1] == elementflags;
    // The answer must be a write response without the error flag, for the same drive and element
    // flags.
    return response ? wkc : refused(ctx, reply, length);
}

int readIdnMap(Context& ctx, uint16_t slave, int& outputBits, int& inputBits)
{
    // Both outputs are zeroed up front, so an invalid slave or drives without lists report 0 and
    // 0.
    outputBits = inputBits = 0;
    if (!ctx.validSlave(slave)) return 0;
    // The bits a drive's configuration list (IDN 24: outputs, 16: inputs) maps, with its control
    // or status word; 0 when the drive has no such list.
    auto mappedBits = [&ctx, slave](uint8 drive, uint16 listIdn) {
        ec_SoEmappingt mapping{};
        // size goes in as the struct's capacity and comes back as the bytes read.
        int size = static_cast<int>(sizeof mapping);
        // Fewer than 4 bytes means even the list header holding currentlength did not arrive.
        if (soeRead(ctx, slave, drive, EC_SOE_VALUE_B, listIdn, &size, &mapping, EC_TIMEOUTRXM) <= 0 ||
            size < 4)
            return 0;
        // currentlength is in bytes at 2 per IDN, so 6 means 3 entries. The read size must also
        // cover all of them.
        const int entries = etohs(mapping.currentlength) / 2;
        if (entries <= 0 || entries > EC_SOE_MAXMAPPING || size < 4 + 2 * entries) return 0;
        // Starts at 16 bits for the command or status word, whatever the list holds.
        int bits = kControlWordBits;
        for (int i = 0; i < entries; ++i) {
            uint8 attribute[4] = {};
            size = sizeof attribute;
            // An IDN whose attribute cannot be read is skipped and adds nothing.
            if (soeRead(ctx, slave, drive, EC_SOE_ATTRIBUTE_B, etohs(mapping.idn[i]), &size, attribute,
                        EC_TIMEOUTRXM) <= 0 ||
                size < 4)
                continue;
            const uint32 word = getU32(attribute);
            // Bit 18 set marks a list, which adds nothing. Otherwise bits 16 and 17 pick the
            // length as 8 << code, so code 2 adds 32 bits.
            if (!(word >> 18 & 1)) bits += 8 << (word >> 16 & 0x03);  // lists are not mapped
        }
        return bits;
    };
    // All eight drive numbers are asked, and a drive without the lists adds 0 to both totals.
    for (uint8 drive = 0; drive < kMaxDrives; ++drive) {
        outputBits += mappedBits(drive, kIdnMdtConfig);
        inputBits += mappedBits(drive, kIdnAtConfig);
    }
    // Returns 1 if any drive mapped bits in either direction.
    return (outputBits > 0 || inputBits > 0) ? 1 : 0;
}

}  // namespace ecmaster

int ec_SoEread(uint16 slave, uint8 driveNo, uint8 elementflags, uint16 idn, int* psize, void* p, int timeout)
{
    return soeRead(globalContext(), slave, driveNo, elementflags, idn, psize, p, timeout);
}

int ec_SoEwrite(uint16 slave, uint8 driveNo, uint8 elementflags, uint16 idn, int psize, void* p, int timeout)
{
    return soeWrite(globalContext(), slave, driveNo, elementflags, idn, psize, p, timeout);
}

int ec_readIDNmap(uint16 slave, int* Osize, int* Isize)
{
    // Null output pointers return 0 without writing anything.
    if (Osize == nullptr || Isize == nullptr) return 0;
    ErrorSite site(slave);
    return readIdnMap(globalContext(), slave, *Osize, *Isize);
}

char* ec_soeerror2string(uint16 errorcode)
{
    struct Text {
        uint16 code;
        const char* text;
    };
    // The texts are string literals, so callers must not modify the returned char* despite its
    // type.
    static const Text kTexts[] = {
        {0x0000, "No error"},
        {0x1001, "No IDN"},
        {0x1009, "Invalid access to element 1"},
        {0x2001, "No Name"},
        {0x2002, "Name transmission too short"},
        {0x2003, "Name transmission too long"},
        {0x2004, "Name cannot be changed (read only)"},
        {0x2005, "Name is write-protected at this time"},
        {0x3002, "Attribute transmission too short"},
        {0x3003, "Attribute transmission too long"},
        {0x3004, "Attribute cannot be changed (read only)"},
        {0x3005, "Attribute is write-protected at this time"},
        {0x4001, "No units"},
        {0x4002, "Unit transmission too short"},
        {0x4003, "Unit transmission too long"},
        {0x4004, "Unit cannot be changed (read only)"},
        {0x4005, "Unit is write-protected at this time"},
        {0x5001, "No minimum input value"},
        {0x5002, "Minimum input value transmission too short"},
        {0x5003, "Minimum input value transmission too long"},
        {0x5004, "Minimum input value cannot be changed (read only)"},
        {0x5005, "Minimum input value is write-protected at this time"},
        {0x6001, "No maximum input value"},
        {0x6002, "Maximum input value transmission too short"},
        {0x6003, "Maximum input value transmission too long"},
        {0x6004, "Maximum input value cannot be changed (read only)"},
        {0x6005, "Maximum input value is write-protected at this time"},
        {0x7002, "Operation data transmission too short"},
        {0x7003, "Operation data transmission too long"},
        {0x7004, "Operation data cannot be changed (read only)"},
        {0x7005, "Operation data is write-protected at this time (state)"},
        {0x7006, "Operation data is smaller than the minimum input value"},
        {0x7007, "Operation data is smaller than the maximum input value"},
        {0x7008, "Invalid operation data:Configured IDN will not be supported"},
        {0x7009, "Operation data write protected by a password"},
        {0x700A, "Operation data is write protected, it is configured cyclically"},
        {0x700B, "Invalid indirect addressing: (e.g., data container, list handling)"},
        {0x700C, "Operation data is write protected, due to other settings"},
        {0x700D, "Reserved"},
        {0x7010, "Procedure command already active"},
        {0x7011, "Procedure command not interruptible"},
        {0x7012, "Procedure command at this time not executable (state)"},
        {0x7013, "Procedure command not executable (invalid or false parameters)"},
        {0x7014, "No data state"},
        {0x8001, "No default value"},
        {0x8002, "Default value transmission too long"},
        {0x8004, "Default value cannot be changed, read only"},
        {0x800A, "Invalid drive number"},
    };
    // Linear search with the first match returned; any unlisted code gives "Unknown".
    for (const Text& t : kTexts)
        if (t.code == errorcode) return const_cast<char*>(t.text);
    return const_cast<char*>("Unknown");
}
