// The classic calls at the `ec_*` edge: the error list (entries, order, EcatError, overflow, the
// text lines), the entries failed transfers leave there and the typed cause behind them, single datagrams of every command and
// the SII helpers, against the simulated segment in process.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ethercat/master/MasterContext.h"
#include "ethercat/master/ethercat.h"
#include "sim/ethercat/Segment.h"
#include "tests/ethercat/master/ClassicSegment.h"

namespace {

// A typed cause as a table row names it.
ecmaster::TransferError transferError(ecmaster::TransferErrorKind kind, ecmaster::TransferService service,
                                      uint16_t slave, uint16_t index, uint8_t sub, uint32_t code = 0,
                                      uint32_t expected = 0, uint32_t received = 0)
{
    // Every field of the typed cause is set, and code, expected and received default to zero, so a
    // row that names only the kind, service, device and object compares those three as zero.
    ecmaster::TransferError e;
    e.kind = kind;
    e.service = service;
    e.slave = slave;
    e.index = index;
    e.subindex = sub;
    e.code = code;
    e.expected = expected;
    e.received = received;
    return e;
}

// Value-initialisation leaves Signal, ErrorCode and the other unset fields zero; the fixed time
// {1000, 500000} shows as "1000.500" in every text line of WritesEachKindAsALineAndTakesItOff.
ec_errort entry(ec_err_type type, uint16 slave, uint16 index, uint8 sub, int32 abortCode)
{
    ec_errort e{};
    e.Time = {1000, 500000};
    e.Etype = type;
    e.Slave = slave;
    e.Index = index;
    e.SubIdx = sub;
    e.AbortCode = abortCode;
    return e;
}

// Pops until ec_poperror reports nothing left, so the vector holds the entries oldest first and
// the classic list ends empty.
std::vector<ec_errort> drain()
{
    std::vector<ec_errort> out;
    ec_errort e{};
    while (ec_poperror(&e)) out.push_back(e);
    return out;
}

// The list is shared by the whole process, so it is cleared before and after each test to keep
// entries from leaking between tests.
class ErrorList : public ::testing::Test {
protected:
    void SetUp() override { ecmaster::clearErrors(); }
    void TearDown() override { ecmaster::clearErrors(); }
};

TEST_F(ErrorList, GivesEntriesBackOldestFirstAndClearsEcatErrorWhenEmpty)
{
    EXPECT_FALSE(ec_iserror());
    EXPECT_FALSE(EcatError);
    // Three entries, for devices 1 to 3 with objects 0x2001 to 0x2003, so the pops below can check
    // their order.
    for (uint16 i = 1; i <= 3; ++i) {
        ec_errort e = entry(EC_ERR_TYPE_SDO_ERROR, i, static_cast<uint16>(0x2000 + i), 1, 0x06020000);
        ec_pusherror(&e);
        EXPECT_TRUE(EcatError);
    }
    ec_errort e{};
    // EcatError stays set while any entry is left, including just before the last pop.
    for (uint16 i = 1; i <= 3; ++i) {
        ASSERT_TRUE(ec_iserror());
        EXPECT_TRUE(EcatError) << "entries are left";
        ASSERT_TRUE(ec_poperror(&e));
        EXPECT_EQ(e.Slave, i);
        EXPECT_EQ(e.Index, 0x2000 + i);
        EXPECT_FALSE(e.Signal);
    }
    EXPECT_FALSE(EcatError) << "the last entry was taken";
    EXPECT_FALSE(ec_iserror());
    // Once the list is empty, a pop reports failure.
    EXPECT_FALSE(ec_poperror(&e));
}

TEST_F(ErrorList, DropsTheOldestEntriesWhenFull)
{
    // EC_MAXELIST + 5 entries carry device numbers 0 upwards, so the five oldest (devices 0 to 4)
    // have to be dropped.
    for (int i = 0; i < EC_MAXELIST + 5; ++i) {
        ec_errort e = entry(EC_ERR_TYPE_PACKET_ERROR, static_cast<uint16>(i), 0, 0, 0);
        ec_pusherror(&e);
    }
    auto entries = drain();
    ASSERT_EQ(entries.size(), static_cast<size_t>(EC_MAXELIST));
    // After dropping the five oldest, the first entry left carries device 5, and entry i carries
    // device i + 5.
    for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].Slave, i + 5) << i;
}

