// SDO server and SDO information of the simulated devices.
#include "tests/sim/ethercat/SimBus.h"

#include <gtest/gtest.h>

#include "sim/ethercat/EscProtocol.h"

using namespace simtest;

namespace {

// Raw characters of `text` with no terminator. This is how the string objects compare in the
// uploads.
std::vector<uint8_t> bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Byte i is (i * 7 + 3) mod 256: 3, 10, 17, and so on. Because 7 is odd, the sequence repeats only
// every 256 bytes, so misplaced chunks in segmented transfers show up as mismatches.
std::vector<uint8_t> pattern(size_t size)
{
    std::vector<uint8_t> out(size);
    for (size_t i = 0; i < size; ++i) out[i] = uint8_t(i * 7 + 3);
    return out;
}

// Own device, a foreign CoE device, and an own device with a large octet-string parameter.
ecsim::DeviceProfile withLargeObject()
{
    // The profile argument shows up in the device identity: the fixture's device built with 5
    // uploads " SN-00000005 " from 0x4040 and an 0x4041 value ending in 5.
    auto profile = ecsim::ownDeviceProfile(9);
    auto large = ecsim::ObjectDictionary::octets(0x5000, "Blob", std::vector<uint8_t>(8, 0),
                                                 ecsim::Access::kReadWrite);
    // The object starts with 8 bytes, but its declared bit length of 32000 makes room for 4000
    // bytes. A download of 4001 bytes is therefore refused with 0x06070012.
    large.entries[0].bitLength = 4000 * 8;
    profile.dictionary.add(std::move(large));
    // Three 32-bit entries, each defaulting to 1000, turned into a record whose entry 3 is
    // write-only. A complete upload from subindex 1 reads E8 03 00 00 twice and then four zero
    // bytes.
    auto settings = ecsim::ObjectDictionary::array(0x5001, "Settings", ecsim::DataType::kUnsigned32, 3,
                                                   ecsim::Access::kReadWrite, 1000);
    settings.objectCode = ecsim::ObjectCode::kRecord;
    settings.entries[3].access = ecsim::Access::kWriteOnly;
    profile.dictionary.add(std::move(settings));
    return profile;
}

struct Coe : ::testing::Test {
    // Positions 1, 2 and 3 are brought to PRE-OP so their mailboxes carry SDO traffic. The
    // `toPreOp` results are not checked here.
    Coe() : segment({ecsim::ownDeviceProfile(5), ecsim::foreignCoeProfile(), withLargeObject()}), bus(segment)
    {
        bus.enumerate();
        for (size_t position = 1; position <= 3; ++position) bus.toPreOp(position);
    }
    ecsim::Segment segment;
    SimBus bus;
};

}  // namespace

TEST_F(Coe, UploadsOfTheOwnDeviceObjects)
{
    struct Case {
        size_t position;
        uint16_t index;
        uint8_t subindex;
        std::vector<uint8_t> expected;
    };
    // 0x1018:0 holds 4 and 0x2400:0 holds 0x20, the 32 entries that CompleteAccess also relies on.
    for (const auto& c :
         {Case{1, 0x1008, 0, bytes("FSN IO Module 4x32")}, Case{1, 0x100A, 0, bytes("1.4.2")},
          Case{1, 0x4040, 0, bytes("  SN-00000005 ")},
          Case{1, 0x4041, 0, {0x0F, 0x5E, 0xA5, 0x01, 0, 0, 0, 5}},
          Case{1, 0x1018, 1, le32(ecsim::kOwnVendorId)}, Case{1, 0x1018, 0, {4}}, Case{1, 0x2400, 0, {0x20}},
          Case{1, 0x8000, 0, le16(10)}, Case{2, 0x1008, 0, bytes("Analog Input 2Ch")},
          Case{2, 0x1018, 1, le32(0x00000A1B)}}) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.index << ":" << int(c.subindex));
        auto result = bus.sdoUpload(c.position, c.index, c.subindex);
        ASSERT_TRUE(result.answered);
        EXPECT_EQ(result.abortCode, 0u);
        EXPECT_EQ(result.data, c.expected);
    }
}

