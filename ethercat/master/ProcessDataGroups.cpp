// Mapping and cyclic exchange of one group of devices, in the plain and the overlapped layout,
// and the PDO assignment read the mapping uses.
#include "ethercat/master/MasterContext.h"

using namespace ecmaster;

namespace {
// pIOmap must hold EC_IOMAPSIZE bytes. A negative result from configMapGroup is reported as 0, the
// same as an empty mapping.
int mapGroup(void* pIOmap, uint8 group, bool overlap)
{
    const int bytes =
        configMapGroup(globalContext(), static_cast<uint8_t*>(pIOmap), EC_IOMAPSIZE, group, overlap);
    return bytes < 0 ? 0 : bytes;
}
}  // namespace

int ec_config_map_group(void* pIOmap, uint8 group)
{
    return mapGroup(pIOmap, group, false);
}
int ec_config_overlap_map(void* pIOmap)
{
    return mapGroup(pIOmap, 0, true);
}
int ec_config_overlap_map_group(void* pIOmap, uint8 group)
{
    return mapGroup(pIOmap, group, true);
}
// Maps group 0 in the overlapped layout only when the scan found a device. Returns the device
// count, not the mapped size.
int ec_config_overlap(uint8 usetable, void* pIOmap)
{
    int found = ec_config_init(usetable);
    if (found > 0) ec_config_overlap_map(pIOmap);
    return found;
}

// Only the send side takes the overlap flag, so a group sent overlapped is collected with the same
// ec_receive_processdata_group.
int ec_send_processdata_group(uint8 group)
{
    return sendProcessDataGroup(globalContext(), group, false);
}
int ec_send_overlap_processdata_group(uint8 group)
{
    return sendProcessDataGroup(globalContext(), group, true);
}
int ec_send_overlap_processdata(void)
{
    return sendProcessDataGroup(globalContext(), 0, true);
}
int ec_receive_processdata_group(uint8 group, int timeout)
{
    return receiveProcessDataGroup(globalContext(), group, timeout);
}

namespace {
int pdoMap(uint16 Slave, bool completeAccess, int* Osize, int* Isize)
{
    // Null size pointers return 0 before any mailbox traffic. Otherwise both sizes are written, in
    // bits, whatever readPdoMap finds.
    if (Osize == nullptr || Isize == nullptr) return 0;
    ErrorSite site(Slave);
    int outputBits = 0, inputBits = 0;
    int found = readPdoMap(globalContext(), Slave, completeAccess, outputBits, inputBits);
    *Osize = outputBits;
    *Isize = inputBits;
    return found;
}
}  // namespace

int ec_readPDOmap(uint16 Slave, int* Osize, int* Isize)
{
    return pdoMap(Slave, false, Osize, Isize);
}
// Reads the mapping with complete access; otherwise it is the same as ec_readPDOmap.
int ec_readPDOmapCA(uint16 Slave, int /*Thread_n: one mailbox buffer per call here*/, int* Osize, int* Isize)
{
    return pdoMap(Slave, true, Osize, Isize);
}
