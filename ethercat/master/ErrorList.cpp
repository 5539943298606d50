// The error list: a ring of EC_MAXELIST entries that drops its oldest entry when full, fed from
// the typed errors of the layers; and each thread's last transfer error.
#include "ethercat/master/ErrorList.h"

#include <sys/time.h>

#include <cstdio>
#include <iterator>
#include <mutex>

#include "ethercat/master/ethercat.h"

namespace ecmaster {
namespace {

// Guards the ring (entries, head, tail) and the EcatError flag changes made with it; the site
// chain and the last error are per thread and need no lock.
std::mutex listMutex;
// One slot more than the list holds: a slot always stays free so that head == tail can mean empty,
// leaving room for EC_MAXELIST entries.
ec_errort entries[EC_MAXELIST + 1];
int head = 0;  // next free slot
int tail = 0;  // oldest entry; head == tail: empty
// The innermost live ErrorSite of this thread; each site links to the one it was opened inside,
// through outer_.
thread_local const ErrorSite* currentSite = nullptr;
thread_local std::optional<TransferError> lastError;

// Indices run from 0 to EC_MAXELIST, so the slot after EC_MAXELIST is 0.
int next(int at)
{
    return at >= EC_MAXELIST ? 0 : at + 1;
}

// With listMutex held.
void push(const ec_errort& error)
{
    // Signal is set on every stored entry, including ones passed in by callers; ec_poperror clears
    // it on the copy it hands out.
    entries[head] = error;
    entries[head].Signal = TRUE;
    head = next(head);
    // A full ring has head catching up with tail, so tail moves on and the oldest entry is
    // overwritten rather than the new one dropped.
    if (head == tail) tail = next(tail);
    EcatError = TRUE;
}

}  // namespace

// Only the outermost site clears the thread's last error, so after a top-level call it holds an
// error from that call or nothing; nested sites keep errors already seen. Sites must end in the
// reverse order they began, as the destructor restores outer_.
ErrorSite::ErrorSite(uint16_t slave, uint16_t index, uint8_t subindex)
    : slave_(slave), index_(index), subindex_(subindex), outer_(currentSite)
{
    if (outer_ == nullptr) lastError.reset();
    currentSite = this;
}

ErrorSite::~ErrorSite()
{
    currentSite = outer_;
}

// Errors that map to no classic entry give nothing: recordError then keeps them as the thread's
// last error but leaves them out of the list.
std::optional<ec_errort> classicEntry(const TransferError& error)
{
    constexpr uint32_t kAbortToggle = 0x05030000;
    constexpr uint32_t kFoeNotFound = 0x8001;
    constexpr uint32_t kListTruncated = 0x0F000000;
    // Packet error codes of the classic list: an answer that is not the one asked for, and
    // more data than the caller's buffer holds.
    constexpr uint16_t kPacketUnexpected = 1;
    constexpr uint16_t kPacketTooLarge = 3;
    ec_errort entry{};
    entry.Slave = error.slave;
    entry.Index = error.index;
    entry.SubIdx = error.subindex;
    // Each lambda fills the shared entry and returns a copy of it. withAbort stores the full
    // 32-bit code in AbortCode; withCode keeps only the low 16 bits in ErrorCode.
    auto withAbort = [&](ec_err_type type, uint32_t code) {
        entry.Etype = type;
        entry.AbortCode = static_cast<int32_t>(code);
        return std::optional(entry);
    };
    auto withCode = [&](ec_err_type type, uint32_t code) {
        entry.Etype = type;
        entry.ErrorCode = static_cast<uint16_t>(code);
        return std::optional(entry);
    };
    using Kind = TransferErrorKind;
    switch (error.kind) {
    // Mailbox errors and emergencies map the same way whatever the service.
    case Kind::MailboxError: return withCode(EC_ERR_TYPE_MBX_ERROR, error.code);
    case Kind::Emergency: return withCode(EC_ERR_TYPE_EMERGENCY, error.code);
    default: break;
    }
    switch (error.service) {
    case TransferService::Sdo:
        switch (error.kind) {
        case Kind::Aborted: return withAbort(EC_ERR_TYPE_SDO_ERROR, error.code);
        // A sequence break is listed as an SDO abort with the toggle-bit code, which
        // ec_sdoerror2string renders as "Toggle bit not changed".
        case Kind::OutOfSequence: return withAbort(EC_ERR_TYPE_SDO_ERROR, kAbortToggle);
        case Kind::Unexpected: return withCode(EC_ERR_TYPE_PACKET_ERROR, kPacketUnexpected);
        case Kind::TooLarge: return withCode(EC_ERR_TYPE_PACKET_ERROR, kPacketTooLarge);
        default: return std::nullopt;
        }
    case TransferService::SdoInfo:
        switch (error.kind) {
        case Kind::Aborted: return withAbort(EC_ERR_TYPE_SDOINFO_ERROR, error.code);
        case Kind::TooLarge: return withAbort(EC_ERR_TYPE_SDOINFO_ERROR, kListTruncated);
        case Kind::Unexpected: return withCode(EC_ERR_TYPE_PACKET_ERROR, kPacketUnexpected);
        default: return std::nullopt;
        }
    case TransferService::Foe:
        switch (error.kind) {
        case Kind::Aborted:
            return withAbort(error.code == kFoeNotFound ? EC_ERR_TYPE_FOE_FILE_NOTFOUND
                                                        : EC_ERR_TYPE_FOE_ERROR,
                             error.code);
        case Kind::OutOfSequence: return withAbort(EC_ERR_TYPE_FOE_PACKETNUMBER, 0);
        case Kind::TooLarge: return withAbort(EC_ERR_TYPE_FOE_BUF2SMALL, 0);
        case Kind::Unexpected: return withCode(EC_ERR_TYPE_PACKET_ERROR, kPacketUnexpected);
        default: return std::nullopt;
        }
    case TransferService::Soe:
        switch (error.kind) {
        // SoE codes go to ErrorCode, not AbortCode, because ec_elist2string prints ErrorCode for
        // SoE entries.
        case Kind::Aborted: return withCode(EC_ERR_TYPE_SOE_ERROR, error.code);
        case Kind::TooLarge: return withCode(EC_ERR_TYPE_PACKET_ERROR, kPacketTooLarge);
        case Kind::Unexpected: return withCode(EC_ERR_TYPE_PACKET_ERROR, kPacketUnexpected);
        default: return std::nullopt;
        }
    default: return std::nullopt;
    }
}

void recordError(TransferError error)
{
    if (currentSite != nullptr) {
        // Site values fill only fields the error left at 0; subindex is taken together with index,
        // never on its own.
        if (error.slave == 0) error.slave = currentSite->slave_;
        if (error.index == 0) {
            error.index = currentSite->index_;
            error.subindex = currentSite->subindex_;
        }
    }
    // Emergencies are listed but never replace the thread's last transfer error.
    if (error.kind != TransferErrorKind::Emergency) lastError = error;
    auto entry = classicEntry(error);
    if (!entry) return;
    // The time stamp is taken before the lock, keeping the locked section to the push alone.
    entry->Time = osal_current_time();
    std::lock_guard lock(listMutex);
    push(*entry);
}

std::optional<TransferError> lastTransferError()
{
    return lastError;
}

// Saves the thread's last error; the destructor puts it back, so errors recorded in between are
// still listed but do not replace it.
KeepLastError::KeepLastError() : kept_(lastError) {}
KeepLastError::~KeepLastError()
{
    lastError = kept_;
}

void clearErrors()
{
    // Only the calling thread's last error is cleared; other threads keep theirs.
    lastError.reset();
    std::lock_guard lock(listMutex);
    // Resetting both indices empties the ring; old slots are simply overwritten later.
    head = tail = 0;
    EcatError = FALSE;
}

}  // namespace ecmaster