TEST_F(ErrorList, WritesEachKindAsALineAndTakesItOff)
{
    struct Case {
        ec_errort error;
        const char* line;
    };
    // Emergency, packet and mailbox entries carry their code in ErrorCode rather than AbortCode,
    // so it is set after entry().
    ec_errort emergency = entry(EC_ERR_TYPE_EMERGENCY, 2, 0, 0, 0);
    emergency.ErrorCode = 0x8130;
    ec_errort packet = entry(EC_ERR_TYPE_PACKET_ERROR, 3, 0x1c12, 0, 0);
    packet.ErrorCode = 3;
    ec_errort mailbox = entry(EC_ERR_TYPE_MBX_ERROR, 4, 0, 0, 0);
    mailbox.ErrorCode = 0x0002;
    // SDO and SDO information entries print as SDO with index.subindex in hex, an eight-digit
    // abort code and its text; an emergency prints four hex digits; a packet entry prints index
    // and a decimal code; a mailbox entry adds its text; the FoE entry prints only time and code.
    const Case cases[] = {
        {entry(EC_ERR_TYPE_SDO_ERROR, 1, 0x2000, 1, 0x06020000),
         "Time:    1000.500 SDO slave:1 index:2000.01 error:06020000 Object does not exist in the "
         "object dictionary\n"},
        {entry(EC_ERR_TYPE_SDOINFO_ERROR, 1, 0x1018, 0, 0x06090011),
         "Time:    1000.500 SDO slave:1 index:1018.00 error:06090011 Subindex does not exist\n"},
        {emergency, "Time:    1000.500 EMERGENCY slave:2 error:8130\n"},
        {packet, "Time:    1000.500 PACKET slave:3 index:1c12.00 error:3\n"},
        {mailbox, "Time:    1000.500 MBX slave:4 error:0002 The mailbox protocol is not supported\n"},
        {entry(EC_ERR_TYPE_FOE_ERROR, 1, 0, 0, 0x8001), "Time:    1000.500 error:00008001\n"},
    };
    for (const Case& c : cases) ec_pusherror(&c.error);
    // Each call takes the oldest entry off and returns its line, so lines come back in push order.
    for (const Case& c : cases) EXPECT_STREQ(ec_elist2string(), c.line);
    // With the list empty the text is empty and EcatError is cleared.
    EXPECT_STREQ(ec_elist2string(), "");
    EXPECT_FALSE(EcatError);
    // The entries a caller records itself, as the transfers record theirs.
    ec_SDOerror(5, 0x6000, 2, 0x06010001);
    ec_packeterror(6, 0x1c13, 0, 3);
    EXPECT_TRUE(EcatError);
    auto entries = drain();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Etype, EC_ERR_TYPE_SDO_ERROR);
    EXPECT_EQ(entries[0].Slave, 5);
    EXPECT_EQ(entries[0].Index, 0x6000);
    EXPECT_EQ(entries[0].SubIdx, 2);
    EXPECT_EQ(entries[0].AbortCode, 0x06010001);
    EXPECT_EQ(entries[1].Etype, EC_ERR_TYPE_PACKET_ERROR);
    EXPECT_EQ(entries[1].ErrorCode, 3);
    EXPECT_STREQ(ec_elist2string(), "");
    EXPECT_FALSE(EcatError);
}

// ClassicSegment supplies the simulated `segment` with its fault knobs and the `map` buffer that
// ec_config maps process data into.
class ClassicInterface : public ClassicSegment {};

