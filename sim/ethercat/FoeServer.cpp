// FoE server. A write request truncates the file at once, as opening a file for writing does;
// the data is committed packet by packet and the transfer ends with a packet shorter than the
// maximum.
#include "sim/ethercat/FoeServer.h"

#include "sim/ethercat/EscProtocol.h"

#include <algorithm>

namespace ecsim {

namespace {

// The 6-byte header is opcode, a zero byte and a 32-bit value. This is why shorter requests are
// rejected and why payloads start at offset 6.
std::vector<uint8_t> packet(uint8_t opcode, uint32_t value)
{
    std::vector<uint8_t> out{opcode, 0};
    appendU32(out, value);
    return out;
}

std::vector<uint8_t> errorPacket(uint32_t code, const std::string& text)
{
    auto out = packet(FoeOpCode::kError, code);
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

const char* errorText(uint32_t code)
{
    switch (code) {
    case FoeError::kNotFound: return "File not found";
    case FoeError::kAccessDenied: return "Access denied";
    case FoeError::kDiskFull: return "Disk full";
    case FoeError::kIllegal: return "Illegal";
    case FoeError::kPacketNumber: return "Wrong packet number";
    case FoeError::kBootstrapOnly: return "Bootstrap only";
    case FoeError::kNotBootstrap: return "Not in bootstrap";
    default: return "Error";
    }
}

}  // namespace

// The name after the header may be empty; only the length and the opcode are checked.
bool FoeServer::isRequest(const uint8_t* foe, size_t length)
{
    return length >= 6 && (foe[0] == FoeOpCode::kRead || foe[0] == FoeOpCode::kWrite);
}

void FoeServer::reset()
{
    reading.reset();
    writing.reset();
}

std::vector<uint8_t> FoeServer::nextData(const MailboxContext& context)
{
    // The payload limit is the reply mailbox capacity minus the 6-byte header. For example, a
    // capacity of 128 gives 122 bytes per DATA packet, and a capacity of 6 or less gives 0. This
    // needs an active read.
    size_t maximum = context.replyCapacity > 6 ? context.replyCapacity - 6 : 0;
    size_t n = std::min(maximum, reading->content.size() - reading->sent);
    // packet starts at 0 and is pre-incremented, so DATA packets are numbered from 1.
    auto out = packet(FoeOpCode::kData, ++reading->packet);
    out.insert(out.end(), reading->content.begin() + long(reading->sent),
               reading->content.begin() + long(reading->sent + n));
    reading->sent += n;
    // A packet shorter than the maximum ends the read. A 244-byte file with a maximum of 122 goes
    // out as 122, 122 and then an empty packet. An empty file ends with its first packet.
    reading->finished = n < maximum;
    return out;
}

std::vector<uint8_t> FoeServer::handle(const std::vector<uint8_t>& request, const MailboxContext& context)
{
    if (request.size() < 6) {
        reset();
        return errorPacket(FoeError::kIllegal, errorText(FoeError::kIllegal));
    }
    uint8_t opcode = request[0];
    // This is the packet number for DATA and ACK. The RRQ and WRQ handling below does not use it.
    uint32_t value = readU32(&request[2]);
    // Every error drops both transfers, so an ERR always ends whatever was running.
    auto fail = [&](uint32_t code) {
        reset();
        return errorPacket(code, errorText(code));
    };

    if (opcode == FoeOpCode::kRead || opcode == FoeOpCode::kWrite) {
        // A new request abandons any read or write in progress.
        reset();
        std::string name(request.begin() + 6, request.end());
        // Only an ErrorAnswer refusal is taken here. takeRefusal() decides under the lock, so a
        // refusal used up in the meantime lets the request through. A code of 0 becomes
        // kNotDefined.
        if (context.faults && context.knobs) {
            auto pending = context.faults->refusals.find(TransferKind::Foe);
            if (pending != context.faults->refusals.end() && pending->second.count > 0 &&
                pending->second.style == RefusalStyle::ErrorAnswer) {
                if (auto refusal = context.knobs->takeRefusal(context.position, TransferKind::Foe))
                    return fail(refusal->code != 0 ? refusal->code : FoeError::kNotDefined);
            }
            // Forced errors by name come before the existence and state checks, and they apply to
            // both reads and writes.
            auto forced = context.faults->foeErrors.find(name);
            if (forced != context.faults->foeErrors.end()) return fail(forced->second);
        }
        // The low nibble is compared, so the error indication bit does not matter.
        bool inBoot = (context.alState & 0x0F) == AlState::kBoot;
        auto file = store.find(name);
        if (opcode == FoeOpCode::kRead) {
            if (file == store.end()) return fail(FoeError::kNotFound);
            if (!inBoot && (bootstrapOnly || file->second.bootstrapOnly))
                return fail(FoeError::kBootstrapOnly);
            reading = Reading{file->second.content, 0, 0, false};
            // An RRQ is answered with the first DATA packet, not with an ACK.
            return nextData(context);
        }
        // A new file is held back only by the server-wide flag; an existing one also by its own
        // flag.
        if (!inBoot && (bootstrapOnly || (file != store.end() && file->second.bootstrapOnly)))
            return fail(FoeError::kBootstrapOnly);
        if (file != store.end() && file->second.readOnly) return fail(FoeError::kAccessDenied);
        if (name.empty()) return fail(FoeError::kNotFound);
        FoeFile& target = store[name];
        target.content.clear();
        // The bootstrap-only flag can be set here but never cleared.
        target.bootstrapOnly = target.bootstrapOnly || bootstrapOnly;
        // The WRQ is answered with ACK 0, and DATA packet 1 is expected next.
        writing = Writing{name, 1};
        return packet(FoeOpCode::kAck, 0);
    }

    if (opcode == FoeOpCode::kAck) {
        if (!reading) return fail(FoeError::kIllegal);
        if (value != reading->packet) return fail(FoeError::kPacketNumber);
        // The ACK of the final packet ends the read with an empty reply.
        if (reading->finished) {
            reading.reset();
            return {};
        }
        return nextData(context);
    }

    if (opcode == FoeOpCode::kData) {
        if (!writing) return fail(FoeError::kIllegal);
        if (value != writing->expected) return fail(FoeError::kPacketNumber);
        // The limit is measured against the request mailbox, because here the master sends the
        // data.
        size_t maximum = context.requestCapacity > 6 ? context.requestCapacity - 6 : 0;
        size_t n = request.size() - 6;
        if (n > maximum) return fail(FoeError::kIllegal);
        std::vector<uint8_t>& content = store[writing->name].content;
        if (context.knobs && context.knobs->takeFoeBusy(context.position)) {
            // The client sends this packet again.
            std::vector<uint8_t> out{FoeOpCode::kBusy, 0};
            // The packet is neither stored nor counted, so the resend with the same number is
            // accepted. The done value with 200 bytes stored and a 100-byte packet is 200*100/300
            // = 66. max() avoids dividing by zero when both are 0.
            appendU16(out, uint16_t(content.size() * 100 / std::max<size_t>(1, content.size() + n)));  // done
            appendU16(out, 100);  // entire
            return out;
        }
        // On disk-full the packets already committed stay in the file.
        if (content.size() + n > kMaxFoeFileBytes) return fail(FoeError::kDiskFull);
        content.insert(content.end(), request.begin() + 6, request.end());
        ++writing->expected;
        auto out = packet(FoeOpCode::kAck, value);
        // A packet of exactly the maximum keeps the write open, so a length that is a multiple of
        // the maximum needs a final empty DATA packet.
        if (n < maximum) writing.reset();
        return out;
    }

    // An ERR from the master ends the transfer without a reply.
    if (opcode == FoeOpCode::kError) {
        reset();
        return {};
    }
    // A BUSY from the master is ignored, and any transfer stays open.
    if (opcode == FoeOpCode::kBusy) return {};
    return fail(FoeError::kIllegal);
}

}  // namespace ecsim
