// The EtherCAT master's public interface: the legacy global `ec_*` calls, records and constants
// of the classic open-source master's 1.4 line, so that the bus code reads as if written against
// it. The globals are views of one process-wide context (MasterContext.h).
//
// Where the classic library would index or copy blindly, these calls fail instead:
// - every call taking a device number fails (0, no transfer) for 0 where a device is meant and
//   for numbers beyond ec_slavecount;
// - ec_config_map refuses a mapping larger than EC_IOMAPSIZE (see ec_config_map_bounded);
// - ec_config_init answers EC_ERROR, leaving ec_slavecount 0, when a device's station address or
//   mailbox settings do not take or its EEPROM cannot be read, instead of using (and handing on
//   to identical devices) what a failed read left; EEPROM register accesses are repeated like
//   the other register accesses first;
// - sizes announced by devices (SDO totals, segments, FoE data, list counts, names) are checked
//   against the caller's buffer and the mailbox before anything is copied; SDO segment toggles
//   are checked.
// Other differences: ec_readstate trusts a broadcast AL status only when it names one state (an
// OR such as INIT | PRE-OP is not reported as BOOT); ec_FOEwrite sends a zero-length packet for an
// empty file and repeats the last packet after BUSY; there is no built-in device table, so
// `usetable` has no effect; PDO assignments are read with complete access where the SII
// announces it and object by object after a refusal, which stays in the error list.
// The error list: ec_poperror clears EcatError as it takes the last entry (not only when asked
// for one more); entries recorded during a call name the device and object of that call, on
// whichever thread it runs. The SII helpers answer 0 or "" for an EEPROM that cannot be read
// rather than what 0xFF bytes would parse to; ec_writeeeprom and ec_writeeepromAP drop the SII
// cache. Single-datagram calls refuse a missing buffer (0). ec_find_adapters lists interfaces
// by name (the description repeats the name). osal_timer_* run on the monotonic clock.
// ec_esidump stops at a word it cannot read (rather than storing 0 and going on) and never
// writes past EC_MAXEEPBUF bytes. ec_readIDNmap sums the bits of every drive (rather than keeping
// the last drive's); the fragments of ec_SoEwrite count exactly the fragments that follow, and a
// device's error in a write response is recorded as an SoE error. ec_readPDOmapCA ignores
// Thread_n. An overlapped exchange of an image mapped without overlap stays inside both halves.
// Not offered: the raw mailbox and frame calls (ec_mbxsend, ec_mbxreceive, ec_clearmbx,
// ec_setupdatagram, ec_outframe, ec_srconfirm, ...), ec_init_redundant and the ecx_* context
// interface: they would bypass the shared frame exchange and its index handling.
// C programs include this header as it is; the library is C++ and links with the C++ runtime.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#define EC_STATIC_ASSERT(condition, message) static_assert(condition, message)
#else
#define EC_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#endif

typedef uint8_t boolean;
typedef int8_t int8;
typedef int16_t int16;
typedef int32_t int32;
typedef int64_t int64;
typedef uint8_t uint8;
typedef uint16_t uint16;
typedef uint32_t uint32;
typedef uint64_t uint64;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Table sizes.
#define EC_MAXSLAVE 200
#define EC_MAXGROUP 2
#define EC_MAXIOSEGMENTS 64
#define EC_MAXNAME 40
#define EC_MAXMBX 1486
#define EC_MAXEEPDO 0x200
#define EC_MAXSM 8
#define EC_MAXFMMU 4
#define EC_MAXODLIST 1024
#define EC_MAXOELIST 256
#define EC_MAXBUF 16
#define EC_MAXEEPBUF 4096
#define EC_MAXLRWDATA 1486
#define EC_NODEOFFSET 0x1000
#define EC_TEMPNODE 0xffff
#define EC_DEFAULTRETRIES 3

// Timeouts in microseconds.
#define EC_TIMEOUTRET 2000
#define EC_TIMEOUTRET3 (EC_TIMEOUTRET * 3)
#define EC_TIMEOUTSAFE 20000
#define EC_TIMEOUTEEP 20000
#define EC_TIMEOUTTXM 20000
#define EC_TIMEOUTRXM 700000
#define EC_TIMEOUTSTATE 2000000

// The process image size `ec_config_map` accepts; see ec_config_map_bounded.
#define EC_IOMAPSIZE 4096

// AL states.
#define EC_STATE_NONE 0x00
#define EC_STATE_INIT 0x01
#define EC_STATE_PRE_OP 0x02
#define EC_STATE_BOOT 0x03
#define EC_STATE_SAFE_OP 0x04
#define EC_STATE_OPERATIONAL 0x08
#define EC_STATE_ACK 0x10
#define EC_STATE_ERROR 0x10