// Each failure as the master records it (the cause its caller can read) and as the classic list
// shows it (type, device, object, code, in the order of the calls); failures the classic interface
// reports only through the result leave no entry, and an emergency is listed without being the
// cause of anything.
TEST_F(ClassicInterface, FailedTransfersLeaveTheirCauseAndClassicEntriesInOrder)
{
    using ecmaster::TransferErrorKind;
    using ecmaster::TransferService;
    using namespace std::chrono_literals;
    // ec_config returns the number of devices found, three on this segment.
    ASSERT_EQ(ec_config(FALSE, map), 3);
    // Object 0x1008 of device 1 answers with this name, so a name longer than four bytes cannot
    // fit an expedited answer and overflows the 3-byte buffer of the too-large case.
    const size_t nameLength = segment.profile(1).name.size();
    ASSERT_GT(nameLength, 4u) << "the name is not sent expedited";

    // code holds AbortCode or ErrorCode depending on type, as the check after the loop chooses.
    struct Entry {
        ec_err_type type;
        uint16 slave, index;
        uint8 sub;
        uint32 code;  // AbortCode, or ErrorCode for the types that carry one (they share storage)
    };
    // fault is applied before call and cleared right after; cause is what lastTransferError must
    // report, and entry, if any, is appended to the expected classic list.
    struct Case {
        const char* name;
        std::function<void(ecsim::FaultKnobs&)> fault;
        std::function<int()> call;
        bool succeeds;
        std::optional<ecmaster::TransferError> cause;  // kind, service, slave, index, subindex, code
        std::optional<Entry> entry;
    };
    uint8_t buffer[64] = {};
    // size is taken by value, so each call starts from its own buffer size; a size smaller than
    // the answer yields TooLarge.
    auto sdoRead = [&buffer](uint16 slave, uint16 index, uint8 sub, int size, int timeoutUs) {
        return ec_SDOread(slave, index, sub, FALSE, &size, buffer, timeoutUs);
    };
    // Reads from device 1 into the whole 64-byte buffer with password 0.
    auto foeRead = [&buffer](const char* file) {
        int size = sizeof buffer;
        return ec_FOEread(1, const_cast<char*>(file), 0, &size, buffer, EC_TIMEOUTRXM);
    };
    // ec_readODdescription(0, &list) asks device 1 about the first listed object, 0x2FFF, which it
    // lacks.
    ec_ODlistt list{};
    list.Slave = 1;
    list.Index[0] = 0x2FFF;
    uint64 word = 0;
    // The too-large upload leaves a PACKET_ERROR entry whose ErrorCode is 3 while its cause code
    // stays 0; refusals, the EEPROM failure and the timeout leave a cause but no entry; the
    // emergency leaves an entry but no cause.
    const Case cases[] = {
        {"SDO upload of an object the device lacks", nullptr,
         [&] { return sdoRead(1, 0x2FFF, 3, 16, EC_TIMEOUTRXM); }, false,
         transferError(TransferErrorKind::Aborted, TransferService::Sdo, 1, 0x2FFF, 3, 0x06020000),
         Entry{EC_ERR_TYPE_SDO_ERROR, 1, 0x2FFF, 3, 0x06020000}},
        {"SDO download the device aborts", [](ecsim::FaultKnobs& k) { k.abortSdo(3, 0x8000, 0, 0x06010002); },
         [] {
             uint16_t value = 7;
             return ec_SDOwrite(3, 0x8000, 0, FALSE, 2, &value, EC_TIMEOUTRXM);
         },
         false, transferError(TransferErrorKind::Aborted, TransferService::Sdo, 3, 0x8000, 0, 0x06010002),
         Entry{EC_ERR_TYPE_SDO_ERROR, 3, 0x8000, 0, 0x06010002}},
        {"SDO upload larger than the buffer", nullptr,
         [&] { return sdoRead(1, 0x1008, 0, 3, EC_TIMEOUTRXM); }, false,
         transferError(TransferErrorKind::TooLarge, TransferService::Sdo, 1, 0x1008, 0, 0),
         Entry{EC_ERR_TYPE_PACKET_ERROR, 1, 0x1008, 0, 3}},
        {"description of an object the device lacks", nullptr, [&] { return ec_readODdescription(0, &list); },
         false, transferError(TransferErrorKind::Aborted, TransferService::SdoInfo, 1, 0x2FFF, 0, 0x06020000),
         Entry{EC_ERR_TYPE_SDOINFO_ERROR, 1, 0x2FFF, 0, 0x06020000}},
        {"FoE read of a file the device does not have",
         [](ecsim::FaultKnobs& k) { k.failFoe(1, "missing.bin", 0x8001); },
         [&] { return foeRead("missing.bin"); }, false,
         transferError(TransferErrorKind::Aborted, TransferService::Foe, 1, 0, 0, 0x8001),
         Entry{EC_ERR_TYPE_FOE_FILE_NOTFOUND, 1, 0, 0, 0x8001}},
        {"FoE read of a bootstrap file outside BOOTSTRAP", nullptr, [&] { return foeRead("version.txt"); },
         false, transferError(TransferErrorKind::Aborted, TransferService::Foe, 1, 0, 0, 0x8008),
         Entry{EC_ERR_TYPE_FOE_ERROR, 1, 0, 0, 0x8008}},
        {"SDO upload request the mailbox does not take",
         [](ecsim::FaultKnobs& k) {
             // Refuses only the next SDO upload of device 1, answering it with no working counter.
             k.refuseNext(1, ecsim::TransferKind::SdoUpload, 1, ecsim::RefusalStyle::NoWorkingCounter);
         },
         [&] { return sdoRead(1, 0x1008, 0, 64, EC_TIMEOUTRXM); }, false,
         transferError(TransferErrorKind::WorkingCounter, TransferService::Mailbox, 1, 0x1008, 0, 0),
         std::nullopt},
        {"EEPROM word the device does not acknowledge",
         [](ecsim::FaultKnobs& k) {
             // Refuses up to 100000 EEPROM accesses of device 2 with an error answer rather than
             // one, so a single refusal cannot be outlasted inside this read.
             k.refuseNext(2, ecsim::TransferKind::Eeprom, 100000, ecsim::RefusalStyle::ErrorAnswer);
         },
         [&] {
             // Hands device 2's EEPROM to the master before the fixed-address read at station
             // 0x1002; the expected cause carries word address 0x0008 as its code.
             ec_eeprom2master(2);
             return ec_readeepromFP_checked(0x1002, 0x0008, EC_TIMEOUTEEP, &word);
         },
         false, transferError(TransferErrorKind::EepromRead, TransferService::Eeprom, 2, 0, 0, 0x0008),
         std::nullopt},
        {"emergency before a good answer",
         [this](ecsim::FaultKnobs&) { segment.raiseEmergency(1, 0x8130, 0x01); },
         [&] { return sdoRead(1, 0x1008, 0, 64, EC_TIMEOUTRXM); }, true, std::nullopt,
         Entry{EC_ERR_TYPE_EMERGENCY, 1, 0x1008, 0, 0x8130}},
        // Last: the late answer is still on its way when the case ends.
        {"answer later than the timeout", [](ecsim::FaultKnobs& k) { k.setMailboxDelay(1, 300ms); },
         [&] { return sdoRead(1, 0x1008, 0, 64, 30000); }, false,
         transferError(TransferErrorKind::NoAnswer, TransferService::Mailbox, 1, 0x1008, 0, 0), std::nullopt},
    };

    // The classic entries the cases should leave, in the order of the calls.
    std::vector<Entry> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fault) c.fault(segment.faults());
        const int result = c.call();
        // Knobs are cleared so one case's fault cannot reach the next; the late answer of the last
        // case is still underway after this.
        segment.faults().clearAll();
        // A positive result is the success the classic calls report; zero or less is a failure.
        EXPECT_EQ(result > 0, c.succeeds) << result;
        auto last = ecmaster::lastTransferError();
        // Presence must match first, so a missing or unexpected cause stops the case before its
        // fields are read.
        ASSERT_EQ(last.has_value(), c.cause.has_value()) << (last ? ecmaster::describe(*last) : "");
        if (c.cause) {
            EXPECT_EQ(last->kind, c.cause->kind) << ecmaster::describe(*last);
            EXPECT_EQ(last->service, c.cause->service) << ecmaster::describe(*last);
            EXPECT_EQ(last->slave, c.cause->slave);
            EXPECT_EQ(last->index, c.cause->index);
            EXPECT_EQ(last->subindex, c.cause->subindex);
            EXPECT_EQ(last->code, c.cause->code);
        }
        if (c.entry) expected.push_back(*c.entry);
        // EcatError is set as soon as any case has left an entry and stays set, since nothing is
        // popped inside the loop.
        EXPECT_EQ(EcatError, expected.empty() ? FALSE : TRUE);
    }

    auto entries = drain();
    ASSERT_EQ(entries.size(), expected.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i].Etype, expected[i].type);
        EXPECT_EQ(entries[i].Slave, expected[i].slave);
        EXPECT_EQ(entries[i].Index, expected[i].index);
        EXPECT_EQ(entries[i].SubIdx, expected[i].sub);
        // These three types keep their code in ErrorCode, which shares storage with AbortCode, so
        // the matching field is compared.
        const bool errorCode = expected[i].type == EC_ERR_TYPE_EMERGENCY ||
            expected[i].type == EC_ERR_TYPE_PACKET_ERROR || expected[i].type == EC_ERR_TYPE_MBX_ERROR;
        if (errorCode)
            EXPECT_EQ(entries[i].ErrorCode, expected[i].code);
        else
            EXPECT_EQ(static_cast<uint32>(entries[i].AbortCode), expected[i].code);
        // Entries pushed by the master carry a real time stamp, unlike the fixed one from entry().
        EXPECT_GT(entries[i].Time.sec, 0u);
    }
    // Draining took every entry, so the flag is cleared.
    EXPECT_FALSE(EcatError);
}

