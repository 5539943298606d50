// The libraries and the simulators write the protocols down separately, so that a wrong value in
// one cannot be mirrored by the other. This is the one place that sees both transcriptions and
// holds them against each other: each row names a value, what the library says and what the
// simulator says.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ethercat/OwnVendor.h"
#include "ethercat/master/EscRegisters.h"
#include "ethercat/master/ethercat.h"
#include "iolink/firmware/BlobProtocol.h"
#include "iolink/firmware/DeviceObjects.h"
#include "iolink/link/Services.h"
#include "sim/ethercat/DeviceProfile.h"
#include "sim/ethercat/EscProtocol.h"
#include "sim/ethercat/MailboxContext.h"
#include "sim/ethercat/ObjectDictionary.h"
#include "sim/ethercat/Segment.h"
#include "sim/ethercat/Sii.h"
#include "sim/iolink/BlobChannel.h"
#include "sim/iolink/DeviceProtocol.h"
#include "sim/iolink/Protocol.h"

namespace {

// One row of a comparison: a label for the failure message and the two transcriptions of one
// value. Both are widened to uint64_t, so a byte-sized command code and a wider register constant
// fit in the same column.
struct Pair {
    std::string name;
    uint64_t library;
    uint64_t simulator;
};

// Reports every row that differs, not only the first.
void expectAgree(const std::vector<Pair>& table)
{
    // EXPECT_EQ rather than ASSERT_EQ lets the loop carry on after a mismatch, so a single run
    // lists every disagreeing row. std::hex is applied after the row's name, so only the two
    // values are printed in hexadecimal.
    for (const auto& row : table)
        EXPECT_EQ(row.library, row.simulator)
            << row.name << ": library 0x" << std::hex << row.library << ", simulator 0x" << row.simulator;
}

namespace esc = ecsim::EscRegister;
using ecsim::syncManagerRegister;
namespace SyncManagerByte = ecsim::SyncManagerByte;

// Register addresses as the master library names them, each against the simulator's constant for
// the same register. On the simulator side, the sync manager status, activate and PDI control rows
// are not named constants; syncManagerRegister computes them from a sync manager number and a byte
// within its block, so these rows also test that computation for sync managers 0 and 1.
TEST(EtherCatConstants, RegisterMapOfTheMaster)
{
    expectAgree({
        {"type", ecmaster::kRegType, esc::kType},
        {"port descriptor", ecmaster::kRegPortDescriptor, esc::kPortDescriptor},
        {"features", ecmaster::kRegFeatures, esc::kFeatures},
        {"station address", ecmaster::kRegStationAddress, esc::kStationAddress},
        {"station alias", ecmaster::kRegAlias, esc::kStationAlias},
        {"DL control", ecmaster::kRegDlControl, esc::kDlControl},
        {"DL port", ecmaster::kRegDlPort, esc::kDlPort},
        {"DL alias", ecmaster::kRegDlAlias, esc::kDlAlias},
        {"DL status", ecmaster::kRegDlStatus, esc::kDlStatus},
        {"AL control", ecmaster::kRegAlControl, esc::kAlControl},
        {"AL status", ecmaster::kRegAlStatus, esc::kAlStatus},
        {"PDI type", ecmaster::kRegPdiType, esc::kPdiControl},
        {"event mask", ecmaster::kRegEventMask, esc::kEventMask},
        {"receive errors", ecmaster::kRegRxErrors, esc::kRxErrorCounters},
        {"EEPROM configuration", ecmaster::kRegEepConfig, esc::kEepromConfig},
        {"EEPROM control", ecmaster::kRegEepControl, esc::kEepromControl},
        {"EEPROM data", ecmaster::kRegEepData, esc::kEepromData},
        {"FMMU 0", ecmaster::kRegFmmu0, esc::kFmmu0},
        {"SM 0", ecmaster::kRegSm0, esc::kSyncManager0},
        {"SM 0 status", ecmaster::kRegSm0Status, syncManagerRegister(0, SyncManagerByte::kStatus)},
        {"SM 1 status", ecmaster::kRegSm1Status, syncManagerRegister(1, SyncManagerByte::kStatus)},
        {"SM 1 activate", ecmaster::kRegSm1Activate, syncManagerRegister(1, SyncManagerByte::kActivate)},
        {"SM 1 PDI control", ecmaster::kRegSm1PdiControl,
         syncManagerRegister(1, SyncManagerByte::kPdiControl)},
        {"DC port receive times", ecmaster::kRegDcPortTimes, esc::kDcReceiveTimePort0},
        {"DC system time", ecmaster::kRegDcSystemTime, esc::kDcSystemTime},
        {"DC receive time", ecmaster::kRegDcReceiveTime, esc::kDcReceiveTimeUnit},
        {"DC offset", ecmaster::kRegDcOffset, esc::kDcSystemTimeOffset},
        {"DC delay", ecmaster::kRegDcDelay, esc::kDcSystemTimeDelay},
        {"DC speed counter start", ecmaster::kRegDcSpeedStart, esc::kDcSpeedCounterStart},
        {"DC time filter", ecmaster::kRegDcTimeFilter, esc::kDcTimeFilter},
        {"DC cycle unit control", ecmaster::kRegDcCycleUnitControl, esc::kDcCycleUnitControl},
        {"DC SYNC activation", ecmaster::kRegDcSyncActivation, esc::kDcSyncActivation},
        {"DC start time 0", ecmaster::kRegDcStart0, esc::kDcStartTime0},
        {"DC cycle time 0", ecmaster::kRegDcCycle0, esc::kDcCycleTime0},
        {"DC cycle time 1", ecmaster::kRegDcCycle1, esc::kDcCycleTime1},
    });
}

// The same register map under the classic interface's ECT_REG_ names, checked against the same
// simulator constants, so both library spellings are tied to one simulator value. EEPCTL and
// EEPSTAT are both paired with kEepromControl, so the two names must give one address. FMMU 0 to 3
// go through fmmuRegister, and SM 0 to 3 through syncManagerRegister with kStart, which covers the
// per-unit step for all four units and not only the first.
TEST(EtherCatConstants, RegisterMapOfTheClassicInterface)
{
    expectAgree({
        {"ECT_REG_TYPE", ECT_REG_TYPE, esc::kType},
        {"ECT_REG_PORTDES", ECT_REG_PORTDES, esc::kPortDescriptor},
        {"ECT_REG_ESCSUP", ECT_REG_ESCSUP, esc::kFeatures},
        {"ECT_REG_STADR", ECT_REG_STADR, esc::kStationAddress},
        {"ECT_REG_ALIAS", ECT_REG_ALIAS, esc::kStationAlias},
        {"ECT_REG_DLCTL", ECT_REG_DLCTL, esc::kDlControl},
        {"ECT_REG_DLPORT", ECT_REG_DLPORT, esc::kDlPort},
        {"ECT_REG_DLALIAS", ECT_REG_DLALIAS, esc::kDlAlias},
        {"ECT_REG_DLSTAT", ECT_REG_DLSTAT, esc::kDlStatus},
        {"ECT_REG_ALCTL", ECT_REG_ALCTL, esc::kAlControl},
        {"ECT_REG_ALSTAT", ECT_REG_ALSTAT, esc::kAlStatus},
        {"ECT_REG_ALSTATCODE", ECT_REG_ALSTATCODE, esc::kAlStatusCode},
        {"ECT_REG_PDICTL", ECT_REG_PDICTL, esc::kPdiControl},
        {"ECT_REG_IRQMASK", ECT_REG_IRQMASK, esc::kEventMask},
        {"ECT_REG_RXERR", ECT_REG_RXERR, esc::kRxErrorCounters},
        {"ECT_REG_FRXERR", ECT_REG_FRXERR, esc::kForwardedRxErrors},
        {"ECT_REG_EPUECNT", ECT_REG_EPUECNT, esc::kProcessingUnitErrors},
        {"ECT_REG_PECNT", ECT_REG_PECNT, esc::kPdiErrors},
        {"ECT_REG_PECODE", ECT_REG_PECODE, esc::kPdiErrorCode},
        {"ECT_REG_LLCNT", ECT_REG_LLCNT, esc::kLostLinks},
        {"ECT_REG_WDCNT", ECT_REG_WDCNT, esc::kWatchdogCounterProcessData},
        {"ECT_REG_EEPCFG", ECT_REG_EEPCFG, esc::kEepromConfig},
        {"ECT_REG_EEPCTL", ECT_REG_EEPCTL, esc::kEepromControl},
        {"ECT_REG_EEPSTAT", ECT_REG_EEPSTAT, esc::kEepromControl},
        {"ECT_REG_EEPADR", ECT_REG_EEPADR, esc::kEepromAddress},
        {"ECT_REG_EEPDAT", ECT_REG_EEPDAT, esc::kEepromData},
        {"ECT_REG_FMMU0", ECT_REG_FMMU0, ecsim::fmmuRegister(0)},
        {"ECT_REG_FMMU1", ECT_REG_FMMU1, ecsim::fmmuRegister(1)},
        {"ECT_REG_FMMU2", ECT_REG_FMMU2, ecsim::fmmuRegister(2)},
        {"ECT_REG_FMMU3", ECT_REG_FMMU3, ecsim::fmmuRegister(3)},
        {"ECT_REG_SM0", ECT_REG_SM0, syncManagerRegister(0, SyncManagerByte::kStart)},
        {"ECT_REG_SM1", ECT_REG_SM1, syncManagerRegister(1, SyncManagerByte::kStart)},
        {"ECT_REG_SM2", ECT_REG_SM2, syncManagerRegister(2, SyncManagerByte::kStart)},
        {"ECT_REG_SM3", ECT_REG_SM3, syncManagerRegister(3, SyncManagerByte::kStart)},
        {"ECT_REG_SM0STAT", ECT_REG_SM0STAT, syncManagerRegister(0, SyncManagerByte::kStatus)},
        {"ECT_REG_SM1STAT", ECT_REG_SM1STAT, syncManagerRegister(1, SyncManagerByte::kStatus)},
        {"ECT_REG_SM1ACT", ECT_REG_SM1ACT, syncManagerRegister(1, SyncManagerByte::kActivate)},
        {"ECT_REG_SM1CONTR", ECT_REG_SM1CONTR, syncManagerRegister(1, SyncManagerByte::kPdiControl)},
        {"ECT_REG_DCTIME0", ECT_REG_DCTIME0, esc::kDcReceiveTimePort0},
        {"ECT_REG_DCTIME1", ECT_REG_DCTIME1, esc::kDcReceiveTimePort1},
        {"ECT_REG_DCTIME2", ECT_REG_DCTIME2, esc::kDcReceiveTimePort2},
        {"ECT_REG_DCTIME3", ECT_REG_DCTIME3, esc::kDcReceiveTimePort3},
        {"ECT_REG_DCSYSTIME", ECT_REG_DCSYSTIME, esc::kDcSystemTime},
        {"ECT_REG_DCSOF", ECT_REG_DCSOF, esc::kDcReceiveTimeUnit},
        {"ECT_REG_DCSYSOFFSET", ECT_REG_DCSYSOFFSET, esc::kDcSystemTimeOffset},
        {"ECT_REG_DCSYSDELAY", ECT_REG_DCSYSDELAY, esc::kDcSystemTimeDelay},
        {"ECT_REG_DCSYSDIFF", ECT_REG_DCSYSDIFF, esc::kDcSystemTimeDifference},
        {"ECT_REG_DCSPEEDCNT", ECT_REG_DCSPEEDCNT, esc::kDcSpeedCounterStart},
        {"ECT_REG_DCTIMEFILT", ECT_REG_DCTIMEFILT, esc::kDcTimeFilter},
        {"ECT_REG_DCCUC", ECT_REG_DCCUC, esc::kDcCycleUnitControl},
        {"ECT_REG_DCSYNCACT", ECT_REG_DCSYNCACT, esc::kDcSyncActivation},
        {"ECT_REG_DCSTART0", ECT_REG_DCSTART0, esc::kDcStartTime0},
        {"ECT_REG_DCCYCLE0", ECT_REG_DCCYCLE0, esc::kDcCycleTime0},
        {"ECT_REG_DCCYCLE1", ECT_REG_DCCYCLE1, esc::kDcCycleTime1},
    });
}

// The EtherType, every datagram command code from NOP to FRMW, and the application layer states
// including the error indication, each compared one to one with the simulator's constant of the
// same meaning.
TEST(EtherCatConstants, FramesDatagramsAndStates)
{
    namespace cmd = ecsim::DatagramCommand;
    namespace al = ecsim::AlState;
    expectAgree({
        {"EtherType", ETH_P_ECAT, ecsim::kEtherTypeEtherCat},
        {"NOP", EC_CMD_NOP, cmd::kNop},
        {"APRD", EC_CMD_APRD, cmd::kAprd},
        {"APWR", EC_CMD_APWR, cmd::kApwr},
        {"APRW", EC_CMD_APRW, cmd::kAprw},
        {"FPRD", EC_CMD_FPRD, cmd::kFprd},
        {"FPWR", EC_CMD_FPWR, cmd::kFpwr},
        {"FPRW", EC_CMD_FPRW, cmd::kFprw},
        {"BRD", EC_CMD_BRD, cmd::kBrd},
        {"BWR", EC_CMD_BWR, cmd::kBwr},
        {"BRW", EC_CMD_BRW, cmd::kBrw},
        {"LRD", EC_CMD_LRD, cmd::kLrd},
        {"LWR", EC_CMD_LWR, cmd::kLwr},
        {"LRW", EC_CMD_LRW, cmd::kLrw},
        {"ARMW", EC_CMD_ARMW, cmd::kArmw},
        {"FRMW", EC_CMD_FRMW, cmd::kFrmw},
        {"INIT", EC_STATE_INIT, al::kInit},
        {"PRE-OP", EC_STATE_PRE_OP, al::kPreOp},
        {"BOOT", EC_STATE_BOOT, al::kBoot},
        {"SAFE-OP", EC_STATE_SAFE_OP, al::kSafeOp},
        {"OP", EC_STATE_OPERATIONAL, al::kOp},
        {"error indication", EC_STATE_ERROR, al::kError},
    });
}

// The write row shows the two sides building the request differently: EC_ECMD_WRITE is matched
// against the simulator's write command OR'd with its write-enable status bit, so the library
// constant must already carry that bit. Mailbox words cross between the two views: the library's
// receive mailbox words pair with the simulator's Out words, and its send mailbox words with the
// In words. The last five rows are SII category types, not word offsets.
TEST(EtherCatConstants, EepromAndSii)
{
    namespace command = ecsim::EepromCommand;
    namespace word = ecsim::SiiWord;
    namespace category = ecsim::SiiCategoryType;
    // The classic interface's reload command is left out: it is never sent, and its value is not
    // the controller's (bits 8-10 = 4).
    expectAgree({
        {"EEPROM no command", EC_ECMD_NOP, command::kNone},
        {"EEPROM read", EC_ECMD_READ, command::kRead},
        {"EEPROM write with write enable", EC_ECMD_WRITE,
         command::kWrite | ecsim::EepromStatus::kWriteEnable},
        {"SII first category word", ECT_SII_START, word::kFirstCategory},
        {"SII vendor", ECT_SII_MANUF, word::kVendor},
        {"SII product", ECT_SII_ID, word::kProduct},
        {"SII revision", ECT_SII_REV, word::kRevision},
        {"SII bootstrap receive mailbox", ECT_SII_BOOTRXMBX, word::kBootOutStart},
        {"SII bootstrap send mailbox", ECT_SII_BOOTTXMBX, word::kBootInStart},
        {"SII receive mailbox", ECT_SII_RXMBXADR, word::kMailboxOutStart},
        {"SII receive mailbox size", ECT_SII_MBXSIZE, word::kMailboxOutSize},
        {"SII send mailbox", ECT_SII_TXMBXADR, word::kMailboxInStart},
        {"SII mailbox protocols", ECT_SII_MBXPROTO, word::kMailboxProtocols},
        {"SII strings", ECT_SII_STRING, category::kStrings},
        {"SII general", ECT_SII_GENERAL, category::kGeneral},
        {"SII FMMU", ECT_SII_FMMU, category::kFmmu},
        {"SII sync managers", ECT_SII_SM, category::kSyncManager},
        {"SII TxPDO", ECT_SII_PDO, category::kTxPdo},
    });
}

// Mailbox header type codes and the protocol bits are separate sets of constants, so each protocol
// appears twice. The simulator keeps SDO command bits as separate flags and rebuilds each library
// constant from them with |: the expedited download row requires ECT_SDO_DOWN_EXP to equal
// download initiate, expedited and size indicated together, and the complete access rows add
// kCompleteAccess to the matching initiate command.
TEST(EtherCatConstants, MailboxProtocols)
{
    namespace type = ecsim::MailboxType;
    namespace protocol = ecsim::MailboxProtocol;
    namespace coe = ecsim::CoeService;
    namespace sdo = ecsim::SdoCommand;
    namespace info = ecsim::SdoInfoOpCode;
    namespace foe = ecsim::FoeOpCode;
    expectAgree({
        {"mailbox error", ECT_MBXT_ERR, type::kError},
        {"mailbox AoE", ECT_MBXT_AOE, type::kAoE},
        {"mailbox EoE", ECT_MBXT_EOE, type::kEoE},
        {"mailbox CoE", ECT_MBXT_COE, type::kCoE},
        {"mailbox FoE", ECT_MBXT_FOE, type::kFoE},
        {"mailbox SoE", ECT_MBXT_SOE, type::kSoE},
        {"mailbox VoE", ECT_MBXT_VOE, type::kVoE},
        {"protocol bit AoE", ECT_MBXPROT_AOE, protocol::kAoE},
        {"protocol bit EoE", ECT_MBXPROT_EOE, protocol::kEoE},
        {"protocol bit CoE", ECT_MBXPROT_COE, protocol::kCoE},
        {"protocol bit FoE", ECT_MBXPROT_FOE, protocol::kFoE},
        {"protocol bit SoE", ECT_MBXPROT_SOE, protocol::kSoE},
        {"protocol bit VoE", ECT_MBXPROT_VOE, protocol::kVoE},
        {"CoE emergency", ECT_COES_EMERGENCY, coe::kEmergency},
        {"CoE SDO request", ECT_COES_SDOREQ, coe::kSdoRequest},
        {"CoE SDO response", ECT_COES_SDORES, coe::kSdoResponse},
        {"CoE TxPDO", ECT_COES_TXPDO, coe::kTxPdo},
        {"CoE RxPDO", ECT_COES_RXPDO, coe::kRxPdo},
        {"CoE TxPDO remote request", ECT_COES_TXPDO_RR, coe::kTxPdoRemoteRequest},
        {"CoE RxPDO remote request", ECT_COES_RXPDO_RR, coe::kRxPdoRemoteRequest},
        {"CoE SDO information", ECT_COES_SDOINFO, coe::kSdoInfo},
        {"SDO download initiate", ECT_SDO_DOWN_INIT, sdo::kDownloadInitiate | sdo::kSizeIndicated},
        {"SDO expedited download", ECT_SDO_DOWN_EXP,
         sdo::kDownloadInitiate | sdo::kExpedited | sdo::kSizeIndicated},
        {"SDO download complete access", ECT_SDO_DOWN_INIT_CA,
         sdo::kDownloadInitiate | sdo::kCompleteAccess | sdo::kSizeIndicated},
        {"SDO upload initiate", ECT_SDO_UP_REQ, sdo::kUploadInitiate},
        {"SDO upload complete access", ECT_SDO_UP_REQ_CA, sdo::kUploadInitiate | sdo::kCompleteAccess},
        {"SDO upload segment", ECT_SDO_SEG_UP_REQ, sdo::kUploadSegment},
        {"SDO abort", ECT_SDO_ABORT, sdo::kAbort},
        {"SDO info list request", ECT_GET_ODLIST_REQ, info::kListRequest},
        {"SDO info list response", ECT_GET_ODLIST_RES, info::kListResponse},
        {"SDO info object request", ECT_GET_OD_REQ, info::kObjectRequest},
        {"SDO info object response", ECT_GET_OD_RES, info::kObjectResponse},
        {"SDO info entry request", ECT_GET_OE_REQ, info::kEntryRequest},
        {"SDO info entry response", ECT_GET_OE_RES, info::kEntryResponse},
        {"SDO info error", ECT_SDOINFO_ERROR, info::kError},
        {"FoE read", ECT_FOE_READ, foe::kRead},
        {"FoE write", ECT_FOE_WRITE, foe::kWrite},
        {"FoE data", ECT_FOE_DATA, foe::kData},
        {"FoE ack", ECT_FOE_ACK, foe::kAck},
        {"FoE error", ECT_FOE_ERROR, foe::kError},
        {"FoE busy", ECT_FOE_BUSY, foe::kBusy},
    });
}

// Data type codes of object dictionary entries: each of the fourteen listed types is paired with
// the simulator constant of the same type name.
TEST(EtherCatConstants, ObjectDataTypes)
{
    namespace type = ecsim::DataType;
    expectAgree({
        {"BOOLEAN", ECT_BOOLEAN, type::kBoolean},
        {"INTEGER8", ECT_INTEGER8, type::kInteger8},
        {"INTEGER16", ECT_INTEGER16, type::kInteger16},
        {"INTEGER32", ECT_INTEGER32, type::kInteger32},
        {"UNSIGNED8", ECT_UNSIGNED8, type::kUnsigned8},
        {"UNSIGNED16", ECT_UNSIGNED16, type::kUnsigned16},
        {"UNSIGNED32", ECT_UNSIGNED32, type::kUnsigned32},
        {"REAL32", ECT_REAL32, type::kReal32},
        {"VISIBLE_STRING", ECT_VISIBLE_STRING, type::kVisibleString},
        {"OCTET_STRING", ECT_OCTET_STRING, type::kOctetString},
        {"UNICODE_STRING", ECT_UNICODE_STRING, type::kUnicodeString},
        {"DOMAIN", ECT_DOMAIN, type::kDomain},
        {"INTEGER64", ECT_INTEGER64, type::kInteger64},
        {"UNSIGNED64", ECT_UNSIGNED64, type::kUnsigned64},
    });
}

// A table with one row still goes through expectAgree, so a failure reads the same way as every
// other row.
TEST(EtherCatConstants, OwnVendorId)
{
    expectAgree({{"own vendor id", OWN_VENDOR_ID, ecsim::kOwnVendorId}});
}

// IO-Link firmware update constants: the object indexes and the vendor id subindex, the two BLOB
// ids, the two system commands, the two boot mode values and the length of the bootloader entry
// code. The simulator keeps each kind of value in its own iolsim sub-namespace.
TEST(IoLinkConstants, FirmwareUpdateObjects)
{
    expectAgree({
        {"system command index", iolink::SYSTEM_COMMAND_INDEX, iolsim::param::kSystemCommand},
        {"BLOB channel index", iolink::BLOB_CHANNEL_INDEX, iolsim::param::kBlobChannel},
        {"vendor id index", iolink::VENDOR_ID_INDEX, iolsim::param::kVendorIdObject},
        {"vendor id subindex", iolink::kVendorIdSubindex, iolsim::param::kVendorIdObjectSubindex},
        {"hardware id index", iolink::HARDWARE_ID_INDEX, iolsim::param::kHardwareId},
        {"boot mode status index", iolink::BOOTMODE_STATUS_INDEX, iolsim::param::kBootModeStatus},
        {"firmware BLOB id", iolink::FIRMWARE_BLOB_ID, iolsim::blob_id::kFirmware},
        {"VMM BLOB id", iolink::VMM_BLOB_ID, iolsim::blob_id::kVmm},
        {"activate firmware command", iolink::ACTIVATE_FIRMWARE_COMMAND,
         iolsim::system_command::kActivateFirmware},
        {"device reset command", iolink::kDeviceResetCommand, iolsim::system_command::kDeviceReset},
        {"boot mode application", iolink::kBootmodeApplication, iolsim::boot_mode::kApplication},
        {"boot mode bootloader", iolink::kBootmodeBootloader, iolsim::boot_mode::kBootloader},
        {"entry code length", iolink::kBootloaderEntryCodeLength, iolsim::kBootloaderEntryCodeLength},
    });
}

// The bootloader entry code is a sequence, so it is compared byte by byte: each position becomes a
// row of its own, and a wrong byte is reported by its position instead of as one unequal array.
TEST(IoLinkConstants, BootloaderEntryCode)
{
    // The loop below only asks each result for its size and indexes it.
    const auto library = iolink::bootloaderEntryCode();
    const auto simulator = iolsim::bootloaderEntryCode();
    std::vector<Pair> table;
    // Runs to the shorter of the two sequences, so bytes present on only one side produce no row;
    // in this file the lengths are compared only as constants, in FirmwareUpdateObjects. If either
    // sequence is empty, the table is empty and no row can fail.
    for (size_t i = 0; i < library.size() && i < simulator.size(); ++i)
        table.push_back({"entry code byte " + std::to_string(i + 1), library[i], simulator[i]});
    expectAgree(table);
}

TEST(IoLinkConstants, BlobChannel)
{
    namespace blob = iolsim::blob;
    // BLOB channel codes: the start, finish and abort commands, the control codes for a segment,
    // the last segment and the CRC, and the marker and length of the information record.
    expectAgree({
        {"start", iolink::kBlobStartCommand, blob::kStart},
        {"finish", iolink::kBlobFinishCommand, blob::kFinish},
        {"abort", iolink::kBlobAbortCommand, blob::kAbort},
        {"segment", iolink::kBlobSegmentControl, blob::kSegment},
        {"last segment", iolink::kBlobLastSegmentControl, blob::kLastSegment},
        {"CRC", iolink::kBlobCrcControl, blob::kCrc},
        {"information marker", iolink::kBlobInfoMarker, blob::kInfoTag},
        {"information length", iolink::kBlobInfoLength, blob::kInfoLength},
    });
}

// Service codes of the master's serial protocol: the simulator names each service as a Service
// enumerator and code() turns it into the number compared here, while the library writes each one
// as a plain constant.
TEST(IoLinkConstants, MasterServices)
{
    using iolsim::code;
    using iolsim::Service;
    // The last three rows compare sizes rather than codes: the port configuration record, the most
    // process data per port, and the library's frame capacity against the simulator's short frame
    // maximum, so a size changed on one side alone fails here.
    expectAgree({
        {"MASTER_INFO", iolink::MASTER_INFO, code(Service::MasterInfo)},
        {"SET_PD_LENGTHS", iolink::SET_PD_LENGTHS, code(Service::SetPdLengths)},
        {"MASTER_CONFIG", iolink::MASTER_CONFIG, code(Service::MasterConfig)},
        {"PROCESS_DATA", iolink::PROCESS_DATA, code(Service::ProcessData)},
        {"WRITE_PORT_CONFIG", iolink::WRITE_PORT_CONFIG, code(Service::WritePortConfig)},
        {"READ_PORT_CONFIG", iolink::READ_PORT_CONFIG, code(Service::ReadPortConfig)},
        {"ISDU_REQUEST", iolink::ISDU_REQUEST, code(Service::IsduRequest)},
        {"ISDU_RESULT", iolink::ISDU_RESULT, code(Service::IsduResult)},
        {"EVENT_REQUEST", iolink::EVENT_REQUEST, code(Service::EventRequest)},
        {"POWER_OFF", iolink::POWER_OFF, code(Service::PowerOff)},
        {"POWER_ON", iolink::POWER_ON, code(Service::PowerOn)},
        {"port configuration record length", iolink::kPortConfigRecordLength,
         iolsim::kPortConfigRecordLength},
        {"process data length per port", iolink::kMaxProcessDataLength, iolsim::kMaxProcessDataLength},
        {"short frame length", iolink::kFrameCapacity, iolsim::kShortFrameMax},
    });
}

}  // namespace
