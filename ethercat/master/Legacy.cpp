// The legacy `ec_*` entry points over the one process-wide context. The legacy globals are
// plain C objects holding that context's device and group tables, so they are valid before main
// runs; the context outlives every static destructor, so it stays usable until the process is
// gone.
#include "ethercat/master/MasterContext.h"

using namespace ecmaster;

namespace {
// Constructed before main, never destroyed: the process may exit while the cycle thread (or a
// caller's operation on another thread) still uses the bus, and tearing the context down then
// would close the capture handle under a running send.
union ImmortalContext {
    Context context;
    ImmortalContext() : context() {}
    // The empty destructor leaves the context alive: a union never destroys its members by itself,
    // so the Context destructor never runs, even at static destruction.
    ~ImmortalContext() {}
};
ImmortalContext gStorage;
// Every ec_* entry point below reaches the context through this reference, bound once to the
// member of the static union.
constexpr Context& gContext = gStorage.context;
}  // namespace

// Plain data, zero before anything runs and never destroyed.
ec_slavet ec_slave[EC_MAXSLAVE];
int ec_slavecount;
ec_groupt ec_group[EC_MAXGROUP];
boolean EcatError;
int64 ec_DCtime;

namespace ecmaster {
Context& globalContext()
{
    // Gives the same context the ec_* functions use, so typed code and legacy calls share one bus,
    // device table and error list.
    return gContext;
}

void attachTransport(Context& ctx, std::unique_ptr<Transport> transport)
{
    // Detaches the exchange first. attach resets every index slot to Free, and with no transport
    // new acquire and await calls return nothing, all before the old transport is replaced (and
    // freed by the unique_ptr assignment) below.
    ctx.exchange.attach(nullptr);
    {
        // ctx.pending is emptied only while processDataMutex is held, so this clear is ordered
        // against the other holders of that lock.
        std::lock_guard lock(ctx.processDataMutex);
        ctx.pending.clear();
    }
    ctx.transport = std::move(transport);
    // With a null transport (ec_close) this leaves the exchange detached; otherwise the exchange
    // gets the raw pointer owned by ctx.transport.
    ctx.exchange.attach(ctx.transport.get());
}
}  // namespace ecmaster

int ec_init_transport(std::unique_ptr<Transport> transport)
{
    // A null transport is refused with 0 and leaves the current link as it was; only ec_close
    // detaches on purpose.
    if (!transport) return 0;
    attachTransport(gContext, std::move(transport));
    return 1;
}

namespace {
std::mutex adapterOpenerLock;
// Set through setAdapterOpener and read by ec_init, both under adapterOpenerLock.
ecmaster::AdapterOpener adapterOpener;
}  // namespace

void ecmaster::setAdapterOpener(AdapterOpener opener)
{
    std::lock_guard<std::mutex> guard(adapterOpenerLock);
    adapterOpener = std::move(opener);
}

int ec_init(const char* ifname)
{
    if (ifname == nullptr) return 0;
    {
        std::lock_guard<std::mutex> guard(adapterOpenerLock);
        // The installed opener is tried first; when it is absent or gives back no link, ec_init
        // falls through to opening a pcap capture on the same name.
        if (adapterOpener) {
            if (auto link = adapterOpener(ifname)) {
                attachTransport(gContext, std::move(link));
                return 1;
            }
        }
    }
    std::string error;
    auto transport = PcapTransport::open(ifname, error);
    if (!transport) return 0;
    // A failed pcap open returns 0 before attaching, so the previous link, if any, stays attached.
    attachTransport(gContext, std::move(transport));
    return 1;
}

void ec_close(void)
{
    attachTransport(gContext, nullptr);
}
boolean ec_adapter_is_open(void)
{
    return gContext.transport != nullptr ? TRUE : FALSE;
}