// The typed error behind a failed call and its details the classic entry has no room for.
TEST_F(ClassicInterface, CauseOfAFailedCallKeepsWorkingCountersAndSizes)
{
    ASSERT_EQ(ec_config(FALSE, map), 3);
    uint8_t buffer[3] = {};
    int size = sizeof buffer;
    // The 3-byte buffer is smaller than the name, so the read fails with 0 and the cause keeps
    // both sizes: expected 3, received the name length.
    EXPECT_EQ(ec_SDOread(1, 0x1008, 0, FALSE, &size, buffer, EC_TIMEOUTRXM), 0);
    auto tooLarge = ecmaster::lastTransferError();
    ASSERT_TRUE(tooLarge);
    EXPECT_EQ(tooLarge->expected, 3u);
    EXPECT_EQ(tooLarge->received, segment.profile(1).name.size());

    // One SDO download of device 1 is refused with no working counter; the cause keeps the
    // expected 1 and the received 0 that the classic entry has no field for.
    segment.faults().refuseNext(1, ecsim::TransferKind::SdoDownload, 1,
                                ecsim::RefusalStyle::NoWorkingCounter);
    uint16_t value = 1;
    EXPECT_EQ(ec_SDOwrite(1, 0x8000, 0, FALSE, 2, &value, EC_TIMEOUTRXM), 0);
    auto refused = ecmaster::lastTransferError();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->expectedWkc, 1);
    EXPECT_EQ(refused->receivedWkc, 0);
    EXPECT_EQ(ecmaster::describe(*refused), "device 1 0x8000:00 no answer (working counter 0, expected 1)");

    // The next call starts afresh: a success leaves no cause behind.
    size = sizeof buffer;
    // The refusal counted only one download, so this write succeeds and clears the previous cause.
    EXPECT_GT(ec_SDOwrite(1, 0x8000, 0, FALSE, 2, &value, EC_TIMEOUTRXM), 0);
    EXPECT_FALSE(ecmaster::lastTransferError());
}

