/*
 * Serves SoE mailbox requests against a map of IDNs for drive 0, which the constructor fills with
 * two configuration lists, three 4-byte values and a 300-byte parameter list. handle decodes the
 * 4-byte request header into opcode, incomplete flag, drive, element selector and IDN. A read
 * builds the selected element and splits it into answers that fit the reply capacity. A write
 * collects fragments in pendingWrite until one arrives without the incomplete flag, then checks
 * the request and stores the data. Errors echo the request header with the error flag set and
 * append a 16-bit code.
 */
#include "sim/ethercat/SoeServer.h"

namespace ecsim {

namespace {
constexpr uint8_t kOpReadRequest = 1, kOpReadResponse = 2, kOpWriteRequest = 3, kOpWriteResponse = 4;
// Header byte 0 holds the opcode in bits 0-2, these flags in bits 3 and 4, and the drive number in
// bits 5-7.
constexpr uint8_t kIncomplete = 0x08, kError = 0x10;
constexpr uint8_t kElementName = 0x02, kElementAttribute = 0x04, kElementValue = 0x40;
constexpr size_t kHeaderBytes = 4;

// Attribute word: length code (0: 1 byte .. 3: 8 bytes) in bits 16-17, list flag in bit 18.
uint32_t attribute(uint8_t lengthCode, bool list)
{
    // Bit 18 is the only bit handle looks at; it lets a write of any length through.
    return 1u | uint32_t(lengthCode) << 16 | (list ? 1u << 18 : 0u);
}

// A list element: current and maximum length in bytes, then the items.
std::vector<uint8_t> list(const std::vector<uint8_t>& items)
{
    // Both length words carry the item count, truncated to 16 bits. A 300-byte table therefore
    // becomes a 304-byte element whose two lengths both read 300.
    std::vector<uint8_t> out;
    appendU16(out, uint16_t(items.size()));
    appendU16(out, uint16_t(items.size()));
    out.insert(out.end(), items.begin(), items.end());
    return out;
}

// Each IDN takes two bytes, so {51, 40} yields 4 items and an 8-byte element.
std::vector<uint8_t> idnList(const std::vector<uint16_t>& idns)
{
    std::vector<uint8_t> items;
    for (uint16_t idn : idns) appendU16(items, idn);
    return list(items);
}

std::vector<uint8_t> header(uint8_t opcode, uint8_t flags, uint8_t drive, uint8_t elements, uint16_t idn)
{
    // drive comes from request[0] >> 5, so it is at most 7, and drive << 5 fills only bits 5-7
    // without touching the opcode or flags.
    std::vector<uint8_t> out{uint8_t(opcode | flags | drive << 5), elements};
    appendU16(out, idn);
    return out;
}
}  // namespace

SoeServer::SoeServer()
{
    // The configuration lists name IDNs 51, 40 and 47, which are defined below. Only 47 and 0x8001
    // accept writes.
    idns[16] = {"AT configuration list", attribute(1, true), idnList({51, 40}), false};
    idns[24] = {"MDT configuration list", attribute(1, true), idnList({47}), false};
    idns[40] = {"Velocity feedback value", attribute(2, false), {0x10, 0x00, 0x00, 0x00}, false};
    idns[47] = {"Position command value", attribute(2, false), {0x00, 0x00, 0x00, 0x00}, true};
    idns[51] = {"Position feedback value", attribute(2, false), {0x78, 0x56, 0x34, 0x12}, false};
    std::vector<uint8_t> table;
    // uint8_t wraps the product, so entry 100 is 300 mod 256 = 44.
    for (int i = 0; i < 300; ++i) table.push_back(uint8_t(i * 3));
    idns[0x8001] = {"Parameter table", attribute(0, true), list(table), true};
}

std::vector<std::vector<uint8_t>> SoeServer::handle(const std::vector<uint8_t>& request,
                                                    const MailboxContext& context)
{
    // A request shorter than the header gets no answer at all, not even an error.
    if (request.size() < kHeaderBytes) return {};
    const uint8_t opcode = request[0] & 0x07;
    const uint8_t drive = request[0] >> 5;
    const uint8_t elements = request[1];
    const uint16_t idnOrFragments = readU16(&request[2]);
    // An error reply reuses the request's element byte and IDN field, and the 16-bit code follows
    // the header.
    auto error = [&](uint8_t responseOpcode, uint16_t code) {
        std::vector<uint8_t> out = header(responseOpcode, kError, drive, elements, idnOrFragments);
        appendU16(out, code);
        return std::vector<std::vector<uint8_t>>{out};
    };
    if (opcode == kOpReadRequest) {
        if (drive != 0) return error(kOpReadResponse, SoeErrorCode::kInvalidDrive);
        auto it = idns.find(idnOrFragments);
        if (it == idns.end()) return error(kOpReadResponse, SoeErrorCode::kNoIdn);
        std::vector<uint8_t> data;
        // The element byte must equal one selector exactly. A combined request such as 0x42 falls
        // through to kInvalidElement.
        if (elements == kElementValue)
            data = it->second.value;
        else if (elements == kElementAttribute)
            appendU32(data, it->second.attribute);
        else if (elements == kElementName)
            data = list(std::vector<uint8_t>(it->second.name.begin(), it->second.name.end()));
        else
            return error(kOpReadResponse, SoeErrorCode::kInvalidElement);
        // Fragments of what one reply holds; all but the last say how many follow.
        const size_t room = context.replyCapacity > kHeaderBytes ? context.replyCapacity - kHeaderBytes : 0;
        std::vector<std::vector<uint8_t>> answers;
        size_t at = 0;
        // For example, a 304-byte element with a reply capacity of 132 gives room 128 and three
        // answers. Their IDN fields are 2, 1 and then the IDN itself, since following =
        // (176+127)/128 = 2 and then (48+127)/128 = 1. Empty data still yields one header-only
        // answer, because the body runs once with n = 0 and last true.
        do {
            const size_t n = std::min(room, data.size() - at);
            const bool last = at + n >= data.size();
            const size_t following = last ? 0 : (data.size() - at - n + room - 1) / room;
            auto out = header(kOpReadResponse, last ? 0 : kIncomplete, drive, elements,
                              last ? idnOrFragments : uint16_t(following));
            out.insert(out.end(), data.begin() + long(at), data.begin() + long(at + n));
            answers.push_back(std::move(out));
            at += n;
        } while (at < data.size() && room > 0);
        return answers;
    }
    if (opcode == kOpWriteRequest) {
        // Payload bytes build up across calls. Only the final fragment's drive, IDN and element
        // are checked, and the IDN field of earlier fragments is ignored.
        pendingWrite.insert(pendingWrite.end(), request.begin() + kHeaderBytes, request.end());
        if (request[0] & kIncomplete) return {};  // more fragments follow; only the last is answered
        std::vector<uint8_t> data;
        // The buffer is emptied before any check, so a rejected write leaves nothing behind for
        // the next one.
        data.swap(pendingWrite);
        if (drive != 0) return error(kOpWriteResponse, SoeErrorCode::kInvalidDrive);
        auto it = idns.find(idnOrFragments);
        if (it == idns.end()) return error(kOpWriteResponse, SoeErrorCode::kNoIdn);
        if (elements != kElementValue) return error(kOpWriteResponse, SoeErrorCode::kInvalidElement);
        if (!it->second.writable) return error(kOpWriteResponse, SoeErrorCode::kReadOnly);
        // An IDN without the list bit needs exactly its current length; IDN 47, for example, takes
        // only 4 bytes. A list IDN such as 0x8001 takes any length, and its own length words
        // inside the data are not checked.
        if (data.size() < it->second.value.size() && !(it->second.attribute >> 18 & 1))
            return error(kOpWriteResponse, SoeErrorCode::kTooShort);
        if (data.size() > it->second.value.size() && !(it->second.attribute >> 18 & 1))
            return error(kOpWriteResponse, SoeErrorCode::kTooLong);
        it->second.value = data;
        // A successful write is acknowledged with a bare header that carries no data.
        return {header(kOpWriteResponse, 0, drive, elements, idnOrFragments)};
    }
    // Response opcodes and the unused codes 0, 5, 6 and 7 get no answer.
    return {};
}

}  // namespace ecsim