TEST_F(Coe, DownloadLengthsAndAccessRights)
{
    struct Case {
        size_t position;
        uint16_t index;
        uint8_t subindex;
        std::vector<uint8_t> value;
        uint32_t abortCode;
    };
    // 0x8000 on device 1 is 16 bits wide: one byte is refused with 0x06070013 and four bytes with
    // 0x06070012. The other failing cases are read-only entries (0x06010002), an absent object
    // (0x06020000) and subindex 0x21 of the 32-entry 0x2400 (0x06090011).
    for (const auto& c : {Case{1, 0x2400, 1, le32(0xDEADBEEF), 0}, Case{1, 0x8000, 0, le16(0x0305), 0},
                          Case{1, 0x8000, 0, {5}, 0x06070013}, Case{1, 0x8000, 0, le32(5), 0x06070012},
                          Case{1, 0x1008, 0, bytes("x"), 0x06010002}, Case{1, 0x2500, 1, le32(1), 0x06010002},
                          Case{1, 0x7777, 0, {1}, 0x06020000}, Case{1, 0x2400, 0x21, le32(1), 0x06090011},
                          Case{2, 0x8010, 0, bytes("Volt"), 0}, Case{2, 0x8000, 3, le32(42), 0}}) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.index << ":" << int(c.subindex));
        auto result = bus.sdoDownload(c.position, c.index, c.subindex, c.value);
        ASSERT_TRUE(result.answered);
        EXPECT_EQ(result.abortCode, c.abortCode);
        // Only accepted downloads are compared with the stored value.
        if (c.abortCode == 0) {
            EXPECT_EQ(segment.objectValue(c.position, c.index, c.subindex), c.value);
        }
    }
    // 0x8000:3 on device 2 was just written successfully, yet reading it aborts.
    EXPECT_EQ(bus.sdoUpload(2, 0x8000, 3).abortCode, 0x06010001u) << "write-only entry";
    EXPECT_EQ(bus.sdoUpload(2, 0x8010, 0).data, bytes("Volt"));
}

TEST_F(Coe, SegmentedTransfersBothWays)
{
    // Mailbox 128: first chunk 112 bytes, segments of up to 119.
    for (size_t size : {5u, 111u, 112u, 113u, 112u + 119u * 2 + 3, 3000u}) {
        SCOPED_TRACE(size);
        auto value = pattern(size);
        auto written = bus.sdoDownload(3, 0x5000, 0, value);
        ASSERT_TRUE(written.answered);
        ASSERT_EQ(written.abortCode, 0u);
        EXPECT_EQ(segment.objectValue(3, 0x5000, 0), value);
        auto read = bus.sdoUpload(3, 0x5000, 0);
        ASSERT_EQ(read.abortCode, 0u);
        EXPECT_EQ(read.data, value);
    }
    EXPECT_EQ(bus.sdoDownload(3, 0x5000, 0, pattern(4001)).abortCode, 0x06070012u);
}

TEST_F(Coe, RepeatedToggleAbortsTheSegmentedUpload)
{
    // 400 bytes cannot fit in one 128-byte mailbox, so the upload has to continue in segments.
    segment.setObjectValue(3, 0x5000, 0, pattern(400));
    // CoE header, then upload-initiate command 0x40, index 0x5000 in little-endian order and
    // subindex 0.
    std::vector<uint8_t> initiate = {0x00, 0x20, 0x40, 0x00, 0x50, 0x00, 0, 0, 0, 0};
    bus.mailboxWrite(3, 3, initiate);
    ASSERT_TRUE(bus.mailboxReceive(3));
    std::vector<uint8_t> segmentRequest = {0x00, 0x20, 0x60, 0, 0, 0, 0, 0, 0, 0};
    bus.mailboxWrite(3, 3, segmentRequest);
    // The first segment request uses toggle 0, and the reply's toggle bit 0x10 echoes it as 0.
    ASSERT_EQ(bus.mailboxReceive(3)->second[2] & 0x10, 0);
    // The device expects toggle 1 next, so repeating toggle 0 breaks the sequence.
    bus.mailboxWrite(3, 3, segmentRequest);  // toggle 0 again
    auto abort = bus.mailboxReceive(3);
    ASSERT_TRUE(abort);
    EXPECT_EQ(abort->second[2], 0x80);
    // The top four bits of the CoE header read 2 on this abort, while the download answers at 580
    // carry a header starting 0x00, 0x30.
    EXPECT_EQ(get16(abort->second, 0) >> 12, 2) << "aborts travel as SDO requests";
    EXPECT_EQ(get32(abort->second, 6), 0x05030000u);
}