// One line per kind of failure, naming the device, the object where there is one, and the cause.
TEST(TransferErrorText, NamesDeviceObjectAndCause)
{
    using ecmaster::TransferErrorKind;
    using ecmaster::TransferService;
    struct Case {
        ecmaster::TransferError error;
        const char* line;
    };
    // Rows with object index 0 print no object; wkcError expects a working counter of 1, and
    // EC_NOFRAME instead of a count changes the wording; an unknown FoE code prints as Unknown;
    // OutOfSequence reads expected and received as packet numbers for FoE but as a toggle for SDO.
    const Case cases[] = {
        {transferError(TransferErrorKind::Aborted, TransferService::Sdo, 1, 0x2000, 1, 0x06020000),
         "device 1 0x2000:01 aborted 0x06020000 (Object does not exist in the object dictionary)"},
        {ecmaster::wkcError(TransferService::Mailbox, 2, 0),
         "device 2 no answer (working counter 0, expected 1)"},
        {ecmaster::wkcError(TransferService::Mailbox, 2, EC_NOFRAME),
         "device 2 no answer (no frame came back, expected working counter 1)"},
        {ecmaster::wkcError(TransferService::Mailbox, 2, 2), "device 2 wrong working counter 2, expected 1"},
        {transferError(TransferErrorKind::NoAnswer, TransferService::Mailbox, 2, 0x1008, 0),
         "device 2 0x1008:00 no answer in time (mailbox stayed empty)"},
        {transferError(TransferErrorKind::MailboxFull, TransferService::Mailbox, 2, 0x1008, 0),
         "device 2 0x1008:00 request not taken (mailbox stayed full)"},
        {transferError(TransferErrorKind::Aborted, TransferService::SdoInfo, 3, 0x1018, 0, 0x06090011),
         "device 3 0x1018:00 SDO information error 0x06090011 (Subindex does not exist)"},
        {transferError(TransferErrorKind::Aborted, TransferService::Foe, 1, 0, 0, 0x8001),
         "device 1 FoE error 0x8001 (Not found)"},
        {transferError(TransferErrorKind::Aborted, TransferService::Foe, 1, 0, 0, 0x8123),
         "device 1 FoE error 0x8123 (Unknown)"},
        {transferError(TransferErrorKind::MailboxError, TransferService::Mailbox, 4, 0, 0, 2),
         "device 4 mailbox error 0x0002 (The mailbox protocol is not supported)"},
        {transferError(TransferErrorKind::Emergency, TransferService::Mailbox, 4, 0, 0, 0x8130),
         "device 4 emergency 0x8130"},
        {transferError(TransferErrorKind::AlStatus, TransferService::State, 2, 0, 0, 0x001D),
         "device 2 AL status 0x001D (Invalid output configuration)"},
        {transferError(TransferErrorKind::Unexpected, TransferService::Sdo, 1, 0x6000, 2),
         "device 1 0x6000:02 unexpected answer"},
        {transferError(TransferErrorKind::OutOfSequence, TransferService::Foe, 1, 0, 0, 0, 2, 3),
         "device 1 FoE packet 3 out of sequence, expected 2"},
        {transferError(TransferErrorKind::OutOfSequence, TransferService::Sdo, 1, 0x2000, 0, 0, 0x10, 0),
         "device 1 0x2000:00 segment out of sequence (toggle bit not changed)"},
        {transferError(TransferErrorKind::TooLarge, TransferService::Sdo, 1, 0x1008, 0, 0, 3, 13),
         "device 1 0x1008:00 too large (13 bytes for a buffer of 3)"},
        {transferError(TransferErrorKind::TooLarge, TransferService::SdoInfo, 1, 0, 0, 0, EC_MAXODLIST),
         "device 1 object list too long (room for 1024 entries)"},
        {transferError(TransferErrorKind::EepromRead, TransferService::Eeprom, 2, 0, 0, 0x0040),
         "device 2 EEPROM word 0x0040 not read"},
        {transferError(TransferErrorKind::EepromWrite, TransferService::Eeprom, 2, 0, 0, 0x0010),
         "device 2 EEPROM word 0x0010 not written"},
    };
    // describe must give exactly this line for each cause.
    for (const Case& c : cases) EXPECT_EQ(ecmaster::describe(c.error), c.line);
}

