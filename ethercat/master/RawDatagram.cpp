// Single datagrams of the legacy interface, exchanged over the context's link.
#include "ethercat/master/MasterContext.h"

using namespace ecmaster;

namespace {
int send(Command command, uint16 adp, uint16 ado, uint16 length, void* data, int timeout)
{
    if (length > 0 && data == nullptr) return 0;
    return transfer(globalContext().exchange, command, adp, ado, data, length, timeout);
}
int sendLogical(Command command, uint32 address, uint16 length, void* data, int timeout)
{
    return send(command, static_cast<uint16>(address & 0xFFFF), static_cast<uint16>(address >> 16), length,
                data, timeout);
}
}  // namespace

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
    uint8 word[2] = {0, 0};
    send(Command::APRD, ADP, ADO, 2, word, timeout);
    return getU16(word);
}
int ec_FPRD(uint16 ADP, uint16 ADO, uint16 length, void* data, int timeout)
{
    return send(Command::FPRD, ADP, ADO, length, data, timeout);
}
uint16 ec_FPRDw(uint16 ADP, uint16 ADO, int timeout)
{
    uint8 word[2] = {0, 0};
    send(Command::FPRD, ADP, ADO, 2, word, timeout);
    return getU16(word);
}
int ec_APWRw(uint16 ADP, uint16 ADO, uint16 data, int timeout)
{
    uint8 word[2];
    putU16(word, data);
    return send(Command::APWR, ADP, ADO, 2, word, timeout);
}
int ec_APWR(uint16 ADP, uint16 ADO, uint16 length, void* data, int timeout)
{
    return send(Command::APWR, ADP, ADO, length, data, timeout);
}
int ec_FPWRw(uint16 ADP, uint16 ADO, uint16 data, int timeout)
{
    uint8 word[2];
    putU16(word, data);
    return send(Command::FPWR, ADP, ADO, 2, word, timeout);
}
int ec_FPWR(uint16 ADP, uint16 ADO, uint16 length, void* data, int timeout)
{
    return send(Command::FPWR, ADP, ADO, length, data, timeout);
}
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
