// Logical process data through the FMMUs of a mixed chain.
#include "tests/sim/ethercat/SimBus.h"

#include <gtest/gtest.h>

using namespace simtest;

namespace {

// Outputs: own 16 bytes at 0, io 1 byte at 16, foreign 2 bytes at 17 (19 bytes);
// inputs: own 16 bytes at 19, io 1 byte at 35, foreign 4 bytes at 36 (40 bytes in all).
struct ProcessData : ::testing::Test {
    ProcessData()
        : segment({ecsim::ownDeviceProfile(), ecsim::digitalIoProfile(), ecsim::foreignCoeProfile()}),
          bus(segment)
    {
        bus.enumerate();
        for (size_t position = 1; position <= 3; ++position) bus.toPreOp(position);
        // The second and third arguments are each device's logical output and input starts from
        // the layout above.
        bus.configureProcessData(1, 0, 19, -1, -1);
        bus.configureProcessData(2, 16, 35, -1, -1);
        bus.configureProcessData(3, 17, 36, -1, -1);
    }
    // Each device is asked for SAFEOP (0x04). On failure, the message carries the AL status code.
    void safeOp()
    {
        for (size_t position = 1; position <= 3; ++position) {
            bus.requestState(position, 0x04);
            ASSERT_EQ(bus.alStatus(position), 0x04) << position << " code " << bus.alStatusCode(position);
        }
    }
    std::optional<Datagram> lrw(std::vector<uint8_t> image)
    {
        // Logical address 0: ADP and ADO together form the 32-bit logical address.
        return bus.exchange({LRW, 0, 0, std::move(image)});
    }

    ecsim::Segment segment;
    SimBus bus;
};

}  // namespace

TEST_F(ProcessData, NotCountedBeforeSafeOp)
{
    // Before SAFEOP the devices do not count logical access, so even the whole 40-byte image gives
    // 0.
    EXPECT_EQ(lrw(std::vector<uint8_t>(40, 0))->wkc, 0);
}

TEST_F(ProcessData, WorkingCounterOverMixedDevices)
{
    safeOp();
    struct Case {
        const char* what;
        uint8_t command;
        uint32_t address;
        uint16_t length;
        uint16_t wkc;
    };
    // Per device, LRW counts 1 for a read and 2 for a write. The whole image gives 3 × 3 = 9, the
    // outputs 3 × 2 = 6 and the inputs 3 × 1 = 3. The io device's output byte 16 gives 2. LRD and
    // LWR count 1 per device. Logical 0x10000 lies past the image and gives 0.
    for (Case c : {Case{"LRW over all", LRW, 0, 40, 9}, Case{"LRW over outputs only", LRW, 0, 19, 6},
                   Case{"LRW over inputs only", LRW, 19, 21, 3},
                   Case{"LRW over the io device only", LRW, 16, 1, 2}, Case{"LRD over all", LRD, 0, 40, 3},
                   Case{"LWR over all", LWR, 0, 40, 3}, Case{"LRW outside", LRW, 0x10000, 40, 0}}) {
        auto answer = bus.exchange(
            {c.command, uint16_t(c.address), uint16_t(c.address >> 16), std::vector<uint8_t>(c.length, 0)});
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->wkc, c.wkc) << c.what;
    }
}

TEST_F(ProcessData, OutputsAreLoopedBackToInputs)
{
    safeOp();
    std::vector<uint8_t> image(40, 0);
    // Output bytes 0 to 18 hold 0xA0 to 0xB2, and the 21 input bytes stay 0.
    for (size_t i = 0; i < 19; ++i) image[i] = uint8_t(0xA0 + i);
    // The first LRW stores the outputs. The second shows them looped back into each device's
    // inputs.
    lrw(image);
    auto answer = lrw(image);
    ASSERT_TRUE(answer);
    EXPECT_EQ(std::vector<uint8_t>(answer->data.begin() + 19, answer->data.begin() + 35),
              std::vector<uint8_t>(image.begin(), image.begin() + 16));
    EXPECT_EQ(answer->data[35], image[16]);
    // The foreign device's two output bytes at 17 come back as the first word of its four input
    // bytes at 36.
    EXPECT_EQ(get16(answer->data, 36), get16(image, 17));
    EXPECT_EQ(std::vector<uint8_t>(answer->data.begin(), answer->data.begin() + 19),
              std::vector<uint8_t>(image.begin(), image.begin() + 19))
        << "outputs come back as sent";
    // Object 0x2400:01 holds output bytes 0 to 3. Object 0x2500:04 holds bytes 12 to 15, which are
    // 0xAC to 0xAF.
    EXPECT_EQ(segment.objectValue(1, 0x2400, 1), (std::vector<uint8_t>{0xA0, 0xA1, 0xA2, 0xA3}));
    EXPECT_EQ(segment.objectValue(1, 0x2500, 4), (std::vector<uint8_t>{0xAC, 0xAD, 0xAE, 0xAF}));
}

TEST_F(ProcessData, InputObjectsSetByATestAppear)
{
    auto profile = ecsim::foreignCoeProfile();
    // Without loopback, the inputs come only from object values set by the test.
    profile.loopbackProcessData = false;
    ecsim::Segment plain({profile});
    SimBus plainBus(plain);
    plainBus.enumerate();
    ASSERT_TRUE(plainBus.toPreOp(1));
    ASSERT_TRUE(plainBus.toSafeOp(1, 0, 2));
    plain.setObjectValue(1, 0x6000, 2, le16(0x1234));
    auto answer = plainBus.exchange({LRD, 0, 0, std::vector<uint8_t>(6, 0)});
    // The value set in 0x6000:02 appears at logical bytes 4 and 5 of the 6-byte LRD image.
    EXPECT_EQ(get16(answer->data, 4), 0x1234);
}

TEST(ProcessDataBits, BitGranularFmmuTouchesOnlyItsBits)
{
    auto profile = ecsim::profileFromSiiFile(std::string(FSN_SII_FOLDER) + "el2004.bin");
    // Reading the SII image can fail, so the test stops there rather than dereference an empty
    // profile.
    ASSERT_TRUE(profile);
    ecsim::Segment segment({*profile});
    SimBus bus(segment);
    bus.enumerate();
    ASSERT_TRUE(bus.toPreOp(1));
    ASSERT_TRUE(bus.toSafeOp(1, 0, 0));
    // Logical bits 4..7 of byte 0 onto physical bits 0..3 of 0x0F00.
    std::vector<uint8_t> fmmu = {0, 0, 0, 0, 1, 0, 4, 7, 0x00, 0x0F, 0, 2, 1, 0, 0, 0};
    bus.fpwr(1, 0x0600, fmmu);
    auto answer = bus.exchange({LWR, 0, 0, {0xA5}});
    EXPECT_EQ(answer->wkc, 1);
    // LWR of 0xA5 carries 0xA in logical bits 4 to 7. These land in physical bits 0 to 3, so
    // 0x0F00 reads 0x0A.
    EXPECT_EQ(segment.memory(1, 0x0F00, 1)[0], 0x0A);
}