// Negative results.
#define EC_NOFRAME (-1)
#define EC_OTHERFRAME (-2)
#define EC_ERROR (-3)
#define EC_SLAVECOUNTEXCEEDED (-4)
#define EC_TIMEOUT (-5)

// Mailbox protocols (SII word 0x1C, `mbx_proto`).
#define ECT_MBXPROT_AOE 0x0001
#define ECT_MBXPROT_EOE 0x0002
#define ECT_MBXPROT_COE 0x0004
#define ECT_MBXPROT_FOE 0x0008
#define ECT_MBXPROT_SOE 0x0010
#define ECT_MBXPROT_VOE 0x0020

// CoE details (SII General category, `CoEdetails`).
#define ECT_COEDET_SDO 0x01
#define ECT_COEDET_SDOINFO 0x02
#define ECT_COEDET_PDOASSIGN 0x04
#define ECT_COEDET_PDOCONFIG 0x08
#define ECT_COEDET_UPLOAD 0x10
#define ECT_COEDET_SDOCA 0x20

// Kinds of entries in the error list.
typedef enum {
    EC_ERR_TYPE_SDO_ERROR = 0,
    EC_ERR_TYPE_EMERGENCY = 1,
    EC_ERR_TYPE_PACKET_ERROR = 3,
    EC_ERR_TYPE_SDOINFO_ERROR = 4,
    EC_ERR_TYPE_FOE_ERROR = 5,
    EC_ERR_TYPE_FOE_BUF2SMALL = 6,
    EC_ERR_TYPE_FOE_PACKETNUMBER = 7,
    EC_ERR_TYPE_SOE_ERROR = 8,
    EC_ERR_TYPE_MBX_ERROR = 9,
    EC_ERR_TYPE_FOE_FILE_NOTFOUND = 10,
    EC_ERR_TYPE_EOE_INVALID_RX_DATA = 11
} ec_err_type;

// Entries the error list holds before the oldest is dropped.
#define EC_MAXELIST 64
#define EC_MAXLEN_ADAPTERNAME 128
#define EC_FIRSTDCDATAGRAM 20
#define EC_MAXEEPBITMAP 128
#define ETH_P_ECAT 0x88A4

// Datagram commands.
typedef enum {
    EC_CMD_NOP = 0x00,
    EC_CMD_APRD,
    EC_CMD_APWR,
    EC_CMD_APRW,
    EC_CMD_FPRD,
    EC_CMD_FPWR,
    EC_CMD_FPRW,
    EC_CMD_BRD,
    EC_CMD_BWR,
    EC_CMD_BRW,
    EC_CMD_LRD,
    EC_CMD_LWR,
    EC_CMD_LRW,
    EC_CMD_ARMW,
    EC_CMD_FRMW
} ec_cmdtype;

// EEPROM commands (register 0x0502).
typedef enum {
    EC_ECMD_NOP = 0x0000,
    EC_ECMD_READ = 0x0100,
    EC_ECMD_WRITE = 0x0201,
    EC_ECMD_RELOAD = 0x0300
} ec_ecmdtype;

// CoE data types.
typedef enum {
    ECT_BOOLEAN = 0x0001,
    ECT_INTEGER8 = 0x0002,
    ECT_INTEGER16 = 0x0003,
    ECT_INTEGER32 = 0x0004,
    ECT_UNSIGNED8 = 0x0005,
    ECT_UNSIGNED16 = 0x0006,
    ECT_UNSIGNED32 = 0x0007,
    ECT_REAL32 = 0x0008,
    ECT_VISIBLE_STRING = 0x0009,
    ECT_OCTET_STRING = 0x000A,
    ECT_UNICODE_STRING = 0x000B,
    ECT_TIME_OF_DAY = 0x000C,
    ECT_TIME_DIFFERENCE = 0x000D,
    ECT_DOMAIN = 0x000F,
    ECT_INTEGER24 = 0x0010,
    ECT_REAL64 = 0x0011,
    ECT_INTEGER64 = 0x0015,
    ECT_UNSIGNED24 = 0x0016,
    ECT_UNSIGNED64 = 0x001B,
    ECT_BIT1 = 0x0030,
    ECT_BIT2 = 0x0031,
    ECT_BIT3 = 0x0032,
    ECT_BIT4 = 0x0033,
    ECT_BIT5 = 0x0034,
    ECT_BIT6 = 0x0035,
    ECT_BIT7 = 0x0036,
    ECT_BIT8 = 0x0037
} ec_datatype;

// SII: first category word, category types and words of the fixed area.
#define ECT_SII_START 0x0040
enum { ECT_SII_STRING = 10, ECT_SII_GENERAL = 30, ECT_SII_FMMU = 40, ECT_SII_SM = 41, ECT_SII_PDO = 50 };
enum {
    ECT_SII_MANUF = 0x0008,
    ECT_SII_ID = 0x000A,
    ECT_SII_REV = 0x000C,
    ECT_SII_BOOTRXMBX = 0x0014,
    ECT_SII_BOOTTXMBX = 0x0016,
    ECT_SII_MBXSIZE = 0x0019,
    ECT_SII_TXMBXADR = 0x001A,
    ECT_SII_RXMBXADR = 0x0018,
    ECT_SII_MBXPROTO = 0x001C
};

