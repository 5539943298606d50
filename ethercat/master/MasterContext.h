// The process-wide master context behind the legacy globals, and the internal interface of the
// layers (SII, mailbox, CoE, SDO information, FoE, state, configuration, process data, DC). Each
// layer works on a Context; the `ec_*` functions are thin wrappers over the one global context.
#pragma once

#include <array>
#include <atomic>
#include <bitset>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "ethercat/master/ErrorList.h"
#include "ethercat/master/FrameExchange.h"
#include "ethercat/master/Transport.h"
#include "ethercat/master/ethercat.h"

namespace ecmaster {

inline constexpr int kMaxSlaveCount = EC_MAXSLAVE - 1;  // 199 devices; entry 0 is the bus
inline constexpr size_t kSiiCacheBytes = EC_MAXEEPBUF;
inline constexpr int kMaxIoSegmentBytes = EC_MAXLRWDATA - 20;  // room for the DC datagram

// Bytes of one device's SII, fetched word-wise on demand.
struct SiiCache {
    uint16_t slave = 0;
    std::array<uint8_t, kSiiCacheBytes> bytes{};
    std::bitset<kSiiCacheBytes / 2> loaded;
};

struct PendingProcessData {
    uint8_t index = 0;
    uint8_t* image = nullptr;  // IOmap bytes this frame covers
    uint32_t length = 0;
    bool readsBack = true;     // LRW or LRD: copy the returned inputs into the image
    uint32_t outputBytes = 0;  // leading bytes of `image` that are outputs: never taken back
    int wkcFactor = 1;         // LWR counts twice in the sum
    bool carriesDc = false;
    uint8_t group = 0;
    uint8_t* inputImage = nullptr;  // overlapped layout: the whole returned data goes here
};

// There is one context, and the legacy globals are its state (they are C objects, so that C
// programs see them as the classic interface declares them).
struct Context {
    ec_slavet (&slave)[EC_MAXSLAVE] = ec_slave;
    int& slavecount = ec_slavecount;
    ec_groupt (&group)[EC_MAXGROUP] = ec_group;
    boolean& ecatError = EcatError;
    int64& dcTime = ec_DCtime;

    std::unique_ptr<Transport> transport;
    FrameExchange exchange;
    SiiCache sii;
    std::vector<PendingProcessData> pending;
    std::mutex processDataMutex;
    // The thread rule: each process-data send and each receive holds it, and so does every call
    // that rewrites what they read (the device table, the groups and where the process image
    // lies), so the cycle may run on its own thread beside the configuration calls. Taken only at
    // the entry points named in MasterContext.h; the mailbox traffic never takes it.
    std::mutex layoutMutex;

    // Told of each FoE packet: received, with the bytes so far; sent and acknowledged, with the
    // bytes still to send.
    std::atomic<int (*)(uint16_t slave, int packetnumber, int datasize)> foeHook{nullptr};

