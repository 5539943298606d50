// What the fuzz run found, kept as plain cases: a master whose start-up answers announce more
// process data than one request frame can carry.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "tests/iolink/link/PseudoTerminal.h"
#include "iolink/link/ErrorCodes.h"
#include "iolink/link/LinkState.h"
#include "iolink/link/MasterStartup.h"
#include "iolink/link/PortLinkThread.h"
#include "iolink/link/PortOperations.h"
#include "iolink/link/PortStateMachine.h"
#include "iolink/link/SerialPort.h"
#include "iolink/link/Services.h"

using namespace iolink;

namespace {

// Builds a short-form frame: code, total length, body, then an XOR checksum over every byte before
// it. For example, sealed(MASTER_INFO, {255}) is four bytes long with 4 in its length byte.
std::vector<uint8_t> sealed(uint8_t code, std::vector<uint8_t> body)
{
    std::vector<uint8_t> frame{code, 0};
    for (uint8_t b : body) {
        frame.push_back(b);  // (vector::insert trips a false GCC 12 warning)
    }
    frame.push_back(0);
    // The length byte holds at most 255, so a body must keep the whole frame within that.
    frame[1] = static_cast<uint8_t>(frame.size());
    frame.back() = xorChecksum(frame.data(), frame.size() - 1);
    return frame;
}

// A port configuration record (port 0, IO-Link) with the given process-data lengths.
std::vector<uint8_t> portRecord(uint8_t inputLength, uint8_t outputLength)
{
    std::vector<uint8_t> body{0, 4, 0,    0,    100, inputLength, 0,    0,   outputLength,
                              0, 0, 0x01, 0x2C, 0,   0,           0x12, 0x34};
    // Padding the body to three less than the record length makes the sealed frame exactly
    // kPortConfigRecordLength bytes, with code, length and checksum included.
    body.resize(kPortConfigRecordLength - 3, 0);
    return sealed(READ_PORT_CONFIG, body);
}

// Answers each request on the line with the scripted answer of its service; unscripted
// services get none.
class ScriptedMaster {
public:
    // The thread is declared last, so it starts only after line, answers and stop are initialised.
    ScriptedMaster(PseudoTerminal& wire, std::map<uint8_t, std::vector<uint8_t>> script)
        : line(wire), answers(std::move(script)), thread([this] { run(); })
    {}
    ~ScriptedMaster()
    {
        stop = true;
        // run polls with a 5 ms read, so it notices stop shortly after it is set and the join
        // returns.
        thread.join();
    }

private:
    void run()
    {
        while (!stop) {
            const std::vector<uint8_t> request = line.read(kFrameCapacity, std::chrono::milliseconds(5));
            if (!request.empty()) {
                // Requests are matched by their first byte, the service code.
                if (const auto answer = answers.find(request[0]); answer != answers.end()) {
                    line.write(answer->second);
                }
            }
        }
    }

    PseudoTerminal& line;
    const std::map<uint8_t, std::vector<uint8_t>> answers;
    // Atomic because the test thread writes it while the master thread reads it.
    std::atomic<bool> stop{false};
    std::thread thread;
};

struct StartupCase {
    const char* what;
    std::vector<uint8_t> masterConfig;
    std::vector<uint8_t> portConfig;  // empty: never answered
    uint32_t startup;                 // what the start-up returns
    uint16_t totalOutputLength;       // and the output bytes of each cycle request after it
};

}  // namespace

TEST(HostileMaster, AnnouncedLengthsNeverLeaveTheLinkWithoutACycleRequest)
{
    // The body is 1, then the output and input totals big-endian: config(251, 2) sends 1, 0, 251,
    // 0, 2.
    const auto config = [](uint16_t output, uint16_t input) {
        return sealed(MASTER_CONFIG,
                      {1, static_cast<uint8_t>(output >> 8), static_cast<uint8_t>(output),
                       static_cast<uint8_t>(input >> 8), static_cast<uint8_t>(input)});
    };
    const std::vector<StartupCase> cases = {
        {"healthy record", config(2, 2), portRecord(4, 3), OK, 3},
        {"record with the longest port data", config(2, 2), portRecord(32, 32), OK, 32},
        {"record with 33 output bytes: the master's totals stay", config(2, 2), portRecord(2, 33), OK, 2},
        {"record with 255 bytes each way: the master's totals stay", config(2, 2), portRecord(255, 255), OK,
         2},
        {"no record, totals that fill one request", config(250, 250), {}, OK, 250},
        {"no record, 251 output bytes", config(251, 2), {}, ERROR_MASTER_NOT_CONNECTED, 0},
        {"no record, 300 input bytes", config(2, 300), {}, ERROR_MASTER_NOT_CONNECTED, 0},
        {"no record, 65535 bytes each way", config(0xFFFF, 0xFFFF), {}, ERROR_MASTER_NOT_CONNECTED, 0},
    };
    for (const StartupCase& c : cases) {
        LinkState link;
        PseudoTerminal line;
        link.line.port = std::make_unique<SerialPort>();
        ASSERT_TRUE(link.line.port->open(line.slavePath()));
        // Cleared so that no earlier port configuration takes part in this start-up.
        link.ports[0].configuration = {};
        std::map<uint8_t, std::vector<uint8_t>> script{{MASTER_CONFIG, c.masterConfig},
                                                       {MASTER_INFO, sealed(MASTER_INFO, {255})},
                                                       {PROCESS_DATA, sealed(PROCESS_DATA, {0x40, 0x02})},
                                                       {SET_PD_LENGTHS, sealed(SET_PD_LENGTHS, {0})}};
        // Without this entry the start-up has only the master's totals to go on, as the last four
        // cases show.
        if (!c.portConfig.empty()) {
            script[READ_PORT_CONFIG] = c.portConfig;
        }
        uint32_t code = 0;
        {
            // Leaving the scope joins the master thread before the port is closed.
            ScriptedMaster master(line, script);
            code = masterStartup(link);
        }
        // Closed before the assertion, so a failing case returns with the port already shut.
        link.line.port->close();
        link.line.comState = COM_CLOSED;
        ASSERT_EQ(code, c.startup) << c.what;
        if (code != OK) {
            // A refused start-up leaves no cycle to check.
            continue;
        }
        // Whatever sat in the transmit buffer must not go out again as this cycle's request.
        link.txBuffer.fill(0);
        buildProcessDataCycleRequest(link);
        EXPECT_EQ(link.txBuffer[0], PROCESS_DATA) << c.what;
        EXPECT_TRUE(checksumValid(link.txBuffer.data(), kFrameCapacity)) << c.what;
        // The expected length grows with the output total the start-up kept: 3 for the healthy
        // record, 250 for the largest totals accepted.
        EXPECT_EQ(frameLength(link.txBuffer.data()),
                  kShortHeaderLength + 2 * kMaxPorts + c.totalOutputLength + 1)
            << c.what;
    }
}
