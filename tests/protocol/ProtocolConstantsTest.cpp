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

struct Pair {
    std::string name;
    uint64_t library;
    uint64_t simulator;
};

// Reports every row that differs, not only the first.
void expectAgree(const std::vector<Pair>& table)
{
    for (const auto& row : table)
        EXPECT_EQ(row.library, row.simulator)
            << row.name << ": library 0x" << std::hex << row.library << ", simulator 0x" << row.simulator;
}

namespace esc = ecsim::EscRegister;
using ecsim::syncManagerRegister;
namespace SyncManagerByte = ecsim::SyncManagerByte;

TEST(EtherCatConstants, RegisterMapOfTheMaster)
{
    expectAgree({
        {"type", ecmaster::kRegType, esc::Type},
        {"port descriptor", ecmaster::kRegPortDescriptor, esc::PortDescriptor},
        {"features", ecmaster::kRegFeatures, esc::Features},
        {"station address", ecmaster::kRegStationAddress, esc::StationAddress},
        {"station alias", ecmaster::kRegAlias, esc::StationAlias},
        {"DL control", ecmaster::kRegDlControl, esc::DlControl},
        {"DL port", ecmaster::kRegDlPort, esc::DlPort},
        {"DL alias", ecmaster::kRegDlAlias, esc::DlAlias},
        {"DL status", ecmaster::kRegDlStatus, esc::DlStatus},
        {"AL control", ecmaster::kRegAlControl, esc::AlControl},
        {"AL status", ecmaster::kRegAlStatus, esc::AlStatus},
        {"PDI type", ecmaster::kRegPdiType, esc::PdiControl},
        {"event mask", ecmaster::kRegEventMask, esc::EventMask},
        {"receive errors", ecmaster::kRegRxErrors, esc::RxErrorCounters},
        {"EEPROM configuration", ecmaster::kRegEepConfig, esc::EepromConfig},
        {"EEPROM control", ecmaster::kRegEepControl, esc::EepromControl},
        {"EEPROM data", ecmaster::kRegEepData, esc::EepromData},
        {"FMMU 0", ecmaster::kRegFmmu0, esc::Fmmu0},
        {"SM 0", ecmaster::kRegSm0, esc::SyncManager0},
        {"SM 0 status", ecmaster::kRegSm0Status, syncManagerRegister(0, SyncManagerByte::Status)},
        {"SM 1 status", ecmaster::kRegSm1Status, syncManagerRegister(1, SyncManagerByte::Status)},
        {"SM 1 activate", ecmaster::kRegSm1Activate, syncManagerRegister(1, SyncManagerByte::Activate)},
        {"SM 1 PDI control", ecmaster::kRegSm1PdiControl,
         syncManagerRegister(1, SyncManagerByte::PdiControl)},
        {"DC port receive times", ecmaster::kRegDcPortTimes, esc::DcReceiveTimePort0},
        {"DC system time", ecmaster::kRegDcSystemTime, esc::DcSystemTime},
        {"DC receive time", ecmaster::kRegDcReceiveTime, esc::DcReceiveTimeUnit},
        {"DC offset", ecmaster::kRegDcOffset, esc::DcSystemTimeOffset},
        {"DC delay", ecmaster::kRegDcDelay, esc::DcSystemTimeDelay},
        {"DC speed counter start", ecmaster::kRegDcSpeedStart, esc::DcSpeedCounterStart},
        {"DC time filter", ecmaster::kRegDcTimeFilter, esc::DcTimeFilter},
        {"DC cycle unit control", ecmaster::kRegDcCycleUnitControl, esc::DcCycleUnitControl},
        {"DC SYNC activation", ecmaster::kRegDcSyncActivation, esc::DcSyncActivation},
        {"DC start time 0", ecmaster::kRegDcStart0, esc::DcStartTime0},
        {"DC cycle time 0", ecmaster::kRegDcCycle0, esc::DcCycleTime0},
        {"DC cycle time 1", ecmaster::kRegDcCycle1, esc::DcCycleTime1},
    });
}