// Mailbox types, CoE services, SDO commands, SDO information and FoE opcodes.
enum {
    ECT_MBXT_ERR = 0x00,
    ECT_MBXT_AOE,
    ECT_MBXT_EOE,
    ECT_MBXT_COE,
    ECT_MBXT_FOE,
    ECT_MBXT_SOE,
    ECT_MBXT_VOE = 0x0f
};
enum {
    ECT_COES_EMERGENCY = 0x01,
    ECT_COES_SDOREQ,
    ECT_COES_SDORES,
    ECT_COES_TXPDO,
    ECT_COES_RXPDO,
    ECT_COES_TXPDO_RR,
    ECT_COES_RXPDO_RR,
    ECT_COES_SDOINFO
};
enum {
    ECT_SDO_DOWN_INIT = 0x21,
    ECT_SDO_DOWN_EXP = 0x23,
    ECT_SDO_DOWN_INIT_CA = 0x31,
    ECT_SDO_UP_REQ = 0x40,
    ECT_SDO_UP_REQ_CA = 0x50,
    ECT_SDO_SEG_UP_REQ = 0x60,
    ECT_SDO_ABORT = 0x80
};
enum {
    ECT_GET_ODLIST_REQ = 1,
    ECT_GET_ODLIST_RES = 2,
    ECT_GET_OD_REQ = 3,
    ECT_GET_OD_RES = 4,
    ECT_GET_OE_REQ = 5,
    ECT_GET_OE_RES = 6,
    ECT_SDOINFO_ERROR = 7
};
enum { ECT_FOE_READ = 0x01, ECT_FOE_WRITE, ECT_FOE_DATA, ECT_FOE_ACK, ECT_FOE_ERROR, ECT_FOE_BUSY };

// ESC registers.
enum {
    ECT_REG_TYPE = 0x0000,
    ECT_REG_PORTDES = 0x0007,
    ECT_REG_ESCSUP = 0x0008,
    ECT_REG_STADR = 0x0010,
    ECT_REG_ALIAS = 0x0012,
    ECT_REG_DLCTL = 0x0100,
    ECT_REG_DLPORT = 0x0101,
    ECT_REG_DLALIAS = 0x0103,
    ECT_REG_DLSTAT = 0x0110,
    ECT_REG_ALCTL = 0x0120,
    ECT_REG_ALSTAT = 0x0130,
    ECT_REG_ALSTATCODE = 0x0134,
    ECT_REG_PDICTL = 0x0140,
    ECT_REG_IRQMASK = 0x0200,
    ECT_REG_RXERR = 0x0300,
    ECT_REG_FRXERR = 0x0308,
    ECT_REG_EPUECNT = 0x030C,
    ECT_REG_PECNT = 0x030D,
    ECT_REG_PECODE = 0x030E,
    ECT_REG_LLCNT = 0x0310,
    ECT_REG_WDCNT = 0x0442,
    ECT_REG_EEPCFG = 0x0500,
    ECT_REG_EEPCTL = 0x0502,
    ECT_REG_EEPSTAT = 0x0502,
    ECT_REG_EEPADR = 0x0504,
    ECT_REG_EEPDAT = 0x0508,
    ECT_REG_FMMU0 = 0x0600,
    ECT_REG_FMMU1 = ECT_REG_FMMU0 + 0x10,
    ECT_REG_FMMU2 = ECT_REG_FMMU1 + 0x10,
    ECT_REG_FMMU3 = ECT_REG_FMMU2 + 0x10,
    ECT_REG_SM0 = 0x0800,
    ECT_REG_SM1 = ECT_REG_SM0 + 0x08,
    ECT_REG_SM2 = ECT_REG_SM1 + 0x08,
    ECT_REG_SM3 = ECT_REG_SM2 + 0x08,
    ECT_REG_SM0STAT = ECT_REG_SM0 + 0x05,
    ECT_REG_SM1STAT = ECT_REG_SM1 + 0x05,
    ECT_REG_SM1ACT = ECT_REG_SM1 + 0x06,
    ECT_REG_SM1CONTR = ECT_REG_SM1 + 0x07,
    ECT_REG_DCTIME0 = 0x0900,
    ECT_REG_DCTIME1 = 0x0904,
    ECT_REG_DCTIME2 = 0x0908,
    ECT_REG_DCTIME3 = 0x090C,
    ECT_REG_DCSYSTIME = 0x0910,
    ECT_REG_DCSOF = 0x0918,
    ECT_REG_DCSYSOFFSET = 0x0920,
    ECT_REG_DCSYSDELAY = 0x0928,
    ECT_REG_DCSYSDIFF = 0x092C,
    ECT_REG_DCSPEEDCNT = 0x0930,
    ECT_REG_DCTIMEFILT = 0x0934,
    ECT_REG_DCCUC = 0x0980,
    ECT_REG_DCSYNCACT = 0x0981,
    ECT_REG_DCSTART0 = 0x0990,
    ECT_REG_DCCYCLE0 = 0x09A0,
    ECT_REG_DCCYCLE1 = 0x09A4
};