using namespace ecmaster;

boolean ec_iserror(void)
{
    std::lock_guard lock(listMutex);
    return head != tail ? TRUE : FALSE;
}

void ec_pusherror(const ec_errort* Ec)
{
    // The caller's entry is stored as given (no time stamp is added); only Signal is forced on.
    if (Ec == nullptr) return;
    std::lock_guard lock(listMutex);
    push(*Ec);
}

// Removes the oldest entry; with a null Ec it is dropped unread. EcatError is cleared once the
// list is or becomes empty.
boolean ec_poperror(ec_errort* Ec)
{
    std::lock_guard lock(listMutex);
    if (head == tail) {
        EcatError = FALSE;
        return FALSE;
    }
    if (Ec != nullptr) {
        *Ec = entries[tail];
        Ec->Signal = FALSE;
    }
    tail = next(tail);
    if (head == tail) EcatError = FALSE;
    return TRUE;
}

void ec_SDOerror(uint16 Slave, uint16 Index, uint8 SubIdx, int32 AbortCode)
{
    // Time-stamped here, then pushed straight to the list, bypassing ErrorSite context and the
    // last-error slot.
    ec_errort error{};
    error.Time = osal_current_time();
    error.Etype = EC_ERR_TYPE_SDO_ERROR;
    error.Slave = Slave;
    error.Index = Index;
    error.SubIdx = SubIdx;
    error.AbortCode = AbortCode;
    ec_pusherror(&error);
}

void ec_packeterror(uint16 Slave, uint16 Index, uint8 SubIdx, uint16 ErrorCode)
{
    ec_errort error{};
    error.Time = osal_current_time();
    error.Etype = EC_ERR_TYPE_PACKET_ERROR;
    error.Slave = Slave;
    error.Index = Index;
    error.SubIdx = SubIdx;
    error.ErrorCode = ErrorCode;
    ec_pusherror(&error);
}

char* ec_mbxerror2string(uint16 errorcode)
{
    static const char* const kTexts[] = {
        "No error",
        "Syntax of 6 octet Mailbox Header is wrong",
        "The mailbox protocol is not supported",
        "Channel field contains wrong value",
        "The service is no supported",
        "Invalid mailbox header",
        "Length of received mailbox data is too short",
        "No more memory in slave",
        "The length of data is inconsistent",
    };
    // Codes index the table directly: 0 to 8 have texts, anything larger gives "Unknown". The
    // const_casts only fit the char* return type; callers must not write through the result.
    if (errorcode < std::size(kTexts)) return const_cast<char*>(kTexts[errorcode]);
    return const_cast<char*>("Unknown");
}

