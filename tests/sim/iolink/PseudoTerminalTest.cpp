// The master on a pseudo-terminal, reached the way a client reaches a serial port: in process
// through Simulator::startServing(), and as the iolink-sim program.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/sim/iolink/SimClient.h"

// Passed to posix_spawn so the program gets the test's environment.
extern char** environ;

namespace iolsim::test {
namespace {

using namespace std::chrono_literals;

// Opens the terminal as the library's serial port does: exclusive, raw 115200 8N1, purged.
int openLikeAClient(const std::string& path)
{
    // O_NOCTTY keeps the terminal from becoming this process's controlling terminal.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) return -1;
    termios t{};
    // The flock and TIOCEXCL make a second client's open fail. On any failure the descriptor is
    // closed and -1 returned.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0 || tcgetattr(fd, &t) != 0) {
        ::close(fd);
        return -1;
    }
    cfmakeraw(&t);
    cfsetispeed(&t, B115200);
    cfsetospeed(&t, B115200);
    t.c_cflag |= CLOCAL | CREAD;
    // read() returns at once with whatever is there; waiting is left to poll() in readExactly.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &t);
    // Throws away bytes left over in either direction from before this open.
    tcflush(fd, TCIOFLUSH);
    return fd;
}

// Each poll waits up to timeoutMs again, so the limit applies to each wait, not to the whole read.
// It fails on timeout, error or end of file, and bytes read so far stay in the buffer.
bool readExactly(int fd, uint8_t* into, std::size_t count, int timeoutMs)
{
    std::size_t done = 0;
    while (done < count) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return false;
        ssize_t n = ::read(fd, into + done, count - done);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// One frame by its length field; empty when none arrives within the time.
Bytes readFrame(int fd, int timeoutMs = 2000)
{
    Bytes frame(2);
    if (!readExactly(fd, frame.data(), 2, timeoutMs)) return {};
    // A second byte below 2 marks the extended header, whose two length bytes must be read before
    // the length is known.
    if (frame[1] < 2) {
        frame.resize(4);
        if (!readExactly(fd, frame.data() + 2, 2, timeoutMs)) return {};
    }
    // The header is complete at this point, so announcedLength gives a value.
    std::size_t length = *announcedLength(frame);
    std::size_t have = frame.size();
    // An announced length shorter than the header already read returns just what was read.
    if (length < have) return frame;
    frame.resize(length);
    if (!readExactly(fd, frame.data() + have, length - have, timeoutMs)) return {};
    return frame;
}

bool writeAll(int fd, const Bytes& bytes)
{
    // A single write; a short write counts as failure and is not retried.
    return ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

// MasterConfig with no payload: code 0x02, length 3, checksum 0x01 (0x02 ^ 0x03 = 0x01).
const Bytes kMasterConfig{0x02, 0x03, 0x01};

class PseudoTerminal : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Serving must start before slavePath() names a terminal to open.
        sim.startServing();
        fd = openLikeAClient(sim.slavePath());
        ASSERT_GE(fd, 0) << sim.slavePath();
    }
    void TearDown() override
    {
        if (fd >= 0) ::close(fd);
    }
    Simulator sim;
    int fd = -1;
};

TEST_F(PseudoTerminal, RequestAndAnswerCrossTheTerminal)
{
    // rfind with position 0 checks that the path starts with /dev/pts/.
    EXPECT_EQ(sim.slavePath().rfind("/dev/pts/", 0), 0u);
    ASSERT_TRUE(writeAll(fd, kMasterConfig));
    EXPECT_EQ(readFrame(fd), request(Service::MasterConfig, {1, 0, 0, 0, 0}));
    ASSERT_TRUE(writeAll(fd, request(Service::MasterInfo, {9})));
    EXPECT_EQ(readFrame(fd), request(Service::MasterInfo, {9, 1}));
}

TEST_F(PseudoTerminal, FrameWrittenInPiecesIsAssembled)
{
    Bytes config = portConfig(ModeCode::DigitalInput, 1, 0);
    // Three pieces split at bytes 1 and 20, with pauses so they arrive separately.
    ASSERT_TRUE(writeAll(fd, Bytes(config.begin(), config.begin() + 1)));
    std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(writeAll(fd, Bytes(config.begin() + 1, config.begin() + 20)));
    std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(writeAll(fd, Bytes(config.begin() + 20, config.end())));
    EXPECT_EQ(readFrame(fd), request(Service::WritePortConfig, {0, 0}));
    // Two requests in one write get two answers.
    Bytes both = kMasterConfig;
    Bytes info = request(Service::MasterInfo, {9});
    both.insert(both.end(), info.begin(), info.end());
    ASSERT_TRUE(writeAll(fd, both));
    EXPECT_EQ(readFrame(fd), request(Service::MasterConfig, {1, 0, 0, 0, 1}));
    EXPECT_EQ(readFrame(fd), request(Service::MasterInfo, {9, 1}));
}

TEST_F(PseudoTerminal, LineNoiseIsDroppedAndTheNextRequestFound)
{
    // A partial frame that stops, and a header announcing an impossible length.
    ASSERT_TRUE(writeAll(fd, {0x0A, 0x20, 0x00}));
    std::this_thread::sleep_for(150ms);
    ASSERT_TRUE(writeAll(fd, kMasterConfig));
    EXPECT_EQ(readFrame(fd), request(Service::MasterConfig, {1, 0, 0, 0, 0}));
    // 0x00 marks the extended form, and 0xFFFF then announces 65535 bytes.
    ASSERT_TRUE(writeAll(fd, {0x55, 0x00, 0xFF, 0xFF, 0x12, 0x34}));
    std::this_thread::sleep_for(150ms);
    ASSERT_TRUE(writeAll(fd, kMasterConfig));
    EXPECT_EQ(readFrame(fd), request(Service::MasterConfig, {1, 0, 0, 0, 0}));
    // At least the two dropped pieces are counted as ignored.
    EXPECT_GE(sim.statistics().ignored, 2u);
}

TEST_F(PseudoTerminal, ClientCanLeaveAndComeBack)
{
    ASSERT_TRUE(writeAll(fd, kMasterConfig));
    ASSERT_FALSE(readFrame(fd).empty());
    ::close(fd);
    fd = -1;
    std::this_thread::sleep_for(250ms);  // the master lifts exclusive mode on a quiet line
    fd = openLikeAClient(sim.slavePath());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(writeAll(fd, kMasterConfig));
    EXPECT_EQ(readFrame(fd), request(Service::MasterConfig, {1, 0, 0, 0, 0}));
}

TEST_F(PseudoTerminal, SilentAndSlowMaster)
{
    // A silent master answers nothing, so the 200 ms read comes back empty.
    sim.changeFaults([](FaultKnobs& f) { f.silentMaster = true; });
    ASSERT_TRUE(writeAll(fd, kMasterConfig));
    EXPECT_TRUE(readFrame(fd, 200).empty());

    sim.changeFaults([](FaultKnobs& f) {
        f.silentMaster = false;
        f.answerDelayMs = 150;
    });
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(writeAll(fd, kMasterConfig));
    EXPECT_EQ(readFrame(fd), request(Service::MasterConfig, {1, 0, 0, 0, 0}));
    // The delay is measured from the write, so the answer comes at least 150 ms later.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
}

TEST_F(PseudoTerminal, LineNoiseComesOneByteBeforeEachNoisyAnswer)
{
    sim.changeFaults([](FaultKnobs& f) {
        // Each of the next two answers is preceded by one noiseByte, and the knob counts down to
        // zero.
        f.noisyAnswers = 2;
        f.noiseByte = 0x3C;
    });
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(writeAll(fd, kMasterConfig));
        uint8_t stray = 0;
        ASSERT_TRUE(readExactly(fd, &stray, 1, 2000)) << "answer " << i;
        EXPECT_EQ(stray, 0x3C) << "answer " << i;
        EXPECT_EQ(readFrame(fd), request(Service::MasterConfig, {1, 0, 0, 0, 0})) << "answer " << i;
    }
    EXPECT_EQ(sim.faults().noisyAnswers, 0u);
    ASSERT_TRUE(writeAll(fd, kMasterConfig));
    EXPECT_EQ(readFrame(fd), request(Service::MasterConfig, {1, 0, 0, 0, 0}))
        << "the knob counted itself down";
}

