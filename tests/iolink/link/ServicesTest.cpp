// Golden bytes of the requests, the decoding of answers and records, and the IO-Link encodings
// of the device's identification page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "iolink/link/ErrorCodes.h"
#include "iolink/link/Services.h"

using namespace iolink;

namespace {

// Each builder returns the frame length, so only that many leading bytes are compared. The rest of
// the reused buffer still holds earlier frames.
std::vector<uint8_t> bytesOf(const FrameBuffer& frame, size_t length)
{
    return {frame.begin(), frame.begin() + length};
}

// A frame from code and payload, checksum appended.
std::vector<uint8_t> answer(uint8_t code, std::vector<uint8_t> payload)
{
    // The length byte counts the whole frame: the code, the length byte itself, the payload and
    // the checksum. A two-byte payload therefore gives 5.
    std::vector<uint8_t> frame{code, static_cast<uint8_t>(payload.size() + 3)};
    frame.insert(frame.end(), payload.begin(), payload.end());
    // The checksum is the XOR of every byte before it, the same rule the golden frames below
    // follow.
    uint8_t sum = 0;
    for (const uint8_t b : frame) {
        sum = static_cast<uint8_t>(sum ^ b);
    }
    frame.push_back(sum);
    return frame;
}

TEST(Requests, FixedFramesHaveTheirGoldenBytes)
{
    FrameBuffer f{};
    // Each golden checksum is the XOR of the bytes before it. For example, 0x0D ^ 0x04 ^ 0x00
    // gives 0x09 for power-off, and 0x02 ^ 0x03 gives 0x01 for the master-config frame.
    EXPECT_EQ(bytesOf(f, buildMasterConfigRequest(f)), (std::vector<uint8_t>{0x02, 0x03, 0x01}));
    EXPECT_EQ(bytesOf(f, buildMasterInfoRequest(f, 5)), (std::vector<uint8_t>{0x00, 0x04, 0x05, 0x01}));
    EXPECT_EQ(bytesOf(f, buildPowerRequest(f, false)), (std::vector<uint8_t>{0x0D, 0x04, 0x00, 0x09}));
    EXPECT_EQ(bytesOf(f, buildPowerRequest(f, true)), (std::vector<uint8_t>{0x0E, 0x04, 0x00, 0x0A}));
    EXPECT_EQ(bytesOf(f, buildReadPortConfig(f, 0)), (std::vector<uint8_t>{0x05, 0x04, 0x00, 0x01}));
    EXPECT_EQ(bytesOf(f, buildIsduResultRequest(f, 0)), (std::vector<uint8_t>{0x0B, 0x04, 0x00, 0x0F}));
    EXPECT_EQ(bytesOf(f, buildEventRequest(f, 0)), (std::vector<uint8_t>{0x0C, 0x04, 0x00, 0x08}));
    // Both 16-bit lengths go out most significant byte first, so 0x0102 becomes 0x01, 0x02. The
    // checksum 0x01^0x07^0x01^0x02^0x00^0x03 is 0x06.
    EXPECT_EQ(bytesOf(f, buildSetPdLengths(f, 0x0102, 0x0003)),
              (std::vector<uint8_t>{0x01, 0x07, 0x01, 0x02, 0x00, 0x03, 0x06}));
}

TEST(Requests, IsduReadIsEightBytesAndAWriteCarriesItsData)
{
    FrameBuffer f{};
    // A read frame holds the code, the length, the port, a direction byte of 1, the index high
    // then low, the subindex and the checksum: eight bytes with no data.
    EXPECT_EQ(bytesOf(f, buildIsduRequest(f, 0, ISDU_READ, 0x1000, 1, nullptr, 0)),
              (std::vector<uint8_t>{0x0A, 0x08, 0x00, 0x01, 0x10, 0x00, 0x01, 0x12}));
    const uint8_t value[] = {0x00, 0x00, 0x01, 0x02};  // 258, most significant first
    // The write uses direction byte 0 and appends the four data bytes after the subindex. This
    // grows the frame to 8 + 4 = 12 bytes, and the checksum works out to 0x14.
    const uint8_t length = buildIsduRequest(f, 0, ISDU_WRITE, 0x1000, 1, value, sizeof value);
    EXPECT_EQ(bytesOf(f, length),
              (std::vector<uint8_t>{0x0A, 0x0C, 0x00, 0x00, 0x10, 0x00, 0x01, 0x00, 0x00, 0x01, 0x02, 0x14}));
}

TEST(Requests, IsduWriteDataAreLimitedToOneShortFrame)
{
    FrameBuffer f{};
    const std::vector<uint8_t> data(kMaxIsduWriteData + 1, 0xAA);
    // With its 8 bytes of framing, a write of kMaxIsduWriteData data bytes fills exactly 255. One
    // byte more does not fit the one-byte length, so the builder returns 0 instead of a length.
    EXPECT_EQ(buildIsduRequest(f, 0, ISDU_WRITE, 1, 0, data.data(), kMaxIsduWriteData), 255);
    EXPECT_EQ(buildIsduRequest(f, 0, ISDU_WRITE, 1, 0, data.data(), kMaxIsduWriteData + 1), 0);
}

TEST(Requests, ProcessDataCarriesControlBytesAndZeroedOutputs)
{
    FrameBuffer f{};
    const uint8_t control[] = {0x40, 0xA8};
    // One port with no outputs gives the code, the length, the two control bytes copied unchanged,
    // and the checksum.
    EXPECT_EQ(bytesOf(f, buildProcessDataRequest(f, control, 1, 0)),
              (std::vector<uint8_t>{0x03, 0x05, 0x40, 0xA8, 0x03 ^ 0x05 ^ 0x40 ^ 0xA8}));
    // Filling the buffer with 0xEE first shows that the output bytes are written as zeros, not
    // left as whatever the buffer held.
    f.fill(0xEE);
    ASSERT_EQ(buildProcessDataRequest(f, control, 1, 2), 7);
    EXPECT_EQ(f[4], 0);
    EXPECT_EQ(f[5], 0);
}

TEST(Requests, ProcessDataThatWouldExceed255BytesIsNotBuilt)
{
    FrameBuffer f{};
    f[0] = 0x77;
    const uint8_t control[] = {0, 0};
    // Five bytes of framing plus 250 output bytes make 255, the largest frame. 251 outputs would
    // need 256.
    EXPECT_EQ(buildProcessDataRequest(f, control, 1, 250), 255);
    f[0] = 0x77;
    EXPECT_EQ(buildProcessDataRequest(f, control, 1, 251), 0);
    // The refusal must leave f untouched, which the 0x77 put into f[0] beforehand detects.
    EXPECT_EQ(f[0], 0x77) << "the buffer keeps its previous frame";
}

TEST(MasterConfigAnswer, GivesPortCountAndTotals)
{
    // The payload holds the port count, then the output total, then the input total, each total a
    // big-endian 16-bit word. So {1, 0, 1, 0, 2} gives 1 port, 1 output byte and 2 input bytes.
    const auto frame = answer(0x02, {1, 0x00, 0x01, 0x00, 0x02});
    const auto config = parseMasterConfig(frame.data(), frame.size());
    ASSERT_TRUE(config);
    EXPECT_EQ(config->portCount, 1);
    EXPECT_EQ(config->totalOutputLength, 1);
    EXPECT_EQ(config->totalInputLength, 2);

    auto corrupted = frame;
    // Flipping every bit of the checksum makes it disagree with the XOR of the rest, so the parse
    // yields no configuration.
    corrupted.back() ^= 0xFF;
    EXPECT_FALSE(parseMasterConfig(corrupted.data(), corrupted.size()));
}

struct MasterInfoCase {
    std::string name;
    std::vector<uint8_t> frame;
    uint32_t code;
};

// gtest calls this to label a failing case by its name instead of dumping the whole struct.
void PrintTo(const MasterInfoCase& c, std::ostream* out)
{
    *out << c.name;
}

class MasterInfoAnswer : public testing::TestWithParam<MasterInfoCase> {};

TEST_P(MasterInfoAnswer, IsStoredOrRefusedWithItsCode)
{
    // The parser stores the item in info and returns OK, or returns the error code shown when it
    // refuses the answer.
    MasterInfo info;
    EXPECT_EQ(parseMasterInfo(GetParam().frame.data(), GetParam().frame.size(), info), GetParam().code);
}

std::vector<uint8_t> textItem(uint8_t item, size_t characters)
{
    // The first payload byte selects the item and the characters follow it, so the frame grows
    // with the text.
    std::vector<uint8_t> payload{item};
    payload.insert(payload.end(), characters, 'x');
    return answer(0x00, payload);
}

// Each limit is tested at its edge. A text item takes 64 characters but not 65, item 3 takes 16
// but not 17, and item 10 takes one byte but not two. In the last frame, the checksum byte 0x00
// does not match the XOR of the bytes before it.
INSTANTIATE_TEST_SUITE_P(
    Cases, MasterInfoAnswer,
    testing::Values(
        MasterInfoCase{"text64Fits", textItem(0, 64), OK},
        MasterInfoCase{"text65Refused", textItem(0, 65), ERROR_BUFFER_TOO_SMALL},
        MasterInfoCase{"serial16Fits", textItem(3, 16), OK},
        MasterInfoCase{"serial17Refused", textItem(3, 17), ERROR_BUFFER_TOO_SMALL},
        MasterInfoCase{"oneRevisionFits", answer(0x00, {10, 0x11}), OK},
        MasterInfoCase{"twoRevisionsRefused", answer(0x00, {10, 0x11, 0x11}), ERROR_BUFFER_TOO_SMALL},
        MasterInfoCase{"wrongCode", answer(0x01, {0, 'a'}), ERROR_WRONG_ANSWER},
        MasterInfoCase{"wrongChecksum", std::vector<uint8_t>{0x00, 0x05, 0x00, 'a', 0x00}, ERROR_WRONG_CRC}),
    [](const testing::TestParamInfo<MasterInfoCase>& testCase) { return testCase.param.name; });

TEST(MasterInfoAnswer, TextEndsAtTheFirstZeroAndNumbersAreBigEndian)
{
    MasterInfo info;
    // The text stops at the zero byte, so the 'z' after it is not stored.
    const auto text = answer(0x00, {1, 'S', 'I', 'M', 0, 'z'});
    ASSERT_EQ(parseMasterInfo(text.data(), text.size(), info), OK);
    EXPECT_STREQ(info.texts[1].data(), "SIM");
    const auto id = answer(0x00, {8, 0x01, 0x02, 0x03});
    ASSERT_EQ(parseMasterInfo(id.data(), id.size(), info), OK);
    EXPECT_EQ(info.item8, 0x010203u);
    // Item 255 clears what earlier answers stored: both the number from item 8 and the text from
    // item 1 come back empty.
    const auto clear = answer(0x00, {255});
    ASSERT_EQ(parseMasterInfo(clear.data(), clear.size(), info), OK);
    EXPECT_EQ(info.item8, 0u);
    EXPECT_STREQ(info.texts[1].data(), "");
}

// A READ_PORT_CONFIG answer with the given mode, cycle-time word and validation bytes.
std::vector<uint8_t> portRecord(uint8_t mode, uint16_t cycle100us, std::array<uint8_t, 5> validation)
{
    // Bytes 0 and 1 are the code and the length. The other bytes get distinct values, and bytes 19
    // to 34 count 1 to 16, so a field read from the wrong offset fails an assertion.
    std::vector<uint8_t> r(kPortConfigRecordLength, 0);
    r[0] = 0x05;
    r[1] = static_cast<uint8_t>(kPortConfigRecordLength);
    r[3] = mode;
    r[4] = 0x5C;
    // The cycle-time word is stored most significant byte first.
    r[5] = static_cast<uint8_t>(cycle100us >> 8);
    r[6] = static_cast<uint8_t>(cycle100us);
    r[7] = 2;
    r[9] = 0x31;
    r[10] = 1;
    r[12] = 0x02;
    r[13] = 0x7E;
    r[14] = 0x51;
    r[15] = 0x00;
    r[16] = 0x00;
    r[17] = 0xA1;
    r[18] = 0x1C;
    for (size_t i = 0; i < 16; ++i) {
        r[19 + i] = static_cast<uint8_t>(i + 1);
    }
    // The five validation bytes sit at offsets 35 to 39.
    std::copy(validation.begin(), validation.end(), r.begin() + 35);
    return r;
}

struct CycleCase {
    uint16_t word;
    uint32_t us;
};

class RecordCycleTime : public testing::TestWithParam<CycleCase> {};

TEST_P(RecordCycleTime, IsClampedTo400To132800Microseconds)
{
    PortConfiguration config;
    PortConfigMemory memory;
    // The word counts 100-microsecond steps and the result is clamped. 20 gives 2000; 3 would give
    // 300 and is raised to 400; 1329 would give 132900 and is cut to 132800.
    decodePortConfigRecord(portRecord(4, GetParam().word, {}).data(), config, memory);
    EXPECT_EQ(config.cycleTimeUs, GetParam().us);
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordCycleTime,
                         testing::Values(CycleCase{0, 400}, CycleCase{3, 400}, CycleCase{4, 400},
                                         CycleCase{20, 2000}, CycleCase{1328, 132800},
                                         CycleCase{1329, 132800}, CycleCase{0xFFFF, 132800}));

TEST(PortRecordDecoding, TakesFieldsAndKeepsTheBytesItDoesNotInterpret)
{
    PortConfiguration config;
    PortConfigMemory memory;
    // Mode byte 3 decodes to PORT_MODE_PREOPERATIONAL. Validation bytes starting with 1 and ending
    // with 0x10 decode to validation mode 1, as the ValidationMode cases also show.
    decodePortConfigRecord(portRecord(3, 20, {1, 0, 0, 0, 0x10}).data(), config, memory);
    EXPECT_EQ(config.portMode, PORT_MODE_PREOPERATIONAL);
    EXPECT_EQ(config.validationMode, 1);
    // The ids are read big-endian from the record: 0x7E 0x51 gives 0x7E51, and 0x00 0x00 0xA1 0x1C
    // gives 0xA11C.
    EXPECT_EQ(config.vendorId, 0x7E51);
    EXPECT_EQ(config.deviceId, 0xA11Cu);
    EXPECT_EQ(config.inputLength, 2);
    EXPECT_EQ(config.inputFormat, 3);
    EXPECT_EQ(config.inputSupplementLength, 1);
    EXPECT_EQ(config.outputLength, 1);
    EXPECT_EQ(config.outputSupplementLength, 2);
    // Bytes the configuration does not interpret, such as offset 4 and the sixteen identification
    // bytes, are kept in memory so a later write can send them back.
    EXPECT_EQ(memory.modeDetail, 0x5C);
    EXPECT_EQ(memory.identification[15], 16);

    // Written back, the record carries what was read.
    FrameBuffer f{};
    const ProcessDataLayout layout = computeLayout(&config, 1);
    ASSERT_EQ(buildWritePortConfig(f, 0, config, layout, memory), kPortConfigRecordLength);
    const auto read = portRecord(3, 20, {1, 0, 0, 0, 0x10});
    // Bytes 0 to 2 are also left out. The write frame has its own service code, which is why the
    // ValidationMode test resets byte 0 before decoding.
    for (size_t i = 3; i < 40; ++i) {
        if (i == 8 || i == 11) {
            continue;  // offsets come from the layout
        }
        EXPECT_EQ(f[i], read[i]) << "byte " << i;
    }
    // checksumValid confirms the builder appended a checksum that matches the rest of the frame.
    EXPECT_TRUE(checksumValid(f.data(), f.size()));
}

struct ModeCase {
    int32_t portMode;
    uint8_t code;
    int32_t readBack;
};

class MasterModeCode : public testing::TestWithParam<ModeCase> {};

TEST_P(MasterModeCode, MapsBothWays)
{
    // Port modes 1 to 4 map to master codes 3, 4, 2 and 1 and read back unchanged. Mode 0 and
    // anything out of range, such as 7 or -1, become code 0, which reads back as 0.
    EXPECT_EQ(masterModeCode(GetParam().portMode), GetParam().code);
    EXPECT_EQ(portModeFromMasterCode(GetParam().code), GetParam().readBack);
}

INSTANTIATE_TEST_SUITE_P(Cases, MasterModeCode,
                         testing::Values(ModeCase{0, 0, 0}, ModeCase{1, 3, 1}, ModeCase{2, 4, 2},
                                         ModeCase{3, 2, 3}, ModeCase{4, 1, 4}, ModeCase{7, 0, 0},
                                         ModeCase{-1, 0, 0}));

TEST(MasterModeCode, UnknownCodesReadBackAs255)
{
    // Codes outside those used by modes 0 to 4 read back as PORT_MODE_UNKNOWN instead of as a
    // valid mode.
    EXPECT_EQ(portModeFromMasterCode(5), PORT_MODE_UNKNOWN);
    EXPECT_EQ(portModeFromMasterCode(0xFF), PORT_MODE_UNKNOWN);
}

struct ValidationCase {
    int32_t mode;
    std::array<uint8_t, 5> bytes;  // 35..39 as written, starting from 0x77 everywhere
};

class ValidationMode : public testing::TestWithParam<ValidationCase> {};

TEST_P(ValidationMode, WritesItsBytesAndReadsBackToItself)
{
    PortConfiguration config;
    config.portMode = PORT_MODE_PREOPERATIONAL;
    config.validationMode = GetParam().mode;
    PortConfigMemory memory;
    // Seeding the kept validation bytes with 0x77 shows which bytes each mode writes itself and
    // which it passes through from memory.
    memory.validation = {0x77, 0x77, 0x77, 0x77, 0x77};
    FrameBuffer f{};
    buildWritePortConfig(f, 0, config, computeLayout(&config, 1), memory);
    const std::array<uint8_t, 5> written = {f[35], f[36], f[37], f[38], f[39]};
    EXPECT_EQ(written, GetParam().bytes);

    std::vector<uint8_t> record(f.begin(), f.begin() + kPortConfigRecordLength);
    // The built frame starts with the write service code. Replacing that byte with 0x05 lets the
    // decoder take the frame as a record answer.
    record[0] = 0x05;
    PortConfiguration read;
    // 99 is not one of the modes, so the assertions show that the decoder overwrote the field.
    read.validationMode = 99;
    PortConfigMemory readMemory;
    decodePortConfigRecord(record.data(), read, readMemory);
    if (GetParam().mode != 0) {
        EXPECT_EQ(read.validationMode, GetParam().mode);
    } else {
        EXPECT_EQ(read.validationMode, 0);
    }
}

// Mode 0 writes only a 0 at byte 35. Mode 1 writes 1 and 0x10 around three untouched bytes. Modes
// 2 to 4 set all five bytes.
INSTANTIATE_TEST_SUITE_P(Cases, ValidationMode,
                         testing::Values(ValidationCase{0, {0, 0x77, 0x77, 0x77, 0x77}},
                                         ValidationCase{1, {1, 0x77, 0x77, 0x77, 0x10}},
                                         ValidationCase{2, {1, 2, 0, 0, 0x11}},
                                         ValidationCase{3, {1, 1, 1, 1, 0x11}},
                                         ValidationCase{4, {1, 1, 1, 0, 0x11}}));

TEST(ValidationMode, OperationalIoLinkNeverChecksTheDevice)
{
    PortConfiguration config;
    // In PORT_MODE_IOLINK the requested validation mode 3 is ignored: byte 35 is written as 0,
    // while byte 39 still becomes 0x11.
    config.portMode = PORT_MODE_IOLINK;
    config.validationMode = 3;
    PortConfigMemory memory;
    FrameBuffer f{};
    buildWritePortConfig(f, 0, config, computeLayout(&config, 1), memory);
    EXPECT_EQ(f[35], 0);
    EXPECT_EQ(f[39], 0x11);
}

TEST(ProcessDataLayout, CountsSupplementsIntoTheTotals)
{
    PortConfiguration config;
    config.inputLength = 2;
    config.inputSupplementLength = 1;
    config.outputLength = 4;
    const ProcessDataLayout layout = computeLayout(&config, 1);
    // The first port's input starts at offset 0. Its supplement byte adds to the input total, 2 +
    // 1 = 3, while the output total is just the 4 output bytes.
    EXPECT_EQ(layout.inputOffset[0], 0);
    EXPECT_EQ(layout.totalInputLength, 3);
    EXPECT_EQ(layout.totalOutputLength, 4);
}

struct EncodingCase {
    uint8_t code;
    uint32_t value;
};

class IdentificationCycleTime : public testing::TestWithParam<EncodingCase> {};

TEST_P(IdentificationCycleTime, DecodesTimeBaseAndMultiplier)
{
    EXPECT_EQ(cycleTimeFromCode(GetParam().code), GetParam().value);
}

// The top two bits pick the time base and the low six bits are the multiplier. 0x14 gives 20 × 100
// = 2000, 0x45 gives 6400 + 5 × 400 = 8400, and 0x85 gives 32000 + 5 × 1600 = 40000. Codes 0x00 to
// 0x04 are raised to 400, and 0xC5 also gives 400.
INSTANTIATE_TEST_SUITE_P(Cases, IdentificationCycleTime,
                         testing::Values(EncodingCase{0x00, 400}, EncodingCase{0x02, 400},
                                         EncodingCase{0x04, 400}, EncodingCase{0x05, 500},
                                         EncodingCase{0x14, 2000}, EncodingCase{0x45, 8400},
                                         EncodingCase{0x85, 40000}, EncodingCase{0xBF, 132800},
                                         EncodingCase{0xC5, 400}));

class IdentificationLength : public testing::TestWithParam<EncodingCase> {};

TEST_P(IdentificationLength, DecodesBitAndByteCounts)
{
    EXPECT_EQ(processDataLengthFromCode(GetParam().code), GetParam().value);
}

// With bit 7 clear, the low bits count bits, rounded up to whole bytes: 0x09 is 9 bits, so 2
// bytes, and 0x1F is 31 bits, so 4 bytes. With bit 7 set, the low bits plus one count bytes: 0x81
// is 2 and 0x9F is 32.
INSTANTIATE_TEST_SUITE_P(Cases, IdentificationLength,
                         testing::Values(EncodingCase{0x00, 0}, EncodingCase{0x01, 1}, EncodingCase{0x08, 1},
                                         EncodingCase{0x09, 2}, EncodingCase{0x10, 2}, EncodingCase{0x1F, 4},
                                         EncodingCase{0x81, 2}, EncodingCase{0x9E, 31},
                                         EncodingCase{0x9F, 32}));

struct IsduResultCase {
    std::string name;
    std::vector<uint8_t> payload;  // port, status, ...
    uint16_t ioLinkErrorCode;
    bool hasData;
    uint8_t dataLength;
    uint32_t failure;
};

void PrintTo(const IsduResultCase& c, std::ostream* out)
{
    *out << c.name;
}

class IsduResultAnswer : public testing::TestWithParam<IsduResultCase> {};

TEST_P(IsduResultAnswer, FollowsTheResultStatus)
{
    // The payload begins with the port and the status byte. Anything after them is the error code
    // or the read data.
    const auto frame = answer(0x0B, GetParam().payload);
    const IsduResult r = parseIsduResult(frame.data());
    EXPECT_EQ(r.ioLinkErrorCode, GetParam().ioLinkErrorCode);
    EXPECT_EQ(r.hasData, GetParam().hasData);
    EXPECT_EQ(r.dataLength, GetParam().dataLength);
    EXPECT_EQ(r.failure, GetParam().failure);
}

// Statuses 0 and 1 finish without data. Statuses 2 and 4 need a big-endian error code that is
// present and nonzero. Status 3 returns as its data length the number of bytes after the status. A
// missing status byte or status 5 is a wrong answer.
INSTANTIATE_TEST_SUITE_P(
    Cases, IsduResultAnswer,
    testing::Values(IsduResultCase{"writeDone", {0, 1}, 0, false, 0, OK},
                    IsduResultCase{"finished", {0, 0}, 0, false, 0, OK},
                    IsduResultCase{"writeError", {0, 2, 0x80, 0x23}, 0x8023, false, 0, OK},
                    IsduResultCase{"readError", {0, 4, 0x80, 0x11}, 0x8011, false, 0, OK},
                    IsduResultCase{"readData", {0, 3, 0x01, 0x02}, 0, true, 2, OK},
                    IsduResultCase{"readNoData", {0, 3}, 0, true, 0, OK},
                    IsduResultCase{
                        "writeErrorCodeZero", {0, 2, 0x00, 0x00}, 0, false, 0, ERROR_REQUEST_ERROR},
                    IsduResultCase{"readErrorCodeZero", {0, 4, 0x00, 0x00}, 0, false, 0, ERROR_REQUEST_ERROR},
                    IsduResultCase{"writeErrorWithoutCode", {0, 2}, 0, false, 0, ERROR_REQUEST_ERROR},
                    IsduResultCase{"readErrorWithHalfACode", {0, 4, 0x80}, 0, false, 0, ERROR_REQUEST_ERROR},
                    IsduResultCase{"noStatusByte", {0}, 0, false, 0, ERROR_WRONG_ANSWER},
                    IsduResultCase{"undefinedStatus", {0, 5, 0x12, 0x34}, 0, false, 0, ERROR_WRONG_ANSWER}),
    [](const testing::TestParamInfo<IsduResultCase>& testCase) { return testCase.param.name; });

TEST(ErrorCodeText, NamesEveryCodeAndUnknownOnes)
{
    // 22 and every larger code, up to the largest 32-bit value, give the same unknown text.
    EXPECT_EQ(errorCodeText(0), "OK");
    EXPECT_EQ(errorCodeText(5), "ERROR_CANT_INITIALIZE_PERIPHERAL");
    EXPECT_EQ(errorCodeText(13), "ERROR_MASTER_NOT_CONNECTED");
    EXPECT_EQ(errorCodeText(21), "SERVICE_NOT_SUPPORTED");
    EXPECT_EQ(errorCodeText(22), "Unknown Error Code");
    EXPECT_EQ(errorCodeText(0xFFFFFFFF), "Unknown Error Code");
}

}  // namespace