    bool validSlave(uint16_t s) const { return s >= 1 && s <= slavecount; }
    // Records why a transfer failed (see recordError).
    void fail(const TransferError& error) { recordError(error); }
};

Context& globalContext();
// Closes what the context had open and makes `transport` its link (nullptr: none).
void attachTransport(Context& ctx, std::unique_ptr<Transport> transport);

// --- SII (Sii.cpp) ---
uint8_t siiCrc8(const uint8_t* data, size_t length);
// Byte source for the SII parsers: the device cache or a plain image.
class SiiSource {
public:
    virtual ~SiiSource() = default;
    // 0xFF past the end or when unreadable, as an unprogrammed EEPROM reads.
    virtual uint8_t byteAt(uint16_t address) = 0;
    // True once a byte could not be read: what the parsers made of this source is not the
    // device's and must not be used.
    virtual bool failed() const { return false; }
};
class SiiImage final : public SiiSource {
public:
    explicit SiiImage(std::vector<uint8_t> image) : image_(std::move(image)) {}
    uint8_t byteAt(uint16_t address) override
    {
        return address < image_.size() && address < kSiiCacheBytes ? image_[address] : 0xFF;
    }

private:
    std::vector<uint8_t> image_;
};
// Byte address of the data of the first category of `type`, 0 when absent; `lengthBytes` is
// clipped to what lies inside the cached 4 KiB.
uint16_t siiFindCategory(SiiSource& src, uint16_t type, uint16_t* lengthBytes = nullptr);
// String `number` (1-based) of the Strings category; empty when absent.
std::string siiString(SiiSource& src, uint16_t number);
struct SiiGeneral {
    uint8_t coeDetails = 0, foeDetails = 0, eoeDetails = 0, soeDetails = 0;
    uint8_t flags = 0;
    int16_t ebusCurrentMa = 0;
    uint8_t nameIndex = 0;
};
std::optional<SiiGeneral> siiGeneral(SiiSource& src);
// SM entries in order: start, length, control, enable, type. Returns how many were read.
int siiSyncManagers(SiiSource& src, ec_slavet& slave);
int siiFmmus(SiiSource& src, ec_slavet& slave);
// Category 50 (t = 0, inputs) or 51 (t = 1, outputs): fills `pdo`, returns the summed bits.
int siiPdo(SiiSource& src, ec_eepromPDOt& pdo, uint8_t t);
// The cached SII of one device (fetched through the EEPROM interface).
std::unique_ptr<SiiSource> deviceSii(Context& ctx, uint16_t slave);

// The 4 or 8 bytes at `word`; nothing when the EEPROM could not be read.
std::optional<uint64_t> readEepromChecked(Context& ctx, uint16_t configadr, uint16_t word, int timeoutUs);
// As readEepromChecked, 0 on failure (the legacy interface).
uint64_t readEepromFP(Context& ctx, uint16_t configadr, uint16_t word, int timeoutUs);
int writeEepromFP(Context& ctx, uint16_t configadr, uint16_t word, uint16_t data, int timeoutUs);
// The same by position (aiadr = 1 - position, as auto-increment addresses go).
std::optional<uint64_t> readEepromAP(Context& ctx, uint16_t aiadr, uint16_t word, int timeoutUs);
int writeEepromAP(Context& ctx, uint16_t aiadr, uint16_t word, uint16_t data, int timeoutUs);
int eepromToMaster(Context& ctx, uint16_t slave);
int eepromToPdi(Context& ctx, uint16_t slave);
// One EEPROM read of many devices at once: every step (waiting for the interface, the command,
// polling, fetching the data) is one frame with a datagram for each device, and each device's
// read follows the same rules and retries as readEepromChecked. `value` holds the 4 or 8 bytes
// (`bytes`) at `word`, or nothing when that device's EEPROM could not be read.
struct EepromRead {
    uint16_t configadr = 0;
    uint16_t word = 0;
    std::optional<uint64_t> value;
    int bytes = 0;
};
void readEepromAll(Context& ctx, std::vector<EepromRead>& reads, int timeoutUs);

// --- Mailbox (Mailbox.cpp) ---
inline constexpr int kMailboxHeaderBytes = 6;
enum class MailboxType : uint8_t { Error = 0, AoE = 1, EoE = 2, CoE = 3, FoE = 4, SoE = 5, VoE = 15 };
uint8_t nextMailboxCounter(uint8_t counter);
// Fills the 6-byte header (length = bytes after it) and numbers the message.
void mailboxHeader(ec_slavet& slave, uint8_t* mbx, uint16_t dataLength, MailboxType type);
// Writes a message (always the full SM0 length); WKC or 0.
int mailboxSend(Context& ctx, uint16_t slave, std::vector<uint8_t>& mbx, int timeoutUs);
// The same for a message that follows the device's answer to the one before: that answer shows
// SM0 was read, so the message is written at once and the status is polled only when it was not
// taken. Saves a round trip per message of a segmented SDO or an FoE transfer.
int mailboxSendNext(Context& ctx, uint16_t slave, std::vector<uint8_t>& mbx, int timeoutUs);
// Reads the next message into `mbx` (resized to mbx_rl); WKC, 0 / EC_NOFRAME on failure,
// EC_TIMEOUT when nothing came.
int mailboxReceive(Context& ctx, uint16_t slave, std::vector<uint8_t>& mbx, int timeoutUs);
// Discards a message left in SM1 by an earlier, abandoned exchange.
void mailboxDrain(Context& ctx, uint16_t slave);
// The length field of a received message when it fits the mailbox, else nothing.
std::optional<uint16_t> mailboxLength(const ec_slavet& slave, const std::vector<uint8_t>& mbx);

// --- CoE (Coe.cpp), SDO information (SdoInfo.cpp), FoE (Foe.cpp) ---
int sdoRead(Context& ctx, uint16_t slave, uint16_t index, uint8_t subindex, bool ca, int* psize, void* p,
            int timeoutUs);
int sdoWrite(Context& ctx, uint16_t slave, uint16_t index, uint8_t subindex, bool ca, int psize,
             const void* p, int timeoutUs);
int readOdList(Context& ctx, uint16_t slave, ec_ODlistt* list);
int readOdDescription(Context& ctx, uint16_t item, ec_ODlistt* list);
int readOeSingle(Context& ctx, uint16_t item, uint8_t sub, ec_ODlistt* list, ec_OElistt* oe);
int foeRead(Context& ctx, uint16_t slave, const char* filename, uint32_t password, int* psize, void* p,
            int timeoutUs);
int foeWrite(Context& ctx, uint16_t slave, const char* filename, uint32_t password, int psize, const void* p,
             int timeoutUs);

// --- SoE (Soe.cpp) ---
int soeRead(Context& ctx, uint16_t slave, uint8_t driveNo, uint8_t elementflags, uint16_t idn, int* psize,
            void* p, int timeoutUs);
int soeWrite(Context& ctx, uint16_t slave, uint8_t driveNo, uint8_t elementflags, uint16_t idn, int psize,
             const void* p, int timeoutUs);
// Bits the drives' configuration lists map (with their control and status words); 1 when any.
int readIdnMap(Context& ctx, uint16_t slave, int& outputBits, int& inputBits);

// --- State (State.cpp) ---
uint16_t stateCheck(Context& ctx, uint16_t slave, uint16_t reqstate, int timeoutUs);
int readState(Context& ctx);
int writeState(Context& ctx, uint16_t slave);
int reconfigSlave(Context& ctx, uint16_t slave, int timeoutUs);
// Holds layoutMutex: it gives the device a temporary station address on the way.
int recoverSlave(Context& ctx, uint16_t slave, int timeoutUs);
const char* alStatusText(uint16_t code);

// --- Configuration (Config.cpp), DC (Dc.cpp), process data (ProcessData.cpp) ---
// configInit, configMapGroup, configDc and the send and receive of process data each hold
// layoutMutex for the whole call.
int configInit(Context& ctx, bool usetable);
int configMap(Context& ctx, uint8_t* image, size_t size);
bool configDc(Context& ctx);
int sendProcessData(Context& ctx);
int receiveProcessData(Context& ctx, int timeoutUs);
// Group `g` (0 maps every device, others the devices whose `group` is g). With `overlap`, each
// device's inputs share the logical addresses of its outputs: the image holds the outputs of
// the group, then as many bytes of inputs.
int configMapGroup(Context& ctx, uint8_t* image, size_t size, uint8_t g, bool overlap);
int sendProcessDataGroup(Context& ctx, uint8_t g, bool overlap);
int receiveProcessDataGroup(Context& ctx, uint8_t g, int timeoutUs);
// Forgets the process-data frames of group `g` (all groups: -1) sent and not yet received:
// their replies belong to a layout that is being replaced. Caller holds layoutMutex.
void dropPendingProcessData(Context& ctx, int g);
// The PDO assignment of a CoE device (0x1C00, 0x1C1n and the mapping objects), setting the SM
// types and lengths; output and input bits summed. 1 when any were found.
int readPdoMap(Context& ctx, uint16_t slave, bool completeAccess, int& outputBits, int& inputBits);

}  // namespace ecmaster

namespace ecmaster {
// Lets ec_init reach links that are not adapters: when set, ec_init first asks it for a link to
// the named adapter and opens the adapter itself only when it answers with none. Tests use it to
// put a simulated segment behind an adapter name. nullptr restores plain adapters.
using AdapterOpener = std::function<std::unique_ptr<Transport>(const std::string& adapterName)>;
void setAdapterOpener(AdapterOpener opener);
}  // namespace ecmaster

// Selects the link of the process-wide context without opening an adapter (in-memory transport
// for tests and in-process simulation). Returns 1, or 0 when `transport` is empty.
int ec_init_transport(std::unique_ptr<ecmaster::Transport> transport);