// CoE objects of the sync manager communication and PDO assignment.
#define ECT_SDO_SMCOMMTYPE 0x1c00
#define ECT_SDO_PDOASSIGN 0x1c10
#define ECT_SDO_RXPDOASSIGN 0x1c12
#define ECT_SDO_TXPDOASSIGN 0x1c13

// Byte order of the wire (little-endian) to the host and back.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
#define htoes(A) ((uint16)__builtin_bswap16((uint16)(A)))
#define htoel(A) ((uint32)__builtin_bswap32((uint32)(A)))
#define htoell(A) ((uint64)__builtin_bswap64((uint64)(A)))
#else
#define htoes(A) (A)
#define htoel(A) (A)
#define htoell(A) (A)
#endif
#define etohs(A) htoes(A)
#define etohl(A) htoel(A)
#define etohll(A) htoell(A)

// The two register images below have no padding in their natural layout, so they are not
// packed: their fields stay aligned wherever the records sit.
// One FMMU as laid out in the ESC (0x0600 + 16 k).
typedef struct {
    uint32 LogStart;
    uint16 LogLength;
    uint8 LogStartbit;
    uint8 LogEndbit;
    uint16 PhysStart;
    uint8 PhysStartBit;
    uint8 FMMUtype;
    uint8 FMMUactive;
    uint8 unused1;
    uint16 unused2;
} ec_fmmut;

// One sync manager as laid out in the ESC (0x0800 + 8 k); flags = control | status << 8 |
// activate << 16 | PDI control << 24.
typedef struct {
    uint16 StartAddr;
    uint16 SMlength;
    uint32 SMflags;
} ec_smt;
EC_STATIC_ASSERT(sizeof(ec_fmmut) == 16 && offsetof(ec_fmmut, PhysStart) == 8 &&
                     offsetof(ec_fmmut, unused2) == 14,
                 "FMMU image must match the ESC layout");
EC_STATIC_ASSERT(sizeof(ec_smt) == 8 && offsetof(ec_smt, SMflags) == 4, "SM image must match the ESC layout");

typedef struct ec_slave {
    uint16 state;
    uint16 ALstatuscode;
    uint16 configadr;
    uint16 aliasadr;
    uint32 eep_man;
    uint32 eep_id;
    uint32 eep_rev;
    uint16 Itype;
    uint16 Dtype;
    uint16 Obits;
    uint32 Obytes;
    uint8* outputs;
    uint8 Ostartbit;
    uint16 Ibits;
    uint32 Ibytes;
    uint8* inputs;
    uint8 Istartbit;
    ec_smt SM[EC_MAXSM];
    uint8 SMtype[EC_MAXSM];
    ec_fmmut FMMU[EC_MAXFMMU];
    uint8 FMMU0func;
    uint8 FMMU1func;
    uint8 FMMU2func;
    uint8 FMMU3func;
    uint16 mbx_l;
    uint16 mbx_wo;
    uint16 mbx_rl;
    uint16 mbx_ro;
    uint16 mbx_proto;
    uint8 mbx_cnt;
    boolean hasdc;
    uint8 ptype;
    uint8 topology;
    uint8 activeports;
    uint8 consumedports;
    uint16 parent;
    uint8 parentport;
    uint8 entryport;
    int32 DCrtA;
    int32 DCrtB;
    int32 DCrtC;
    int32 DCrtD;
    int32 pdelay;
    uint16 DCnext;
    uint16 DCprevious;
    int32 DCcycle;
    int32 DCshift;
    uint8 DCactive;
    uint16 configindex;
    uint16 SIIindex;
    uint8 eep_8byte;
    uint8 eep_pdi;
    uint8 CoEdetails;
    uint8 FoEdetails;
    uint8 EoEdetails;
    uint8 SoEdetails;
    int16 Ebuscurrent;
    uint8 blockLRW;
    uint8 group;
    uint8 FMMUunused;
    boolean islost;
    // Called between PRE-OP and SAFE-OP by ec_reconfig_slave.
    int (*PO2SOconfig)(uint16 slave);
    int (*PO2SOconfigx)(void* context, uint16 slave);
    char name[EC_MAXNAME + 1];
} ec_slavet;

