// The slave controller and mailbox protocol as the simulated devices speak them: datagram
// commands, register map, sync manager and FMMU layout, EEPROM commands, mailbox types, CoE
// services, SDO information and FoE opcodes, and the vendor id of the company's own devices.
// Written down here for the simulator alone, from the controller's register description, never
// taken from the master: a value copied from the code under test would agree with it even when
// it is wrong. A separate test holds the two transcriptions against each other.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ecsim {

// The EtherCAT vendor id of the company's own devices (the `own` profile).
inline constexpr uint32_t kOwnVendorId = 0x00000F5E;

// Datagram commands (first byte of a datagram header).
namespace DatagramCommand {
inline constexpr uint8_t kNop = 0, kAprd = 1, kApwr = 2, kAprw = 3, kFprd = 4, kFpwr = 5, kFprw = 6, kBrd = 7,
                         kBwr = 8, kBrw = 9, kLrd = 10, kLwr = 11, kLrw = 12, kArmw = 13, kFrmw = 14;
}

// Registers take the first 4 KiB of a controller's address space; process RAM follows.
inline constexpr uint32_t kRegisterSpaceBytes = 0x1000;

namespace EscRegister {
inline constexpr uint16_t kType = 0x0000, kRevision = 0x0001, kBuild = 0x0002, kFmmuCount = 0x0004,
                          kSyncManagerCount = 0x0005, kRamSize = 0x0006, kPortDescriptor = 0x0007,
                          kFeatures = 0x0008, kStationAddress = 0x0010, kStationAlias = 0x0012;
// DL control: byte 0 forwarding, byte 1 loop ports, byte 3 bit 0 enables the station alias.
inline constexpr uint16_t kDlControl = 0x0100, kDlPort = 0x0101, kDlAlias = 0x0103,
                          kPhysicalRwOffset = 0x0108, kDlStatus = 0x0110;
inline constexpr uint16_t kAlControl = 0x0120, kAlStatus = 0x0130, kAlStatusCode = 0x0134,
                          kPdiControl = 0x0140, kEventMask = 0x0200;
// Error counters, cleared by any write: receive errors of ports 0-3 (2 bytes each), forwarded
// receive errors, processing unit error, PDI error and its code, lost links.
inline constexpr uint16_t kRxErrorCounters = 0x0300, kForwardedRxErrors = 0x0308,
                          kProcessingUnitErrors = 0x030C, kPdiErrors = 0x030D, kPdiErrorCode = 0x030E,
                          kLostLinks = 0x0310;
inline constexpr uint16_t kWatchdogDivider = 0x0400, kWatchdogTimePdi = 0x0410,
                          kWatchdogTimeProcessData = 0x0420, kWatchdogStatusProcessData = 0x0440,
                          kWatchdogCounterProcessData = 0x0442;
// EEPROM interface: configuration (offer to PDI, force ECAT), PDI access state, control and
// status word, 32-bit word address, data (4 or 8 bytes read at once).
inline constexpr uint16_t kEepromConfig = 0x0500, kEepromPdiAccess = 0x0501, kEepromControl = 0x0502,
                          kEepromAddress = 0x0504, kEepromData = 0x0508;
inline constexpr uint16_t kFmmu0 = 0x0600, kSyncManager0 = 0x0800;
// Distributed clocks: receive times of ports 0-3 latched by a write to port 0's, system time,
// receive time of the processing unit, offset, delay, difference, speed counter and filter,
// cyclic unit control and SYNC activation, start time and cycle times.
inline constexpr uint16_t kDcReceiveTimePort0 = 0x0900, kDcReceiveTimePort1 = 0x0904,
                          kDcReceiveTimePort2 = 0x0908, kDcReceiveTimePort3 = 0x090C, kDcSystemTime = 0x0910,
                          kDcReceiveTimeUnit = 0x0918, kDcSystemTimeOffset = 0x0920,
                          kDcSystemTimeDelay = 0x0928, kDcSystemTimeDifference = 0x092C,
                          kDcSpeedCounterStart = 0x0930, kDcTimeFilter = 0x0934, kDcCycleUnitControl = 0x0980,
                          kDcSyncActivation = 0x0981, kDcStartTime0 = 0x0990, kDcCycleTime0 = 0x09A0,
                          kDcCycleTime1 = 0x09A4;
}  // namespace EscRegister

inline constexpr uint16_t kRxErrorCounterBytes = 0x14;

// Sync managers: 16 at most, 8 register bytes each from EscRegister::kSyncManager0.
inline constexpr int kMaxSyncManagers = 16;
inline constexpr uint16_t kSyncManagerBytes = 8;
namespace SyncManagerByte {
inline constexpr uint16_t kStart = 0, kLength = 2, kControl = 4, kStatus = 5, kActivate = 6, kPdiControl = 7;
}
constexpr uint16_t syncManagerRegister(int sm, uint16_t byte)
{
    return uint16_t(EscRegister::kSyncManager0 + kSyncManagerBytes * sm + byte);
}

// FMMUs: 16 at most, 16 register bytes each from EscRegister::kFmmu0.
inline constexpr int kMaxFmmus = 16;
inline constexpr uint16_t kFmmuBytes = 16;
constexpr uint16_t fmmuRegister(int fmmu)
{
    return uint16_t(EscRegister::kFmmu0 + kFmmuBytes * fmmu);
}

// EEPROM control and status word (EscRegister::kEepromControl): the command in bits 8-10 and
// the status bits around it.
namespace EepromCommand {
inline constexpr uint16_t kMask = 0x0700, kNone = 0x0000, kRead = 0x0100, kWrite = 0x0200, kReload = 0x0400;
}
namespace EepromStatus {
inline constexpr uint16_t kWriteEnable = 0x0001, kReadsEightBytes = 0x0040, kChecksumError = 0x0800,
                          kCommandError = 0x2000, kWriteEnableError = 0x4000, kBusy = 0x8000;
}

// Type in the low nibble of byte 5 of the mailbox header.
namespace MailboxType {
inline constexpr uint8_t kError = 0x00, kAoE = 0x01, kEoE = 0x02, kCoE = 0x03, kFoE = 0x04, kSoE = 0x05,
                         kVoE = 0x0F;
}

// CoE service in the top four bits of the CoE header.
namespace CoeService {
inline constexpr uint16_t kEmergency = 1, kSdoRequest = 2, kSdoResponse = 3, kTxPdo = 4, kRxPdo = 5,
                          kTxPdoRemoteRequest = 6, kRxPdoRemoteRequest = 7, kSdoInfo = 8;
}

// SDO requests: the client command specifier in bits 5-7 of the first byte, and the flags of
// an initiate request.
namespace SdoCommand {
inline constexpr uint8_t kSpecifierMask = 0xE0, kDownloadSegment = 0x00, kDownloadInitiate = 0x20,
                         kUploadInitiate = 0x40, kUploadSegment = 0x60, kAbort = 0x80;
inline constexpr uint8_t kCompleteAccess = 0x10, kExpedited = 0x02, kSizeIndicated = 0x01;
}  // namespace SdoCommand

// SDO information opcodes (the low seven bits of the first byte after the CoE header).
namespace SdoInfoOpCode {
inline constexpr uint8_t kListRequest = 1, kListResponse = 2, kObjectRequest = 3, kObjectResponse = 4,
                         kEntryRequest = 5, kEntryResponse = 6, kError = 7;
}

namespace FoeOpCode {
inline constexpr uint8_t kRead = 1, kWrite = 2, kData = 3, kAck = 4, kError = 5, kBusy = 6;
}

}  // namespace ecsim
