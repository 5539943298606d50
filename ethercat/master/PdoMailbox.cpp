// Process data through the mailbox (CoE RxPDO and TxPDO services) and the FoE progress hook.
#include <cstring>

#include "ethercat/master/CoeProtocol.h"
#include "ethercat/master/MasterContext.h"

using namespace ecmaster;

namespace {
constexpr int kCoeHeaderBytes = 2;
constexpr uint16_t kPdoNumberMask = 0x01FF;

// Both the write mailbox (mbx_l) and the read mailbox (mbx_rl) must be larger than the two headers
// and no larger than EC_MAXMBX. This keeps `room` in ec_RxPDO at 1 or more instead of wrapping the
// unsigned subtraction.
bool mailboxUsable(const ec_slavet& s)
{
    return s.mbx_l > kMailboxHeaderBytes + kCoeHeaderBytes && s.mbx_l <= EC_MAXMBX &&
        s.mbx_rl > kMailboxHeaderBytes + kCoeHeaderBytes && s.mbx_rl <= EC_MAXMBX;
}

// Builds a zero-filled message as long as the whole write mailbox, and its mailbox length counts
// only the CoE word and the n data bytes. The CoE word keeps the low 9 bits of the PDO number
// under the service field, so 0x0205 goes out as 0x0005. n must not exceed the mailbox less both
// headers.
std::vector<uint8_t> coeMessage(ec_slavet& s, uint16_t service, uint16_t number, const uint8_t* data,
                                size_t n)
{
    std::vector<uint8_t> m(s.mbx_l, 0);
    mailboxHeader(s, m.data(), static_cast<uint16_t>(kCoeHeaderBytes + n), MailboxType::CoE);
    putU16(&m[kMailboxHeaderBytes],
           static_cast<uint16_t>((number & kPdoNumberMask) | service << kCoeServiceShift));
    if (n) std::memcpy(&m[kMailboxHeaderBytes + kCoeHeaderBytes], data, n);
    return m;
}
}  // namespace

// Returns 0 without any traffic for an unknown device, a negative size, or a null buffer with a
// positive size. A size of 0 sends an RxPDO with no data.
int ec_RxPDO(uint16 Slave, uint16 RxPDOnumber, int psize, void* p)
{
    Context& ctx = globalContext();
    if (!ctx.validSlave(Slave) || psize < 0 || (p == nullptr && psize > 0)) return 0;
    ErrorSite site(Slave);
    ec_slavet& s = ctx.slave[Slave];
    if (!mailboxUsable(s)) return 0;
    // As much as one message carries.
    const size_t room = s.mbx_l - static_cast<size_t>(kMailboxHeaderBytes + kCoeHeaderBytes);
    // A larger psize is cut to what fits, and the rest is not sent.
    const size_t n = std::min(static_cast<size_t>(psize), room);
    mailboxDrain(ctx, Slave);
    auto message = coeMessage(s, kCoeServiceRxPdo, RxPDOnumber, static_cast<const uint8_t*>(p), n);
    return mailboxSend(ctx, Slave, message, EC_TIMEOUTTXM);
}

// *psize is the buffer's capacity on entry and the received byte count on success; every failure
// leaves it unchanged.
int ec_TxPDO(uint16 slave, uint16 TxPDOnumber, int* psize, void* p, int timeout)
{
    Context& ctx = globalContext();
    if (!ctx.validSlave(slave) || psize == nullptr || *psize < 0 || (p == nullptr && *psize > 0)) return 0;
    ErrorSite site(slave);
    ec_slavet& s = ctx.slave[slave];
    if (!mailboxUsable(s)) return 0;
    mailboxDrain(ctx, slave);
    auto request = coeMessage(s, kCoeServiceTxPdoRemote, TxPDOnumber, nullptr, 0);
    int wkc = mailboxSend(ctx, slave, request, EC_TIMEOUTTXM);
    if (wkc <= 0) return wkc;
    std::vector<uint8_t> reply;
    wkc = mailboxReceive(ctx, slave, reply, timeout);
    if (wkc <= 0) return wkc;
    auto length = mailboxLength(s, reply);
    // The reply counts as CoE only if its type nibble in byte 5 says so and its length covers the
    // CoE word.
    const bool coe =
        length && *length >= kCoeHeaderBytes && (reply[5] & 0x0F) == static_cast<uint8_t>(MailboxType::CoE);
    const uint16_t service =
        coe ? static_cast<uint16_t>(getU16(&reply[kMailboxHeaderBytes]) >> kCoeServiceShift) : 0;
    if (coe && service == kCoeServiceTxPdo) {
        const size_t n = *length - static_cast<size_t>(kCoeHeaderBytes);
        // A reply too large for the buffer copies nothing and reports both sizes: a 12-byte PDO
        // with psize 8 gives expected 8 and received 12.
        if (n > static_cast<size_t>(*psize)) {
            ctx.fail({.kind = TransferErrorKind::TooLarge,
                      .service = TransferService::Sdo,
                      .slave = slave,
                      .expected = static_cast<uint32_t>(*psize),
                      .received = static_cast<uint32_t>(n)});
            return 0;
        }
        if (n) std::memcpy(p, &reply[kMailboxHeaderBytes + kCoeHeaderBytes], n);
        *psize = static_cast<int>(n);
        return wkc;
    }
    // An abort needs a length of 10 so that the 4-byte abort code at CoE offset 6 is present.
    if (coe && (service == kCoeServiceSdoRequest || service == kCoeServiceSdoResponse) && *length >= 10 &&
        reply[kMailboxHeaderBytes + 2] == kSdoAbort) {
        ctx.fail({.kind = TransferErrorKind::Aborted,
                  .service = TransferService::Sdo,
                  .slave = slave,
                  .code = getU32(&reply[kMailboxHeaderBytes + 6])});
        return 0;
    }
    ctx.fail({.kind = TransferErrorKind::Unexpected, .service = TransferService::Sdo, .slave = slave});
    return 0;
}

int ec_FOEdefinehook(void* hook)
{
    // Any pointer is stored, null included, and the call returns 1. The pointer is reinterpreted
    // as a function taking a 16-bit value and two ints.
    globalContext().foeHook.store(reinterpret_cast<int (*)(uint16_t, int, int)>(hook));
    return 1;
}