typedef struct ec_group {
    uint32 logstartaddr;
    uint32 Obytes;
    uint8* outputs;
    uint32 Ibytes;
    uint8* inputs;
    boolean hasdc;
    uint16 DCnext;
    int16 Ebuscurrent;
    uint8 blockLRW;
    uint16 nsegments;
    uint16 Isegment;
    uint16 Ioffset;
    uint16 outputsWKC;
    uint16 inputsWKC;
    boolean docheckstate;
    uint32 IOsegment[EC_MAXIOSEGMENTS];
} ec_groupt;

// PDOs of one direction as listed in the SII (ec_siiPDO); entries 1..nPDO are used.
typedef struct {
    uint16 Startpos;
    uint16 Length;
    uint16 nPDO;
    uint16 Index[EC_MAXEEPDO];
    uint16 SyncM[EC_MAXEEPDO];
    uint16 BitSize[EC_MAXEEPDO];
    uint16 SMbitsize[EC_MAXSM];
} ec_eepromPDOt;

typedef struct {
    uint16 Slave;
    uint16 Entries;
    uint16 Index[EC_MAXODLIST];
    uint16 DataType[EC_MAXODLIST];
    uint8 ObjectCode[EC_MAXODLIST];
    uint8 MaxSub[EC_MAXODLIST];
    char Name[EC_MAXODLIST][EC_MAXNAME + 1];
} ec_ODlistt;

typedef struct {
    uint16 Entries;
    uint8 ValueInfo[EC_MAXOELIST];
    uint16 DataType[EC_MAXOELIST];
    uint16 BitLength[EC_MAXOELIST];
    uint16 ObjAccess[EC_MAXOELIST];
    char Name[EC_MAXOELIST][EC_MAXNAME + 1];
} ec_OElistt;

// A point in time (osal_current_time: since the epoch) or a span.
typedef struct {
    uint32 sec;
    uint32 usec;
} ec_timet;

typedef struct {
    ec_timet stop_time;
} osal_timert;

// One entry of the error list. SDO and SDO information errors carry the abort code, FoE errors
// the FoE error code (both in AbortCode); emergencies, mailbox and packet errors their error
// code.
typedef struct {
    ec_timet Time;
    boolean Signal;
    uint16 Slave;
    uint16 Index;
    uint8 SubIdx;
    ec_err_type Etype;
    __extension__ union {
        int32 AbortCode;
        __extension__ struct {
            uint16 ErrorCode;
            uint8 ErrorReg;
            uint8 b1;
            uint16 w1;
            uint16 w2;
        };
    };
} ec_errort;

// FMMU and SM categories of the SII (ec_siiFMMU, ec_siiSM, ec_siiSMnext).
typedef struct {
    uint16 Startpos;
    uint8 nFMMU;
    uint8 FMMU0;
    uint8 FMMU1;
    uint8 FMMU2;
    uint8 FMMU3;
} ec_eepromFMMUt;

typedef struct {
    uint16 Startpos;
    uint8 nSM;
    uint16 PhStart;
    uint16 Plength;
    uint8 Creg;
    uint8 Sreg;
    uint8 Activate;
    uint8 PDIctrl;
} ec_eepromSMt;

// The network adapters, as a list (ec_find_adapters).
typedef struct ec_adapter ec_adaptert;
struct ec_adapter {
    char name[EC_MAXLEN_ADAPTERNAME];
    char desc[EC_MAXLEN_ADAPTERNAME];
    ec_adaptert* next;
};

// The state of the process-wide context. Entry 0 of ec_slave describes the whole bus.
extern ec_slavet ec_slave[EC_MAXSLAVE];
extern int ec_slavecount;
extern ec_groupt ec_group[EC_MAXGROUP];
extern boolean EcatError;
extern int64 ec_DCtime;