char* ec_sdoerror2string(uint32 sdoerrorcode)
{
    struct Text {
        uint32 code;
        const char* text;
    };
    static const Text kTexts[] = {
        {0x00000000, "No error"},
        {0x05030000, "Toggle bit not changed"},
        {0x05040000, "SDO protocol timeout"},
        {0x05040001, "Client/Server command specifier not valid or unknown"},
        {0x05040005, "Out of memory"},
        {0x06010000, "Unsupported access to an object"},
        {0x06010001, "Attempt to read to a write only object"},
        {0x06010002, "Attempt to write to a read only object"},
        {0x06010003, "Subindex can not be written, SI0 must be 0 for write access"},
        {0x06010004, "SDO Complete access not supported for variable length objects"},
        {0x06010005, "Object length exceeds mailbox size"},
        {0x06010006, "Object mapped to RxPDO, SDO download blocked"},
        {0x06020000, "Object does not exist in the object dictionary"},
        {0x06040041, "The object can not be mapped into the PDO"},
        {0x06040042, "The number and length of the objects to be mapped would exceed the PDO length"},
        {0x06040043, "General parameter incompatibility reason"},
        {0x06040047, "General internal incompatibility in the device"},
        {0x06060000, "Access failed due to a hardware error"},
        {0x06070010, "Data type does not match, length of service parameter does not match"},
        {0x06070012, "Data type does not match, length of service parameter too high"},
        {0x06070013, "Data type does not match, length of service parameter too low"},
        {0x06090011, "Subindex does not exist"},
        {0x06090030, "Value range of parameter exceeded (only for write access)"},
        {0x06090031, "Value of parameter written too high"},
        {0x06090032, "Value of parameter written too low"},
        {0x06090036, "Maximum value is less than minimum value"},
        {0x08000000, "General error"},
        {0x08000020, "Data cannot be transferred or stored to the application"},
        {0x08000021, "Data cannot be transferred or stored to the application because of local control"},
        {0x08000022,
         "Data cannot be transferred or stored to the application because of the present device state"},
        {0x08000023, "Object dictionary dynamic generation fails or no object dictionary is present"},
    };
    // Linear search for an exact code match.
    for (const Text& t : kTexts)
        if (t.code == sdoerrorcode) return const_cast<char*>(t.text);
    return const_cast<char*>("Unknown abort code");
}

// Pops and formats one entry per call, giving "" once the list is empty, so callers loop until
// they get it. The buffer is per thread and reused, so each call overwrites the text the previous
// one returned; snprintf cuts lines at 255 characters.
char* ec_elist2string(void)
{
    static thread_local char line[256];
    ec_errort e{};
    if (!ec_poperror(&e)) return const_cast<char*>("");
    char time[32];
    // For example sec 12 and usec 345678 give 12.345678, printed as "Time:" followed by "12.346"
    // right-aligned in 12 characters.
    std::snprintf(time, sizeof time, "Time:%12.3f", e.Time.sec + e.Time.usec / 1000000.0);
    // Read as unsigned so the hex print and the table lookup see the 32-bit pattern.
    const unsigned abort = static_cast<uint32>(e.AbortCode);
    switch (e.Etype) {
    case EC_ERR_TYPE_SDO_ERROR:
    case EC_ERR_TYPE_SDOINFO_ERROR:
        std::snprintf(line, sizeof line, "%s SDO slave:%d index:%4.4x.%2.2x error:%8.8x %s\n", time, e.Slave,
                      e.Index, e.SubIdx, abort, ec_sdoerror2string(abort));
        break;
    case EC_ERR_TYPE_EMERGENCY:
        std::snprintf(line, sizeof line, "%s EMERGENCY slave:%d error:%4.4x\n", time, e.Slave, e.ErrorCode);
        break;
    case EC_ERR_TYPE_PACKET_ERROR:
        std::snprintf(line, sizeof line, "%s PACKET slave:%d index:%4.4x.%2.2x error:%d\n", time, e.Slave,
                      e.Index, e.SubIdx, e.ErrorCode);
        break;
    case EC_ERR_TYPE_SOE_ERROR:
        std::snprintf(line, sizeof line, "%s SoE slave:%d IDN:%4.4x error:%4.4x %s\n", time, e.Slave, e.Index,
                      e.ErrorCode, ec_soeerror2string(e.ErrorCode));
        break;
    case EC_ERR_TYPE_MBX_ERROR:
        std::snprintf(line, sizeof line, "%s MBX slave:%d error:%4.4x %s\n", time, e.Slave, e.ErrorCode,
                      ec_mbxerror2string(e.ErrorCode));
        break;
    // Types without their own format, such as the FoE ones, print only the abort code.
    default: std::snprintf(line, sizeof line, "%s error:%8.8x\n", time, abort); break;
    }
    return line;
}