TEST(EtherCatConstants, RegisterMapOfTheClassicInterface)
{
    expectAgree({
        {"ECT_REG_TYPE", ECT_REG_TYPE, esc::Type},
        {"ECT_REG_PORTDES", ECT_REG_PORTDES, esc::PortDescriptor},
        {"ECT_REG_ESCSUP", ECT_REG_ESCSUP, esc::Features},
        {"ECT_REG_STADR", ECT_REG_STADR, esc::StationAddress},
        {"ECT_REG_ALIAS", ECT_REG_ALIAS, esc::StationAlias},
        {"ECT_REG_DLCTL", ECT_REG_DLCTL, esc::DlControl},
        {"ECT_REG_DLPORT", ECT_REG_DLPORT, esc::DlPort},
        {"ECT_REG_DLALIAS", ECT_REG_DLALIAS, esc::DlAlias},
        {"ECT_REG_DLSTAT", ECT_REG_DLSTAT, esc::DlStatus},
        {"ECT_REG_ALCTL", ECT_REG_ALCTL, esc::AlControl},
        {"ECT_REG_ALSTAT", ECT_REG_ALSTAT, esc::AlStatus},
        {"ECT_REG_ALSTATCODE", ECT_REG_ALSTATCODE, esc::AlStatusCode},
        {"ECT_REG_PDICTL", ECT_REG_PDICTL, esc::PdiControl},
        {"ECT_REG_IRQMASK", ECT_REG_IRQMASK, esc::EventMask},
        {"ECT_REG_RXERR", ECT_REG_RXERR, esc::RxErrorCounters},
        {"ECT_REG_FRXERR", ECT_REG_FRXERR, esc::ForwardedRxErrors},
        {"ECT_REG_EPUECNT", ECT_REG_EPUECNT, esc::ProcessingUnitErrors},
        {"ECT_REG_PECNT", ECT_REG_PECNT, esc::PdiErrors},
        {"ECT_REG_PECODE", ECT_REG_PECODE, esc::PdiErrorCode},
        {"ECT_REG_LLCNT", ECT_REG_LLCNT, esc::LostLinks},
        {"ECT_REG_WDCNT", ECT_REG_WDCNT, esc::WatchdogCounterProcessData},
        {"ECT_REG_EEPCFG", ECT_REG_EEPCFG, esc::EepromConfig},
        {"ECT_REG_EEPCTL", ECT_REG_EEPCTL, esc::EepromControl},
        {"ECT_REG_EEPSTAT", ECT_REG_EEPSTAT, esc::EepromControl},
        {"ECT_REG_EEPADR", ECT_REG_EEPADR, esc::EepromAddress},
        {"ECT_REG_EEPDAT", ECT_REG_EEPDAT, esc::EepromData},
        {"ECT_REG_FMMU0", ECT_REG_FMMU0, ecsim::fmmuRegister(0)},
        {"ECT_REG_FMMU1", ECT_REG_FMMU1, ecsim::fmmuRegister(1)},
        {"ECT_REG_FMMU2", ECT_REG_FMMU2, ecsim::fmmuRegister(2)},
        {"ECT_REG_FMMU3", ECT_REG_FMMU3, ecsim::fmmuRegister(3)},
        {"ECT_REG_SM0", ECT_REG_SM0, syncManagerRegister(0, SyncManagerByte::Start)},
        {"ECT_REG_SM1", ECT_REG_SM1, syncManagerRegister(1, SyncManagerByte::Start)},
        {"ECT_REG_SM2", ECT_REG_SM2, syncManagerRegister(2, SyncManagerByte::Start)},
        {"ECT_REG_SM3", ECT_REG_SM3, syncManagerRegister(3, SyncManagerByte::Start)},
        {"ECT_REG_SM0STAT", ECT_REG_SM0STAT, syncManagerRegister(0, SyncManagerByte::Status)},
        {"ECT_REG_SM1STAT", ECT_REG_SM1STAT, syncManagerRegister(1, SyncManagerByte::Status)},
        {"ECT_REG_SM1ACT", ECT_REG_SM1ACT, syncManagerRegister(1, SyncManagerByte::Activate)},
        {"ECT_REG_SM1CONTR", ECT_REG_SM1CONTR, syncManagerRegister(1, SyncManagerByte::PdiControl)},
        {"ECT_REG_DCTIME0", ECT_REG_DCTIME0, esc::DcReceiveTimePort0},
        {"ECT_REG_DCTIME1", ECT_REG_DCTIME1, esc::DcReceiveTimePort1},
        {"ECT_REG_DCTIME2", ECT_REG_DCTIME2, esc::DcReceiveTimePort2},
        {"ECT_REG_DCTIME3", ECT_REG_DCTIME3, esc::DcReceiveTimePort3},
        {"ECT_REG_DCSYSTIME", ECT_REG_DCSYSTIME, esc::DcSystemTime},
        {"ECT_REG_DCSOF", ECT_REG_DCSOF, esc::DcReceiveTimeUnit},
        {"ECT_REG_DCSYSOFFSET", ECT_REG_DCSYSOFFSET, esc::DcSystemTimeOffset},
        {"ECT_REG_DCSYSDELAY", ECT_REG_DCSYSDELAY, esc::DcSystemTimeDelay},
        {"ECT_REG_DCSYSDIFF", ECT_REG_DCSYSDIFF, esc::DcSystemTimeDifference},
        {"ECT_REG_DCSPEEDCNT", ECT_REG_DCSPEEDCNT, esc::DcSpeedCounterStart},
        {"ECT_REG_DCTIMEFILT", ECT_REG_DCTIMEFILT, esc::DcTimeFilter},
        {"ECT_REG_DCCUC", ECT_REG_DCCUC, esc::DcCycleUnitControl},
        {"ECT_REG_DCSYNCACT", ECT_REG_DCSYNCACT, esc::DcSyncActivation},
        {"ECT_REG_DCSTART0", ECT_REG_DCSTART0, esc::DcStartTime0},
        {"ECT_REG_DCCYCLE0", ECT_REG_DCCYCLE0, esc::DcCycleTime0},
        {"ECT_REG_DCCYCLE1", ECT_REG_DCCYCLE1, esc::DcCycleTime1},
    });
}

