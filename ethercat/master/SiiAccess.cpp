// The legacy interface's SII helpers and EEPROM word access by device number.
#include <algorithm>
#include <cstring>

#include "ethercat/master/MasterContext.h"

using namespace ecmaster;

namespace {
// Combines two SII bytes little-endian, low byte first: 0x34 at address and 0x12 at address + 1
// give 0x1234. Both addresses are cut to 16 bits before the read.
uint16 wordAt(SiiSource& sii, uint32 address)
{
    return static_cast<uint16>(sii.byteAt(static_cast<uint16>(address)) |
                               sii.byteAt(static_cast<uint16>(address + 1)) << 8);
}
}  // namespace

int16 ec_siifind(uint16 slave, uint16 cat)
{
    // Returns 0 for an invalid slave, a category that is not found, or a failed read, so a
    // positive result is always a usable position.
    if (!globalContext().validSlave(slave)) return 0;
    auto sii = deviceSii(globalContext(), slave);
    uint16 data = siiFindCategory(*sii, cat);
    if (data == 0 || sii->failed()) return 0;
    // Stepping back 2 bytes makes the result address the category's length word, which ec_siiFMMU
    // and ec_siiSM then read with wordAt.
    return static_cast<int16>(data - 2);  // the category's length word
}

uint8 ec_siigetbyte(uint16 slave, uint16 address)
{
    // An invalid slave reads as 0xFF rather than 0.
    if (!globalContext().validSlave(slave)) return 0xFF;
    return deviceSii(globalContext(), slave)->byteAt(address);
}

void ec_siistring(char* str, uint16 slave, uint16 Sn)
{
    if (str == nullptr) return;
    // Terminates the buffer first so that every early return leaves an empty string.
    str[0] = '\0';
    if (!globalContext().validSlave(slave)) return;
    auto sii = deviceSii(globalContext(), slave);
    std::string text = siiString(*sii, Sn);
    if (sii->failed()) return;
    // At most EC_MAXNAME characters are copied, and the terminator goes at str[length], so the
    // caller's buffer needs EC_MAXNAME + 1 bytes.
    size_t length = std::min<size_t>(text.size(), EC_MAXNAME);
    std::memcpy(str, text.data(), length);
    str[length] = '\0';
}

uint16 ec_siiFMMU(uint16 slave, ec_eepromFMMUt* FMMU)
{
    if (FMMU == nullptr) return 0;
    *FMMU = ec_eepromFMMUt{};
    // The record was cleared above, so every failure path returns it zeroed.
    int16 at = ec_siifind(slave, ECT_SII_FMMU);
    if (at <= 0) return 0;
    auto sii = deviceSii(globalContext(), slave);
    uint32 words = wordAt(*sii, static_cast<uint32>(at));
    // The length word counts 16-bit words and each word holds two FMMU function bytes, so 3 words
    // describe 6 FMMUs, of which only the first 4 are stored.
    uint32 count = std::min<uint32>(words * 2, 4);  // one byte per FMMU, four in the record
    uint8 functions[4] = {0, 0, 0, 0};
    // Function bytes start right after the 2-byte length word.
    for (uint32 i = 0; i < count; ++i) functions[i] = sii->byteAt(static_cast<uint16>(at + 2 + i));
    if (sii->failed()) return 0;
    FMMU->Startpos = static_cast<uint16>(at);
    // nFMMU reports the full count from the length word, capped at 255, even when it is more than
    // the four stored functions.
    FMMU->nFMMU = static_cast<uint8>(std::min<uint32>(words * 2, 0xFF));
    FMMU->FMMU0 = functions[0];
    FMMU->FMMU1 = functions[1];
    FMMU->FMMU2 = functions[2];
    FMMU->FMMU3 = functions[3];
    return FMMU->nFMMU;
}

