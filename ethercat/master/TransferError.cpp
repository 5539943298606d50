// The one text of a typed transfer error, shared by every log line that names a failure's cause.
#include "ethercat/master/TransferError.h"

#include <cstdarg>
#include <cstdio>

#include "ethercat/master/ethercat.h"

namespace ecmaster {

namespace {
// The format attribute lets the compiler check the arguments against the pattern.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...)
{
    // Texts longer than 255 characters are cut off; vsnprintf still ends the buffer with a NUL.
    char text[256];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

// One phrase per kind; which numeric fields are printed depends on the kind (and for Aborted,
// OutOfSequence and TooLarge on the service too).
std::string cause(const TransferError& e)
{
    using Kind = TransferErrorKind;
    switch (e.kind) {
    case Kind::None: return "no error";
    case Kind::NoFrame:
        return format("no answer (no frame came back, expected working counter %d)", e.expectedWkc);
    case Kind::WorkingCounter:
        // A frame that no device counted reads as "no answer", e.g. received 0, expected 1;
        // received 1 of 2 reads "wrong working counter 1, expected 2".
        if (e.receivedWkc == 0) return format("no answer (working counter 0, expected %d)", e.expectedWkc);
        return format("wrong working counter %d, expected %d", e.receivedWkc, e.expectedWkc);
    case Kind::NoAnswer: return "no answer in time (mailbox stayed empty)";
    case Kind::MailboxFull: return "request not taken (mailbox stayed full)";
    // The same abort code is looked up in the table of its protocol; SoE and mailbox codes are cut
    // to 16 bits first.
    case Kind::Aborted:
        switch (e.service) {
        case TransferService::Foe: return format("FoE error 0x%04X (%s)", e.code, foeErrorText(e.code));
        case TransferService::Soe:
            return format("SoE error 0x%04X (%s)", e.code, ec_soeerror2string(static_cast<uint16_t>(e.code)));
        case TransferService::SdoInfo:
            return format("SDO information error 0x%08X (%s)", e.code, ec_sdoerror2string(e.code));
        // Covers Sdo and every service without its own case.
        default: return format("aborted 0x%08X (%s)", e.code, ec_sdoerror2string(e.code));
        }
    case Kind::MailboxError:
        return format("mailbox error 0x%04X (%s)", e.code, ec_mbxerror2string(static_cast<uint16_t>(e.code)));
    case Kind::Emergency: return format("emergency 0x%04X", e.code);
    case Kind::AlStatus:
        return format("AL status 0x%04X (%s)", e.code, ec_ALstatuscode2string(static_cast<uint16_t>(e.code)));
    case Kind::Unexpected: return "unexpected answer";
    case Kind::OutOfSequence:
        // Only FoE carries packet numbers; other services report an SDO toggle that did not
        // change.
        if (e.service == TransferService::Foe)
            return format("FoE packet %u out of sequence, expected %u", e.received, e.expected);
        return "segment out of sequence (toggle bit not changed)";
    case Kind::TooLarge:
        // For SDO information, expected is the list's capacity in entries, not bytes.
        if (e.service == TransferService::SdoInfo)
            return format("object list too long (room for %u entries)", e.expected);
        return format("too large (%u bytes for a buffer of %u)", e.received, e.expected);
    case Kind::EepromRead: return format("EEPROM word 0x%04X not read", e.code);
    case Kind::EepromWrite: return format("EEPROM word 0x%04X not written", e.code);
    }
    // Every listed kind returns above, so only a value outside the enumeration lands here.
    return "unknown error";
}
}  // namespace

// Codes 0x8000 to 0x800B have texts; any other gives "Unknown".
const char* foeErrorText(uint32_t code)
{
    switch (code) {
    case 0x8000: return "Not defined";
    case 0x8001: return "Not found";
    case 0x8002: return "Access denied";
    case 0x8003: return "Disk full";
    case 0x8004: return "Illegal";
    case 0x8005: return "Packet number wrong";
    case 0x8006: return "Already exists";
    case 0x8007: return "No user";
    case 0x8008: return "Bootstrap only";
    case 0x8009: return "Not bootstrap";
    case 0x800A: return "No rights";
    case 0x800B: return "Program error";
    default: return "Unknown";
    }
}

// Any negative count (EC_NOFRAME is -1) becomes NoFrame with receivedWkc 0; e.g. (-1, 1) reads "no
// answer (no frame came back, expected working counter 1)".
TransferError wkcError(TransferService service, uint16_t slave, int receivedWkc, int expectedWkc)
{
    TransferError error;
    error.kind = receivedWkc < 0 ? TransferErrorKind::NoFrame : TransferErrorKind::WorkingCounter;
    error.service = service;
    error.slave = slave;
    error.expectedWkc = expectedWkc;
    error.receivedWkc = receivedWkc < 0 ? 0 : receivedWkc;
    return error;
}

// Index 0 means no object and is left out; device 2, object 0x1C12:00, WorkingCounter 0 of 1 gives
// "device 2 0x1C12:00 no answer (working counter 0, expected 1)".
std::string describe(const TransferError& error)
{
    std::string line = format("device %u", error.slave);
    if (error.index != 0) line += format(" 0x%04X:%02X", error.index, error.subindex);
    return line + " " + cause(error);
}

}  // namespace ecmaster