TEST(EtherCatConstants, FramesDatagramsAndStates)
{
    namespace cmd = ecsim::DatagramCommand;
    namespace al = ecsim::AlState;
    expectAgree({
        {"EtherType", ETH_P_ECAT, ecsim::kEtherTypeEtherCat},
        {"NOP", EC_CMD_NOP, cmd::Nop},
        {"APRD", EC_CMD_APRD, cmd::Aprd},
        {"APWR", EC_CMD_APWR, cmd::Apwr},
        {"APRW", EC_CMD_APRW, cmd::Aprw},
        {"FPRD", EC_CMD_FPRD, cmd::Fprd},
        {"FPWR", EC_CMD_FPWR, cmd::Fpwr},
        {"FPRW", EC_CMD_FPRW, cmd::Fprw},
        {"BRD", EC_CMD_BRD, cmd::Brd},
        {"BWR", EC_CMD_BWR, cmd::Bwr},
        {"BRW", EC_CMD_BRW, cmd::Brw},
        {"LRD", EC_CMD_LRD, cmd::Lrd},
        {"LWR", EC_CMD_LWR, cmd::Lwr},
        {"LRW", EC_CMD_LRW, cmd::Lrw},
        {"ARMW", EC_CMD_ARMW, cmd::Armw},
        {"FRMW", EC_CMD_FRMW, cmd::Frmw},
        {"INIT", EC_STATE_INIT, al::Init},
        {"PRE-OP", EC_STATE_PRE_OP, al::PreOp},
        {"BOOT", EC_STATE_BOOT, al::Boot},
        {"SAFE-OP", EC_STATE_SAFE_OP, al::SafeOp},
        {"OP", EC_STATE_OPERATIONAL, al::Op},
        {"error indication", EC_STATE_ERROR, al::Error},
    });
}

TEST(EtherCatConstants, EepromAndSii)
{
    namespace command = ecsim::EepromCommand;
    namespace word = ecsim::SiiWord;
    namespace category = ecsim::SiiCategoryType;
    // The classic interface's reload command is left out: it is never sent, and its value is not
    // the controller's (bits 8-10 = 4).
    expectAgree({
        {"EEPROM no command", EC_ECMD_NOP, command::None},
        {"EEPROM read", EC_ECMD_READ, command::Read},
        {"EEPROM write with write enable", EC_ECMD_WRITE, command::Write | ecsim::EepromStatus::WriteEnable},
        {"SII first category word", ECT_SII_START, word::FirstCategory},
        {"SII vendor", ECT_SII_MANUF, word::Vendor},
        {"SII product", ECT_SII_ID, word::Product},
        {"SII revision", ECT_SII_REV, word::Revision},
        {"SII bootstrap receive mailbox", ECT_SII_BOOTRXMBX, word::BootOutStart},
        {"SII bootstrap send mailbox", ECT_SII_BOOTTXMBX, word::BootInStart},
        {"SII receive mailbox", ECT_SII_RXMBXADR, word::MailboxOutStart},
        {"SII receive mailbox size", ECT_SII_MBXSIZE, word::MailboxOutSize},
        {"SII send mailbox", ECT_SII_TXMBXADR, word::MailboxInStart},
        {"SII mailbox protocols", ECT_SII_MBXPROTO, word::MailboxProtocols},
        {"SII strings", ECT_SII_STRING, category::Strings},
        {"SII general", ECT_SII_GENERAL, category::General},
        {"SII FMMU", ECT_SII_FMMU, category::Fmmu},
        {"SII sync managers", ECT_SII_SM, category::SyncManager},
        {"SII TxPDO", ECT_SII_PDO, category::TxPdo},
    });
}