TEST_F(Coe, CompleteAccess)
{
    segment.setObjectValue(1, 0x2400, 2, le32(0x11223344));
    auto fromZero = bus.sdoUpload(1, 0x2400, 0, true);
    ASSERT_EQ(fromZero.abortCode, 0u);
    // Subindex 0 takes two bytes (0x20 and a zero byte), followed by 32 entries of 4 bytes each:
    // 130 bytes. Entry 2 therefore starts at offset 2 + 4.
    ASSERT_EQ(fromZero.data.size(), 2u + 32 * 4);
    EXPECT_EQ(fromZero.data[0], 0x20);
    EXPECT_EQ(fromZero.data[1], 0x00) << "subindex 0 takes 16 bits";
    EXPECT_EQ(get32(fromZero.data, 2 + 4), 0x11223344u);
    auto fromOne = bus.sdoUpload(1, 0x2400, 1, true);
    // Starting at subindex 1 leaves out the count, so entry 2 moves to offset 4 of 128 bytes.
    ASSERT_EQ(fromOne.data.size(), 32u * 4);
    EXPECT_EQ(get32(fromOne.data, 4), 0x11223344u);

    // Write-only entries read as zeros; a record of numbers works without subindex 0.
    auto settings = bus.sdoUpload(3, 0x5001, 1, true);
    ASSERT_EQ(settings.abortCode, 0u);
    EXPECT_EQ(settings.data, (std::vector<uint8_t>{0xE8, 3, 0, 0, 0xE8, 3, 0, 0, 0, 0, 0, 0}));

    // Complete download of the mapping: count and entries in one block.
    std::vector<uint8_t> block = {1, 0};
    for (uint8_t b : le32(0x24002020)) block.push_back(b);
    EXPECT_EQ(bus.sdoDownload(1, 0x1600, 0, block, true).abortCode, 0u);
    EXPECT_EQ(segment.objectValue(1, 0x1600, 0), std::vector<uint8_t>{1});
    EXPECT_EQ(segment.objectValue(1, 0x1600, 1), le32(0x24002020));

    // The foreign device does not offer complete access.
    EXPECT_EQ(bus.sdoUpload(2, 0x8000, 1, true).abortCode, 0x06010000u);
}

TEST_F(Coe, MinimalMappingChangesTheProcessDataSizes)
{
    struct Write {
        uint16_t index;
        uint8_t subindex;
        std::vector<uint8_t> value;
    };
    // Each mapping object is changed in three steps: count to 0, entry written, count restored.
    // MappingRulesAreEnforced shows that entries are refused while the count is nonzero.
    for (const auto& w : {Write{0x1C12, 0, {0}}, Write{0x1C12, 1, le16(0x1600)}, Write{0x1C12, 0, {1}},
                          Write{0x1C13, 0, {0}}, Write{0x1C13, 1, le16(0x1A00)}, Write{0x1C13, 0, {1}},
                          Write{0x1600, 0, {0}}, Write{0x1600, 1, le32(0x24002020)}, Write{0x1600, 0, {1}},
                          Write{0x1A00, 0, {0}}, Write{0x1A00, 1, le32(0x25002020)}, Write{0x1A00, 0, {1}}})
        ASSERT_EQ(bus.sdoDownload(1, w.index, w.subindex, w.value).abortCode, 0u) << std::hex << w.index;
    // The mapping is now one 32-bit output (0x2400:0x20) and one 32-bit input (0x2500:0x20), 4
    // bytes each, so the lengths `toSafeOp` uses by default are refused.
    EXPECT_FALSE(bus.toSafeOp(1, 0, 0x100)) << "the SII lengths no longer fit";
    // 0x12 is PRE-OP with acknowledge; it clears the error left by the refused SAFE-OP.
    bus.requestState(1, 0x12);
    EXPECT_TRUE(bus.toSafeOp(1, 0, 0x100, 4, 4));
}

