// CoE SDO transfers: expedited, normal and segmented up- and downloads, complete access. Sizes
// announced by the device are checked against the caller's buffer before anything is copied,
// and segment toggles are checked so a duplicated segment cannot shift the data. A response is
// recognised by its command specifier, index and subindex; the reserved bits many devices keep
// set are ignored. A segmented transfer the master gives up is aborted, so the device's SDO
// server does not wait for the rest.
#include <cstring>

#include "ethercat/master/CoeProtocol.h"
#include "ethercat/master/MasterContext.h"

namespace ecmaster {

namespace {
constexpr uint16_t kCoeSdoRequest = coeHeader(kCoeServiceSdoRequest);
constexpr int kSdoHeaderBytes = 16;     // mailbox + CoE + command + index + subindex + 4 bytes
constexpr int kSegmentHeaderBytes = 9;  // mailbox + CoE + command
constexpr uint32_t kAbortToggle = 0x05030000;
constexpr uint32_t kAbortTimeout = 0x05040000;
constexpr uint32_t kAbortInvalidCommand = 0x05040001;
constexpr uint32_t kAbortTooLong = 0x06070012;
constexpr uint32_t kAbortGeneral = 0x08000000;

TransferError sdoError(TransferErrorKind kind, uint16_t slave, uint16_t index, uint8_t subindex,
                       uint32_t code = 0)
{
    TransferError error;
    error.kind = kind;
    error.service = TransferService::Sdo;
    error.slave = slave;
    error.index = index;
    error.subindex = subindex;
    error.code = code;
    return error;
}

TransferError tooLarge(uint16_t slave, uint16_t index, uint8_t subindex, size_t announced, size_t capacity)
{
    TransferError error = sdoError(TransferErrorKind::TooLarge, slave, index, subindex);
    error.received = static_cast<uint32_t>(announced);
    error.expected = static_cast<uint32_t>(capacity);
    return error;
}

struct SdoReply {
    int wkc;
    uint16_t length;  // mailbox length
};

// How an exchange ended when it gave no usable response.
enum class SdoFailure {
    None,
    NotSent,     // the request never reached the device
    NoAnswer,    // sent, but no answer came
    Aborted,     // the device aborted the transfer
    Unexpected,  // an answer that is not the response asked for
};

// The object a transfer concerns, and whether its answer names it: segment replies carry data
// where the index would be, and a download segment response may be no more than its command byte.
struct SdoObject {
    uint16_t index;
    uint8_t subindex;
    bool answerNamesIt;
};

// Sends `request` and returns a validated SDO response (CoE service 3, naming the object when
// such answers do). On failure, `failure` holds the value the caller returns and `how` what
// happened. A segment follows the device's answer to the request before it, so SM0 is known to
// be empty and its status is not polled first.
std::optional<SdoReply> exchangeSdo(Context& ctx, uint16_t slave, std::vector<uint8_t>& request,
                                    std::vector<uint8_t>& reply, SdoObject object, int timeoutUs,
                                    int& failure, SdoFailure* how = nullptr, bool segment = false)
{
    auto error = [&](TransferErrorKind kind, uint32_t code = 0) {
        return sdoError(kind, slave, object.index, object.subindex, code);
    };
    failure = 0;
    auto fail = [&](SdoFailure what) {
        if (how) *how = what;
        return std::nullopt;
    };
    const int sent = segment ? mailboxSendNext(ctx, slave, request, EC_TIMEOUTTXM)
                             : mailboxSend(ctx, slave, request, EC_TIMEOUTTXM);
    if (sent <= 0) return fail(SdoFailure::NotSent);
    int wkc = mailboxReceive(ctx, slave, reply, timeoutUs);
    if (wkc <= 0) {
        failure = wkc;
        return fail(SdoFailure::NoAnswer);
    }
    const uint16_t minimum = object.answerNamesIt ? kSdoHeaderBytes - kMailboxHeaderBytes
                                                  : kSegmentHeaderBytes - kMailboxHeaderBytes;
    auto length = mailboxLength(ctx.slave[slave], reply);
    if (!length || *length < minimum || (reply[5] & 0x0F) != static_cast<uint8_t>(MailboxType::CoE)) {
        ctx.fail(error(TransferErrorKind::Unexpected));
        return fail(SdoFailure::Unexpected);
    }
    const uint16_t service = getU16(&reply[6]) >> kCoeServiceShift;
    // Devices send an abort as an SDO request or as an SDO response.
    if (reply[8] == kSdoAbort && *length >= kSdoHeaderBytes - kMailboxHeaderBytes &&
        (service == kCoeServiceSdoRequest || service == kCoeServiceSdoResponse)) {
        ctx.fail(error(TransferErrorKind::Aborted, getU32(&reply[12])));
        return fail(SdoFailure::Aborted);
    }
    if (service != kCoeServiceSdoResponse || (object.answerNamesIt && getU16(&reply[9]) != object.index)) {
        ctx.fail(error(TransferErrorKind::Unexpected));
        return fail(SdoFailure::Unexpected);
    }
    if (how) *how = SdoFailure::None;
    return SdoReply{wkc, *length};
}

// Tells the device to drop a transfer the master gives up, so that its SDO server does not wait
// for segments that will never come. Not answered.
void abortTransfer(Context& ctx, uint16_t slave, uint16_t index, uint8_t subindex, uint32_t code)
{
    KeepLastError cause;
    std::vector<uint8_t> m(ctx.slave[slave].mbx_l, 0);
    mailboxHeader(ctx.slave[slave], m.data(), 10, MailboxType::CoE);
    putU16(&m[6], kCoeSdoRequest);
    m[8] = kSdoAbort;
    putU16(&m[9], index);
    m[11] = subindex;
    putU32(&m[12], code);
    mailboxSend(ctx, slave, m, EC_TIMEOUTTXM);
}

// The abort code that tells the device why a transfer was given up.
uint32_t abandonCode(SdoFailure how)
{
    switch (how) {
    case SdoFailure::NoAnswer: return kAbortTimeout;
    case SdoFailure::Unexpected: return kAbortInvalidCommand;
    default: return kAbortGeneral;
    }
}

std::vector<uint8_t> sdoRequest(ec_slavet& s, uint16_t length, uint8_t command, uint16_t index,
                                uint8_t subindex)
{
    std::vector<uint8_t> m(s.mbx_l, 0);
    mailboxHeader(s, m.data(), length, MailboxType::CoE);
    putU16(&m[6], kCoeSdoRequest);
    m[8] = command;
    putU16(&m[9], index);
    m[11] = subindex;
    return m;
}

bool mailboxFitsSdo(const ec_slavet& s)
{
    return s.mbx_l >= kSdoHeaderBytes && s.mbx_l <= EC_MAXMBX && s.mbx_rl >= kSdoHeaderBytes &&
        s.mbx_rl <= EC_MAXMBX;
}
}  // namespace

int sdoRead(Context& ctx, uint16_t slave, uint16_t index, uint8_t subindex, bool ca, int* psize, void* p,
            int timeoutUs)
{
    if (!ctx.validSlave(slave) || psize == nullptr || *psize < 0 || (p == nullptr && *psize > 0)) return 0;
    ec_slavet& s = ctx.slave[slave];
    if (!mailboxFitsSdo(s)) return 0;
    auto* out = static_cast<uint8_t*>(p);
    const size_t capacity = static_cast<size_t>(*psize);
    if (ca && subindex > 1) subindex = 1;
    mailboxDrain(ctx, slave);
    const auto initiate = static_cast<uint8_t>(kSdoUploadInitiateRequest | (ca ? kSdoCompleteAccess : 0));
    auto request = sdoRequest(s, 10, initiate, index, subindex);
    std::vector<uint8_t> reply;
    int failure = 0;
    auto r = exchangeSdo(ctx, slave, request, reply, {index, subindex, true}, timeoutUs, failure);
    if (!r) return failure;
    uint8_t command = reply[8];
    if ((command & kSdoSpecifierMask) != kSdoUploadInitiateResponse) {
        ctx.fail(sdoError(TransferErrorKind::Unexpected, slave, index, subindex));
        return 0;
    }
    if (command & kSdoExpedited) {
        size_t n = (command & kSdoSizeIndicated) ? 4u - ((command >> kSdoExpeditedUnusedShift) & 0x03u) : 4u;
        if (n > capacity) {
            ctx.fail(tooLarge(slave, index, subindex, n, capacity));
            return 0;
        }
        std::memcpy(out, &reply[12], n);
        *psize = static_cast<int>(n);
        return r->wkc;
    }
    const uint32_t total = getU32(&reply[12]);
    size_t received = std::min<size_t>(static_cast<size_t>(r->length - 10), total);
    // From here on a segmented upload is open in the device until its last segment or an abort.
    auto giveUp = [&](uint32_t code) {
        if (received < total) abortTransfer(ctx, slave, index, subindex, code);
    };
    if (total > capacity) {
        ctx.fail(tooLarge(slave, index, subindex, total, capacity));
        giveUp(kAbortTooLong);
        return 0;
    }
    std::memcpy(out, &reply[16], received);
    int wkc = r->wkc;
    uint8_t toggle = 0;
    while (received < total) {
        auto segment =
            sdoRequest(s, 10, static_cast<uint8_t>(kSdoUploadSegmentRequest | toggle), index, subindex);
        SdoFailure how = SdoFailure::None;
        auto seg =
            exchangeSdo(ctx, slave, segment, reply, {index, subindex, false}, timeoutUs, failure, &how, true);
        if (!seg) {
            if (how == SdoFailure::NoAnswer || how == SdoFailure::Unexpected) giveUp(abandonCode(how));
            return failure;
        }
        command = reply[8];
        if ((command & kSdoSpecifierMask) != kSdoUploadSegmentResponse || (command & kSdoToggle) != toggle) {
            TransferError toggled = sdoError(TransferErrorKind::OutOfSequence, slave, index, subindex);
            toggled.expected = toggle;
            toggled.received = command & kSdoToggle;
            ctx.fail(toggled);
            giveUp(kAbortToggle);
            return 0;
        }
        size_t n = seg->length - 3u;
        bool last = command & kSdoLastSegment;
        if (last && seg->length == 10) n -= (command >> kSdoSegmentUnusedShift) & 0x07u;
        if (received + n > total) {
            ctx.fail(tooLarge(slave, index, subindex, received + n, total));
            if (!last) giveUp(kAbortTooLong);
            return 0;
        }
        std::memcpy(out + received, &reply[9], n);
        received += n;
        wkc = seg->wkc;
        toggle ^= kSdoToggle;
        if (last) break;
    }
    *psize = static_cast<int>(received);
    return wkc;
}

int sdoWrite(Context& ctx, uint16_t slave, uint16_t index, uint8_t subindex, bool ca, int psize,
             const void* p, int timeoutUs)
{
    if (!ctx.validSlave(slave) || psize < 0 || (p == nullptr && psize > 0)) return 0;
    ec_slavet& s = ctx.slave[slave];
    if (!mailboxFitsSdo(s)) return 0;
    const auto* in = static_cast<const uint8_t*>(p);
    const auto size = static_cast<size_t>(psize);
    if (ca && subindex > 1) subindex = 1;
    mailboxDrain(ctx, slave);
    std::vector<uint8_t> reply;
    int failure = 0;
    // A download initiate response: command specifier 3 (reserved bits are ignored, many devices
    // keep some set), the index (checked by the exchange) and the subindex of the request.
    auto initiateOk = [&] {
        if ((reply[8] & kSdoSpecifierMask) != kSdoDownloadInitiateResponse || reply[11] != subindex) {
            ctx.fail(sdoError(TransferErrorKind::Unexpected, slave, index, subindex));
            return false;
        }
        return true;
    };
    if (size >= 1 && size <= 4 && !ca) {
        auto request =
            sdoRequest(s, 10,
                       static_cast<uint8_t>(kSdoDownloadInitiateRequest | kSdoExpedited | kSdoSizeIndicated |
                                            (4 - size) << kSdoExpeditedUnusedShift),
                       index, subindex);
        std::memcpy(&request[12], in, size);
        auto r = exchangeSdo(ctx, slave, request, reply, {index, subindex, true}, timeoutUs, failure);
        if (!r) return failure;
        return initiateOk() ? r->wkc : 0;
    }
    size_t first = std::min<size_t>(size, s.mbx_l - static_cast<size_t>(kSdoHeaderBytes));
    auto request = sdoRequest(
        s, static_cast<uint16_t>(10 + first),
        static_cast<uint8_t>(kSdoDownloadInitiateRequest | kSdoSizeIndicated | (ca ? kSdoCompleteAccess : 0)),
        index, subindex);
    putU32(&request[12], static_cast<uint32_t>(size));
    if (first > 0) std::memcpy(&request[16], in, first);
    // Once the initiate is taken, a segmented download stays open in the device until its last
    // segment or an abort: every way out before the end tells the device.
    const bool segmented = first < size;
    auto giveUp = [&](SdoFailure how) {
        if (segmented && (how == SdoFailure::NoAnswer || how == SdoFailure::Unexpected))
            abortTransfer(ctx, slave, index, subindex, abandonCode(how));
    };
    SdoFailure how = SdoFailure::None;
    auto r = exchangeSdo(ctx, slave, request, reply, {index, subindex, true}, timeoutUs, failure, &how);
    if (!r) {
        giveUp(how);
        return failure;
    }
    if (!initiateOk()) {
        giveUp(SdoFailure::Unexpected);
        return 0;
    }
    int wkc = r->wkc;
    size_t sent = first;
    uint8_t toggle = 0;
    const size_t segmentMax = s.mbx_l - static_cast<size_t>(kSegmentHeaderBytes);
    while (sent < size) {
        size_t n = std::min(size - sent, segmentMax);
        bool last = sent + n == size;
        uint8_t command = static_cast<uint8_t>(kSdoDownloadSegmentRequest | toggle);
        uint16_t length = static_cast<uint16_t>(3 + n);
        if (n < 7) {
            command = static_cast<uint8_t>(command | (7 - n) << kSdoSegmentUnusedShift);
            length = 10;
        }
        if (last) command |= kSdoLastSegment;
        std::vector<uint8_t> segment(s.mbx_l, 0);
        mailboxHeader(s, segment.data(), length, MailboxType::CoE);
        putU16(&segment[6], kCoeSdoRequest);
        segment[8] = command;
        std::memcpy(&segment[9], in + sent, n);
        auto r2 =
            exchangeSdo(ctx, slave, segment, reply, {index, subindex, false}, timeoutUs, failure, &how, true);
        if (!r2) {
            if (!last) giveUp(how);
            return failure;
        }
        if ((reply[8] & kSdoSpecifierMask) != kSdoDownloadSegmentResponse ||
            (reply[8] & kSdoToggle) != toggle) {
            ctx.fail(sdoError(TransferErrorKind::Unexpected, slave, index, subindex));
            if (!last) giveUp(SdoFailure::Unexpected);
            return 0;
        }
        wkc = r2->wkc;
        sent += n;
        toggle ^= kSdoToggle;
    }
    return wkc;
}

}  // namespace ecmaster
