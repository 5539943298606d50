// Addresses of the EtherCAT slave controller registers the master reads and writes, in one
// place for every file that talks to them.
#pragma once

#include <cstdint>

namespace ecmaster {

inline constexpr uint16_t kRegType = 0x0000;
inline constexpr uint16_t kRegPortDescriptor = 0x0007;
inline constexpr uint16_t kRegFeatures = 0x0008;
inline constexpr uint16_t kRegStationAddress = 0x0010;
inline constexpr uint16_t kRegAlias = 0x0012;
inline constexpr uint16_t kRegDlControl = 0x0100;
inline constexpr uint16_t kRegDlPort = 0x0101;
inline constexpr uint16_t kRegDlAlias = 0x0103;
inline constexpr uint16_t kRegDlStatus = 0x0110;
inline constexpr uint16_t kRegAlControl = 0x0120;
inline constexpr uint16_t kRegAlStatus = 0x0130;
inline constexpr uint16_t kRegPdiType = 0x0140;
inline constexpr uint16_t kRegEventMask = 0x0200;
inline constexpr uint16_t kRegRxErrors = 0x0300;
inline constexpr uint16_t kRegEepConfig = 0x0500;
inline constexpr uint16_t kRegEepControl = 0x0502;
inline constexpr uint16_t kRegEepData = 0x0508;
inline constexpr uint16_t kRegFmmu0 = 0x0600;
inline constexpr uint16_t kRegSm0 = 0x0800;
inline constexpr uint16_t kRegSm0Status = 0x0805;
inline constexpr uint16_t kRegSm1Status = 0x080D;
inline constexpr uint16_t kRegSm1Activate = 0x080E;
inline constexpr uint16_t kRegSm1PdiControl = 0x080F;
inline constexpr uint16_t kRegDcPortTimes = 0x0900;
inline constexpr uint16_t kRegDcSystemTime = 0x0910;
inline constexpr uint16_t kRegDcReceiveTime = 0x0918;
inline constexpr uint16_t kRegDcOffset = 0x0920;
inline constexpr uint16_t kRegDcDelay = 0x0928;
inline constexpr uint16_t kRegDcSpeedStart = 0x0930;
inline constexpr uint16_t kRegDcTimeFilter = 0x0934;
inline constexpr uint16_t kRegDcCycleUnitControl = 0x0980;
inline constexpr uint16_t kRegDcSyncActivation = 0x0981;
inline constexpr uint16_t kRegDcStart0 = 0x0990;
inline constexpr uint16_t kRegDcCycle0 = 0x09A0;
inline constexpr uint16_t kRegDcCycle1 = 0x09A4;

}  // namespace ecmaster