TEST_F(PseudoTerminal, WaitForPortSeesWhatTheClientDrives)
{
    // The client thread configures and cycles the port while the main thread waits on the
    // simulator's view of it.
    std::thread clientThread([this] {
        writeAll(fd, portConfig(ModeCode::IoLinkOperational, 2, 1));
        readFrame(fd);
        for (int i = 0; i < 20; ++i) {
            writeAll(fd, request(Service::ProcessData, {0, 0, 0}));
            readFrame(fd);
        }
    });
    // waitForPort returns true as soon as the predicate holds within the time limit.
    EXPECT_TRUE(sim.waitForPort([](const PortView& v) { return v.phase == PortPhase::Operate; }, 5s));
    clientThread.join();
    // The port stays in operate after the client stops, so the Inactive predicate times out and
    // returns false.
    EXPECT_FALSE(sim.waitForPort([](const PortView& v) { return v.phase == PortPhase::Inactive; }, 50ms));
}

TEST(PseudoTerminalLife, StopEndsServingAndARestartGetsANewTerminal)
{
    Simulator sim;
    // slavePath() is empty before serving starts and after it stops.
    EXPECT_TRUE(sim.slavePath().empty());
    sim.startServing();
    EXPECT_TRUE(sim.isServing());
    std::string first = sim.slavePath();
    sim.stopServing();
    EXPECT_FALSE(sim.isServing());
    EXPECT_TRUE(sim.slavePath().empty());
    sim.startServing();
    EXPECT_FALSE(sim.slavePath().empty());
    int fd = openLikeAClient(sim.slavePath());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(writeAll(fd, kMasterConfig));
    EXPECT_FALSE(readFrame(fd).empty());
    ::close(fd);
    (void)first;
}

