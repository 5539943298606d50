// A port's life as the status bytes of successive PROCESS_DATA answers show it: IO-Link start
// through preoperate to operate, the preoperational mode, inactive and digital modes, power.
#include <gtest/gtest.h>

#include "tests/sim/iolink/SimClient.h"

namespace iolsim::test {
namespace {

// Status bytes expected in byte 2 of a PROCESS_DATA answer for each phase of the port.
constexpr uint8_t kStartup = kStatusProcessDataInvalid;
constexpr uint8_t kPreop = kStatusPreoperate | kStatusProcessDataInvalid;
constexpr uint8_t kOperate = kStatusOperate;

// Runs the given number of PROCESS_DATA cycles and keeps only each answer's status byte.
std::vector<uint8_t> statusSequence(SimClient& client, unsigned cycles)
{
    std::vector<uint8_t> seen;
    for (unsigned i = 0; i < cycles; ++i) seen.push_back(client.cycle()[2]);
    return seen;
}

TEST(PortSequence, IoLinkStartFollowsTheConfiguredCycleCounts)
{
    struct Case {
        const char* name;
        ModeCode mode;
        // Cycle counts passed to setStartupCycles.
        uint32_t preoperateAfter, operateAfter;
        std::vector<uint8_t> status0;
    };
    // Counts 2 and 3 give one start-up answer, three preoperate answers, then operate. With
    // operateAfter 0 the port skips preoperate, and with both counts 0 it shows operate from the
    // first answer.
    const Case cases[] = {
        {"operational, defaults",
         ModeCode::IoLinkOperational,
         2,
         3,
         {kStartup, kPreop, kPreop, kPreop, kOperate, kOperate}},
        {"operational, operate directly", ModeCode::IoLinkOperational, 2, 0, {kStartup, kOperate, kOperate}},
        {"operational, at once", ModeCode::IoLinkOperational, 0, 0, {kOperate, kOperate}},
        {"preoperational stays in preoperate",
         ModeCode::IoLinkPreoperational,
         1,
         kNeverCycles,
         {kPreop, kPreop, kPreop, kPreop, kPreop}},
    };
    for (const auto& c : cases) {
        SimClient client;
        // The third count gets operateAfter here. The preoperational test below sets it apart and
        // shows it is what lets a preoperational port reach operate.
        client.sim.setStartupCycles(c.preoperateAfter, c.operateAfter, c.operateAfter);
        // {0, 0} is the accepted answer. The port is configured with 2 input bytes and 1 output
        // byte.
        ASSERT_EQ(client.send(portConfig(c.mode, 2, 1)), request(Service::WritePortConfig, {0, 0}));
        EXPECT_EQ(statusSequence(client, static_cast<unsigned>(c.status0.size())), c.status0) << c.name;
    }
}

TEST(PortSequence, PreoperationalModeMayBeToldToGoOn)
{
    SimClient client;
    // In preoperational mode, a third count of 2 brings operate on the second answer, even though
    // operateAfter is 3.
    client.sim.setStartupCycles(0, 3, 2);
    ASSERT_EQ(client.send(portConfig(ModeCode::IoLinkPreoperational, 2, 1)),
              request(Service::WritePortConfig, {0, 0}));
    EXPECT_EQ(statusSequence(client, 2), (std::vector<uint8_t>{kPreop, kOperate}));
}

// Inactive and digital modes show their final status on the very first answer, with no start-up
// phase.
TEST(PortSequence, OtherModesShowAtOnce)
{
    struct Case {
        const char* name;
        Bytes config;
        uint8_t status0;
        // An answer is code, length, two status bytes, the input bytes and a checksum, so one
        // input byte gives 4 + 1 + 1 = 6.
        std::size_t answerLength;
    };
    const Case cases[] = {
        {"inactive", portConfig(ModeCode::Inactive, 0, 0), kStatusProcessDataInvalid, 5},
        {"digital input, one input byte", portConfig(ModeCode::DigitalInput, 1, 0), 0, 6},
        {"digital output", portConfig(ModeCode::DigitalOutput, 0, 1), 0, 5},
    };
    for (const auto& c : cases) {
        SimClient client;
        // The input line is raised before configuring, which must not change the status these
        // modes show.
        client.sim.setDigitalInput(true);
        ASSERT_EQ(client.send(c.config), request(Service::WritePortConfig, {0, 0}));
        // Byte 10 of the record is the configured output length, so each cycle carries that many
        // output bytes.
        Bytes pd = client.cycle(c.config[10]);
        ASSERT_EQ(pd.size(), c.answerLength) << c.name;
        EXPECT_EQ(pd[2], c.status0) << c.name;
        // The high nibble of byte 3 is the condition and the low nibble the ISDU progress; both
        // are zero here.
        EXPECT_EQ(pd[3], 0) << c.name;
    }
}

TEST(PortSequence, DigitalInputAndOutputFollowTheLine)
{
    SimClient client;
    ASSERT_EQ(client.send(portConfig(ModeCode::DigitalInput, 1, 0)),
              request(Service::WritePortConfig, {0, 0}));
    // Byte 4 is the one input byte and follows the simulated line: 0, then 1 after it is raised.
    EXPECT_EQ(client.cycle()[4], 0);
    client.sim.setDigitalInput(true);
    EXPECT_EQ(client.cycle()[4], 1);

    ASSERT_EQ(client.send(portConfig(ModeCode::DigitalOutput, 0, 1)),
              request(Service::WritePortConfig, {0, 0}));
    // Payload: two control bytes, then the output byte, which drives the output line.
    client.send(request(Service::ProcessData, {0, 0, 1}));
    EXPECT_TRUE(client.sim.digitalOutput());
    client.send(request(Service::ProcessData, {0, 0, 0}));
    EXPECT_FALSE(client.sim.digitalOutput());
}

TEST(PortSequence, ProcessDataFlowsOnlyInOperate)
{
    SimClient client;
    client.sim.setProcessDataInput({0xAB, 0xCD});
    // Preoperate after 2 cycles and operate after 0, so the port goes from one start-up answer
    // straight to operate.
    client.sim.setStartupCycles(2, 0);
    ASSERT_EQ(client.send(portConfig(ModeCode::IoLinkOperational, 2, 1)),
              request(Service::WritePortConfig, {0, 0}));
    // After this, answers carry two input bytes and requests carry one output byte.
    ASSERT_EQ(client.send(request(Service::SetPdLengths, {0, 1, 0, 2})), request(Service::SetPdLengths, {0}));
    // Start-up cycle: input zeros, output not taken.
    EXPECT_EQ(client.send(request(Service::ProcessData, {0, 0, 0x77})),
              request(Service::ProcessData, {kStartup, 0, 0, 0}));
    EXPECT_TRUE(client.sim.processDataOutput().empty());
    // In operate, the input bytes are delivered and the output byte 0x77 is taken in the same
    // cycle.
    EXPECT_EQ(client.send(request(Service::ProcessData, {0, 0, 0x77})),
              request(Service::ProcessData, {kOperate, 0, 0xAB, 0xCD}));
    EXPECT_EQ(client.sim.processDataOutput(), Bytes{0x77});
}

TEST(PortSequence, ReconfigurationRestartsTheDevice)
{
    SimClient client;
    client.bringToOperate();
    ASSERT_EQ(client.send(portConfig(ModeCode::IoLinkOperational, 2, 1)),
              request(Service::WritePortConfig, {0, 0}));
    // A new config while operating sends the port back to start-up on the very next cycle.
    EXPECT_EQ(client.cycle()[2], kStartup);
}

TEST(PortSequence, PowerOffTakesTheDeviceAwayAndPowerOnStartsItAgain)
{
    SimClient client;
    client.bringToOperate();
    ASSERT_EQ(client.send(request(Service::PowerOff, {0})), request(Service::PowerOff, {0}));
    Bytes pd = client.cycle();
    EXPECT_EQ(pd[2], kStatusProcessDataInvalid);
    // The condition nibble reports that no device is present while the port has no power.
    EXPECT_EQ(pd[3] >> 4, kConditionNoDevice);
    EXPECT_FALSE(client.sim.port().powered);
    EXPECT_EQ(client.sim.queuedEvents(), 0u);  // switched off, not lost

    ASSERT_EQ(client.send(request(Service::PowerOn, {0})), request(Service::PowerOn, {0}));
    pd = client.cycle();
    EXPECT_EQ(pd[2], kStartup);
    EXPECT_EQ(pd[3] >> 4, kConditionNone);
    // Ten cycles are enough for the default start-up counts to reach operate again.
    client.cycles(10);
    EXPECT_EQ(client.sim.port().phase, PortPhase::Operate);
}

TEST(PortSequence, ControlBytesAreRecorded)
{
    SimClient client;
    client.send(request(Service::ProcessData, {0x00, 0xA8}));
    client.send(request(Service::ProcessData, {0x40, 0x00}));
    PortView v = client.sim.port();
    EXPECT_EQ(v.controlByte0, 0x40);
    EXPECT_EQ(v.controlByte1, 0x00);
    // controlBitsSeen1 still shows 0xA8 after control byte 1 went back to 0, so it keeps the bits
    // seen earlier.
    EXPECT_EQ(v.controlBitsSeen1, 0xA8);
    // Each PROCESS_DATA request counts, even though no port was configured.
    EXPECT_EQ(client.sim.statistics().processDataCycles, 2u);
}

}  // namespace
}  // namespace iolsim::test
