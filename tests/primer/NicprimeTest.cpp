// Nicprime as a user runs it: a process of its own, its exit status and its standard error.
#include <gtest/gtest.h>

#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/TemporaryFolder.h"

// POSIX environment of this process, copied below into the child's environment.
extern char** environ;

namespace {

// exitStatus stays -1 when the spawn fails or the child ends without a normal exit, for example by
// a signal.
struct Outcome {
    int exitStatus = -1;
    std::string standardOutput;
    std::string standardError;
};

// Runs Nicprime with the fake capture library preloaded in the given mode.
Outcome runPrimer(const std::string& fakeMode)
{
    // The child's standard output and standard error go to two files in a fresh temporary folder
    // and are read back once the child has ended.
    TemporaryFolder folder("fsn-nicprime");
    const std::string out = (folder.path() / "out").string();
    const std::string err = (folder.path() / "err").string();

    // Copied into std::string so entries can be appended and each one has writable storage for the
    // char* array that posix_spawn needs.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.emplace_back(*entry);
    }
    // The fake library is placed ahead of any preload already set, so its capture functions are
    // found first while the inherited preloads still load.
    std::string preload = std::string("LD_PRELOAD=") + FAKE_PCAP_LIBRARY;
    if (const char* existing = getenv("LD_PRELOAD")) {
        preload += std::string(":") + existing;
    }
    environment.push_back(preload);
    environment.push_back("FSN_FAKE_PCAP=" + fakeMode);
    // A sanitizer build of Nicprime complains when its runtime is not first in line.
    environment.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
    // envp points into the strings held by environment, so environment must not change after this
    // loop; posix_spawn needs the trailing nullptr.
    std::vector<char*> envp;
    for (auto& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    // These actions run in the child before the program starts: both files are created or
    // truncated, readable only by the owner.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // Copied into a writable array because argv takes char*, not const char*.
    char program[] = NICPRIME_PROGRAM;
    char* argv[] = {program, nullptr};
    pid_t child = 0;
    Outcome outcome;
    // When posix_spawn fails there is no child to wait for, and exitStatus keeps -1.
    if (posix_spawn(&child, program, &actions, nullptr, argv, envp.data()) == 0) {
        int status = 0;
        // Blocks until the child ends; WIFEXITED is false when a signal ended it, and that case is
        // also reported as -1.
        waitpid(child, &status, 0);
        outcome.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    outcome.standardOutput = readWholeFile(out);
    outcome.standardError = readWholeFile(err);
    return outcome;
}

// One case: the fake library's mode, the exit status expected, and the exact text expected on
// standard error.
struct PrimerCase {
    const char* fakeMode;
    int exitStatus;
    const char* standardError;
};

class Nicprime : public ::testing::TestWithParam<PrimerCase> {};

// Every case also expects empty standard output, so any stray print fails it.
TEST_P(Nicprime, ExitsWithTheCaptureLibrarysVerdict)
{
    const PrimerCase& c = GetParam();
    const Outcome outcome = runPrimer(c.fakeMode);
    EXPECT_EQ(outcome.exitStatus, c.exitStatus);
    EXPECT_EQ(outcome.standardError, c.standardError);
    EXPECT_EQ(outcome.standardOutput, "");
}

// Each test is named after its fakeMode, so modes must be unique and valid in a test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, Nicprime,
    ::testing::Values(PrimerCase{"empty", 0, ""}, PrimerCase{"list", 0, ""}, PrimerCase{"real", 0, ""},
                      // -1 from main is exit status 255
                      PrimerCase{"fail", 255,
                                 "Error in pcap_findalldevs_ex: simulated capture library failure\n"}),
    [](const auto& testInfo) { return std::string(testInfo.param.fakeMode); });

}  // namespace
