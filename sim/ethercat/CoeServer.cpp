// CoE SDO and SDO information server. Aborts travel as SDO requests (service 2), as real
// devices send them; masters that check the service of an answer rely on that.
#include "sim/ethercat/CoeServer.h"

#include "sim/ethercat/EscProtocol.h"

#include <algorithm>

namespace ecsim {

namespace {

// Builds the two-byte CoE header that starts every reply: the service number sits in the top four
// bits and the remaining bits stay zero, which is what readU16(...) >> 12 in handle and the
// request checks reads back.
std::vector<uint8_t> coeHeader(uint16_t service)
{
    std::vector<uint8_t> out;
    appendU16(out, uint16_t(service << 12));
    return out;
}

// An abort is ten bytes (header, abort command, index, subindex, four-byte code). It is framed as
// an SDO request, not a response. The index and subindex are echoed so the master can match it to
// its transfer.
std::vector<uint8_t> abortMessage(uint16_t index, uint8_t subindex, uint32_t code)
{
    auto out = coeHeader(CoeService::kSdoRequest);
    out.push_back(SdoCommand::kAbort);
    appendU16(out, index);
    out.push_back(subindex);
    appendU32(out, code);
    return out;
}

// Only the low four bits name the AL state, so flag bits above them do not change the answer. Any
// state other than PreOp, SafeOp and Op reads nothing.
bool readableIn(const ObjectEntry& entry, uint8_t state)
{
    switch (state & 0x0F) {
    case AlState::kPreOp: return (entry.access & Access::kReadPreOp) != 0;
    case AlState::kSafeOp: return (entry.access & Access::kReadSafeOp) != 0;
    case AlState::kOp: return (entry.access & Access::kReadOp) != 0;
    default: return false;
    }
}

bool writableIn(const ObjectEntry& entry, uint8_t state)
{
    switch (state & 0x0F) {
    case AlState::kPreOp: return (entry.access & Access::kWritePreOp) != 0;
    case AlState::kSafeOp: return (entry.access & Access::kWriteSafeOp) != 0;
    case AlState::kOp: return (entry.access & Access::kWriteOp) != 0;
    default: return false;
    }
}

// Mapping objects: 0x1600–0x17FF are the receive (output) side and 0x1A00–0x1BFF the transmit
// (input) side; checkProcessDataWrite relies on that split. Assignment objects are 0x1C10–0x1C2F,
// one per sync manager.
bool isMappingObject(uint16_t index)
{
    return (index >= 0x1600 && index <= 0x17FF) || (index >= 0x1A00 && index <= 0x1BFF);
}
bool isAssignmentObject(uint16_t index)
{
    return index >= 0x1C10 && index <= 0x1C2F;
}

// Little-endian bit packing of entries, as complete access lays them out.
class BitPacker {
public:
    // Appends bits lowest first, continuing mid-byte where the last put stopped. Bits beyond the
    // end of value are written as zero. For example, put({0x05}, 3) then put({0x01}, 1) gives the
    // single byte 0x0D with used = 4.
    void put(const std::vector<uint8_t>& value, unsigned bits)
    {
        for (unsigned bit = 0; bit < bits; ++bit) {
            bool set = bit / 8 < value.size() && (value[bit / 8] >> (bit % 8) & 1) != 0;
            if (used % 8 == 0) bytes.push_back(0);
            if (set) bytes.back() = uint8_t(bytes.back() | 1u << (used % 8));
            ++used;
        }
    }
    std::vector<uint8_t> bytes;
    size_t used = 0;
};

class BitReader {
public:
    // Keeps a reference to source, so the vector must outlive the reader. A start byte of 2 skips
    // the count and padding bytes of a complete access from subindex 0.
    explicit BitReader(const std::vector<uint8_t>& source, size_t startByte) : data(source), at(startByte * 8)
    {}
    // Fails without consuming anything when fewer than bits remain. Otherwise it fills out with
    // ceil(bits/8) bytes, lowest bit first. For example, 12 bits yield two bytes whose top four
    // bits are zero.
    bool take(unsigned bits, std::vector<uint8_t>& out)
    {
        if (at + bits > data.size() * 8) return false;
        out.assign((bits + 7) / 8, 0);
        for (unsigned bit = 0; bit < bits; ++bit, ++at)
            if ((data[at / 8] >> (at % 8) & 1) != 0) out[bit / 8] = uint8_t(out[bit / 8] | 1u << (bit % 8));
        return true;
    }
    bool exhausted() const { return at >= data.size() * 8; }

private:
    const std::vector<uint8_t>& data;
    size_t at;
};

// Command byte of a download initiate response, with the reserved bits a test asked for.
uint8_t downloadInitiateResponse(const MailboxContext& context)
{
    return uint8_t(0x60 | (context.faults ? context.faults->sdoDownloadReservedBits & 0x1F : 0));
}

}  // namespace

// Emergency message: header, error code, error register and five zero bytes, ten bytes in all.
std::vector<uint8_t> CoeServer::emergency(uint16_t errorCode, uint8_t errorRegister)
{
    auto out = coeHeader(CoeService::kEmergency);
    appendU16(out, errorCode);
    out.push_back(errorRegister);
    out.insert(out.end(), 5, 0);
    return out;
}

// Ten bytes is the fixed length of an initiate request (header, command, index, subindex, four
// data bytes); shorter messages never count as an initiate.
bool CoeServer::isUploadInitiate(const uint8_t* coe, size_t length)
{
    return length >= 10 && (readU16(coe) >> 12) == CoeService::kSdoRequest &&
        (coe[2] & SdoCommand::kSpecifierMask) == SdoCommand::kUploadInitiate;
}

bool CoeServer::isDownloadInitiate(const uint8_t* coe, size_t length)
{
    return length >= 10 && (readU16(coe) >> 12) == CoeService::kSdoRequest &&
        (coe[2] & SdoCommand::kSpecifierMask) == SdoCommand::kDownloadInitiate;
}

void CoeServer::reset()
{
    upload.reset();
    download.reset();
}

// Returns the replies to queue in order; an empty list means no reply. SDO requests yield at most
// one reply, while SDO information may yield several fragments. Other services and messages
// shorter than the header are ignored.
std::vector<std::vector<uint8_t>> CoeServer::handle(const std::vector<uint8_t>& request,
                                                    const MailboxContext& context)
{
    if (request.size() < 2) return {};
    uint16_t service = uint16_t(readU16(request.data()) >> 12);
    if (service == CoeService::kSdoRequest) {
        auto answer = sdo(request, context);
        if (answer.empty()) return {};
        return {answer};
    }
    if (service == CoeService::kSdoInfo) return information(request, context);
    return {};
}

// Returns the abort code a test injected for this object, or 0 for none. An entry for the exact
// subindex wins over one registered for kAnySubindex.
uint32_t CoeServer::faultFor(uint16_t index, uint8_t subindex, const MailboxContext& context) const
{
    if (!context.faults) return 0;
    const auto& aborts = context.faults->sdoAborts;
    auto exact = aborts.find(DeviceFaults::sdoKey(index, subindex));
    if (exact != aborts.end()) return exact->second;
    auto any = aborts.find(DeviceFaults::sdoKey(index, DeviceFaults::kAnySubindex));
    return any != aborts.end() ? any->second : 0;
}

// Index and subindex fall back to 0 when the request is too short to hold them, so an abort can
// still be formed. Complete-access refusals are checked before dispatch, and they drop any
// transfer in progress.
std::vector<uint8_t> CoeServer::sdo(const std::vector<uint8_t>& request, const MailboxContext& context)
{
    if (request.size() < 3) return {};
    uint8_t command = request[2];
    uint16_t index = request.size() >= 5 ? readU16(&request[3]) : 0;
    uint8_t subindex = request.size() >= 6 ? request[5] : 0;
    const uint8_t specifier = command & SdoCommand::kSpecifierMask;
    bool initiate = specifier == SdoCommand::kDownloadInitiate || specifier == SdoCommand::kUploadInitiate;
    bool completeAccess = (command & SdoCommand::kCompleteAccess) != 0;
    if (initiate && completeAccess && !completeAccessSupported) {
        reset();
        return abortMessage(index, subindex, SdoAbort::kUnsupportedAccess);
    }
    if (initiate && completeAccess && context.faults && context.faults->completeAccessAbort != 0) {
        reset();
        return abortMessage(index, subindex, context.faults->completeAccessAbort);
    }
    switch (specifier) {
    case SdoCommand::kDownloadInitiate:
        if (request.size() < 10) return abortMessage(index, subindex, SdoAbort::kInvalidCommand);
        return downloadInitiate(request, context);
    case SdoCommand::kDownloadSegment: return downloadSegment(request, context);
    case SdoCommand::kUploadInitiate:
        if (request.size() < 10) return abortMessage(index, subindex, SdoAbort::kInvalidCommand);
        return uploadInitiate(index, subindex, completeAccess, context);
    case SdoCommand::kUploadSegment: return uploadSegment(command, context);
    case SdoCommand::kAbort:  // from the client: forget the transfer, no answer
        reset();
        // The client's abort code is at bytes 6..9. It is only recorded when the full ten bytes
        // arrived and a knobs object is present.
        if (context.knobs && request.size() >= 10)
            context.knobs->noteAbortReceived(context.position,
                                             ReceivedAbort{index, subindex, readU32(&request[6])});
        return {};
    default: reset(); return abortMessage(index, subindex, SdoAbort::kInvalidCommand);
    }
}

// Returns 0 and fills out, or returns an abort code and leaves out unusable. A complete access on
// a VAR object falls back to reading its single entry at subindex 0.
uint32_t CoeServer::readValue(uint16_t index, uint8_t subindex, bool complete, uint8_t alState,
                              std::vector<uint8_t>& out) const
{
    const CoeObject* object = od.find(index);
    if (!object) return SdoAbort::kObjectMissing;
    auto readOne = [&](const ObjectEntry& entry) -> uint32_t {
        if (!readableIn(entry, alState))
            return (entry.access & Access::kReadOnly) == 0 ? SdoAbort::kWriteOnly : SdoAbort::kDeviceState;
        out = entry.value;
        // Non-string values are padded to their declared size; strings keep their stored length.
        if (!entry.isString()) out.resize(entry.maxBytes(), 0);
        return 0;
    };
    if (!complete || object->objectCode == ObjectCode::kVar) {
        const ObjectEntry* entry = object->entry(complete ? 0 : subindex);
        if (!entry) return SdoAbort::kSubindexMissing;
        return readOne(*entry);
    }
    // Complete access may only start at subindex 0 or 1. The entry count comes from subindex 0's
    // value, or from maxSubindex when that is absent or empty.
    if (subindex > 1) return SdoAbort::kUnsupportedAccess;
    const ObjectEntry* countEntry = object->entry(0);
    unsigned count = countEntry && !countEntry->value.empty() ? countEntry->value[0] : object->maxSubindex();
    BitPacker packer;
    if (subindex == 0) {
        // Subindex 0 takes 16 bits in a complete access: its value and a padding byte.
        packer.put({uint8_t(count), 0}, 16);
    }
    // Entries above the current count are left out. For example, with count 2 and entries of 8 and
    // 16 bits, a read from subindex 0 packs 2 + 1 + 2 = 5 bytes.
    for (const auto& entry : object->entries) {
        if (entry.subindex == 0 || entry.subindex > count) continue;
        if (entry.isString()) return SdoAbort::kCompleteAccessUnsupported;
        if (readableIn(entry, alState))
            packer.put(entry.value, entry.bitLength);
        else
            packer.put({}, entry.bitLength);  // write-only entries read as zeros
    }
    out = std::move(packer.bytes);
    return 0;
}

std::vector<uint8_t> CoeServer::uploadInitiate(uint16_t index, uint8_t subindex, bool complete,
                                               const MailboxContext& context)
{
    // A new upload abandons any segmented transfer still open in either direction.
    upload.reset();
    download.reset();
    // An injected refusal is only consumed here when one is pending with the ErrorAnswer style.
    // takeRefusal may still return none, and then the upload proceeds normally.
    if (context.knobs && context.faults) {
        auto pending = context.faults->refusals.find(TransferKind::SdoUpload);
        if (pending != context.faults->refusals.end() && pending->second.count > 0 &&
            pending->second.style == RefusalStyle::ErrorAnswer) {
            auto refusal = context.knobs->takeRefusal(context.position, TransferKind::SdoUpload);
            if (refusal)
                return abortMessage(index, subindex, refusal->code != 0 ? refusal->code : SdoAbort::kGeneral);
        }
    }
    if (uint32_t code = faultFor(index, subindex, context)) return abortMessage(index, subindex, code);
    std::vector<uint8_t> value;
    if (uint32_t code = readValue(index, subindex, complete, context.alState, value))
        return abortMessage(index, subindex, code);

    auto out = coeHeader(CoeService::kSdoResponse);
    // Expedited reply for 1..4 bytes: the size-indicated command carries the unused byte count in
    // bits 2–3. For example, a 2-byte value gives 0x43 | 2 << 2 = 0x4B, and the data is padded to
    // four bytes. Empty values and complete access take the normal path.
    if (!complete && !value.empty() && value.size() <= 4) {
        out.push_back(uint8_t(0x43 | (4 - value.size()) << 2));
        appendU16(out, index);
        out.push_back(subindex);
        for (size_t i = 0; i < 4; ++i) out.push_back(i < value.size() ? value[i] : 0);
        return out;
    }
    // Normal upload response, with the complete-access bit set when asked. The ten-byte head
    // carries the full size, and as much data as the reply capacity leaves after it.
    out.push_back(complete ? 0x51 : 0x41);
    appendU16(out, index);
    out.push_back(subindex);
    appendU32(out, uint32_t(value.size()));
    size_t room = context.replyCapacity > 10 ? context.replyCapacity - 10 : 0;
    size_t first = std::min(room, value.size());
    out.insert(out.end(), value.begin(), value.begin() + long(first));
    // Whatever did not fit is kept for uploadSegment with toggle 0. For example, capacity 128 and
    // a 300-byte value send 118 bytes now and leave 182 pending.
    if (first < value.size()) upload = Upload{index, subindex, std::move(value), first, 0};
    return out;
}

std::vector<uint8_t> CoeServer::uploadSegment(uint8_t command, const MailboxContext& context)
{
    // A segment request with no upload open is aborted with index and subindex 0, since there is
    // nothing to name.
    if (!upload) return abortMessage(0, 0, SdoAbort::kInvalidCommand);
    uint8_t toggle = command & 0x10;
    // The toggle bit must alternate starting from 0; a mismatch aborts and discards the transfer.
    if (toggle != upload->toggle) {
        auto answer = abortMessage(upload->index, upload->subindex, SdoAbort::kToggleNotAlternated);
        upload.reset();
        return answer;
    }
    // A segment reply has three bytes of head (header and command), so the rest of the capacity
    // carries data. Continuing the example with 182 bytes left and capacity 128, two segments of
    // 125 and 57 bytes follow, and the second is marked last.
    size_t room = context.replyCapacity > 3 ? context.replyCapacity - 3 : 0;
    size_t remaining = upload->data.size() - upload->sent;
    size_t n = std::min(room, remaining);
    bool last = n == remaining;
    auto out = coeHeader(CoeService::kSdoResponse);
    // Bits 1–3 give the unused byte count only for segments shorter than seven bytes, and bit 0
    // marks the last segment. Replies are padded to at least ten bytes.
    out.push_back(uint8_t(toggle | (n < 7 ? (7 - n) << 1 : 0) | (last ? 1 : 0)));
    out.insert(out.end(), upload->data.begin() + long(upload->sent),
               upload->data.begin() + long(upload->sent + n));
    while (out.size() < 10) out.push_back(0);
    upload->sent += n;
    upload->toggle ^= 0x10;
    if (last) upload.reset();
    return out;
}

std::vector<uint8_t> CoeServer::downloadInitiate(const std::vector<uint8_t>& request,
                                                 const MailboxContext& context)
{
    upload.reset();
    download.reset();
    // sdo has already checked that the request holds the full ten bytes, so these reads stay in
    // bounds.
    uint8_t command = request[2];
    uint16_t index = readU16(&request[3]);
    uint8_t subindex = request[5];
    bool complete = (command & SdoCommand::kCompleteAccess) != 0;
    if (context.knobs && context.faults) {
        auto pending = context.faults->refusals.find(TransferKind::SdoDownload);
        if (pending != context.faults->refusals.end() && pending->second.count > 0 &&
            pending->second.style == RefusalStyle::ErrorAnswer) {
            auto refusal = context.knobs->takeRefusal(context.position, TransferKind::SdoDownload);
            if (refusal)
                return abortMessage(index, subindex, refusal->code != 0 ? refusal->code : SdoAbort::kGeneral);
        }
    }
    if (uint32_t code = faultFor(index, subindex, context)) return abortMessage(index, subindex, code);

    std::vector<uint8_t> value;
    if ((command & SdoCommand::kExpedited) != 0) {
        // With the size bit set, bits 2–3 hold the number of unused bytes among the four. For
        // example, command 0x2B gives 4 − 2 = 2 bytes. Without it, all four bytes are taken.
        size_t size = (command & SdoCommand::kSizeIndicated) != 0 ? 4 - ((command >> 2) & 0x03) : 4;
        value.assign(request.begin() + 6, request.begin() + 6 + long(size));
    } else {
        // Normal download: bytes 6..9 give the total size and data starts at byte 10. Only the
        // bytes actually present are taken.
        size_t total = readU32(&request[6]);
        size_t present = std::min(total, request.size() - 10);
        value.assign(request.begin() + 10, request.begin() + 10 + long(present));
        // When the data is incomplete, the write is deferred to the last segment. Only the
        // object's existence is checked now; access and length are judged once everything has
        // arrived.
        if (present < total) {
            if (!od.find(index)) return abortMessage(index, subindex, SdoAbort::kObjectMissing);
            download = Download{index, subindex, complete, total, std::move(value), 0};
            auto out = coeHeader(CoeService::kSdoResponse);
            out.push_back(downloadInitiateResponse(context));
            appendU16(out, index);
            out.push_back(subindex);
            appendU32(out, 0);
            return out;
        }
    }
    // A write that is complete in the initiate is applied at once, and any abort code from write
    // becomes the reply.
    if (uint32_t code = write(index, subindex, complete, value, context.alState))
        return abortMessage(index, subindex, code);
    auto out = coeHeader(CoeService::kSdoResponse);
    out.push_back(downloadInitiateResponse(context));
    appendU16(out, index);
    out.push_back(subindex);
    appendU32(out, 0);
    return out;
}

std::vector<uint8_t> CoeServer::downloadSegment(const std::vector<uint8_t>& request,
                                                const MailboxContext& context)
{
    if (!download) return abortMessage(0, 0, SdoAbort::kInvalidCommand);
    uint8_t command = request[2];
    uint8_t toggle = command & 0x10;
    if (toggle != download->toggle) {
        auto answer = abortMessage(download->index, download->subindex, SdoAbort::kToggleNotAlternated);
        download.reset();
        return answer;
    }
    // A ten-byte segment states its unused bytes in bits 1–3. For example, command 0x0B gives 7 −
    // 5 = 2 data bytes. Longer segments carry everything after the command byte, and n is clamped
    // to what is present.
    size_t n = request.size() == 10 ? size_t(7 - ((command >> 1) & 0x07)) : request.size() - 3;
    n = std::min(n, request.size() - 3);
    download->data.insert(download->data.end(), request.begin() + 3, request.begin() + 3 + long(n));
    download->toggle ^= 0x10;
    // The transfer is copied because the resets below destroy the stored one before the abort or
    // write needs its fields.
    Download current = *download;
    if (current.data.size() > current.total) {
        download.reset();
        return abortMessage(current.index, current.subindex, SdoAbort::kLengthTooHigh);
    }
    // Bit 0 marks the last segment. Only then must the collected length equal the announced total,
    // and only then is the value written.
    if ((command & 0x01) != 0) {
        download.reset();
        if (current.data.size() < current.total)
            return abortMessage(current.index, current.subindex, SdoAbort::kLengthTooLow);
        if (uint32_t code =
                write(current.index, current.subindex, current.complete, current.data, context.alState))
            return abortMessage(current.index, current.subindex, code);
    }
    auto out = coeHeader(CoeService::kSdoResponse);
    // The confirmation echoes the toggle of the segment it answers. Test faults may set reserved
    // low bits, or shorten the reply to three bytes instead of padding it to ten.
    uint8_t reserved = context.faults ? uint8_t(context.faults->sdoDownloadReservedBits & 0x0F) : 0;
    out.push_back(uint8_t(0x20 | toggle | reserved));
    if (!context.faults || !context.faults->shortDownloadSegmentReply) out.insert(out.end(), 7, 0);
    return out;
}

// Returns 0 for objects that are neither mapping nor assignment objects. Otherwise it enforces
// that items change only while subindex 0 is 0, and that a new count covers only valid, existing
// items.
uint32_t CoeServer::checkProcessDataWrite(const CoeObject& object, uint8_t subindex,
                                          const std::vector<uint8_t>& value) const
{
    bool mapping = isMappingObject(object.index);
    bool assignment = isAssignmentObject(object.index);
    if (!mapping && !assignment) return 0;
    const ObjectEntry* countEntry = object.entry(0);
    uint8_t currentCount = countEntry && !countEntry->value.empty() ? countEntry->value[0] : 0;
    bool outputs = mapping ? object.index < 0x1A00 : false;
    // An assignment object's direction comes from the sync manager type at 0x1C00, subindex index
    // − 0x1C10 + 1; for example, 0x1C13 reads subindex 4, and type 3 means outputs. Without that
    // entry, only 0x1C12 counts as outputs.
    if (assignment) {
        auto type = od.number(0x1C00, uint8_t(object.index - 0x1C10 + 1));
        outputs = type ? *type == 3 : object.index == 0x1C12;
    }
    auto validItem = [&](const std::vector<uint8_t>& item) -> uint32_t {
        if (assignment) {
            // An assignment item is a PDO index, which must lie in the range for its direction and
            // exist in the dictionary.
            uint16_t pdo = uint16_t(item.size() >= 2 ? item[0] | item[1] << 8 : 0);
            bool inRange = outputs ? (pdo >= 0x1600 && pdo <= 0x17FF) : (pdo >= 0x1A00 && pdo <= 0x1BFF);
            return inRange && od.find(pdo) ? 0 : SdoAbort::kValueRange;
        }
        // A mapping item packs target index, subindex and bit length as index << 16 | subindex <<
        // 8 | bits. For example, 0x60000108 maps 8 bits of 0x6000:01. An item with target 0 and a
        // non-zero length is padding.
        uint32_t word = item.size() >= 4 ? readU32(item.data()) : 0;
        uint16_t target = uint16_t(word >> 16);
        uint8_t targetSub = uint8_t(word >> 8);
        uint8_t bits = uint8_t(word);
        if (bits == 0) return SdoAbort::kNotMappable;
        if (target == 0) return 0;  // padding
        const CoeObject* mapped = od.find(target);
        const ObjectEntry* entry = mapped ? mapped->entry(targetSub) : nullptr;
        if (!entry) return SdoAbort::kNotMappable;
        uint16_t needed = outputs ? Access::kRxPdoMappable : Access::kTxPdoMappable;
        if ((entry->access & needed) == 0 || entry->bitLength != bits) return SdoAbort::kNotMappable;
        return 0;
    };
    if (subindex != 0) {
        if (currentCount != 0) return SdoAbort::kSubindexZeroNotZero;
        return validItem(value);
    }
    // A new count is checked against the entries already stored. For mapping objects, each item's
    // low byte (its bit length) is summed, and the sum must stay within 1024 bytes.
    uint8_t newCount = value.empty() ? 0 : value[0];
    if (newCount > object.maxSubindex()) return SdoAbort::kValueTooHigh;
    unsigned totalBits = 0;
    for (uint8_t sub = 1; sub <= newCount; ++sub) {
        const ObjectEntry* item = object.entry(sub);
        if (!item) return SdoAbort::kValueTooHigh;
        if (uint32_t code = validItem(item->value)) return code;
        if (mapping) totalBits += item->value.empty() ? 0 : item->value[0];
    }
    if (totalBits > 1024 * 8) return SdoAbort::kMappingTooLong;
    return 0;
}

// Returns 0 after storing the value, or an abort code with nothing changed. Single writes need the
// write right, the right state, an exact size (strings may be shorter), the process data checks
// and the object's own writeCheck, in that order.
uint32_t CoeServer::write(uint16_t index, uint8_t subindex, bool complete, const std::vector<uint8_t>& value,
                          uint8_t alState)
{
    CoeObject* object = od.find(index);
    if (!object) return SdoAbort::kObjectMissing;
    auto checkAccess = [&](const ObjectEntry& entry) -> uint32_t {
        if ((entry.access & Access::kWriteOnly) == 0) return SdoAbort::kReadOnly;
        if (!writableIn(entry, alState)) return SdoAbort::kDeviceState;
        return 0;
    };
    if (!complete || object->objectCode == ObjectCode::kVar) {
        uint8_t sub = complete ? 0 : subindex;
        ObjectEntry* entry = object->entry(sub);
        if (!entry) return SdoAbort::kSubindexMissing;
        if (uint32_t code = checkAccess(*entry)) return code;
        if (entry->isString()) {
            if (value.size() > entry->maxBytes()) return SdoAbort::kLengthTooHigh;
        } else if (value.size() != entry->maxBytes()) {
            return value.size() > entry->maxBytes() ? SdoAbort::kLengthTooHigh : SdoAbort::kLengthTooLow;
        }
        if (uint32_t code = checkProcessDataWrite(*object, sub, value)) return code;
        if (object->writeCheck)
            if (uint32_t code = object->writeCheck(*object, sub, value)) return code;
        entry->value = value;
        return 0;
    }
    // Complete access works on a copy of the object, so any abort leaves the dictionary untouched.
    // Data after the two count bytes, or from byte 0 when starting at subindex 1, is split by each
    // entry's bit length.
    if (subindex > 1) return SdoAbort::kUnsupportedAccess;
    CoeObject updated = *object;
    BitReader reader(value, subindex == 0 ? 2 : 0);
    if (subindex == 0 && value.size() < 2) return SdoAbort::kLengthTooLow;
    for (auto& entry : updated.entries) {
        if (entry.subindex == 0) continue;
        if (entry.isString()) return SdoAbort::kCompleteAccessUnsupported;
        std::vector<uint8_t> part;
        if (reader.exhausted()) break;  // a shorter block leaves the remaining entries as they are
        if (!reader.take(entry.bitLength, part)) return SdoAbort::kLengthTooLow;
        // Read-only entries still consume their bits, so later entries stay aligned.
        if ((entry.access & Access::kWriteOnly) == 0) continue;  // read-only entries are skipped
        if (!writableIn(entry, alState)) return SdoAbort::kDeviceState;
        entry.value = part;
    }
    // Bits left over after every entry was filled mean the block was too long.
    if (!reader.exhausted()) return SdoAbort::kLengthTooHigh;
    // The count byte is only taken from the block when subindex 0 is writable; otherwise the old
    // count stays.
    if (subindex == 0) {
        ObjectEntry* count = updated.entry(0);
        if (count && (count->access & Access::kWriteOnly) != 0) {
            std::vector<uint8_t> countValue = {value[0]};
            // The new entries are judged against a count of 0, then the count itself.
            count->value = {0};
            if (uint32_t code = checkProcessDataWrite(updated, 0, countValue)) return code;
            count->value = countValue;
        }
    }
    *object = std::move(updated);
    return 0;
}

std::vector<std::vector<uint8_t>> CoeServer::information(const std::vector<uint8_t>& request,
                                                         const MailboxContext& context)
{
    // An error reply is ten bytes: header, error opcode, a reserved byte, zero fragments left and
    // the four-byte abort code.
    auto errorAnswer = [](uint32_t code) {
        auto out = coeHeader(CoeService::kSdoInfo);
        out.push_back(SdoInfoOpCode::kError);
        out.push_back(0);
        appendU16(out, 0);
        appendU32(out, code);
        return std::vector<std::vector<uint8_t>>{out};
    };
    if (!sdoInformationSupported) return errorAnswer(SdoAbort::kUnsupportedAccess);
    if (request.size() < 6) return errorAnswer(SdoAbort::kInvalidCommand);
    // The top bit is the incomplete flag, so only the low seven bits select the request.
    uint8_t opcode = request[2] & 0x7F;
    std::vector<uint8_t> payload;
    switch (opcode) {
    case SdoInfoOpCode::kListRequest: {
        if (request.size() < 8) return errorAnswer(SdoAbort::kInvalidCommand);
        uint16_t listType = readU16(&request[6]);
        appendU16(payload, listType);
        auto mappable = [](const CoeObject& object, uint16_t flag) {
            return std::any_of(object.entries.begin(), object.entries.end(),
                               [flag](const ObjectEntry& e) { return (e.access & flag) != 0; });
        };
        // List type 0 answers with five counts: all objects, receive-mappable, transmit-mappable,
        // then two lists that are always empty here.
        if (listType == 0) {
            uint16_t all = 0, rx = 0, tx = 0;
            for (const auto& [index, object] : od.objects()) {
                ++all;
                rx = uint16_t(rx + (mappable(object, Access::kRxPdoMappable) ? 1 : 0));
                tx = uint16_t(tx + (mappable(object, Access::kTxPdoMappable) ? 1 : 0));
            }
            for (uint16_t count : {all, rx, tx, uint16_t(0), uint16_t(0)}) appendU16(payload, count);
        } else if (listType <= 5) {
            for (const auto& [index, object] : od.objects()) {
                bool listed = listType == 1 || (listType == 2 && mappable(object, Access::kRxPdoMappable)) ||
                    (listType == 3 && mappable(object, Access::kTxPdoMappable));
                if (listed) appendU16(payload, index);
            }
        } else {
            return errorAnswer(SdoAbort::kValueRange);
        }
        break;
    }
    // Object description: index, data type, highest subindex, object code and the name without a
    // terminator.
    case SdoInfoOpCode::kObjectRequest: {
        if (request.size() < 8) return errorAnswer(SdoAbort::kInvalidCommand);
        const CoeObject* object = od.find(readU16(&request[6]));
        if (!object) return errorAnswer(SdoAbort::kObjectMissing);
        appendU16(payload, object->index);
        appendU16(payload, object->dataType);
        payload.push_back(object->maxSubindex());
        payload.push_back(object->objectCode);
        payload.insert(payload.end(), object->name.begin(), object->name.end());
        break;
    }
    case SdoInfoOpCode::kEntryRequest: {
        if (request.size() < 10) return errorAnswer(SdoAbort::kInvalidCommand);
        const CoeObject* object = od.find(readU16(&request[6]));
        if (!object) return errorAnswer(SdoAbort::kObjectMissing);
        const ObjectEntry* entry = object->entry(request[8]);
        if (!entry) return errorAnswer(SdoAbort::kSubindexMissing);
        appendU16(payload, object->index);
        payload.push_back(entry->subindex);
        payload.push_back(uint8_t(request[9] & 0x07));  // no unit, default, minimum or maximum follow
        appendU16(payload, entry->dataType);
        appendU16(payload, entry->bitLength);
        appendU16(payload, entry->access);
        payload.insert(payload.end(), entry->name.begin(), entry->name.end());
        break;
    }
    default: return errorAnswer(SdoAbort::kInvalidCommand);
    }

    // Each fragment has a six-byte head (header, opcode, reserved byte, fragments left). For
    // example, a 250-byte payload with capacity 128 is sent in chunks of 122 as three fragments
    // numbered 2, 1, 0; the first two carry the incomplete bit. At least one fragment is always
    // sent.
    size_t chunk = context.replyCapacity > 6 ? context.replyCapacity - 6 : 1;
    size_t fragments = std::max<size_t>(1, (payload.size() + chunk - 1) / chunk);
    std::vector<std::vector<uint8_t>> answers;
    for (size_t i = 0; i < fragments; ++i) {
        auto out = coeHeader(CoeService::kSdoInfo);
        bool more = i + 1 < fragments;
        out.push_back(uint8_t((opcode + 1) | (more ? 0x80 : 0)));  // each request's response follows it
        out.push_back(0);
        appendU16(out, uint16_t(fragments - 1 - i));
        size_t from = i * chunk;
        size_t to = std::min(payload.size(), from + chunk);
        out.insert(out.end(), payload.begin() + long(from), payload.begin() + long(to));
        answers.push_back(std::move(out));
    }
    return answers;
}

}  // namespace ecsim
