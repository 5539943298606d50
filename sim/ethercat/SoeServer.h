// A minimal SoE application of a simulated drive: drive 0 holds a few IDNs (the configuration
// lists of its cyclic data, the values they name, a long parameter list), each with a name, an
// attribute and a value. Reads and writes of any length go in fragments of the mailbox size;
// errors answer with the SoE error codes.
#pragma once

#include "sim/ethercat/MailboxContext.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ecsim {

namespace SoeErrorCode {
inline constexpr uint16_t kNoIdn = 0x1001, kInvalidElement = 0x1009, kReadOnly = 0x7004, kTooShort = 0x7002,
                          kTooLong = 0x7003, kInvalidDrive = 0x800A;
}

class SoeServer {
public:
    struct Idn {
        std::string name;
        uint32_t attribute = 0;
        std::vector<uint8_t> value;
        bool writable = false;
    };

    SoeServer();

    // Answers the SoE part of a mailbox message (empty: nothing to answer yet).
    std::vector<std::vector<uint8_t>> handle(const std::vector<uint8_t>& request,
                                             const MailboxContext& context);

    std::map<uint16_t, Idn> idns;  // drive 0

private:
    std::vector<uint8_t> pendingWrite;  // fragments of a write received so far
};

}  // namespace ecsim