int ec_config_init(uint8 usetable)
{
    return configInit(gContext, usetable != 0);
}
int ec_config(uint8 usetable, void* pIOmap)
{
    int found = ec_config_init(usetable);
    // The map is built only when configuration found at least one device; its byte count is
    // dropped and the device count is returned.
    if (found > 0) ec_config_map(pIOmap);
    return found;
}
int ec_config_map(void* pIOmap)
{
    // Assumes the caller's buffer holds EC_IOMAPSIZE bytes; a negative (failed) result becomes 0.
    const int bytes = ec_config_map_bounded(pIOmap, EC_IOMAPSIZE);
    return bytes < 0 ? 0 : bytes;
}
int ec_config_map_bounded(void* pIOmap, size_t size)
{
    return configMap(gContext, static_cast<uint8_t*>(pIOmap), size);
}
boolean ec_configdc(void)
{
    return configDc(gContext) ? TRUE : FALSE;
}
uint16 ec_statecheck(uint16 slave, uint16 reqstate, int timeout)
{
    return stateCheck(gContext, slave, reqstate, timeout);
}
int ec_readstate(void)
{
    return readState(gContext);
}
int ec_writestate(uint16 slave)
{
    return writeState(gContext, slave);
}
int ec_reconfig_slave(uint16 slave, int timeout)
{
    return reconfigSlave(gContext, slave, timeout);
}
int ec_recover_slave(uint16 slave, int timeout)
{
    return recoverSlave(gContext, slave, timeout);
}
int ec_send_processdata(void)
{
    return sendProcessData(gContext);
}
int ec_receive_processdata(int timeout)
{
    return receiveProcessData(gContext, timeout);
}
int ec_SDOread(uint16 slave, uint16 index, uint8 subindex, boolean CA, int* psize, void* p, int timeout)
{
    // The site names device and object for any error recorded during the read; being outermost, it
    // also forgets the thread's previous transfer error.
    ErrorSite site(slave, index, subindex);
    return sdoRead(gContext, slave, index, subindex, CA != 0, psize, p, timeout);
}
int ec_SDOwrite(uint16 Slave, uint16 Index, uint8 SubIndex, boolean CA, int psize, void* p, int Timeout)
{
    ErrorSite site(Slave, Index, SubIndex);
    return sdoWrite(gContext, Slave, Index, SubIndex, CA != 0, psize, p, Timeout);
}
int ec_readODlist(uint16 Slave, ec_ODlistt* pODlist)
{
    ErrorSite site(Slave);
    return readOdList(gContext, Slave, pODlist);
}
namespace {
// The device and object an SDO information request about `item` of `list` concerns.
ErrorSite::Place objectOf(const ec_ODlistt* list, uint16 item, uint8 sub = 0)
{
    if (list == nullptr) return {};
    // An Item past the list gives object index 0, and a null list gives the default place, device
    // 0.
    return {list->Slave, item < EC_MAXODLIST ? list->Index[item] : uint16{0}, sub};
}
}  // namespace
int ec_readODdescription(uint16 Item, ec_ODlistt* pODlist)
{
    ErrorSite site(objectOf(pODlist, Item));
    return readOdDescription(gContext, Item, pODlist);
}
int ec_readOEsingle(uint16 Item, uint8 SubI, ec_ODlistt* pODlist, ec_OElistt* pOElist)
{
    ErrorSite site(objectOf(pODlist, Item, SubI));
    return readOeSingle(gContext, Item, SubI, pODlist, pOElist);
}
int ec_readOE(uint16 Item, ec_ODlistt* pODlist, ec_OElistt* pOElist)
{
    if (pODlist == nullptr || pOElist == nullptr || Item >= EC_MAXODLIST) return 0;
    pOElist->Entries = 0;
    // Only the last subindex's working counter is returned. Each ec_readOEsingle opens its own
    // outermost site, so for MaxSub 3 the four reads (subindexes 0 to 3) each start a new
    // operation.
    int wkc = 0;
    for (int sub = 0; sub <= pODlist->MaxSub[Item]; ++sub)
        wkc = ec_readOEsingle(Item, static_cast<uint8>(sub), pODlist, pOElist);
    return wkc;
}
int ec_FOEread(uint16 slave, char* filename, uint32 password, int* psize, void* p, int timeout)
{
    ErrorSite site(slave);
    return foeRead(gContext, slave, filename, password, psize, p, timeout);
}
int ec_FOEwrite(uint16 slave, char* filename, uint32 password, int psize, void* p, int timeout)
{
    ErrorSite site(slave);
    return foeWrite(gContext, slave, filename, password, psize, p, timeout);
}
int ec_eeprom2master(uint16 slave)
{
    return eepromToMaster(gContext, slave);
}
int ec_eeprom2pdi(uint16 slave)
{
    return eepromToPdi(gContext, slave);
}
namespace {
// The device number behind a station address (0 when no device has it).
uint16 slaveAt(uint16 configadr)
{
    // Stops at EC_MAXSLAVE as well as ec_slavecount, so the scan never indexes past ec_slave. With
    // duplicate addresses the lowest device number wins.
    for (int s = 1; s <= ec_slavecount && s < EC_MAXSLAVE; ++s)
        if (ec_slave[s].configadr == configadr) return static_cast<uint16>(s);
    return 0;
}
void eepromFailed(TransferErrorKind kind, uint16 configadr, uint16 word)
{
    TransferError error;
    error.kind = kind;
    error.service = TransferService::Eeprom;
    error.slave = slaveAt(configadr);
    // The code carries the EEPROM word address of the failed access.
    error.code = word;
    recordError(error);
}
}  // namespace
uint64 ec_readeepromFP(uint16 configadr, uint16 eeproma, int timeout)
{
    ErrorSite site(slaveAt(configadr));
    auto read = readEepromChecked(gContext, configadr, eeproma, timeout);
    if (!read) eepromFailed(TransferErrorKind::EepromRead, configadr, eeproma);
    // A failed read and a word of zero both give 0 here; ec_readeepromFP_checked tells them apart
    // through its result.
    return read.value_or(0);
}
int ec_readeepromFP_checked(uint16 configadr, uint16 eeproma, int timeout, uint64* data)
{
    if (data == nullptr) return 0;
    ErrorSite site(slaveAt(configadr));
    auto read = readEepromChecked(gContext, configadr, eeproma, timeout);
    if (!read) {
        eepromFailed(TransferErrorKind::EepromRead, configadr, eeproma);
        return 0;
    }
    *data = *read;
    return 1;
}
int ec_writeeepromFP(uint16 configadr, uint16 eeproma, uint16 data, int timeout)
{
    ErrorSite site(slaveAt(configadr));
    int wkc = writeEepromFP(gContext, configadr, eeproma, data, timeout);
    // A working counter of 0 or less counts as a failure and is recorded; the counter is still
    // returned.
    if (wkc <= 0) eepromFailed(TransferErrorKind::EepromWrite, configadr, eeproma);
    return wkc;
}
int ec_siiPDO(uint16 slave, ec_eepromPDOt* PDO, uint8 t)
{
    if (PDO == nullptr || !gContext.validSlave(slave)) return 0;
    auto sii = deviceSii(gContext, slave);
    int bits = siiPdo(*sii, *PDO, t);
    // The bit count is kept only when the EEPROM reads behind the parse all succeeded.
    if (!sii->failed()) return bits;
    *PDO = ec_eepromPDOt{};  // what was parsed from an unreadable EEPROM is not the device's
    return 0;
}
char* ec_ALstatuscode2string(uint16 ALstatuscode)
{
    // The cast only fits the legacy char* signature; the text still belongs to alStatusText and is
    // not for writing.
    return const_cast<char*>(alStatusText(ALstatuscode));
}
