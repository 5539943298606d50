// Whole frames over a pseudo-terminal, with the test playing the master by hand: the header
// drives the reads, a frame too long for the buffer is left unread, a silent line costs one
// read bound, and the port is held exclusively.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "tests/iolink/link/PseudoTerminal.h"
#include "iolink/link/ErrorCodes.h"
#include "iolink/link/LinkState.h"
#include "iolink/link/SerialPort.h"

using namespace iolink;
using namespace std::chrono_literals;

namespace {

// Fixture for the transport tests: each test gets the slave side of a fresh pseudo-terminal,
// opened through openSerialPort, and the test's own reads and writes on the terminal play the
// other end of the line.
class Transport : public testing::Test {
protected:
    void SetUp() override
    {
        // ASSERT in SetUp stops the test when the open fails, so no test body runs against a line
        // without a port.
        ASSERT_EQ(openSerialPort(link.line, terminal.slavePath()), OK);
        // Set by hand because both exchanges are refused with ERROR_UNKNOWN_PERIPHERAL while
        // comState is COM_CLOSED, as the last fixture test shows.
        link.line.comState = COM_OPEN;
    }
    // Runs after every test, including the one that has already closed the port itself.
    void TearDown() override { closeSerialPort(link.line); }

    LinkState link;
    PseudoTerminal terminal;
    FrameBuffer buffer{};
};

TEST_F(Transport, SendsExactlyTheAnnouncedLength)
{
    // Six bytes are handed over, but only four are expected on the wire: the second byte announces
    // the frame length (0x04), so the two trailing 0xEE bytes must not be sent.
    const uint8_t frame[] = {0x0C, 0x04, 0x00, 0x08, 0xEE, 0xEE};
    ASSERT_EQ(sendFrame(link.line, frame), OK);
    // Asks for up to 16 bytes, so any byte sent beyond the announced four would show up in the
    // comparison.
    EXPECT_EQ(terminal.read(16, 200ms), (std::vector<uint8_t>{0x0C, 0x04, 0x00, 0x08}));
}

TEST_F(Transport, ReceivesShortAndExtendedHeaders)
{
    // Short header: the second byte gives the whole length, here 4, so exactly these four bytes
    // are read.
    terminal.write({0x0E, 0x04, 0x00, 0x0A});
    ASSERT_EQ(receiveFrame(link.line, buffer.data(), buffer.size()), OK);
    EXPECT_EQ(buffer[3], 0x0A);

    // A leading 0x03 makes an extended header; the second byte is a marker, and both 0 and 1 must
    // be accepted.
    for (const uint8_t marker : {uint8_t{0}, uint8_t{1}}) {
        // The sixth byte is the XOR of the five before it (XOR with the 0x00 changes nothing); the
        // test checks only that it lands in buffer[5].
        const uint8_t sum = static_cast<uint8_t>(0x03 ^ marker ^ 0x06 ^ 0x42);
        terminal.write({0x03, marker, 0x00, 0x06, 0x42, sum});
        ASSERT_EQ(receiveFrame(link.line, buffer.data(), buffer.size()), OK) << "marker " << int{marker};
        EXPECT_EQ(buffer[4], 0x42);
        EXPECT_EQ(buffer[5], sum);
    }
}

TEST_F(Transport, LeavesAFrameTooLongForTheBufferUnread)
{
    // Bytes 2 and 3 hold the length high byte first: 0x01, 0x04 gives 0x0104 = 260, more than the
    // buffer holds.
    terminal.write({0x03, 0x00, 0x01, 0x04, 0x11, 0x22});  // announces 260 bytes
    EXPECT_EQ(receiveFrame(link.line, buffer.data(), buffer.size()), ERROR_BUFFER_TOO_SMALL);
    // The refusal must come after the header alone, so the two payload bytes are still waiting in
    // the line and the next read gets 0x11 then 0x22.
    uint8_t rest[2] = {};
    ASSERT_TRUE(readSerialBytes(link.line, rest, 2));
    EXPECT_EQ(rest[0], 0x11);
    EXPECT_EQ(rest[1], 0x22);
}

TEST_F(Transport, ASilentLineEndsTheReadAfterOneBound)
{
    // steady_clock keeps wall-clock adjustments out of the measured wait.
    const auto start = std::chrono::steady_clock::now();
    // Nothing is written, so the read can only time out, and the result must be
    // ERROR_GENERAL_ERROR.
    EXPECT_EQ(receiveFrame(link.line, buffer.data(), buffer.size()), ERROR_GENERAL_ERROR);
    // Generous: what matters is that ten bounds in a row are not waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 900ms);
}

TEST_F(Transport, AFrameThatStopsHalfWayFails)
{
    // Announces 8 bytes but sends only 4; the read must fail instead of returning the partial
    // frame.
    terminal.write({0x0B, 0x08, 0x00, 0x03});
    EXPECT_EQ(receiveFrame(link.line, buffer.data(), buffer.size()), ERROR_GENERAL_ERROR);
}

TEST_F(Transport, ExchangesNeedTheStateOpenForExchanges)
{
    // With the state closed, both directions are refused before the port is touched.
    link.line.comState = COM_CLOSED;
    const uint8_t frame[] = {0x02, 0x03, 0x01};
    EXPECT_EQ(sendFrame(link.line, frame), ERROR_UNKNOWN_PERIPHERAL);
    EXPECT_EQ(receiveFrame(link.line, buffer.data(), buffer.size()), ERROR_UNKNOWN_PERIPHERAL);
    link.line.comState = COM_OPEN;
    // The state says open but the port is closed, so both calls now fail at the port with
    // ERROR_GENERAL_ERROR.
    link.line.port->close();
    EXPECT_EQ(sendFrame(link.line, frame), ERROR_GENERAL_ERROR);
    EXPECT_EQ(receiveFrame(link.line, buffer.data(), buffer.size()), ERROR_GENERAL_ERROR);
}

TEST_F(Transport, ReadingZeroBytesSucceedsAtOnce)
{
    // A count of zero returns true at once, so the null buffer is never written to.
    EXPECT_TRUE(readSerialBytes(link.line, nullptr, 0));
}

TEST(SerialPortOpening, APortInUseOrMissingCannotBeOpened)
{
    // A second SerialPort on the same path must fail while the first holds it, stay closed after
    // failing, and succeed once the first closes.
    PseudoTerminal terminal;
    SerialPort first;
    ASSERT_TRUE(first.open(terminal.slavePath()));
    SerialPort second;
    EXPECT_FALSE(second.open(terminal.slavePath()));
    EXPECT_FALSE(second.isOpen());
    first.close();
    EXPECT_TRUE(second.open(terminal.slavePath())) << "closing releases the port";

    LinkLine line;
    // A path that does not exist maps to ERROR_CANT_INITIALIZE_PERIPHERAL and leaves the line
    // unopened.
    EXPECT_EQ(openSerialPort(line, "/dev/does-not-exist-iolink"), ERROR_CANT_INITIALIZE_PERIPHERAL);
    EXPECT_FALSE(line.isOpen());
}

}  // namespace