// The iolink-sim program with a pipe on its standard input and output.
struct Program {
    pid_t pid = 0;
    int out = -1;  // its standard output
    int in = -1;   // its standard input

    bool start(std::vector<std::string> args)
    {
        // o carries the child's standard output to the test, and i carries the test's writes to
        // the child's standard input.
        int o[2], i[2];
        if (pipe(o) != 0 || pipe(i) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // In the child, the pipe ends become its standard output and input, and the ends meant for
        // the test are closed.
        posix_spawn_file_actions_adddup2(&actions, o[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, o[0]);
        posix_spawn_file_actions_adddup2(&actions, i[0], STDIN_FILENO);
        posix_spawn_file_actions_addclose(&actions, i[1]);
        // IOLINK_SIM_PROGRAM is the path spawned and also argv[0].
        std::string program = IOLINK_SIM_PROGRAM;
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        // The pointers point into args, which outlive the posix_spawn call.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        bool started = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(o[1]);
        ::close(i[0]);
        out = o[0];
        in = i[1];
        return started;
    }
    // Reads one byte at a time until a newline, 400 characters or a timeout. The newline is
    // dropped, and on timeout the partial line is returned.
    std::string readLine(int timeoutMs = 5000) const
    {
        std::string line;
        char c = 0;
        pollfd p{out, POLLIN, 0};
        while (line.size() < 400 && ::poll(&p, 1, timeoutMs) > 0 && ::read(out, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }
    bool command(const std::string& line) const
    {
        std::string text = line + "\n";
        return ::write(in, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    // SIGTERM and the exit status; -1 when it did not stop.
    int stop()
    {
        // Standard input is closed before SIGTERM.
        if (in >= 0) ::close(in);
        in = -1;
        kill(pid, SIGTERM);
        int status = -1;
        // Polls up to 100 times, 50 ms apart, so it waits about 5 s for a normal exit.
        for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(50ms);
        // A child still running, or ended by a signal, is killed and reaped, and -1 is returned.
        if (!WIFEXITED(status)) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            status = -1;
        } else {
            status = WEXITSTATUS(status);
        }
        ::close(out);
        return status;
    }
};

TEST(Program, ServesItsTerminalTakesCommandsAndStopsOnSigterm)
{
    Program program;
    ASSERT_TRUE(program.start(
        {"--vendor-id", "0x1234", "--initial-mode", "4", "--preoperate-after", "0", "--operate-after", "0"}));
    std::string line = program.readLine();
    ASSERT_EQ(line.rfind("serving /dev/pts/", 0), 0u) << line;

    // substr(8) removes "serving " and leaves the terminal path.
    int fd = openLikeAClient(line.substr(8));
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(writeAll(fd, request(Service::ReadPortConfig, {0})));
    Bytes record = readFrame(fd);
    ASSERT_EQ(record.size(), kPortConfigRecordLength);
    EXPECT_EQ(record[3], static_cast<uint8_t>(ModeCode::IoLinkOperational));
    // Bytes 13 and 14 of the record hold the vendor ID, most significant first.
    EXPECT_EQ(record[13] << 8 | record[14], 0x1234);
    ASSERT_TRUE(writeAll(fd, request(Service::ProcessData, {0, 0, 0})));
    EXPECT_EQ(readFrame(fd)[2], kStatusOperate);

    // Knobs and events from standard input, taken while serving.
    ASSERT_TRUE(program.command("set condition 5\nevent 2 1 0xff22"));
    Bytes pd;
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(writeAll(fd, request(Service::ProcessData, {0, 0, 0})));
        pd = readFrame(fd);
        ASSERT_FALSE(pd.empty());
        // Condition nibble 5 and the event-pending bit mean both commands have taken effect.
        if ((pd[3] >> 4) == 5 && (pd[2] & kStatusEventPending)) break;
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(pd[3] >> 4, 5);
    EXPECT_EQ(pd[2], kStatusOperate | kStatusEventPending);
    ASSERT_TRUE(writeAll(fd, request(Service::EventRequest, {0})));
    // The event answer ends with the 2, 1 and 0xFF22 given in the command.
    EXPECT_EQ(readFrame(fd), request(Service::EventRequest, {0, 0, 0, 0, 2, 1, 0xFF, 0x22}));
    ::close(fd);

    int status = program.stop();
    ASSERT_NE(status, -1) << "iolink-sim did not stop on SIGTERM";
    EXPECT_EQ(status, 0);
}

// One ISDU request across the terminal: accepted, process-data cycles until the result is
// ready, then the result frame.
Bytes isduOverTerminal(int fd, const Bytes& isduRequest)
{
    if (!writeAll(fd, isduRequest)) return {};
    Bytes accepted = readFrame(fd);
    if (accepted != request(Service::IsduRequest, {0, 0})) return accepted;
    for (int i = 0; i < 50; ++i) {
        if (!writeAll(fd, request(Service::ProcessData, {0, 0, 0}))) return {};
        Bytes pd = readFrame(fd);
        // The low nibble of byte 3 shows how far the ISDU request has got.
        if (pd.size() > 3 && (pd[3] & 0x0F) >= kIsduResultReady) {
            writeAll(fd, request(Service::IsduResult, {0}));
            return readFrame(fd);
        }
    }
    return {};
}

TEST(Program, TakesTheFirmwareIdentityLimitsAndKnobs)
{
    Program program;
    ASSERT_TRUE(program.start({"--initial-mode", "4", "--preoperate-after", "0", "--operate-after", "0",
                               "--hardware-id", "HW rev 9", "--vendor-id-object", "0x01020304",
                               "--start-in-bootloader", "--max-blob-size", "4096", "--max-segment-length",
                               "64", "--refuse-activations", "1", "--stay-in-bootloader"}));
    std::string line = program.readLine();
    ASSERT_EQ(line.rfind("serving /dev/pts/", 0), 0u) << line;
    int fd = openLikeAClient(line.substr(8));
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(writeAll(fd, request(Service::ProcessData, {0, 0, 0})));
    ASSERT_EQ(readFrame(fd)[2], kStatusOperate);

    // Builds the expected ISDU_RESULT frame for a read that returns the given bytes.
    auto readData = [](const Bytes& b) { return resultFrame(kResultReadData, b); };
    EXPECT_EQ(isduOverTerminal(fd, isduRead(0x43BE, 0)), readData({'H', 'W', ' ', 'r', 'e', 'v', ' ', '9'}));
    // Subindex 1 of 0x1018 holds the --vendor-id-object value, most significant byte first.
    EXPECT_EQ(isduOverTerminal(fd, isduRead(0x1018, 1)), readData({1, 2, 3, 4}));
    EXPECT_EQ(isduOverTerminal(fd, isduRead(0x43BF, 0)), readData({1}));
    EXPECT_EQ(isduOverTerminal(fd, isduWrite(50, 0, {0xF1, 0x00, 0x01})), resultFrame(kResultWriteDone));
    // Bytes 1-4 read 0x00001000 = 4096, the --max-blob-size, and the last byte is 64, the
    // --max-segment-length.
    EXPECT_EQ(isduOverTerminal(fd, isduRead(50, 0)), readData({0x11, 0, 0, 0x10, 0, 64}));
    // A one-byte firmware, activated: the first attempt refused, the second accepted but the
    // device stays in its bootloader.
    EXPECT_EQ(isduOverTerminal(fd, isduWrite(50, 0, {0x30, 0xAB})), resultFrame(kResultWriteDone));
    EXPECT_EQ(isduOverTerminal(fd, isduWrite(50, 0, {0x40, 0x12, 0x34, 0x56, 0x78})),
              errorResult(kResultWriteError, 0x8000));  // not the CRC of 0xAB
    const uint8_t one[] = {0xAB};
    // The correct CRC of the one byte, sent most significant byte first after 0x40.
    const uint32_t crc = blobCrc(one);
    EXPECT_EQ(isduOverTerminal(
                  fd,
                  isduWrite(50, 0,
                            {0x40, uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)})),
              resultFrame(kResultWriteDone));
    EXPECT_EQ(isduOverTerminal(fd, isduWrite(50, 0, {0xF2})), resultFrame(kResultWriteDone));
    // With --refuse-activations 1 the first activation is refused with 0x8036 and the second is
    // accepted.
    EXPECT_EQ(isduOverTerminal(fd, isduWrite(2, 0, {0x53})), errorResult(kResultWriteError, 0x8036));
    EXPECT_EQ(isduOverTerminal(fd, isduWrite(2, 0, {0x53})), resultFrame(kResultWriteDone));
    // Because of --stay-in-bootloader, 0x43BF still reads 1 after the accepted activation.
    EXPECT_EQ(isduOverTerminal(fd, isduRead(0x43BF, 0)), readData({1}));
    ASSERT_TRUE(program.command("set blob-info five\nfirmware"));
    // The firmware command answers with one status line.
    line = program.readLine();
    EXPECT_EQ(line.rfind("mode bootloader entries 0 pending 1 activations 1/2 updates 0", 0), 0u) << line;
    EXPECT_EQ(isduOverTerminal(fd, isduWrite(50, 0, {0xF1, 0x10, 0x00})), resultFrame(kResultWriteDone));
    // After the blob-info knob changed, this read returns five bytes where the earlier one
    // returned six.
    EXPECT_EQ(isduOverTerminal(fd, isduRead(50, 0)), readData({0x11, 0, 0, 0x10, 0}));
    ::close(fd);
    EXPECT_EQ(program.stop(), 0);
}

}  // namespace
}  // namespace iolsim::test
