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
inline constexpr uint8_t Nop = 0, Aprd = 1, Apwr = 2, Aprw = 3, Fprd = 4, Fpwr = 5, Fprw = 6, Brd = 7,
                         Bwr = 8, Brw = 9, Lrd = 10, Lwr = 11, Lrw = 12, Armw = 13, Frmw = 14;
}

// Registers take the first 4 KiB of a controller's address space; process RAM follows.
inline constexpr uint32_t kRegisterSpaceBytes = 0x1000;

namespace EscRegister {
inline constexpr uint16_t Type = 0x0000, Revision = 0x0001, Build = 0x0002, FmmuCount = 0x0004,
                          SyncManagerCount = 0x0005, RamSize = 0x0006, PortDescriptor = 0x0007,
                          Features = 0x0008, StationAddress = 0x0010, StationAlias = 0x0012;
// DL control: byte 0 forwarding, byte 1 loop ports, byte 3 bit 0 enables the station alias.
inline constexpr uint16_t DlControl = 0x0100, DlPort = 0x0101, DlAlias = 0x0103, PhysicalRwOffset = 0x0108,
                          DlStatus = 0x0110;
inline constexpr uint16_t AlControl = 0x0120, AlStatus = 0x0130, AlStatusCode = 0x0134, PdiControl = 0x0140,
                          EventMask = 0x0200;
// Error counters, cleared by any write: receive errors of ports 0-3 (2 bytes each), forwarded
// receive errors, processing unit error, PDI error and its code, lost links.
inline constexpr uint16_t RxErrorCounters = 0x0300, ForwardedRxErrors = 0x0308, ProcessingUnitErrors = 0x030C,
                          PdiErrors = 0x030D, PdiErrorCode = 0x030E, LostLinks = 0x0310;
inline constexpr uint16_t WatchdogDivider = 0x0400, WatchdogTimePdi = 0x0410,
                          WatchdogTimeProcessData = 0x0420, WatchdogStatusProcessData = 0x0440,
                          WatchdogCounterProcessData = 0x0442;
// EEPROM interface: configuration (offer to PDI, force ECAT), PDI access state, control and
// status word, 32-bit word address, data (4 or 8 bytes read at once).
inline constexpr uint16_t EepromConfig = 0x0500, EepromPdiAccess = 0x0501, EepromControl = 0x0502,
                          EepromAddress = 0x0504, EepromData = 0x0508;
inline constexpr uint16_t Fmmu0 = 0x0600, SyncManager0 = 0x0800;
// Distributed clocks: receive times of ports 0-3 latched by a write to port 0's, system time,
// receive time of the processing unit, offset, delay, difference, speed counter and filter,
// cyclic unit control and SYNC activation, start time and cycle times.
inline constexpr uint16_t DcReceiveTimePort0 = 0x0900, DcReceiveTimePort1 = 0x0904,
                          DcReceiveTimePort2 = 0x0908, DcReceiveTimePort3 = 0x090C, DcSystemTime = 0x0910,
                          DcReceiveTimeUnit = 0x0918, DcSystemTimeOffset = 0x0920, DcSystemTimeDelay = 0x0928,
                          DcSystemTimeDifference = 0x092C, DcSpeedCounterStart = 0x0930,
                          DcTimeFilter = 0x0934, DcCycleUnitControl = 0x0980, DcSyncActivation = 0x0981,
                          DcStartTime0 = 0x0990, DcCycleTime0 = 0x09A0, DcCycleTime1 = 0x09A4;
}  // namespace EscRegister

inline constexpr uint16_t kRxErrorCounterBytes = 0x14;

// Sync managers: 16 at most, 8 register bytes each from EscRegister::SyncManager0.
inline constexpr int kMaxSyncManagers = 16;
inline constexpr uint16_t kSyncManagerBytes = 8;
namespace SyncManagerByte {
inline constexpr uint16_t Start = 0, Length = 2, Control = 4, Status = 5, Activate = 6, PdiControl = 7;
}
constexpr uint16_t syncManagerRegister(int sm, uint16_t byte)
{
    return uint16_t(EscRegister::SyncManager0 + kSyncManagerBytes * sm + byte);
}

// FMMUs: 16 at most, 16 register bytes each from EscRegister::Fmmu0.
inline constexpr int kMaxFmmus = 16;
inline constexpr uint16_t kFmmuBytes = 16;
constexpr uint16_t fmmuRegister(int fmmu)
{
    return uint16_t(EscRegister::Fmmu0 + kFmmuBytes * fmmu);
}

// EEPROM control and status word (EscRegister::EepromControl): the command in bits 8-10 and
// the status bits around it.
namespace EepromCommand {
inline constexpr uint16_t Mask = 0x0700, None = 0x0000, Read = 0x0100, Write = 0x0200, Reload = 0x0400;
}
namespace EepromStatus {
inline constexpr uint16_t WriteEnable = 0x0001, ReadsEightBytes = 0x0040, ChecksumError = 0x0800,
                          CommandError = 0x2000, WriteEnableError = 0x4000, Busy = 0x8000;
}

// Type in the low nibble of byte 5 of the mailbox header.
namespace MailboxType {
inline constexpr uint8_t Error = 0x00, AoE = 0x01, EoE = 0x02, CoE = 0x03, FoE = 0x04, SoE = 0x05, VoE = 0x0F;
}

// CoE service in the top four bits of the CoE header.
namespace CoeService {
inline constexpr uint16_t Emergency = 1, SdoRequest = 2, SdoResponse = 3, TxPdo = 4, RxPdo = 5,
                          TxPdoRemoteRequest = 6, RxPdoRemoteRequest = 7, SdoInfo = 8;
}

// SDO requests: the client command specifier in bits 5-7 of the first byte, and the flags of
// an initiate request.
namespace SdoCommand {
inline constexpr uint8_t SpecifierMask = 0xE0, DownloadSegment = 0x00, DownloadInitiate = 0x20,
                         UploadInitiate = 0x40, UploadSegment = 0x60, Abort = 0x80;
inline constexpr uint8_t CompleteAccess = 0x10, Expedited = 0x02, SizeIndicated = 0x01;
}  // namespace SdoCommand

// SDO information opcodes (the low seven bits of the first byte after the CoE header).
namespace SdoInfoOpCode {
inline constexpr uint8_t ListRequest = 1, ListResponse = 2, ObjectRequest = 3, ObjectResponse = 4,
                         EntryRequest = 5, EntryResponse = 6, Error = 7;
}

namespace FoeOpCode {
inline constexpr uint8_t Read = 1, Write = 2, Data = 3, Ack = 4, Error = 5, Busy = 6;
}

}  // namespace ecsim
