/*
 * Prepares and undoes the setting each firmware test runs in. SetUp moves the working directory to
 * the test's own folder, saves and replaces the temporary-folder variable, connects the library to
 * the simulator over the in-memory line or the pseudo-terminal (chosen at build time) and switches
 * to IO-Link mode. TearDown stops cyclic traffic and the link thread, then puts the directory and
 * the variable back. The remaining helpers wait on the link's parameter state, change the
 * simulated device's faults, write input files and read back what an update and the logger
 * produced.
 */
#include "tests/iolink/firmware/SimulatedDevice.h"

#include <cstdlib>
#include <fstream>
#include <thread>

#include "iolink/link/LinkState.h"
#include "iolink/link/LinkThread.h"
#include "iolink/logging/IoLinkLogger.h"
#include "tests/support/Environment.h"

using namespace std::chrono_literals;

void SimulatedDevice::SetUp()
{
    savedWorkingDirectory = std::filesystem::current_path();
    std::filesystem::current_path(work.path());
    // The optional stays empty when the variable was unset, so TearDown removes it again instead
    // of leaving it set to an empty value.
    if (const char* previous = std::getenv(temporaryFolderVariable())) {
        savedTmpdir = previous;
    }
    setEnvironment(temporaryFolderVariable(), tmp.path().string());

#ifdef IOLINK_TEST_IN_MEMORY
    lines = std::make_unique<iolinktest::MemoryLines>(sim);
    const Result connected = lib.connectToMaster(iolinktest::MemoryLines::kPortName);
#else
    sim.startServing();
    const Result connected = lib.connectToMaster(sim.slavePath());
#endif
    // A fatal assertion here ends SetUp and gtest skips the test body, while TearDown still runs.
    ASSERT_TRUE(connected.getResult()) << connected.getMessage();
    const Result operating = lib.switchToIoLinkMode();
    ASSERT_TRUE(operating.getResult()) << operating.getMessage();
}

void SimulatedDevice::TearDown()
{
    // Whatever the test left running ends before the simulator goes away.
    (void)lib.stopCyclicCommunication();
    iolink::stopLinkThread(iolink::linkState());
    std::filesystem::current_path(savedWorkingDirectory);
    if (savedTmpdir) {
        setEnvironment(temporaryFolderVariable(), *savedTmpdir);
    } else {
        unsetEnvironment(temporaryFolderVariable());
    }
}

void SimulatedDevice::awaitLinkIdle()
{
    // Only port 0 is watched; after 30 seconds the wait gives up and records a non-fatal failure.
    EXPECT_TRUE(eventually([] { return iolink::linkState().ports[0].isduState == iolink::ISDU_IDLE; }, 30s));
}

void SimulatedDevice::setFirmwareFaults(const std::function<void(iolsim::FirmwareFaults&)>& change)
{
    sim.changeFaults([&](iolsim::FaultKnobs& knobs) { change(knobs.firmware); });
}

std::filesystem::path SimulatedDevice::writeFile(const std::string& name, const std::vector<uint8_t>& bytes)
{
    const auto file = files.path() / name;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return file;
}

std::filesystem::path SimulatedDevice::updateFolder()
{
    std::vector<std::filesystem::path> made;
    for (const auto& entry : std::filesystem::directory_iterator(tmp.path())) {
        made.push_back(entry.path());
    }
    // A missing or extra folder is a non-fatal failure: with none the caller gets an empty path,
    // with several the first one in directory order.
    EXPECT_EQ(made.size(), 1u);
    return made.empty() ? std::filesystem::path() : made.front();
}

std::string SimulatedDevice::logText()
{
    // Lines reach the file through a buffered stream.
    iolinklog::ioLinkLogger()->flush();
    return readWholeFile(work.path() / "iolink.log");
}