// Threads. The process-data exchange (ec_send_processdata, ec_receive_processdata and their
// group and overlap variants) may run on a thread of its own beside the other calls. The calls
// that rewrite what the exchange reads (ec_config_init, ec_config, ec_config_overlap, every
// ec_config_*map*, ec_configdc and ec_recover_slave) and each send and each receive exclude one
// another inside the master: a configuration call waits for a send or receive under way and
// holds the next one off until it is done. A send and its receive are two calls, so a
// configuration may fall between them; frames sent before an enumeration or a mapping are
// forgotten, and the receive after it answers EC_NOFRAME rather than copying inputs of the old
// layout into the new image. Apart from the exchange, calls are made one at a time: the device
// table that mailbox, EEPROM and state calls read is rewritten by ec_config_init. The bytes of
// the image are the caller's: the send copies the outputs out, the receive copies the inputs in.
int ec_init(const char* ifname);
void ec_close(void);
int ec_config_init(uint8 usetable);
int ec_config_map(void* pIOmap);
// Like ec_config_map, but for a caller-owned image of `size` bytes: a mapping that would not fit
// is refused with EC_ERROR and leaves the devices, ec_slave and ec_group as they were before the
// call (ec_config_map itself answers 0 then, as for a bus without process data). A device SII
// that cannot be read is refused the same way with EC_NOFRAME.
int ec_config_map_bounded(void* pIOmap, size_t size);
boolean ec_configdc(void);
uint16 ec_statecheck(uint16 slave, uint16 reqstate, int timeout);
int ec_readstate(void);
int ec_writestate(uint16 slave);
int ec_reconfig_slave(uint16 slave, int timeout);
int ec_recover_slave(uint16 slave, int timeout);
int ec_send_processdata(void);
int ec_receive_processdata(int timeout);
int ec_SDOread(uint16 slave, uint16 index, uint8 subindex, boolean CA, int* psize, void* p, int timeout);
int ec_SDOwrite(uint16 Slave, uint16 Index, uint8 SubIndex, boolean CA, int psize, void* p, int Timeout);
int ec_readODlist(uint16 Slave, ec_ODlistt* pODlist);
int ec_readODdescription(uint16 Item, ec_ODlistt* pODlist);
int ec_readOEsingle(uint16 Item, uint8 SubI, ec_ODlistt* pODlist, ec_OElistt* pOElist);
int ec_FOEread(uint16 slave, char* filename, uint32 password, int* psize, void* p, int timeout);
int ec_FOEwrite(uint16 slave, char* filename, uint32 password, int psize, void* p, int timeout);
int ec_eeprom2master(uint16 slave);
int ec_eeprom2pdi(uint16 slave);
uint64 ec_readeepromFP(uint16 configadr, uint16 eeproma, int timeout);
// Like ec_readeepromFP, but a word that cannot be read is told apart from data that is 0:
// 1 with *data set, or 0 with *data untouched.
int ec_readeepromFP_checked(uint16 configadr, uint16 eeproma, int timeout, uint64* data);
int ec_writeeepromFP(uint16 configadr, uint16 eeproma, uint16 data, int timeout);
int ec_siiPDO(uint16 slave, ec_eepromPDOt* PDO, uint8 t);
char* ec_ALstatuscode2string(uint16 ALstatuscode);

// TRUE while an adapter is open: ec_init succeeded and ec_close has not been called since.
boolean ec_adapter_is_open(void);

// Enumeration and mapping in one: ec_config_init, then ec_config_map when devices were found;
// the result is ec_config_init's.
int ec_config(uint8 usetable, void* pIOmap);
// All entries of object Item (subindex 0 to MaxSub[Item]) into pOElist; the result is that of
// the last entry read.
int ec_readOE(uint16 Item, ec_ODlistt* pODlist, ec_OElistt* pOElist);

// The error list: failures of mailbox transfers and emergencies the devices sent, oldest first.
// EcatError is set with each entry and cleared once the list is empty.
boolean ec_iserror(void);
void ec_pusherror(const ec_errort* Ec);
boolean ec_poperror(ec_errort* Ec);
// The oldest entry as a line of text (taken from the list), "" when there is none. The text
// stays valid until the next call.
char* ec_elist2string(void);
// Entries of the two kinds the SDO transfers record, pushed by the caller.
void ec_SDOerror(uint16 Slave, uint16 Index, uint8 SubIdx, int32 AbortCode);
void ec_packeterror(uint16 Slave, uint16 Index, uint8 SubIdx, uint16 ErrorCode);
char* ec_sdoerror2string(uint32 sdoerrorcode);
char* ec_mbxerror2string(uint16 errorcode);

// The SII of a device, through its cache. ec_siifind answers the byte address of the length
// word of the first category `cat` (0 when absent); ec_siigetbyte 0xFF where the EEPROM cannot
// be read.
int16 ec_siifind(uint16 slave, uint16 cat);
uint8 ec_siigetbyte(uint16 slave, uint16 address);
// String Sn (1-based) of the Strings category, at most EC_MAXNAME characters and a NUL; "" when
// absent. `str` holds EC_MAXNAME + 1 bytes.
void ec_siistring(char* str, uint16 slave, uint16 Sn);
uint16 ec_siiFMMU(uint16 slave, ec_eepromFMMUt* FMMU);
uint16 ec_siiSM(uint16 slave, ec_eepromSMt* SM);
uint16 ec_siiSMnext(uint16 slave, ec_eepromSMt* SM, uint16 n);

// EEPROM words of a device by number (handing the EEPROM to the master first), by position
// (aiadr = 1 - position, as for APRD) or by station address.
uint32 ec_readeeprom(uint16 slave, uint16 eeproma, int timeout);
int ec_writeeeprom(uint16 slave, uint16 eeproma, uint16 data, int timeout);
uint64 ec_readeepromAP(uint16 aiadr, uint16 eeproma, int timeout);
int ec_writeeepromAP(uint16 aiadr, uint16 eeproma, uint16 data, int timeout);

