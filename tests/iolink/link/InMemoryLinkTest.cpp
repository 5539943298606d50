// The link in process: IoLinkLib on a link of its own, connected to the simulated master over the
// in-memory line. Start-up, the link thread and the operations run as in the field; the
// pseudo-terminal tests stay the integration tier. Ends with a bounded fuzz run of the receive
// path through the line.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "tests/iolink/link/Eventually.h"
#include "tests/iolink/link/InMemoryLine.h"
#include "iolink/link/ErrorCodes.h"
#include "iolink/link/IoLinkLib.h"
#include "iolink/link/LinkState.h"
#include "iolink/link/LinkThread.h"
#include "iolink/link/ResponseDispatcher.h"
#include "iolink/link/SerialTransport.h"

using namespace iolink;
using namespace std::chrono_literals;

namespace {

class InMemoryLink : public testing::Test {
protected:
    void TearDown() override { stopLinkThread(link); }

    void connect()
    {
        testing::internal::CaptureStdout();  // events and the loss of the link are printed
        const Result connected = lib.connectToMaster(iolinktest::MemoryLines::kPortName);
        ASSERT_TRUE(connected.getResult()) << connected.getMessage();
        const Result operating = lib.switchToIoLinkMode();
        ASSERT_TRUE(operating.getResult()) << operating.getMessage();
    }

    iolsim::Simulator sim;
    iolinktest::MemoryLines lines{sim};
    LinkState link;
    IoLinkLib lib{link};
};

TEST_F(InMemoryLink, ConnectsReadsWritesAndDisconnects)
{
    connect();
    EXPECT_TRUE(linkThreadRunning(link));
    EXPECT_NE(&link, &linkState()) << "the object works on its own link";
    EXPECT_EQ(linkState().portCount, 0) << "the process's link stays untouched";

    const ResultLong vendor = lib.odReadLong(0x1018, 1);
    ASSERT_TRUE(vendor.getResult()) << vendor.getMessage();
    EXPECT_EQ(vendor.getLong(), sim.device().vendorId);

    uint32_t state = 0;
    ASSERT_TRUE(lib.requestPortState(state).getResult());
    EXPECT_EQ(state, PORT_STATE_OPERATE);
    EXPECT_EQ(lib.portSnapshot().deviceId, sim.device().deviceId) << "identification read by the link thread";

    const Result disconnected = lib.disconnect();
    ASSERT_TRUE(disconnected.getResult()) << disconnected.getMessage();
    EXPECT_FALSE(linkThreadRunning(link));
    testing::internal::GetCapturedStdout();
}

TEST_F(InMemoryLink, ASilentMasterLosesTheLink)
{
    connect();
    sim.changeFaults([](iolsim::FaultKnobs& f) { f.silentMaster = true; });
    EXPECT_TRUE(eventually([this] { return !linkThreadRunning(link); }, 10s));
    EXPECT_EQ(link.portCount, 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Callback >Connection Lost<"), std::string::npos);
}

TEST_F(InMemoryLink, NoMasterBehindTheLineFailsTheStartUp)
{
    sim.changeFaults([](iolsim::FaultKnobs& f) { f.silentMaster = true; });
    const Result connected = lib.connectToMaster(iolinktest::MemoryLines::kPortName);
    EXPECT_FALSE(connected.getResult());
    EXPECT_EQ(connected.getMessage(),
              "Error connecting to master" + errorCodeText(ERROR_MASTER_NOT_CONNECTED));
}

TEST(InMemoryLine, PacesBytesAtTheBaudRate)
{
    iolsim::Simulator sim;
    iolinktest::InMemoryLine line(sim, 9600);  // about 1 ms a byte
    ASSERT_TRUE(line.open("mem:"));
    line.inject(std::vector<uint8_t>(50, 0x55));
    const auto start = std::chrono::steady_clock::now();
    uint8_t buffer[64];
    size_t total = 0;
    while (total < 50) {
        size_t received = 0;
        ASSERT_EQ(line.readSome(buffer, sizeof buffer, received, 1000ms), ByteLine::Outcome::progress);
        total += received;
    }
    // 50 bytes of 10 bits at 9600 baud take 52 ms; a line that does not pace takes none.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 45ms);
}

// Hostile answers on the line, read and handled the way the link thread does: every read ends
// with a defined code, nothing is written past the buffer, and the port state stays a known one.
TEST(InMemoryLineFuzz, TheReceivePathSurvivesHostileBytes)
{
    iolsim::Simulator sim;
    LinkState link;
    link.line.port = std::make_unique<iolinktest::InMemoryLine>(sim);
    auto* line = static_cast<iolinktest::InMemoryLine*>(link.line.port.get());
    ASSERT_TRUE(line->open("mem:"));
    link.line.comState = COM_OPEN;
    link.portCount = 1;

    std::mt19937 random(20261213);
    const std::vector<std::vector<uint8_t>> templates = {
        {PROCESS_DATA, 6, 0x40, 0x02},
        {ISDU_RESULT, 8, 0, 3, 1, 2},
        {EVENT_REQUEST, 11, 0, 0, 1, 0, 2, 0, 0xFF, 0x21},
        {WRITE_PORT_CONFIG, 5, 0, 0},
        {ISDU_REQUEST, 5, 0, 0},
        {0x80, 3},
        {PROCESS_DATA, 0, 0x01, 0x04},
        {SET_PD_LENGTHS, 4, 0},
    };
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> bytes = templates[random() % templates.size()];
        const int mutations = static_cast<int>(random() % 4);
        for (int m = 0; m < mutations && !bytes.empty(); ++m) {
            bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
        }
        uint8_t sum = 0;
        for (const uint8_t b : bytes) {
            sum ^= b;
        }
        bytes.push_back(random() % 2 == 0 ? sum : static_cast<uint8_t>(random()));
        // Filler behind every answer, so no read waits for bytes that never come.
        for (size_t i = 0; i < kFrameCapacity; ++i) {
            bytes.push_back(static_cast<uint8_t>(random()));
        }
        line->inject(bytes);

        std::vector<uint8_t> buffer(kFrameCapacity + 16, 0xCD);
        const uint32_t code = receiveFrame(link.line, buffer.data(), kFrameCapacity);
        ASSERT_TRUE(code == OK || code == ERROR_BUFFER_TOO_SMALL || code == ERROR_GENERAL_ERROR) << code;
        for (size_t i = kFrameCapacity; i < buffer.size(); ++i) {
            ASSERT_EQ(buffer[i], 0xCD) << "read past the buffer in round " << round;
        }
        if (code == OK) {
            ASSERT_LE(frameLength(buffer.data()), kFrameCapacity);
            (void)handleResponse(link, buffer.data());
        }
        const uint32_t state = link.ports[0].record.portState;
        ASSERT_TRUE(state <= PORT_STATE_DIGITAL_OUTPUT || state == PORT_STATE_CHANGING) << state;
        discardStaleInput(link.line, 0ms);
        while (link.requests.pop(link.txBuffer)) {
            ASSERT_TRUE(checksumValid(link.txBuffer.data(), kFrameCapacity));
        }
    }
}

}  // namespace