TEST_F(Coe, MappingRulesAreEnforced)
{
    struct Case {
        const char* what;
        uint16_t index;
        uint8_t subindex;
        std::vector<uint8_t> value;
        uint32_t abortCode;
    };
    for (const auto& c : {Case{"entry while count is not 0", 0x1600, 1, le32(0x24002020), 0x06010003},
                          Case{"assignment while count is not 0", 0x1C12, 1, le16(0x1600), 0x06010003},
                          Case{"count above capacity", 0x1600, 0, {0x21}, 0x06090031}}) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(bus.sdoDownload(1, c.index, c.subindex, c.value).abortCode, c.abortCode);
    }
    // Clears the count so that the next cases reach the checks on the entry itself.
    ASSERT_EQ(bus.sdoDownload(1, 0x1600, 0, {0}).abortCode, 0u);
    for (const auto& c : {Case{"object that does not exist", 0x1600, 1, le32(0x77770120), 0x06040041},
                          Case{"input object into an output PDO", 0x1600, 1, le32(0x25000120), 0x06040041},
                          Case{"wrong bit length", 0x1600, 1, le32(0x24000110), 0x06040041}}) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(bus.sdoDownload(1, c.index, c.subindex, c.value).abortCode, c.abortCode);
    }
    ASSERT_EQ(bus.sdoDownload(1, 0x1C12, 0, {0}).abortCode, 0u);
    // 0x1A00 is the transmit PDO, which is mapped with 0x2500 input data, so it does not belong in
    // the output assignment 0x1C12.
    EXPECT_EQ(bus.sdoDownload(1, 0x1C12, 1, le16(0x1A00)).abortCode, 0x06090030u)
        << "transmit PDO on the output SM";

    // Mapping objects are writable in PRE-OP only.
    ASSERT_EQ(bus.sdoDownload(1, 0x1C12, 1, le16(0x1600)).abortCode, 0u);
    ASSERT_EQ(bus.sdoDownload(1, 0x1C12, 0, {1}).abortCode, 0u);
    // The mapping is back to one entry, and 0x20 bits make a 4-byte output. The inputs keep their
    // 16 bytes, hence `toSafeOp(..., 4, 16)`.
    ASSERT_EQ(bus.sdoDownload(1, 0x1600, 1, le32(0x24000120)).abortCode, 0u);
    ASSERT_EQ(bus.sdoDownload(1, 0x1600, 0, {1}).abortCode, 0u);
    ASSERT_TRUE(bus.toSafeOp(1, 0, 0x100, 4, 16));
    // In SAFE-OP the same kind of write that succeeded in PRE-OP is refused with 0x08000022.
    EXPECT_EQ(bus.sdoDownload(1, 0x1600, 0, {0}).abortCode, 0x08000022u);
}

TEST_F(Coe, AbortAndRefusalKnobs)
{
    // The abort knob matches every subindex of 0x4041 only, so the neighbouring object 0x4040 is
    // still served.
    segment.faults().abortSdo(1, 0x4041, ecsim::DeviceFaults::kAnySubindex, 0x08000020);
    EXPECT_EQ(bus.sdoUpload(1, 0x4041, 0).abortCode, 0x08000020u);
    EXPECT_EQ(bus.sdoUpload(1, 0x4040, 0).abortCode, 0u);

    // The next two uploads get no working counter and so count as unanswered. The third upload
    // goes through normally.
    segment.faults().refuseNext(1, ecsim::TransferKind::SdoUpload, 2, ecsim::RefusalStyle::NoWorkingCounter);
    EXPECT_FALSE(bus.sdoUpload(1, 0x1008, 0).answered);
    EXPECT_FALSE(bus.sdoUpload(1, 0x1008, 0).answered);
    EXPECT_EQ(bus.sdoUpload(1, 0x1008, 0).abortCode, 0u);

    // A single download is refused with the chosen abort code. The knob is tied to downloads, so
    // the uploads after it are unaffected.
    segment.faults().refuseNext(1, ecsim::TransferKind::SdoDownload, 1, ecsim::RefusalStyle::ErrorAnswer,
                                0x06060000);
    EXPECT_EQ(bus.sdoDownload(1, 0x8000, 0, le16(1)).abortCode, 0x06060000u);
    EXPECT_EQ(bus.sdoDownload(1, 0x8000, 0, le16(1)).abortCode, 0u);
    EXPECT_EQ(bus.sdoUpload(1, 0x8000, 0).abortCode, 0u) << "uploads were not refused";
}