TEST_F(ClassicInterface, ConfiguresAndMapsInOneCall)
{
    // One call configures the three devices and maps their process data into map, leaving output
    // and input bytes for device 1 and group 0.
    EXPECT_EQ(ec_config(FALSE, map), 3);
    EXPECT_GT(ec_slave[1].Obytes, 0u);
    EXPECT_GT(ec_group[0].Ibytes, 0u);
    // Device 0 checks every device; all must have reached SAFE_OP after ec_config.
    EXPECT_EQ(ec_statecheck(0, EC_STATE_SAFE_OP, EC_TIMEOUTSTATE), EC_STATE_SAFE_OP);
}

TEST_F(ClassicInterface, ExchangesSingleDatagramsOfEveryAddressingMode)
{
    // Configures without mapping, which gives the devices the station addresses 0x1001 to 0x1003
    // read below.
    ASSERT_EQ(ec_config_init(FALSE), 3);
    const uint16 irqMask = ECT_REG_IRQMASK;
    uint16_t word = 0;
    struct Read {
        const char* what;
        int (*call)(uint16, uint16, uint16, void*, int);
        uint16 adp;
        int wkc;
        uint16_t stationAddress;
    };
    // Auto-increment addressing counts down from 0: position 0 is the first device, -1 the second,
    // -2 the third; no device has station 0x1009, so that read counts 0 and leaves the word 0.
    const Read reads[] = {
        {"APRD first", ec_APRD, 0, 1, 0x1001},
        {"APRD third", ec_APRD, static_cast<uint16>(-2), 1, 0x1003},
        {"FPRD second", ec_FPRD, 0x1002, 1, 0x1002},
        {"FPRD nobody", ec_FPRD, 0x1009, 0, 0},
    };
    for (const Read& r : reads) {
        // Resetting the word shows that an unanswered read writes nothing into it.
        word = 0;
        EXPECT_EQ(r.call(r.adp, ECT_REG_STADR, 2, &word, EC_TIMEOUTRET3), r.wkc) << r.what;
        EXPECT_EQ(etohs(word), r.stationAddress) << r.what;
    }
    // The word helpers return the value read, not the working counter: position -1 is the second
    // device, 0x1002.
    EXPECT_EQ(ec_APRDw(static_cast<uint16>(-1), ECT_REG_STADR, EC_TIMEOUTRET3), 0x1002);
    EXPECT_EQ(ec_FPRDw(0x1003, ECT_REG_STADR, EC_TIMEOUTRET3), 0x1003);

    // Writes, each checked by reading the register of every device back.
    word = htoes(0x0011);
    // Broadcast write reaches all three devices, working counter 3; the later writes then
    // overwrite the first, second and third device one by one.
    EXPECT_EQ(ec_BWR(0, irqMask, 2, &word, EC_TIMEOUTRET3), 3);
    EXPECT_EQ(ec_APWRw(static_cast<uint16>(-1), irqMask, 0x0022, EC_TIMEOUTRET3), 1);
    EXPECT_EQ(ec_FPWRw(0x1003, irqMask, 0x0033, EC_TIMEOUTRET3), 1);
    word = htoes(0x0044);
    EXPECT_EQ(ec_APWR(0, irqMask, 2, &word, EC_TIMEOUTRET3), 1);
    // Read-back of each device: first 0x0044 from APWR 0, second 0x0022 from APWR -1, third 0x0033
    // from FPWR.
    EXPECT_EQ(ec_FPRDw(0x1001, irqMask, EC_TIMEOUTRET3), 0x0044);
    EXPECT_EQ(ec_FPRDw(0x1002, irqMask, EC_TIMEOUTRET3), 0x0022);
    EXPECT_EQ(ec_FPRDw(0x1003, irqMask, EC_TIMEOUTRET3), 0x0033);
    word = 0;
    // A broadcast read is counted by all three devices.
    EXPECT_EQ(ec_BRD(0, ECT_REG_TYPE, 2, &word, EC_TIMEOUTRET3), 3);
    word = htoes(0x0055);
    EXPECT_EQ(ec_FPWR(0x1002, irqMask, 2, &word, EC_TIMEOUTRET3), 1);
    EXPECT_EQ(ec_FPRDw(0x1002, irqMask, EC_TIMEOUTRET3), 0x0055);

    // Read-multiple-write: one device's value handed to all the others.
    word = 0;
    // ARMW at position 0 reads the first device's 0x0044 and writes it into the others, so the
    // third now holds 0x0044 and all three count.
    EXPECT_EQ(ec_ARMW(0, irqMask, 2, &word, EC_TIMEOUTRET3), 3);
    EXPECT_EQ(etohs(word), 0x0044);
    EXPECT_EQ(ec_FPRDw(0x1003, irqMask, EC_TIMEOUTRET3), 0x0044);
    // Devices ahead of the reading one write what the master sent.
    ec_FPWRw(0x1002, irqMask, 0x0066, EC_TIMEOUTRET3);
    word = htoes(0x0077);
    // FRMW at 0x1002 returns the second device's 0x0066; the first device, ahead of it, takes the
    // master's 0x0077 and the third takes 0x0066.
    EXPECT_EQ(ec_FRMW(0x1002, irqMask, 2, &word, EC_TIMEOUTRET3), 3);
    EXPECT_EQ(etohs(word), 0x0066);
    EXPECT_EQ(ec_FPRDw(0x1001, irqMask, EC_TIMEOUTRET3), 0x0077);
    EXPECT_EQ(ec_FPRDw(0x1003, irqMask, EC_TIMEOUTRET3), 0x0066);
}