TEST(EtherCatConstants, MailboxProtocols)
{
    namespace type = ecsim::MailboxType;
    namespace protocol = ecsim::MailboxProtocol;
    namespace coe = ecsim::CoeService;
    namespace sdo = ecsim::SdoCommand;
    namespace info = ecsim::SdoInfoOpCode;
    namespace foe = ecsim::FoeOpCode;
    expectAgree({
        {"mailbox error", ECT_MBXT_ERR, type::Error},
        {"mailbox AoE", ECT_MBXT_AOE, type::AoE},
        {"mailbox EoE", ECT_MBXT_EOE, type::EoE},
        {"mailbox CoE", ECT_MBXT_COE, type::CoE},
        {"mailbox FoE", ECT_MBXT_FOE, type::FoE},
        {"mailbox SoE", ECT_MBXT_SOE, type::SoE},
        {"mailbox VoE", ECT_MBXT_VOE, type::VoE},
        {"protocol bit AoE", ECT_MBXPROT_AOE, protocol::AoE},
        {"protocol bit EoE", ECT_MBXPROT_EOE, protocol::EoE},
        {"protocol bit CoE", ECT_MBXPROT_COE, protocol::CoE},
        {"protocol bit FoE", ECT_MBXPROT_FOE, protocol::FoE},
        {"protocol bit SoE", ECT_MBXPROT_SOE, protocol::SoE},
        {"protocol bit VoE", ECT_MBXPROT_VOE, protocol::VoE},
        {"CoE emergency", ECT_COES_EMERGENCY, coe::Emergency},
        {"CoE SDO request", ECT_COES_SDOREQ, coe::SdoRequest},
        {"CoE SDO response", ECT_COES_SDORES, coe::SdoResponse},
        {"CoE TxPDO", ECT_COES_TXPDO, coe::TxPdo},
        {"CoE RxPDO", ECT_COES_RXPDO, coe::RxPdo},
        {"CoE TxPDO remote request", ECT_COES_TXPDO_RR, coe::TxPdoRemoteRequest},
        {"CoE RxPDO remote request", ECT_COES_RXPDO_RR, coe::RxPdoRemoteRequest},
        {"CoE SDO information", ECT_COES_SDOINFO, coe::SdoInfo},
        {"SDO download initiate", ECT_SDO_DOWN_INIT, sdo::DownloadInitiate | sdo::SizeIndicated},
        {"SDO expedited download", ECT_SDO_DOWN_EXP,
         sdo::DownloadInitiate | sdo::Expedited | sdo::SizeIndicated},
        {"SDO download complete access", ECT_SDO_DOWN_INIT_CA,
         sdo::DownloadInitiate | sdo::CompleteAccess | sdo::SizeIndicated},
        {"SDO upload initiate", ECT_SDO_UP_REQ, sdo::UploadInitiate},
        {"SDO upload complete access", ECT_SDO_UP_REQ_CA, sdo::UploadInitiate | sdo::CompleteAccess},
        {"SDO upload segment", ECT_SDO_SEG_UP_REQ, sdo::UploadSegment},
        {"SDO abort", ECT_SDO_ABORT, sdo::Abort},
        {"SDO info list request", ECT_GET_ODLIST_REQ, info::ListRequest},
        {"SDO info list response", ECT_GET_ODLIST_RES, info::ListResponse},
        {"SDO info object request", ECT_GET_OD_REQ, info::ObjectRequest},
        {"SDO info object response", ECT_GET_OD_RES, info::ObjectResponse},
        {"SDO info entry request", ECT_GET_OE_REQ, info::EntryRequest},
        {"SDO info entry response", ECT_GET_OE_RES, info::EntryResponse},
        {"SDO info error", ECT_SDOINFO_ERROR, info::Error},
        {"FoE read", ECT_FOE_READ, foe::Read},
        {"FoE write", ECT_FOE_WRITE, foe::Write},
        {"FoE data", ECT_FOE_DATA, foe::Data},
        {"FoE ack", ECT_FOE_ACK, foe::Ack},
        {"FoE error", ECT_FOE_ERROR, foe::Error},
        {"FoE busy", ECT_FOE_BUSY, foe::Busy},
    });
}

