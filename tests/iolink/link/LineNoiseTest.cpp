// The link thread against a master the test plays by hand on a pseudo-terminal, so that a stray
// byte can be put exactly in front of one answer and every repetition it causes can be counted:
// a request that arrives while the link's failure count is above zero is a repetition.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/iolink/link/PseudoTerminal.h"
#include "iolink/link/ErrorCodes.h"
#include "iolink/link/LinkState.h"
#include "iolink/link/LinkThread.h"
#include "iolink/link/PortLinkThread.h"
#include "iolink/link/PortOperations.h"
#include "iolink/link/PortStateMachine.h"

using namespace iolink;
using namespace std::chrono_literals;

namespace {

constexpr auto kRequestWait = 2s;  // generous: the link sends every few milliseconds

class NoisyLine : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(openSerialPort(link.line, terminal.slavePath()), OK);
        link.line.comState = COM_OPEN;
        link.portCount = 1;
        link.totalInputLength = 0;
        link.totalOutputLength = 0;
        link.cyclePeriod = kCyclicCyclePeriod;
        link.errorCount = 0;
        link.connectionLostCallback = nullptr;
        link.deviceEventCallback = nullptr;
        link.portEventCallback = nullptr;
        link.requests.clear();
        PortLink& port = link.ports[0];
        port.sequenceStep = STEP_IDLE;
        port.isduState = ISDU_IDLE;
        port.eventOutstanding = 0;
        port.control = {};
        port.record.portState = PORT_STATE_OPERATE;
        ASSERT_EQ(startLinkThread(link), OK);
    }

    void TearDown() override
    {
        stopLinkThread(link);
        closeSerialPort(link.line);
    }

    // The next request from the link, or an empty vector when none comes.
    std::vector<uint8_t> nextRequest()
    {
        std::vector<uint8_t> request = terminal.read(2, kRequestWait);
        if (request.size() < 2 || request[1] < 3) {
            return {};
        }
        const std::vector<uint8_t> rest = terminal.read(request[1] - 2u, kRequestWait);
        request.insert(request.end(), rest.begin(), rest.end());
        return request.size() == request[1] ? request : std::vector<uint8_t>{};
    }

    // Answers `count` process-data requests, the one numbered `noisyAnswer` behind `noise`;
    // returns how many requests came while the link counted a failed exchange.
    int answerProcessData(int count, int noisyAnswer, uint8_t noise)
    {
        int repetitions = 0;
        for (int n = 0; n < count; ++n) {
            const std::vector<uint8_t> request = nextRequest();
            if (request.empty() || request[0] != PROCESS_DATA) {
                ADD_FAILURE() << "request " << n << " missing or not process data";
                return -1;
            }
            if (link.errorCount > 0) {
                ++repetitions;
            }
            std::vector<uint8_t> answer{PROCESS_DATA, 5, kStatusOperate, 0x00};
            answer.push_back(xorChecksum(answer.data(), answer.size()));
            if (n == noisyAnswer) {
                answer.insert(answer.begin(), noise);
            }
            terminal.write(answer);
        }
        return repetitions;
    }

    LinkState link;
    PseudoTerminal terminal;
};

struct NoiseCase {
    const char* name;
    uint8_t noise;
};

class StrayByte : public NoisyLine, public testing::WithParamInterface<NoiseCase> {};

TEST_P(StrayByte, BeforeAnAnswerCostsOneRepetition)
{
    // Every one of the 40 requests arriving is what shows the link alive; once the test stops
    // answering, the link's failures are its own business.
    const int repetitions = answerProcessData(40, 10, GetParam().noise);
    EXPECT_GE(repetitions, 0);
    EXPECT_LE(repetitions, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StrayByte,
    testing::Values(NoiseCase{"processDataCode", 0x03}, NoiseCase{"extendedLengthMarker", 0x00},
                    NoiseCase{"lengthMarkerOne", 0x01}, NoiseCase{"vendorResponseCode", 0xA5},
                    NoiseCase{"operateStatus", kStatusOperate}, NoiseCase{"unknownCode", 0xFF}),
    [](const testing::TestParamInfo<NoiseCase>& testCase) { return testCase.param.name; });

}  // namespace
