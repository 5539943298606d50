// Adapter listing and the driver probe, with the capture library made to fail or to list
// adapters of our choosing (tests/support/fake_pcap.c stands in front of libpcap).
#include <gtest/gtest.h>

#include <cstdlib>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "ethercat/Corvane.h"
#include "tests/support/TemporaryFolder.h"
#include "ethercat/logging/Logger.h"

namespace {

// Fixture that gives each test a fresh bus object at Debug level. It adds a sink to the shared
// logger that copies each record, message only, into lines.
class Discovery : public ::testing::Test {
protected:
    void SetUp() override
    {
        // appdata is set only when no logger named cpplogger exists yet, that is, for the first
        // fixture in a process. Later tests reuse that logger.
        if (spdlog::get("cpplogger") == nullptr) {
            setenv("appdata", appData.path().c_str(), 1);
        }
        corvane = std::make_unique<Corvane>();
        corvane->setLoggingLevel(Debug);
        auto logger = tlog::Logger::getInstance().getLogger();
        captured = std::make_shared<spdlog::sinks::ostream_sink_mt>(lines);
        // The %v pattern keeps only the message text, so logged() can match a message followed by
        // its newline.
        captured->set_pattern("%v");
        logger->sinks().push_back(captured);
    }

    void TearDown() override
    {
        auto& sinks = tlog::Logger::getInstance().getLogger()->sinks();
        // The sink is taken out before lines is destroyed with the fixture. FSN_FAKE_PCAP is
        // cleared so the next test sees the real capture library unless it sets a mode itself.
        std::erase(sinks, captured);
        unsetenv("FSN_FAKE_PCAP");
    }

    // Sets the mode that the fake capture library in front of libpcap reads; these tests use list,
    // fail and empty.
    static void capture(const char* mode) { setenv("FSN_FAKE_PCAP", mode, 1); }

    // The appended newline requires the text to run to the end of a record, so "Ethernet device
    // found: fake2, " does not match a record that continues after it.
    bool logged(const std::string& line) const { return lines.str().find(line + "\n") != std::string::npos; }

    TemporaryFolder appData{"fsn-discovery"};
    std::unique_ptr<Corvane> corvane;
    std::ostringstream lines;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> captured;
};

TEST_F(Discovery, ListsEveryAdapterWithItsDescription)
{
    capture("list");
    ASSERT_EQ(corvane->scanEthernetHardwareDevices(), 3);
    const auto adapters = corvane->getEthernetDevicesDescriptionList();
    ASSERT_EQ(adapters.size(), 3u);
    EXPECT_EQ(adapters[0].getName(), "fake0");
    EXPECT_EQ(adapters[0].getDescription(), "Fake adapter zero");
    EXPECT_EQ(adapters[1].getName(), "fake1");
    EXPECT_EQ(adapters[1].getDescription(), "(No description available)");
    EXPECT_EQ(adapters[2].getName(), "fake2");
    EXPECT_EQ(adapters[2].getDescription(), "") << "a present but empty description stays empty";

    EXPECT_TRUE(logged("Scan Ethernet hardware devices"));
    EXPECT_TRUE(logged("Start WinPcap driver"));
    EXPECT_TRUE(logged("Ethernet device found: fake0, Fake adapter zero"));
    EXPECT_TRUE(logged("Ethernet device found: fake1, (No description available)"));
    EXPECT_TRUE(logged("Ethernet device found: fake2, "));
}

TEST_F(Discovery, FailingCaptureLibraryEmptiesTheList)
{
    capture("list");
    ASSERT_EQ(corvane->scanEthernetHardwareDevices(), 3);
    capture("fail");
    // A failed scan returns -1 and also empties the three-adapter list from the scan before.
    EXPECT_EQ(corvane->scanEthernetHardwareDevices(), -1);
    EXPECT_TRUE(corvane->getEthernetDevicesDescriptionList().empty());
    EXPECT_TRUE(logged("WinPcap driver not installed or not in admin mode"));
    EXPECT_EQ(lines.str().find("simulated capture library failure"), std::string::npos)
        << "the capture library's own text is not logged";

    EXPECT_FALSE(corvane->probeWinPcapDriver());
    EXPECT_TRUE(logged("Probe WinPcap driver"));
    EXPECT_TRUE(logged("No WinPcap driver found"));
}

TEST_F(Discovery, NoAdaptersIsNotAFailure)
{
    capture("empty");
    EXPECT_EQ(corvane->scanEthernetHardwareDevices(), 0);
    EXPECT_TRUE(corvane->getEthernetDevicesDescriptionList().empty());
    EXPECT_TRUE(corvane->probeWinPcapDriver());
    EXPECT_TRUE(logged("WinPcap driver found"));
}

TEST_F(Discovery, EachScanReplacesTheLastAndTheProbeLeavesItAlone)
{
    capture("list");
    // The first scan fills the list. The second must replace it rather than append to it, giving 3
    // and not 6.
    corvane->scanEthernetHardwareDevices();
    EXPECT_EQ(corvane->scanEthernetHardwareDevices(), 3);
    EXPECT_EQ(corvane->getEthernetDevicesDescriptionList().size(), 3u);
    capture("fail");
    corvane->probeWinPcapDriver();
    EXPECT_EQ(corvane->getEthernetDevicesDescriptionList().size(), 3u);
}

TEST_F(Discovery, RealCaptureLibraryCountMatchesTheList)
{
    // No mode is set, so the real capture library answers. Zero adapters is accepted, but the
    // count must equal the list size.
    const int count = corvane->scanEthernetHardwareDevices();
    ASSERT_GE(count, 0);
    EXPECT_EQ(static_cast<size_t>(count), corvane->getEthernetDevicesDescriptionList().size());
    EXPECT_TRUE(corvane->probeWinPcapDriver());
}

// Run inside a network namespace of the test's own, with a veth pair (scripts/netns-run).
TEST_F(Discovery, SeesTheVethPairOfItsOwnNamespace)
{
    const char* expected = getenv("FSN_NETNS_VETH");
    if (expected == nullptr) {
        GTEST_SKIP() << "runs only under scripts/netns-run";
    }
    // FSN_NETNS_VETH holds names separated by spaces. Each name is searched with a trailing space,
    // so it cannot match only the start of a longer adapter name.
    ASSERT_GT(corvane->scanEthernetHardwareDevices(), 0);
    std::string names;
    for (const auto& adapter : corvane->getEthernetDevicesDescriptionList()) {
        names += adapter.getName() + " ";
    }
    std::istringstream wanted(expected);
    for (std::string name; wanted >> name;) {
        EXPECT_NE(names.find(name + " "), std::string::npos) << name << " not in " << names;
    }
}

}  // namespace