TEST_F(ClassicInterface, ExchangesLogicalDatagramsWithTheMappedDevices)
{
    ASSERT_EQ(ec_config(FALSE, map), 3);
    // Device 0 stands for all devices, so this requests OPERATIONAL for every device; one process
    // data cycle runs before the request is written.
    ec_slave[0].state = EC_STATE_OPERATIONAL;
    ec_send_processdata();
    ec_receive_processdata(EC_TIMEOUTRET);
    ec_writestate(0);
    bool operational = false;
    // Polls for up to 300 process data cycles until every device reports OPERATIONAL.
    for (int i = 0; i < 300 && !operational; ++i) {
        ec_send_processdata();
        ec_receive_processdata(EC_TIMEOUTRET);
        operational = ec_readstate() == EC_STATE_OPERATIONAL;
    }
    ASSERT_TRUE(operational);
    // Group 0's logical area covers its output and input bytes together, starting at logstartaddr.
    const uint32 start = ec_group[0].logstartaddr;
    const uint16 length = static_cast<uint16>(ec_group[0].Obytes + ec_group[0].Ibytes);
    // The first device loops its output words back into its inputs.
    const uint32 outputs = static_cast<uint32>(ec_slave[1].outputs - map);
    const uint32 inputs = static_cast<uint32>(ec_slave[1].inputs - map);
    std::vector<uint8_t> image(map, map + length);
    // Sixteen distinct output bytes, 0xA0 to 0xAF, so the loopback can be told apart from zeros.
    for (uint8_t i = 0; i < 16; ++i) image[outputs + i] = static_cast<uint8_t>(0xA0 + i);
    // A logical write is counted by each device taking outputs, giving the group's outputsWKC.
    EXPECT_EQ(ec_LWR(start, length, image.data(), EC_TIMEOUTRET3), ec_group[0].outputsWKC);
    std::vector<uint8_t> back(length, 0);
    EXPECT_EQ(ec_LRD(start, length, back.data(), EC_TIMEOUTRET3), ec_group[0].inputsWKC);
    EXPECT_EQ(std::memcmp(&back[inputs], &image[outputs], 16), 0);
    // In a logical read-write each device counts 2 for writing outputs and 1 for reading inputs,
    // hence twice outputsWKC plus inputsWKC; the answer overwrites image with the looped-back
    // inputs.
    EXPECT_EQ(ec_LRW(start, length, image.data(), EC_TIMEOUTRET3),
              ec_group[0].outputsWKC * 2 + ec_group[0].inputsWKC);
    EXPECT_EQ(std::memcmp(&image[inputs], &image[outputs], 16), 0);
}