TEST(EtherCatConstants, ObjectDataTypes)
{
    namespace type = ecsim::DataType;
    expectAgree({
        {"BOOLEAN", ECT_BOOLEAN, type::Boolean},
        {"INTEGER8", ECT_INTEGER8, type::Integer8},
        {"INTEGER16", ECT_INTEGER16, type::Integer16},
        {"INTEGER32", ECT_INTEGER32, type::Integer32},
        {"UNSIGNED8", ECT_UNSIGNED8, type::Unsigned8},
        {"UNSIGNED16", ECT_UNSIGNED16, type::Unsigned16},
        {"UNSIGNED32", ECT_UNSIGNED32, type::Unsigned32},
        {"REAL32", ECT_REAL32, type::Real32},
        {"VISIBLE_STRING", ECT_VISIBLE_STRING, type::VisibleString},
        {"OCTET_STRING", ECT_OCTET_STRING, type::OctetString},
        {"UNICODE_STRING", ECT_UNICODE_STRING, type::UnicodeString},
        {"DOMAIN", ECT_DOMAIN, type::Domain},
        {"INTEGER64", ECT_INTEGER64, type::Integer64},
        {"UNSIGNED64", ECT_UNSIGNED64, type::Unsigned64},
    });
}

TEST(EtherCatConstants, OwnVendorId)
{
    expectAgree({{"own vendor id", OWN_VENDOR_ID, ecsim::kOwnVendorId}});
}

TEST(IoLinkConstants, FirmwareUpdateObjects)
{
    expectAgree({
        {"system command index", iolink::SYSTEM_COMMAND_INDEX, iolsim::param::kSystemCommand},
        {"BLOB channel index", iolink::BLOB_CHANNEL_INDEX, iolsim::param::kBlobChannel},
        {"vendor id index", iolink::VENDOR_ID_INDEX, iolsim::param::kVendorIdObject},
        {"vendor id subindex", iolink::VENDOR_ID_SUBINDEX, iolsim::param::kVendorIdObjectSubindex},
        {"hardware id index", iolink::HARDWARE_ID_INDEX, iolsim::param::kHardwareId},
        {"boot mode status index", iolink::BOOTMODE_STATUS_INDEX, iolsim::param::kBootModeStatus},
        {"firmware BLOB id", iolink::FIRMWARE_BLOB_ID, iolsim::blob_id::kFirmware},
        {"VMM BLOB id", iolink::VMM_BLOB_ID, iolsim::blob_id::kVmm},
        {"activate firmware command", iolink::ACTIVATE_FIRMWARE_COMMAND,
         iolsim::system_command::kActivateFirmware},
        {"device reset command", iolink::DEVICE_RESET_COMMAND, iolsim::system_command::kDeviceReset},
        {"boot mode application", iolink::BOOTMODE_APPLICATION, iolsim::boot_mode::kApplication},
        {"boot mode bootloader", iolink::BOOTMODE_BOOTLOADER, iolsim::boot_mode::kBootloader},
        {"entry code length", iolink::BOOTLOADER_ENTRY_CODE_LENGTH, iolsim::kBootloaderEntryCodeLength},
    });
}

TEST(IoLinkConstants, BootloaderEntryCode)
{
    const auto library = iolink::bootloaderEntryCode();
    const auto simulator = iolsim::bootloaderEntryCode();
    std::vector<Pair> table;
    for (size_t i = 0; i < library.size() && i < simulator.size(); ++i)
        table.push_back({"entry code byte " + std::to_string(i + 1), library[i], simulator[i]});
    expectAgree(table);
}

TEST(IoLinkConstants, BlobChannel)
{
    namespace blob = iolsim::blob;
    expectAgree({
        {"start", iolink::BLOB_START_COMMAND, blob::kStart},
        {"finish", iolink::BLOB_FINISH_COMMAND, blob::kFinish},
        {"abort", iolink::BLOB_ABORT_COMMAND, blob::kAbort},
        {"segment", iolink::BLOB_SEGMENT_CONTROL, blob::kSegment},
        {"last segment", iolink::BLOB_LAST_SEGMENT_CONTROL, blob::kLastSegment},
        {"CRC", iolink::BLOB_CRC_CONTROL, blob::kCrc},
        {"information marker", iolink::BLOB_INFO_MARKER, blob::kInfoTag},
        {"information length", iolink::BLOB_INFO_LENGTH, blob::kInfoLength},
    });
}

TEST(IoLinkConstants, MasterServices)
{
    using iolsim::code;
    using iolsim::Service;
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
        {"port configuration record length", iolink::portConfigRecordLength, iolsim::kPortConfigRecordLength},
        {"process data length per port", iolink::maxProcessDataLength, iolsim::kMaxProcessDataLength},
        {"short frame length", iolink::frameCapacity, iolsim::kShortFrameMax},
    });
}

}  // namespace
