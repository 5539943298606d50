// SDO information service: the object list (fragmented answers the device sends one after the
// other), object descriptions and entry descriptions. Counts and name lengths come from the
// mailbox length and are clipped to the caller's tables.
#include <cstring>

#include "ethercat/master/CoeProtocol.h"
#include "ethercat/master/MasterContext.h"

namespace ecmaster {

namespace {
constexpr uint16_t kCoeSdoInfo = coeHeader(kCoeServiceSdoInfo);
// Each request opcode is odd, and its response is the next value. receiveInfo also accepts
// kOpError in place of any expected response.
constexpr uint8_t kOpListRequest = 0x01, kOpListResponse = 0x02;
constexpr uint8_t kOpObjectRequest = 0x03, kOpObjectResponse = 0x04;
constexpr uint8_t kOpEntryRequest = 0x05, kOpEntryResponse = 0x06;
constexpr uint8_t kOpError = 0x07;
constexpr uint16_t kListAll = 1;
// Bounds the fragment loop in readOdList even if no answer ever reports zero fragments left.
constexpr int kMaxListFragments = 129;
constexpr uint8_t kValueInfoAccessCategoryMapping = 0x07;

TransferError infoError(TransferErrorKind kind, uint16_t slave, uint16_t index = 0, uint8_t subindex = 0,
                        uint32_t code = 0)
{
    TransferError error;
    error.kind = kind;
    error.service = TransferService::SdoInfo;
    error.slave = slave;
    error.index = index;
    error.subindex = subindex;
    error.code = code;
    return error;
}

// Builds a zero-filled request as long as the write mailbox, with the CoE word at byte 6 and the
// opcode at byte 8. `length` is the mailbox length: 8 covers the CoE word, the 4-byte info header
// and a 2-byte index.
std::vector<uint8_t> infoRequest(ec_slavet& s, uint16_t length, uint8_t opcode)
{
    std::vector<uint8_t> m(s.mbx_l, 0);
    mailboxHeader(s, m.data(), length, MailboxType::CoE);
    putU16(&m[6], kCoeSdoInfo);
    m[8] = opcode;
    return m;
}

// Receives one SDO information answer with opcode `expected`: its mailbox length, or nothing
// (`result` then holds what to return).
std::optional<uint16_t> receiveInfo(Context& ctx, uint16_t slave, std::vector<uint8_t>& reply,
                                    uint8_t expected, int& result)
{
    result = mailboxReceive(ctx, slave, reply, EC_TIMEOUTRXM);
    if (result <= 0) return std::nullopt;
    auto length = mailboxLength(ctx.slave[slave], reply);
    // A length of 6 covers the CoE word and the info header. Anything shorter, of another mailbox
    // type or of another CoE service fails as Unexpected with result 0.
    if (!length || *length < 6 || (reply[5] & 0x0F) != static_cast<uint8_t>(MailboxType::CoE) ||
        (getU16(&reply[6]) >> kCoeServiceShift) != kCoeServiceSdoInfo) {
        ctx.fail(infoError(TransferErrorKind::Unexpected, slave));
        result = 0;
        return std::nullopt;
    }
    // The top bit of the opcode byte is masked off before any comparison.
    uint8_t opcode = reply[8] & 0x7F;
    if (opcode == kOpError) {
        // The abort code is read from byte 12 only when the length reaches 10; otherwise it is
        // reported as 0.
        ctx.fail(infoError(TransferErrorKind::Aborted, slave, 0, 0, *length >= 10 ? getU32(&reply[12]) : 0));
        result = 0;
        return std::nullopt;
    }
    if (opcode != expected) {
        ctx.fail(infoError(TransferErrorKind::Unexpected, slave));
        result = 0;
        return std::nullopt;
    }
    return length;
}

// Copies at most EC_MAXNAME bytes and then a terminator, so out needs EC_MAXNAME + 1 bytes. A
// length of 0 or less gives an empty name.
void copyName(char* out, const uint8_t* from, int length)
{
    size_t n = length > 0 ? std::min<size_t>(static_cast<size_t>(length), EC_MAXNAME) : 0;
    std::memcpy(out, from, n);
    out[n] = '\0';
}

bool usableMailbox(const ec_slavet& s)
{
    // 16 bytes cover the entry request, whose last fixed byte is at offset 15.
    return s.mbx_l >= 16 && s.mbx_l <= EC_MAXMBX && s.mbx_rl >= 16 && s.mbx_rl <= EC_MAXMBX;
}
}  // namespace

int readOdList(Context& ctx, uint16_t slave, ec_ODlistt* list)
{
    if (list == nullptr || !ctx.validSlave(slave)) return 0;
    // The device and a zero count are set before the mailbox check, so a call failing after this
    // point leaves an empty list naming the device.
    list->Slave = slave;
    list->Entries = 0;
    ec_slavet& s = ctx.slave[slave];
    if (!usableMailbox(s)) return 0;
    mailboxDrain(ctx, slave);
    auto request = infoRequest(s, 8, kOpListRequest);
    putU16(&request[12], kListAll);
    if (mailboxSend(ctx, slave, request, EC_TIMEOUTTXM) <= 0) return 0;
    std::vector<uint8_t> reply;
    int wkc = 0;
    bool first = true;
    for (int fragment = 0; fragment < kMaxListFragments; ++fragment) {
        auto length = receiveInfo(ctx, slave, reply, kOpListResponse, wkc);
        if (!length) return wkc;
        // The first fragment has two more bytes before its indexes, so they start at 14; in later
        // fragments they start at 12. Each index is 2 bytes, read up to the end given by the
        // mailbox length.
        size_t dataStart = first ? 14 : 12;
        size_t dataEnd = kMailboxHeaderBytes + static_cast<size_t>(*length);
        for (size_t at = dataStart; at + 2 <= dataEnd; at += 2) {
            // A full table stops the walk and reports TooLarge. The entries read so far stay, and
            // the last count is returned.
            if (list->Entries >= EC_MAXODLIST) {
                TransferError error = infoError(TransferErrorKind::TooLarge, slave);
                error.expected = EC_MAXODLIST;
                ctx.fail(error);
                return wkc;
            }
            list->Index[list->Entries++] = getU16(&reply[at]);
        }
        first = false;
        // Bytes 10-11 count the fragments still to come; a count of 0 ends the list.
        if (getU16(&reply[10]) == 0) break;
    }
    return wkc;
}

int readOdDescription(Context& ctx, uint16_t item, ec_ODlistt* list)
{
    if (list == nullptr || item >= EC_MAXODLIST) return 0;
    uint16_t slave = list->Slave;
    if (!ctx.validSlave(slave)) return 0;
    ec_slavet& s = ctx.slave[slave];
    if (!usableMailbox(s)) return 0;
    mailboxDrain(ctx, slave);
    auto request = infoRequest(s, 8, kOpObjectRequest);
    putU16(&request[12], list->Index[item]);
    if (mailboxSend(ctx, slave, request, EC_TIMEOUTTXM) <= 0) return 0;
    std::vector<uint8_t> reply;
    int wkc = 0;
    auto length = receiveInfo(ctx, slave, reply, kOpObjectResponse, wkc);
    if (!length) return wkc;
    // The answer must be long enough for its fixed fields and must echo the requested index.
    if (*length < 12 || getU16(&reply[12]) != list->Index[item]) {
        ctx.fail(infoError(TransferErrorKind::Unexpected, slave, list->Index[item]));
        return 0;
    }
    list->DataType[item] = getU16(&reply[14]);
    list->MaxSub[item] = reply[16];
    list->ObjectCode[item] = reply[17];
    // The name is what remains after 12 bytes of length, so a length of 20 gives an 8-character
    // name.
    copyName(list->Name[item], &reply[18], *length - 12);
    return wkc;
}

// oe->Entries grows by one per successful call, so reading subindexes 0 to 3 once each leaves 4.
// The fields themselves are stored at position sub, not at the count.
int readOeSingle(Context& ctx, uint16_t item, uint8_t sub, ec_ODlistt* list, ec_OElistt* oe)
{
    if (list == nullptr || oe == nullptr || item >= EC_MAXODLIST) return 0;
    uint16_t slave = list->Slave;
    if (!ctx.validSlave(slave)) return 0;
    ec_slavet& s = ctx.slave[slave];
    if (!usableMailbox(s)) return 0;
    mailboxDrain(ctx, slave);
    // Length 10 covers the CoE word, the 4-byte info header, the index, the subindex and the
    // value-info byte.
    auto request = infoRequest(s, 10, kOpEntryRequest);
    putU16(&request[12], list->Index[item]);
    request[14] = sub;
    request[15] = kValueInfoAccessCategoryMapping;
    if (mailboxSend(ctx, slave, request, EC_TIMEOUTTXM) <= 0) return 0;
    std::vector<uint8_t> reply;
    int wkc = 0;
    auto length = receiveInfo(ctx, slave, reply, kOpEntryResponse, wkc);
    if (!length) return wkc;
    // The index and subindex must be echoed, and a length below 16 fails before any field is read.
    if (*length < 16 || getU16(&reply[12]) != list->Index[item] || reply[14] != sub) {
        ctx.fail(infoError(TransferErrorKind::Unexpected, slave, list->Index[item], sub));
        return 0;
    }
    oe->Entries++;
    oe->ValueInfo[sub] = reply[15];
    oe->DataType[sub] = getU16(&reply[16]);
    oe->BitLength[sub] = getU16(&reply[18]);
    oe->ObjAccess[sub] = getU16(&reply[20]);
    // The name is what remains after 16 bytes of length, so a length of 24 gives 8 characters.
    copyName(oe->Name[sub], &reply[22], *length - 16);
    return wkc;
}

}  // namespace ecmaster