TEST_F(ClassicInterface, SingleDatagramsWithoutAnyAnswerReportNoFrame)
{
    // The transport answers no frame at all, so every datagram below goes unanswered.
    ec_init_transport(std::make_unique<ecmaster::MemoryTransport>(
        [](std::vector<uint8_t>) { return std::optional<std::vector<uint8_t>>(); }));
    uint16_t word = 0;
    // Calls that return a working counter report EC_NOFRAME when nothing came back.
    EXPECT_EQ(ec_BRD(0, ECT_REG_TYPE, 2, &word, 3000), EC_NOFRAME);
    EXPECT_EQ(ec_LRW(0, 2, &word, 3000), EC_NOFRAME);
    // The word helper returns the word read, which is 0 when no frame came back.
    EXPECT_EQ(ec_APRDw(0, ECT_REG_TYPE, 3000), 0);
    EXPECT_EQ(ec_FPWR(0x1001, ECT_REG_IRQMASK, 2, nullptr, 3000), 0);
}

TEST_F(ClassicInterface, ReadsTheSiiCategoriesAndStringsOfEachDevice)
{
    ASSERT_EQ(ec_config_init(FALSE), 3);
    for (uint16 p = 1; p <= 3; ++p) {
        SCOPED_TRACE(p);
        const ecsim::DeviceProfile& profile = segment.profile(p);
        ec_eepromSMt sm{};
        // ec_siiSM returns the number of sync managers in the SII, which must match the device
        // profile; it fills sm for entry 0.
        ASSERT_EQ(ec_siiSM(p, &sm), profile.syncManagers.size());
        for (uint16 n = 0; n < sm.nSM; ++n) {
            // Each index below nSM must be found and must match the profile's start, length and
            // control byte.
            ASSERT_EQ(ec_siiSMnext(p, &sm, n), 1);
            EXPECT_EQ(sm.PhStart, profile.syncManagers[n].start) << n;
            EXPECT_EQ(sm.Plength, profile.syncManagers[n].length) << n;
            EXPECT_EQ(sm.Creg, profile.syncManagers[n].control) << n;
        }
        // An index at nSM is past the last sync manager and returns 0.
        EXPECT_EQ(ec_siiSMnext(p, &sm, sm.nSM), 0);
        ec_eepromFMMUt fmmu{};
        EXPECT_GT(ec_siiFMMU(p, &fmmu), 0);
        // The FMMU category starts where ec_siifind finds it.
        EXPECT_EQ(fmmu.Startpos, ec_siifind(p, ECT_SII_FMMU));
        int16 general = ec_siifind(p, ECT_SII_GENERAL);
        ASSERT_GT(general, 0);
        char name[EC_MAXNAME + 1];
        // The byte at general + 5 holds the string index of the name; ec_siistring copies at most
        // EC_MAXNAME characters.
        ec_siistring(name, p, ec_siigetbyte(p, static_cast<uint16>(general + 2 + 3)));
        EXPECT_EQ(std::string(name), profile.name.substr(0, EC_MAXNAME));
        // Byte address ECT_SII_ID * 2 is the first byte of the product code word, so it equals the
        // code's low byte.
        EXPECT_EQ(ec_siigetbyte(p, ECT_SII_ID * 2), profile.productCode & 0xFF);
        EXPECT_EQ(ec_readeeprom(p, ECT_SII_MANUF, EC_TIMEOUTEEP), profile.vendorId);
        // Position 1 - p gives 0, -1 and -2 for devices 1 to 3, the auto-increment positions of
        // the same device.
        EXPECT_EQ(static_cast<uint32>(ec_readeepromAP(static_cast<uint16>(1 - p), ECT_SII_ID, EC_TIMEOUTEEP)),
                  profile.productCode);
    }
    // A category the SII lacks is reported as offset 0.
    EXPECT_EQ(ec_siifind(1, 0x0777), 0);
    char text[EC_MAXNAME + 1] = "unchanged";
    // String index 200 names no string, so the text is emptied rather than left unchanged.
    ec_siistring(text, 1, 200);
    EXPECT_STREQ(text, "");
    // A device that does not exist yields offset 0, and device 0 reads as byte 0xFF.
    EXPECT_EQ(ec_siifind(9, ECT_SII_GENERAL), 0);
    EXPECT_EQ(ec_siigetbyte(0, 0), 0xFF);
}

}  // namespace