namespace {
// Entry n of the SM category at `start` (its length word) into `SM`.
bool readSm(SiiSource& sii, uint16 start, uint16 n, ec_eepromSMt& SM)
{
    // Each SM entry is 8 bytes and follows the 2-byte length word, so entry 1 starts at start +
    // 10.
    uint32 at = start + 2u + n * 8u;
    SM.PhStart = wordAt(sii, at);
    SM.Plength = wordAt(sii, at + 2);
    SM.Creg = sii.byteAt(static_cast<uint16>(at + 4));
    SM.Sreg = sii.byteAt(static_cast<uint16>(at + 5));
    SM.Activate = sii.byteAt(static_cast<uint16>(at + 6));
    SM.PDIctrl = sii.byteAt(static_cast<uint16>(at + 7));
    // False if any read failed, in which case SM may be partly overwritten.
    return !sii.failed();
}
}  // namespace

uint16 ec_siiSM(uint16 slave, ec_eepromSMt* SM)
{
    if (SM == nullptr) return 0;
    *SM = ec_eepromSMt{};
    int16 at = ec_siifind(slave, ECT_SII_SM);
    if (at <= 0) return 0;
    auto sii = deviceSii(globalContext(), slave);
    // With a length word of 8, count is 2 entries.
    uint16 count = static_cast<uint16>(wordAt(*sii, static_cast<uint32>(at)) / 4);  // 4 words each
    // Only entry 0 is read here; the caller fetches entries 1..nSM-1 with ec_siiSMnext.
    if (count == 0 || !readSm(*sii, static_cast<uint16>(at), 0, *SM)) {
        *SM = ec_eepromSMt{};
        return 0;
    }
    SM->Startpos = static_cast<uint16>(at);
    SM->nSM = static_cast<uint8>(std::min<uint16>(count, 0xFF));
    return SM->nSM;
}

uint16 ec_siiSMnext(uint16 slave, ec_eepromSMt* SM, uint16 n)
{
    // Needs an SM already filled by a successful ec_siiSM, which set Startpos and nSM, and n must
    // be below nSM.
    if (SM == nullptr || n >= SM->nSM || SM->Startpos == 0) return 0;
    if (!globalContext().validSlave(slave)) return 0;
    auto sii = deviceSii(globalContext(), slave);
    // Reads into a copy so that a failed read leaves SM untouched, while Startpos and nSM carry
    // over into the result.
    ec_eepromSMt entry = *SM;
    if (!readSm(*sii, SM->Startpos, n, entry)) return 0;
    *SM = entry;
    return 1;
}

uint32 ec_readeeprom(uint16 slave, uint16 eeproma, int timeout)
{
    Context& ctx = globalContext();
    if (!ctx.validSlave(slave)) return 0;
    eepromToMaster(ctx, slave);
    // A failed read cannot be told apart from a stored word of 0.
    return static_cast<uint32>(readEepromFP(ctx, ctx.slave[slave].configadr, eeproma, timeout));
}

int ec_writeeeprom(uint16 slave, uint16 eeproma, uint16 data, int timeout)
{
    Context& ctx = globalContext();
    if (!ctx.validSlave(slave)) return 0;
    eepromToMaster(ctx, slave);
    int result = writeEepromFP(ctx, ctx.slave[slave].configadr, eeproma, data, timeout);
    ctx.sii.loaded.reset();  // the cached words may be the ones just written
    return result;
}

uint64 ec_readeepromAP(uint16 aiadr, uint16 eeproma, int timeout)
{
    // value_or(0) makes a failed read return 0, the same as a stored value of 0.
    return readEepromAP(globalContext(), aiadr, eeproma, timeout).value_or(0);
}

int ec_writeeepromAP(uint16 aiadr, uint16 eeproma, uint16 data, int timeout)
{
    Context& ctx = globalContext();
    int result = writeEepromAP(ctx, aiadr, eeproma, data, timeout);
    ctx.sii.loaded.reset();  // the cached words may be the ones just written
    return result;
}
