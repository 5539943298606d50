// Single datagrams of the legacy interface, exchanged over the context's link.
#include "ethercat/master/MasterContext.h"

using namespace ecmaster;

namespace {
// Refuses a positive length with null data before anything is sent, returning 0; a zero length
// with null data goes through. Otherwise it returns what transfer returns for the single datagram.
int send(Command command, uint16 adp, uint16 ado, uint16 length, void* data, int timeout)
{
    if (length > 0 && data == nullptr) return 0;
    return transfer(globalContext().exchange, command, adp, ado, data, length, timeout);
}
// Splits the 32-bit logical address over the two 16-bit fields: 0x00012000 goes out as adp 0x2000
// and ado 0x0001.
int sendLogical(Command command, uint32 address, uint16 length, void* data, int timeout)
{
    return send(command, static_cast<uint16>(address & 0xFFFF), static_cast<uint16>(address >> 16), length,
                data, timeout);
}
// The result of send is dropped. The returned word is whatever the zeroed buffer holds afterwards,
// so a caller that must know whether a device answered uses ec_APRD or ec_FPRD with their returned
// result.
uint16 readWord(Command command, uint16 adp, uint16 ado, int timeout)
{
    uint8 word[2] = {0, 0};
    send(command, adp, ado, 2, word, timeout);
    return getU16(word);
}
// Encodes the value with putU16 and, unlike the word reads, returns send's result.
int writeWord(Command command, uint16 adp, uint16 ado, uint16 value, int timeout)
{
    uint8 word[2];
    putU16(word, value);
    return send(command, adp, ado, 2, word, timeout);
}
}  // namespace

// Each wrapper below hands its command to send unchanged, so they share its null-data rule and its
// return value. data must hold length bytes.
int ec_BWR(uint16 ADP, uint16 ADO, uint16 length, void* data, int timeout)
{
    return send(Command::BWR, ADP, ADO, length, data, timeout);
}
int ec_BRD(uint16 ADP, uint16 ADO, uint16 length, void* data, int timeout)
{
    return send(Command::BRD, ADP, ADO, length, data, timeout);
}
int ec_APRD(uint16 ADP, uint16 ADO, uint16 length, void* data, int timeout)
{
    return send(Command::APRD, ADP, ADO, length, data, timeout);
}
int ec_ARMW(uint16 ADP, uint16 ADO, uint16 length, void* data, int timeout)
{
    return send(Command::ARMW, ADP, ADO, length, data, timeout);
}
int ec_FRMW(uint16 ADP, uint16 ADO, uint16 length, void* data, int timeout)
{
    return send(Command::FRMW, ADP, ADO, length, data, timeout);
}
uint16 ec_APRDw(uint16 ADP, uint16 ADO, int timeout)
{
    return readWord(Command::APRD, ADP, ADO, timeout);
}
int ec_FPRD(uint16 ADP, uint16 ADO, uint16 length, void* data, int timeout)
{
    return send(Command::FPRD, ADP, ADO, length, data, timeout);
}
uint16 ec_FPRDw(uint16 ADP, uint16 ADO, int timeout)
{
    return readWord(Command::FPRD, ADP, ADO, timeout);
}
int ec_APWRw(uint16 ADP, uint16 ADO, uint16 data, int timeout)
{
    return writeWord(Command::APWR, ADP, ADO, data, timeout);
}
int ec_APWR(uint16 ADP, uint16 ADO, uint16 length, void* data, int timeout)
{
    return send(Command::APWR, ADP, ADO, length, data, timeout);
}
int ec_FPWRw(uint16 ADP, uint16 ADO, uint16 data, int timeout)
{
    return writeWord(Command::FPWR, ADP, ADO, data, timeout);
}
int ec_FPWR(uint16 ADP, uint16 ADO, uint16 length, void* data, int timeout)
{
    return send(Command::FPWR, ADP, ADO, length, data, timeout);
}
// Logical commands take a 32-bit address and go through sendLogical's split into two 16-bit
// fields.
int ec_LRW(uint32 LogAdr, uint16 length, void* data, int timeout)
{
    return sendLogical(Command::LRW, LogAdr, length, data, timeout);
}
int ec_LRD(uint32 LogAdr, uint16 length, void* data, int timeout)
{
    return sendLogical(Command::LRD, LogAdr, length, data, timeout);
}
int ec_LWR(uint32 LogAdr, uint16 length, void* data, int timeout)
{
    return sendLogical(Command::LWR, LogAdr, length, data, timeout);
}