TEST_F(Coe, NotServedInBootstrap)
{
    // From the fixture's PRE-OP, the device goes to INIT and then to BOOT, the only legal route.
    bus.requestState(1, 0x01);
    bus.requestState(1, 0x03);
    ASSERT_EQ(bus.alStatus(1), 0x03);
    bus.mailboxWrite(1, 3, {0x00, 0x20, 0x40, 0x08, 0x10, 0x00, 0, 0, 0, 0});
    auto reply = bus.mailboxReceive(1);
    ASSERT_TRUE(reply);
    // The device answers with mailbox type 0, a mailbox error, and does not reply to the SDO
    // request.
    EXPECT_EQ(reply->first, 0) << "mailbox error: protocol not available";
}

namespace {

// Own device with a small mailbox so that answers need several fragments.
ecsim::DeviceProfile smallMailbox()
{
    auto profile = ecsim::ownDeviceProfile();
    // Every mailbox size is 24 bytes and the input mailbox moves to 0x1020. `buildSii` runs only
    // after all of these fields are set, so it sees the new values.
    profile.mailboxOutSize = profile.mailboxInSize = profile.bootMailboxOutSize = profile.bootMailboxInSize =
        24;
    profile.mailboxInStart = profile.bootMailboxInStart = 0x1020;
    profile.syncManagers[0].length = 24;
    profile.syncManagers[1] = {0x1020, 24, 0x22, 1, ecsim::SyncManagerType::kMailboxIn};
    ecsim::buildSii(profile);
    return profile;
}

// `opcode` carries 0x80 while more fragments follow. `left` counts the fragments still to come,
// e.g. 2, 1, 0 for three fragments.
struct Fragment {
    uint8_t opcode;
    uint16_t left;
    std::vector<uint8_t> payload;
};

// Always talks to position 1. It prepends the CoE header, writes the request and collects replies
// until one arrives without 0x80 in its opcode or no reply comes at all.
std::vector<Fragment> infoExchange(SimBus& bus, std::vector<uint8_t> request)
{
    // CoE header of an SDO information request, then the request.
    request.insert(request.begin(), {uint8_t(0x00), uint8_t(0x80)});
    const std::vector<uint8_t>& message = request;
    bus.mailboxWrite(1, 3, message);
    std::vector<Fragment> fragments;
    while (true) {
        auto reply = bus.mailboxReceive(1);
        if (!reply) break;
        auto& body = reply->second;
        // Byte 2 is the opcode, bytes 4 and 5 the fragments-left count, and the payload starts at
        // byte 6.
        fragments.push_back({body[2], get16(body, 4), std::vector<uint8_t>(body.begin() + 6, body.end())});
        if ((body[2] & 0x80) == 0) break;
    }
    return fragments;
}

}  // namespace

