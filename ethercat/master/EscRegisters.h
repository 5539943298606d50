// Addresses of the EtherCAT slave controller registers the master reads and writes, in one
// place for every file that talks to them. The addresses themselves are those of the public
// register list in ethercat.h; these are the names the master's own code uses.
#pragma once

#include <cstdint>

#include "ethercat/master/ethercat.h"

namespace ecmaster {

inline constexpr uint16_t kRegType = ECT_REG_TYPE;
inline constexpr uint16_t kRegPortDescriptor = ECT_REG_PORTDES;
inline constexpr uint16_t kRegFeatures = ECT_REG_ESCSUP;
inline constexpr uint16_t kRegStationAddress = ECT_REG_STADR;
inline constexpr uint16_t kRegAlias = ECT_REG_ALIAS;
inline constexpr uint16_t kRegDlControl = ECT_REG_DLCTL;
inline constexpr uint16_t kRegDlPort = ECT_REG_DLPORT;
inline constexpr uint16_t kRegDlAlias = ECT_REG_DLALIAS;
inline constexpr uint16_t kRegDlStatus = ECT_REG_DLSTAT;
inline constexpr uint16_t kRegAlControl = ECT_REG_ALCTL;
inline constexpr uint16_t kRegAlStatus = ECT_REG_ALSTAT;
inline constexpr uint16_t kRegPdiType = ECT_REG_PDICTL;
inline constexpr uint16_t kRegEventMask = ECT_REG_IRQMASK;
inline constexpr uint16_t kRegRxErrors = ECT_REG_RXERR;
inline constexpr uint16_t kRegEepConfig = ECT_REG_EEPCFG;
inline constexpr uint16_t kRegEepControl = ECT_REG_EEPCTL;
inline constexpr uint16_t kRegEepData = ECT_REG_EEPDAT;
inline constexpr uint16_t kRegFmmu0 = ECT_REG_FMMU0;
inline constexpr uint16_t kRegSm0 = ECT_REG_SM0;
inline constexpr uint16_t kRegSm0Status = ECT_REG_SM0STAT;
inline constexpr uint16_t kRegSm1Status = ECT_REG_SM1STAT;
inline constexpr uint16_t kRegSm1Activate = ECT_REG_SM1ACT;
inline constexpr uint16_t kRegSm1PdiControl = ECT_REG_SM1CONTR;
inline constexpr uint16_t kRegDcPortTimes = ECT_REG_DCTIME0;
inline constexpr uint16_t kRegDcSystemTime = ECT_REG_DCSYSTIME;
inline constexpr uint16_t kRegDcReceiveTime = ECT_REG_DCSOF;
inline constexpr uint16_t kRegDcOffset = ECT_REG_DCSYSOFFSET;
inline constexpr uint16_t kRegDcDelay = ECT_REG_DCSYSDELAY;
inline constexpr uint16_t kRegDcSpeedStart = ECT_REG_DCSPEEDCNT;
inline constexpr uint16_t kRegDcTimeFilter = ECT_REG_DCTIMEFILT;
inline constexpr uint16_t kRegDcCycleUnitControl = ECT_REG_DCCUC;
inline constexpr uint16_t kRegDcSyncActivation = ECT_REG_DCSYNCACT;
inline constexpr uint16_t kRegDcStart0 = ECT_REG_DCSTART0;
inline constexpr uint16_t kRegDcCycle0 = ECT_REG_DCCYCLE0;
inline constexpr uint16_t kRegDcCycle1 = ECT_REG_DCCYCLE1;

// The EEPROM interface's control/status word (kRegEepControl): commands written, status read.
inline constexpr uint16_t kEepCmdRead = EC_ECMD_READ;
inline constexpr uint16_t kEepCmdWrite = EC_ECMD_WRITE;  // write command with write enable
inline constexpr uint16_t kEepRead8Bytes = 0x0040;       // a read returns 8 bytes, not 4
inline constexpr uint16_t kEepNack = 0x2000;
inline constexpr uint16_t kEepWriteDisabled = 0x4000;
inline constexpr uint16_t kEepErrorMask = 0x7800;
inline constexpr uint16_t kEepBusy = 0x8000;

}  // namespace ecmaster
