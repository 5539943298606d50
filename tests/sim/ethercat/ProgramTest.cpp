// The ethercat-sim program on veth1 of a network namespace made for this test; one BRD sent on
// veth0 comes back with a working counter equal to the device count. Runs only under netns-run.
#include "tests/sim/ethercat/SimBus.h"

#include <gtest/gtest.h>

#include <pcap/pcap.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace simtest;

namespace {

bool inOwnNamespace()
{
    // Both variables must be set. Otherwise the tests skip rather than open interfaces on the
    // host.
    return std::getenv("FSN_NETNS_VETH") != nullptr && std::getenv("FSN_IN_NETNS") != nullptr;
}

struct Child {
    // A pid of -1 and a null output mark a start that did not happen.
    pid_t pid = -1;
    FILE* output = nullptr;
};

// Runs the simulator program with the given arguments and connects its standard output to a pipe
// that the parent reads. If the pipe cannot be made, it returns a default Child.
Child start(const std::vector<std::string>& arguments)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        // In the child, standard output is moved onto the write end and both original ends are
        // closed.
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        // execv takes non-const char pointers, so the path and arguments are copied into strings
        // owned here. Their buffers are passed, and the list ends with nullptr.
        std::vector<char*> argv;
        std::string program = FSN_ETHERCAT_SIM;
        argv.push_back(program.data());
        std::vector<std::string> copies = arguments;
        for (auto& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // This runs only if execv returns. _exit leaves the forked copy of the test without
        // running its exit handlers.
        _exit(127);
    }
    // The parent must close its write end, or fgets on the read end would never see end of file.
    close(pipeEnds[1]);
    return {pid, fdopen(pipeEnds[0], "r")};
}

// Waits for the child and returns its exit code. If a signal ended it, the result is 128 plus the
// signal number, so SIGKILL gives 137.
int waitExit(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// veth0 opened for EtherCAT frames coming in from the simulator.
struct VethProbe {
    pcap_t* pcap = nullptr;
    std::string error;

    VethProbe()
    {
        char errorText[PCAP_ERRBUF_SIZE] = {};
        pcap = pcap_create("veth0", errorText);
        if (!pcap) {
            error = errorText;
            return;
        }
        // Immediate mode delivers each packet as it arrives. The 1 ms timeout keeps pcap_next_ex
        // from blocking long, so the deadlines in exchange are checked often.
        pcap_set_immediate_mode(pcap, 1);
        pcap_set_timeout(pcap, 1);
        if (pcap_activate(pcap) < 0) {
            error = pcap_geterr(pcap);
            return;
        }
        // Only incoming packets are captured, so frames this probe sends on veth0 are not read
        // back as answers. The filter then keeps only EtherType 0x88a4.
        pcap_setdirection(pcap, PCAP_D_IN);
        bpf_program filter{};
        if (pcap_compile(pcap, &filter, "ether proto 0x88a4", 1, PCAP_NETMASK_UNKNOWN) != 0) {
            error = pcap_geterr(pcap);
            return;
        }
        pcap_setfilter(pcap, &filter);
        pcap_freecode(&filter);
    }
    ~VethProbe()
    {
        if (pcap) pcap_close(pcap);
    }
    VethProbe(const VethProbe&) = delete;
    VethProbe& operator=(const VethProbe&) = delete;
    // False if any setup step failed, with error holding the text.
    bool ready() const { return pcap && error.empty(); }

    // Sends the datagram (again every 200 ms) until its answer comes back, for up to 5 s.
    std::optional<Datagram> exchange(const Datagram& datagram)
    {
        auto frame = buildFrame({datagram});
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            // The frame is sent again in each 200 ms round in case one was lost. A failed send
            // ends the exchange at once.
            if (pcap_sendpacket(pcap, frame.data(), int(frame.size())) != 0) return std::nullopt;
            auto waitUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
            while (std::chrono::steady_clock::now() < waitUntil) {
                pcap_pkthdr* header = nullptr;
                const u_char* bytes = nullptr;
                // pcap_next_ex returns 1 only when a packet was read. On a timeout or error the
                // loop keeps trying until waitUntil.
                if (pcap_next_ex(pcap, &header, &bytes) != 1) continue;
                std::vector<uint8_t> received(bytes, bytes + header->caplen);
                auto datagrams = parseFrame(received);
                // A frame counts as the answer only if it parses into at least one datagram, has
                // bit 0x02 in source MAC byte 6 and carries the same index as the request.
                if (datagrams && !datagrams->empty() && (received[6] & 0x02) != 0 &&
                    datagrams->front().index == datagram.index)
                    return datagrams->front();
            }
        }
        return std::nullopt;
    }
};

}  // namespace