TEST(SdoInformation, ObjectListComesInFragments)
{
    ecsim::Segment segment({smallMailbox()});
    SimBus bus(segment);
    bus.enumerate();
    ASSERT_TRUE(bus.toPreOp(1));
    // Opcode 0x01 requests the object list, and the trailing 0x01 selects list type 1, which the
    // reply repeats as its first value.
    auto fragments = infoExchange(bus, {0x01, 0x00, 0x00, 0x00, 0x01, 0x00});
    // With a 24-byte mailbox, the full index list needs at least three fragments.
    ASSERT_GE(fragments.size(), 3u);
    std::vector<uint16_t> indexes;
    for (size_t i = 0; i < fragments.size(); ++i) {
        EXPECT_EQ(fragments[i].opcode & 0x7F, 0x02);
        EXPECT_EQ(fragments[i].left, fragments.size() - 1 - i);
        EXPECT_EQ((fragments[i].opcode & 0x80) != 0, i + 1 < fragments.size());
        // The payload is read as 16-bit values. An odd trailing byte is skipped.
        for (size_t at = 0; at + 1 < fragments[i].payload.size(); at += 2)
            indexes.push_back(get16(fragments[i].payload, at));
    }
    ASSERT_FALSE(indexes.empty());
    EXPECT_EQ(indexes.front(), 1) << "the first fragment starts with the list type";
    indexes.erase(indexes.begin());
    // After the list type is dropped, one index remains per object in the dictionary.
    EXPECT_EQ(indexes.size(), segment.profile(1).dictionary.objects().size());
    EXPECT_NE(std::find(indexes.begin(), indexes.end(), 0x4041), indexes.end());
}

TEST(SdoInformation, DescriptionsAndErrors)
{
    ecsim::Segment segment({ecsim::ownDeviceProfile()});
    SimBus bus(segment);
    bus.enumerate();
    ASSERT_TRUE(bus.toPreOp(1));

    // Opcode 0x03 asks for the description of object 0x2400, written little-endian as 0x00, 0x24.
    auto object = infoExchange(bus, {0x03, 0x00, 0x00, 0x00, 0x00, 0x24});
    ASSERT_EQ(object.size(), 1u);
    EXPECT_EQ(object[0].opcode, 0x04);
    EXPECT_EQ(get16(object[0].payload, 0), 0x2400);
    // After the index come the data type 0x0007, maximum subindex 0x20 and object code 8, then the
    // name.
    EXPECT_EQ(get16(object[0].payload, 2), 0x0007);
    EXPECT_EQ(object[0].payload[4], 0x20);
    EXPECT_EQ(object[0].payload[5], 8) << "ARRAY";
    EXPECT_EQ(std::string(object[0].payload.begin() + 6, object[0].payload.end()), "Outputs");

    // Opcode 0x05 asks about entry 0x4041:0; the last byte, 0x07, is the value info selector.
    auto entry = infoExchange(bus, {0x05, 0x00, 0x00, 0x00, 0x41, 0x40, 0x00, 0x07});
    ASSERT_EQ(entry.size(), 1u);
    EXPECT_EQ(entry[0].opcode, 0x06);
    EXPECT_EQ(get16(entry[0].payload, 4), 0x000A) << "OCTET_STRING";
    // The bit length is 64, matching the 8-byte value of 0x4041 that the uploads read.
    EXPECT_EQ(get16(entry[0].payload, 6), 64);
    EXPECT_EQ(get16(entry[0].payload, 8), 0x07);
    EXPECT_EQ(std::string(entry[0].payload.begin() + 10, entry[0].payload.end()), "Unique id");

    struct Case {
        std::vector<uint8_t> request;
        uint32_t code;
    };
    for (const auto& c : {Case{{0x03, 0, 0, 0, 0x34, 0x12}, 0x06020000},
                          Case{{0x05, 0, 0, 0, 0x00, 0x24, 0x40, 0x07}, 0x06090011}}) {
        auto error = infoExchange(bus, c.request);
        ASSERT_EQ(error.size(), 1u);
        EXPECT_EQ(error[0].opcode, 0x07);
        EXPECT_EQ(get32(error[0].payload), c.code);
    }
}

