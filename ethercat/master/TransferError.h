// Why a transfer failed, as the master's layers see it: what kind of failure, where (device,
// object) and the numbers that tell it apart (working counters, abort, FoE, AL status or mailbox
// error code). The classic integers (results, error list entries, EcatError) are made from it
// only at the `ec_*` edge; a caller of the classic calls reads the cause of its last failed call
// through lastTransferError().
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ecmaster {

// The protocol a failure belongs to: the same kind maps to different classic entries.
enum class TransferService : uint8_t { None, Mailbox, Sdo, SdoInfo, Foe, Soe, Eeprom, State };

enum class TransferErrorKind : uint8_t {
    None,
    NoFrame,         // no frame came back (expectedWkc / receivedWkc)
    WorkingCounter,  // a frame came back, counted by too few devices (expectedWkc / receivedWkc)
    NoAnswer,        // the request was taken, but no answer came in time
    MailboxFull,     // the device never took the request: its mailbox stayed full
    Aborted,         // SDO abort, SDO information error or FoE error (code)
    MailboxError,    // the device answered with a mailbox error message (code)
    Emergency,       // the device sent an emergency (code); not the cause of a failure
    AlStatus,        // a state change refused with an AL status code (code)
    Unexpected,      // an answer that is not the one asked for
    OutOfSequence,   // FoE packet number or SDO segment toggle (expected / received)
    TooLarge,        // more data than the caller's buffer or table holds (expected / received)
    EepromRead,      // an EEPROM word (code: word address) could not be read
    EepromWrite,     // an EEPROM word (code: word address) could not be written
};

struct TransferError {
    TransferErrorKind kind = TransferErrorKind::None;
    TransferService service = TransferService::None;
    uint16_t slave = 0;
    uint16_t index = 0;  // 0: no object concerned
    uint8_t subindex = 0;
    int expectedWkc = 0;
    int receivedWkc = 0;
    uint32_t code = 0;
    // Packet numbers or toggle bits (OutOfSequence), capacity and announced size (TooLarge).
    uint32_t expected = 0;
    uint32_t received = 0;
};

// A datagram that came back with `receivedWkc` (EC_NOFRAME: not at all) where `expectedWkc`
// devices should have counted it.
TransferError wkcError(TransferService service, uint16_t slave, int receivedWkc, int expectedWkc = 1);

// One line naming the device, the object and the cause, e.g.
// "device 1 0x2000:01 aborted 0x06020000 (Object does not exist in the object dictionary)".
std::string describe(const TransferError& error);

// Text of an FoE error code ("Not found" for 0x8001), "Unknown" for codes without one.
const char* foeErrorText(uint32_t code);

// The cause of the last failure of the calling thread's last `ec_*` transfer call (SDO, SDO
// information, FoE, EEPROM); nothing when that call met no failure. Emergencies that arrive
// during a call are not its cause and are left out.
std::optional<TransferError> lastTransferError();

}  // namespace ecmaster