// Single datagrams. The result is the working counter, or EC_NOFRAME when no reply came
// within `timeout` microseconds; reading commands leave the returned data in `data`.
int ec_BWR(uint16 ADP, uint16 ADO, uint16 length, void* data, int timeout);
int ec_BRD(uint16 ADP, uint16 ADO, uint16 length, void* data, int timeout);
int ec_APRD(uint16 ADP, uint16 ADO, uint16 length, void* data, int timeout);
int ec_ARMW(uint16 ADP, uint16 ADO, uint16 length, void* data, int timeout);
int ec_FRMW(uint16 ADP, uint16 ADO, uint16 length, void* data, int timeout);
uint16 ec_APRDw(uint16 ADP, uint16 ADO, int timeout);
int ec_FPRD(uint16 ADP, uint16 ADO, uint16 length, void* data, int timeout);
uint16 ec_FPRDw(uint16 ADP, uint16 ADO, int timeout);
int ec_APWRw(uint16 ADP, uint16 ADO, uint16 data, int timeout);
int ec_APWR(uint16 ADP, uint16 ADO, uint16 length, void* data, int timeout);
int ec_FPWRw(uint16 ADP, uint16 ADO, uint16 data, int timeout);
int ec_FPWR(uint16 ADP, uint16 ADO, uint16 length, void* data, int timeout);
int ec_LRW(uint32 LogAdr, uint16 length, void* data, int timeout);
int ec_LRD(uint32 LogAdr, uint16 length, void* data, int timeout);
int ec_LWR(uint32 LogAdr, uint16 length, void* data, int timeout);

// The network adapters of the host (names only; nothing is opened). Free with
// ec_free_adapters.
ec_adaptert* ec_find_adapters(void);
void ec_free_adapters(ec_adaptert* adapter);

// Operating system helpers. osal_thread_create starts func (void *(*)(void *)) with param on a
// new thread, storing its handle in *(pthread_t *)thandle; 1 on success.
int osal_usleep(uint32 usec);
ec_timet osal_current_time(void);
void osal_time_diff(ec_timet* start, ec_timet* end, ec_timet* diff);
void osal_timer_start(osal_timert* self, uint32 timeout_us);
boolean osal_timer_is_expired(osal_timert* self);
int osal_thread_create(void* thandle, int stacksize, void* func, void* param);
// Like osal_thread_create, then asks for real-time priority (FIFO, 40) where the process may
// have it; 1 once the thread runs, with or without that priority.
int osal_thread_create_rt(void* thandle, int stacksize, void* func, void* param);

// --- DC sync signals, groups and the overlapped layout, PDO mapping reads, PDOs through the
// mailbox, FoE progress, EEPROM steps ---

// SYNC0 (and SYNC1) of one device: cyclic operation stopped, the first pulse set a whole number
// of cycles ahead of the device's system time plus 100 ms, shifted by CyclShift (ns), the
// cycle times written and, with act, the signals activated. ec_dcsync01 counts the cycles of
// the first pulse in SYNC1's period rounded up to a multiple of SYNC0's.
void ec_dcsync0(uint16 slave, boolean act, uint32 CyclTime, int32 CyclShift);
void ec_dcsync01(uint16 slave, boolean act, uint32 CyclTime0, uint32 CyclTime1, int32 CyclShift);
// LRW and, in the same frame, an FRMW of the system time of device DCrs (station address):
// *DCtime gets the reference time; the result is the LRW's working counter.
int ec_LRWDC(uint32 LogAdr, uint16 length, void* data, uint16 DCrs, int64* DCtime, int timeout);

// Mapping of one group (ec_slave[s].group; group 0 takes every device) into pIOmap, which holds
// EC_IOMAPSIZE bytes; the result is the bytes used (0 when nothing was mapped or it does not
// fit). The overlapped layout gives each device's inputs the logical addresses of its outputs:
// the image holds the group's outputs, then the same number of bytes of inputs, and is
// exchanged with ec_send_overlap_processdata(_group).
int ec_config_map_group(void* pIOmap, uint8 group);
// ec_config_init, then ec_config_overlap_map when devices were found; ec_config_init's result.
int ec_config_overlap(uint8 usetable, void* pIOmap);
int ec_config_overlap_map(void* pIOmap);
int ec_config_overlap_map_group(void* pIOmap, uint8 group);
int ec_send_processdata_group(uint8 group);
int ec_send_overlap_processdata(void);
int ec_send_overlap_processdata_group(uint8 group);
int ec_receive_processdata_group(uint8 group, int timeout);