TEST_F(Coe, DownloadAnswerKnobsAndAbortsFromTheMaster)
{
    // Reserved bits in both answers, the segment response unpadded.
    segment.faults().setSdoDownloadReservedBits(3, 0x0B);
    segment.faults().setShortDownloadSegmentReply(3, true);
    // Download-initiate command 0x21 announces a total of 300 bytes. The first 20 bytes of the
    // value follow in the same message.
    std::vector<uint8_t> initiate = {0x00, 0x20, 0x21, 0x00, 0x50, 0x00};
    auto total = le32(300);
    initiate.insert(initiate.end(), total.begin(), total.end());
    auto value = pattern(300);
    initiate.insert(initiate.end(), value.begin(), value.begin() + 20);
    ASSERT_GT(bus.mailboxWrite(3, 3, initiate), 0);
    auto answer = bus.mailboxReceive(3);
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->second.size(), 10u);
    // 0x60 with the reserved bits 0x0B added gives 0x6B.
    EXPECT_EQ(answer->second[2], 0x6B);
    std::vector<uint8_t> segmentRequest = {0x00, 0x20, 0x00};
    // A segment with toggle 0 carries the next 100 bytes, so 120 of the 300 bytes have arrived.
    segmentRequest.insert(segmentRequest.end(), value.begin() + 20, value.begin() + 120);
    ASSERT_GT(bus.mailboxWrite(3, 3, segmentRequest), 0);
    answer = bus.mailboxReceive(3);
    ASSERT_TRUE(answer);
    // Three bytes only: the header followed by 0x20 | 0x0B.
    EXPECT_EQ(answer->second, (std::vector<uint8_t>{0x00, 0x30, 0x2B}));

    // The master gives up: the abort is recorded, not answered, and the transfer is gone.
    std::vector<uint8_t> abort = {0x00, 0x20, 0x80, 0x00, 0x50, 0x00};
    auto code = le32(0x05040000);
    abort.insert(abort.end(), code.begin(), code.end());
    ASSERT_GT(bus.mailboxWrite(3, 3, abort), 0);
    // The master's abort produces no reply, but the device records its index, subindex and code.
    EXPECT_FALSE(bus.mailboxReceive(3, 5));
    EXPECT_EQ(segment.faults().abortsReceived(3),
              (std::vector<ecsim::ReceivedAbort>{{0x5000, 0, 0x05040000}}));
    // A segment with toggle 1 would have been the correct next one. It is refused because the
    // abort closed the transfer.
    segmentRequest[2] = 0x10;
    ASSERT_GT(bus.mailboxWrite(3, 3, segmentRequest), 0);
    answer = bus.mailboxReceive(3);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->second[2], 0x80);
    EXPECT_EQ(get32(answer->second, 6), 0x05040001u) << "invalid command: no transfer open";
    // `clearDevice` also empties the list of recorded aborts.
    segment.faults().clearDevice(3);
    EXPECT_TRUE(segment.faults().abortsReceived(3).empty());
}

TEST_F(Coe, CompleteAccessOfTheAssignmentAndItsRefusalKnob)
{
    auto complete = bus.sdoUpload(1, 0x1C12, 0, true);
    ASSERT_EQ(complete.abortCode, 0u);
    auto count = bus.sdoUpload(1, 0x1C12, 0);
    auto first = bus.sdoUpload(1, 0x1C12, 1);
    ASSERT_EQ(count.abortCode | first.abortCode, 0u);
    ASSERT_GE(complete.data.size(), 4u);
    // With count n, the complete upload holds n, a padding byte and n 16-bit entries: 2 + 2n
    // bytes.
    EXPECT_EQ(complete.data.size(), 2u + 2u * count.data[0]) << "count, padding byte, 16-bit entries";
    EXPECT_EQ(complete.data[0], count.data[0]);
    EXPECT_EQ(get16(complete.data, 2), get16(first.data));

    // The knob aborts complete uploads and downloads with the given code, while single-entry
    // uploads still succeed.
    segment.faults().abortCompleteAccess(1, 0x06040043);
    EXPECT_EQ(bus.sdoUpload(1, 0x1C12, 0, true).abortCode, 0x06040043u);
    EXPECT_EQ(bus.sdoDownload(1, 0x1C12, 0, complete.data, true).abortCode, 0x06040043u);
    EXPECT_EQ(bus.sdoUpload(1, 0x1C12, 1).data, first.data) << "single entries are still served";
}