TEST(Program, RefusesAnInterfaceThatIsNotAVeth)
{
    if (!inOwnNamespace()) GTEST_SKIP() << "runs under scripts/netns-run only";
    // nosuchif0 is not a veth, and the program must refuse it with exit code 3.
    auto child = start({"--interface", "nosuchif0", "--device", "io"});
    ASSERT_GT(child.pid, 0);
    EXPECT_EQ(waitExit(child.pid), 3);
    fclose(child.output);
}

TEST(Program, AnswersABroadcastReadOnTheVethPair)
{
    if (!inOwnNamespace()) GTEST_SKIP() << "runs under scripts/netns-run only";
    auto child = start({"--interface", "veth1", "--device", "own:2", "--device", "foreign-coe", "--device",
                        "io", "--sii", std::string(FSN_SII_FOLDER) + "ek1100.bin"});
    ASSERT_GT(child.pid, 0);
    char line[256] = {};
    // The first line of standard output reports readiness and the device count. The test waits for
    // it, so nothing is sent before the simulator listens.
    ASSERT_NE(fgets(line, sizeof line, child.output), nullptr);
    EXPECT_EQ(std::string(line), "ready on veth1 with 5 devices\n");

    VethProbe probe;
    ASSERT_TRUE(probe.ready()) << probe.error;
    // Index 9 lets the probe pick out this answer. BRD counts once per device and increments the
    // ADP from 0 to 5.
    auto reply = probe.exchange({BRD, 0, 0x0000, {0, 0}, 0, 9});
    ASSERT_TRUE(reply) << "no answer from the simulator";
    EXPECT_EQ(reply->wkc, 5);
    EXPECT_EQ(reply->adp, 5);

    // SIGTERM must end the program with exit code 0.
    kill(child.pid, SIGTERM);
    EXPECT_EQ(waitExit(child.pid), 0) << "clean exit on SIGTERM";
    fclose(child.output);
}

// Devices from SII images report a DC-capable ESC (feature register 0x0008 bit 2), as the real
// devices do; --sii-without-dc takes that from them and leaves the other devices alone.
TEST(Program, SiiDevicesHaveDcUnlessTurnedOff)
{
    if (!inOwnNamespace()) GTEST_SKIP() << "runs under scripts/netns-run only";
    struct Case {
        bool withoutDc;
        bool dc[3];  // expected at positions 1 (coupler image), 2 (terminal image), 3 (own device)
    };
    for (Case c : {Case{false, {true, true, true}}, Case{true, {false, false, true}}}) {
        SCOPED_TRACE(c.withoutDc ? "--sii-without-dc" : "default");
        std::vector<std::string> arguments{"--interface", "veth1",
                                           "--sii",       std::string(FSN_SII_FOLDER) + "ek1100.bin",
                                           "--sii",       std::string(FSN_SII_FOLDER) + "el2004.bin",
                                           "--device",    "own"};
        if (c.withoutDc) arguments.push_back("--sii-without-dc");
        auto child = start(arguments);
        ASSERT_GT(child.pid, 0);
        char line[256] = {};
        ASSERT_NE(fgets(line, sizeof line, child.output), nullptr);
        EXPECT_EQ(std::string(line), "ready on veth1 with 3 devices\n");
        {
            // The probe lives in its own block, so its pcap handle is closed before the child is
            // killed and the next case opens veth0 again.
            VethProbe probe;
            ASSERT_TRUE(probe.ready()) << probe.error;
            for (uint16_t position = 0; position < 3; ++position) {
                SCOPED_TRACE(position + 1);
                // Auto-increment addresses count down from 0 at the first device.
                auto reply =
                    probe.exchange({APRD, uint16_t(-position), 0x0008, {0, 0}, 0, uint8_t(20 + position)});
                ASSERT_TRUE(reply) << "no answer from the simulator";
                EXPECT_EQ(reply->wkc, 1);
                // Bit 2 of 0x0008 must match the expected flag for this position. With
                // --sii-without-dc it is cleared on the two SII devices only.
                EXPECT_EQ((get16(reply->data) & 0x0004) != 0, c.dc[position]);
            }
        }
        kill(child.pid, SIGTERM);
        EXPECT_EQ(waitExit(child.pid), 0);
        fclose(child.output);
    }
}