// The PDO assignment of a CoE device (0x1C00, 0x1C12/0x1C13 and the mapping objects; the CA
// variant with complete access, falling back object by object): sets the SM types and lengths
// in ec_slave and answers the output and input sizes in bits; 1 when any were found. Thread_n
// is accepted for its place only.
int ec_readPDOmap(uint16 Slave, int* Osize, int* Isize);
int ec_readPDOmapCA(uint16 Slave, int Thread_n, int* Osize, int* Isize);

// A PDO through the mailbox: ec_RxPDO sends psize bytes (at most what one message carries),
// ec_TxPDO asks for one and copies it (*psize: room in, bytes out). Working counter, 0 on
// failure (with an error list entry).
int ec_RxPDO(uint16 Slave, uint16 RxPDOnumber, int psize, void* p);
int ec_TxPDO(uint16 slave, uint16 TxPDOnumber, int* psize, void* p, int timeout);

// A function int hook(uint16 slave, int packetnumber, int datasize) called for each FoE
// packet: received, with the bytes received so far; acknowledged when writing, with the bytes
// still to send. NULL removes it. Answers 1.
int ec_FOEdefinehook(void* hook);

// The EEPROM interface step by step: wait until it is idle (1, with the status in *estat; 0 on
// timeout), start a read of one word of a device, collect its 4 bytes; the dump copies the
// EEPROM from word ECT_SII_START on into esibuf (EC_MAXEEPBUF bytes) up to erased words,
// stopping early at a word that cannot be read.
uint16 ec_eeprom_waitnotbusyAP(uint16 aiadr, uint16* estat, int timeout);
uint16 ec_eeprom_waitnotbusyFP(uint16 configadr, uint16* estat, int timeout);
void ec_readeeprom1(uint16 slave, uint16 eeproma);
uint32 ec_readeeprom2(uint16 slave, int timeout);
void ec_esidump(uint16 slave, uint8* esibuf);

// SoE: IDN elements of a drive (driveNo 0..7) by element flags; ec_SoEread copies up to *psize
// bytes (fragments joined) and sets *psize, ec_SoEwrite sends psize bytes in as many fragments
// as the mailbox needs. Working counter, 0 on failure; a device's SoE error goes to the error
// list with the IDN as index and its code. ec_readIDNmap sums over the drives the bits their
// configuration lists map (IDN 24 outputs, IDN 16 inputs, each with its 16-bit control or status
// word); 1 when any were found.
#define EC_SOE_DATASTATE_B 0x01
#define EC_SOE_NAME_B 0x02
#define EC_SOE_ATTRIBUTE_B 0x04
#define EC_SOE_UNIT_B 0x08
#define EC_SOE_MIN_B 0x10
#define EC_SOE_MAX_B 0x20
#define EC_SOE_VALUE_B 0x40
#define EC_SOE_DEFAULT_B 0x80
#define EC_SOE_MAXNAME 60
#define EC_SOE_MAXMAPPING 64
#define EC_IDN_MDTCONFIG 24
#define EC_IDN_ATCONFIG 16
enum {
    ECT_SOE_READREQ = 0x01,
    ECT_SOE_READRES,
    ECT_SOE_WRITEREQ,
    ECT_SOE_WRITERES,
    ECT_SOE_NOTIFICATION,
    ECT_SOE_EMERGENCY
};
typedef struct {
    uint16 currentlength;  // bytes
    uint16 maxlength;
    char name[EC_SOE_MAXNAME];
} ec_SoEnamet;
typedef struct {
    uint16 currentlength;  // bytes
    uint16 maxlength;
    uint16 idn[EC_SOE_MAXMAPPING];
} ec_SoEmappingt;
typedef struct {
    uint16 currentlength;  // bytes
    uint16 maxlength;
    __extension__ union {
        uint8 byte[8];
        uint16 word[4];
        uint32 dword[2];
        uint64 lword[1];
    };
} ec_SoElistt;
// The attribute element (little-endian bit fields, as the wire has them).
typedef struct {
    uint32 evafactor : 16;
    uint32 length : 2;  // 0: 8 bits, 1: 16, 2: 32, 3: 64
    uint32 list : 1;
    uint32 command : 1;
    uint32 datatype : 3;
    uint32 reserved1 : 1;
    uint32 decimals : 4;
    uint32 wppreop : 1;
    uint32 wpsafeop : 1;
    uint32 wpop : 1;
    uint32 reserved2 : 1;
} ec_SoEattributet;
EC_STATIC_ASSERT(sizeof(ec_SoEattributet) == 4, "SoE attribute must be one 32-bit word");
int ec_SoEread(uint16 slave, uint8 driveNo, uint8 elementflags, uint16 idn, int* psize, void* p, int timeout);
int ec_SoEwrite(uint16 slave, uint8 driveNo, uint8 elementflags, uint16 idn, int psize, void* p, int timeout);
int ec_readIDNmap(uint16 slave, int* Osize, int* Isize);
char* ec_soeerror2string(uint16 errorcode);

#ifdef __cplusplus
}  // extern "C"
#endif
