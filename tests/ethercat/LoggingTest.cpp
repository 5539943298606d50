// The bus library's log as it lands in the real files and on the console.
// ctest runs each test in a process of its own, so each one meets a logger that its own
// construction created; tests that need exactly that say so and skip when run otherwise.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include "ethercat/Corvane.h"
#include "tests/support/Environment.h"
#include "tests/support/TemporaryFolder.h"
#include "ethercat/logging/LogFolder.h"
#include "ethercat/logging/Logger.h"

namespace fs = std::filesystem;

namespace {

// The logger is registered as cpplogger. Its presence shows that an earlier construction in this
// process has already set up the log.
bool loggerExists()
{
    return spdlog::get("cpplogger") != nullptr;
}

class BusLog : public ::testing::Test {
protected:
    // appdata points at this test's folder only when no logger exists yet. So only the first
    // construction in a process puts the file there, and tests that check the folder skip
    // otherwise.
    void SetUp() override
    {
        if (!loggerExists()) {
            setEnvironment("appdata", appData.path().string());
        }
        corvane = std::make_unique<Corvane>();
    }

    std::shared_ptr<spdlog::logger> logger() const { return tlog::Logger::getInstance().getLogger(); }

    // Takes the sink at index 1 as the rotating file sink and returns the file name it writes to.
    fs::path logFile() const
    {
        auto file = std::dynamic_pointer_cast<spdlog::sinks::rotating_file_sink_mt>(logger()->sinks().at(1));
        return fs::path(file->filename());
    }

    // Flushes first because records below error level may still sit in the file sink's buffer.
    std::string flushedLog() const
    {
        logger()->flush();
        return readWholeFile(logFile());
    }

    TemporaryFolder appData{"fsn-corvane-log"};
    std::unique_ptr<Corvane> corvane;
};

TEST_F(BusLog, LivesInTheApplicationDataFolder)
{
    // Skipped unless this fixture's own SetUp set appdata, which happens only when it created the
    // process's logger.
    if (getenv("appdata") != appData.path().string()) {
        GTEST_SKIP() << "needs a process of its own";
    }
    EXPECT_EQ(logFile(), appData.path() / "Tavelin/log/Corvane.log");
    EXPECT_TRUE(fs::exists(logFile()));
}

TEST_F(BusLog, RecordLayoutIsTimeLevelLetterAndMessageWithCrLf)
{
    corvane->setLoggingLevel(Debug);
    const uint8_t subindex = 5;
    // A working counter of -1 checks that a signed value is written as "wkc -1".
    const int workingCounter = -1;
    logger()->debug("Read OD raw from device {}, index {}, subindex {}", 1, 24640, subindex);
    logger()->warn("wkc {}", workingCounter);

    const std::string log = flushedLog();
    // The layout is matched by hand: std::regex trips a false uninitialised warning in the
    // sanitizer build. "[hh:mm:ss.uuuuuu] [D] message\r\n"
    const std::string debugMessage = " [D] Read OD raw from device 1, index 24640, subindex 5\r\n";
    const auto isTimestamp = [](const std::string& text, std::size_t at) {
        const std::string shape = "[dd:dd:dd.dddddd]";
        if (at + shape.size() > text.size()) {
            return false;
        }
        for (std::size_t i = 0; i < shape.size(); ++i) {
            const char c = text[at + i];
            if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(c)) : c != shape[i]) {
                return false;
            }
        }
        return true;
    };
    const std::size_t debugAt = log.find(debugMessage);
    ASSERT_NE(debugAt, std::string::npos) << log;
    // 17 is the length of "[hh:mm:ss.uuuuuu]", so the timestamp must begin exactly 17 characters
    // before " [D]". Example: the message found at offset 40 puts the line start at 23, which must
    // be offset 0 or follow a newline.
    const std::size_t lineStart = debugAt >= 17 ? debugAt - 17 : std::string::npos;
    EXPECT_TRUE(lineStart != std::string::npos && (lineStart == 0 || log[lineStart - 1] == '\n') &&
                isTimestamp(log, lineStart))
        << log;
    // The warning is matched only by its tail: closing bracket, the W letter, the message and
    // CRLF.
    EXPECT_NE(log.find("] [W] wkc -1\r\n"), std::string::npos) << log;
}

TEST_F(BusLog, DefaultLevelIsInfo)
{
    if (getenv("appdata") != appData.path().string()) {
        GTEST_SKIP() << "needs a process of its own";
    }
    // No level is set in this test, so the file shows the default: debug dropped, info and warning
    // kept.
    logger()->debug("debug-hidden-by-default");
    logger()->info("info-shown-by-default");
    logger()->warn("warning-shown-by-default");
    const std::string log = flushedLog();
    EXPECT_EQ(log.find("debug-hidden-by-default"), std::string::npos);
    EXPECT_NE(log.find("info-shown-by-default"), std::string::npos);
    EXPECT_NE(log.find("warning-shown-by-default"), std::string::npos);
}

struct LevelCase {
    int level;
    const char* written;  // letters of the records that must reach the file, from T D I W E
};

class BusLogLevels : public BusLog, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(BusLogLevels, LevelDecidesWhatReachesTheFile)
{
    const LevelCase& c = GetParam();
    corvane->setLoggingLevel(static_cast<LogLevel>(c.level));
    // The level number in the tag keeps one case's records apart from another's when cases share a
    // log file in one process.
    const std::string tag = "level-" + std::to_string(c.level) + "-";
    logger()->trace("{}T", tag);
    logger()->debug("{}D", tag);
    logger()->info("{}I", tag);
    logger()->warn("{}W", tag);
    logger()->error("{}E", tag);
    const std::string log = flushedLog();
    // Each of the five letters is checked both ways: listed letters must be in the file and
    // unlisted ones must not.
    for (char letter : std::string("TDIWE")) {
        const bool expected = std::string(c.written).find(letter) != std::string::npos;
        EXPECT_EQ(log.find(tag + letter) != std::string::npos, expected) << "record " << letter;
    }
}

// Off writes nothing, and each higher level drops one more letter from the left. The name
// generator turns each case into "level" plus its number.
INSTANTIATE_TEST_SUITE_P(Cases, BusLogLevels,
                         ::testing::Values(LevelCase{Off, ""}, LevelCase{Trace, "TDIWE"},
                                           LevelCase{Debug, "DIWE"}, LevelCase{Info, "IWE"},
                                           LevelCase{Warn, "WE"}, LevelCase{Error, "E"}),
                         [](const auto& testInfo) { return "level" + std::to_string(testInfo.param.level); });

TEST_F(BusLog, LevelsOutsideTheEnumerationChangeNothing)
{
    corvane->setLoggingLevel(Warn);
    // Each of these values must leave the logger at warn, the level set just before the loop.
    for (int notALevel : {6, -1, 7, 1000}) {
        corvane->setLoggingLevel(static_cast<LogLevel>(notALevel));
        EXPECT_EQ(logger()->level(), spdlog::level::warn) << notALevel;
    }
}

TEST_F(BusLog, TraceReachesTheFileButNeverTheConsole)
{
    corvane->setLoggingLevel(Trace);
    ::testing::internal::CaptureStdout();
    logger()->trace("trace-record-marker");
    logger()->debug("debug-record-marker");
    // Flushed before the capture is read, so buffered console output is included.
    logger()->flush();
    const std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(console.find("trace-record-marker"), std::string::npos) << console;
    EXPECT_NE(console.find("debug-record-marker"), std::string::npos) << console;

    const std::string log = flushedLog();
    EXPECT_NE(log.find("trace-record-marker"), std::string::npos);
    EXPECT_NE(log.find("debug-record-marker"), std::string::npos);
}

TEST_F(BusLog, ErrorRecordsAreFlushedAtOnce)
{
    corvane->setLoggingLevel(Debug);
    logger()->error("error-flushed-marker");
    // Read without flushing: only flush-on-error can have put it there.
    EXPECT_NE(readWholeFile(logFile()).find("error-flushed-marker"), std::string::npos);
}

TEST_F(BusLog, FileRotatesAtItsSizeKeepingThreeOlderFiles)
{
    corvane->setLoggingLevel(Info);
    const std::string filler(200, 'x');
    // About 6500 records of 200-plus characters each come to roughly five or more times the
    // 256000-byte limit checked below, so the file rotates several times.
    for (int i = 0; i < 6500; ++i) {  // about five files' worth
        logger()->info("{} {}", i, filler);
    }
    logger()->flush();
    const fs::path folder = logFile().parent_path();
    for (const char* name : {"Corvane.log", "Corvane.1.log", "Corvane.2.log", "Corvane.3.log"}) {
        ASSERT_TRUE(fs::exists(folder / name)) << name;
        EXPECT_LE(fs::file_size(folder / name), 256000u) << name;
    }
    // However many rotations happened, only three older files remain. The newest record, 6499,
    // must be in the current file.
    EXPECT_FALSE(fs::exists(folder / "Corvane.4.log"));
    EXPECT_NE(readWholeFile(logFile()).find("6499 " + filler), std::string::npos);
}

TEST_F(BusLog, SecondObjectSharesFileAndLevel)
{
    corvane->setLoggingLevel(Info);
    logger()->info("written-before-second-object");
    // Constructing a second object must leave the existing file content in place, so the earlier
    // record is still found.
    auto second = std::make_unique<Corvane>();
    EXPECT_NE(flushedLog().find("written-before-second-object"), std::string::npos);

    // A level set through one object governs what the other writes.
    corvane->setLoggingLevel(Debug);
    second->probeWinPcapDriver();
    EXPECT_NE(flushedLog().find("] [D] Probe WinPcap driver\r\n"), std::string::npos);

    second->setLoggingLevel(Off);
    const std::string before = flushedLog();
    corvane->probeWinPcapDriver();
    logger()->error("error-while-off");
    // At Off, neither the probe's records nor an error record add anything, so the whole file text
    // stays the same.
    EXPECT_EQ(flushedLog(), before);
}

// A plain TEST without the fixture, so no construction runs before appdata points at a file. It is
// skipped if a logger already exists.
TEST(BusLogSetUp, FailureLeavesNoLoggerAndTheNextAttemptSucceeds)
{
    if (loggerExists()) {
        GTEST_SKIP() << "needs a process of its own";
    }
    TemporaryFolder folder("fsn-corvane-badlog");
    const fs::path blocker = folder.path() / "not-a-folder";
    // A regular file at the appdata path makes creating the log folder beneath it fail with
    // not_a_directory.
    std::ofstream(blocker) << "a file where the log folder should go";

    setEnvironment("appdata", blocker.string());
    try {
        Corvane corvane;
        FAIL() << "construction should fail";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::errc::not_a_directory);
        EXPECT_NE(std::string(error.what()).find("create_directories"), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find(blocker.string()), std::string::npos) << error.what();
    }
    // A failed construction must leave no registered logger, so the retry below starts from
    // scratch and must create the file in the new folder.
    EXPECT_FALSE(loggerExists());

    setEnvironment("appdata", folder.path().string());
    Corvane corvane;
    EXPECT_TRUE(fs::exists(folder.path() / "Tavelin/log/Corvane.log"));
}

struct FolderCase {
    const char* appData;
    const char* xdgDataHome;
    const char* home;
    const char* folder;
};

// put sets a variable, or removes it when given null, so a case can express an unset variable.
class LogFolderChoice : public ::testing::TestWithParam<FolderCase> {
protected:
    static void put(const char* name, const char* value)
    {
        if (value != nullptr) {
            setEnvironment(name, value);
        } else {
            unsetEnvironment(name);
        }
    }
};

TEST_P(LogFolderChoice, FollowsTheEnvironment)
{
    const FolderCase& c = GetParam();
    // An unset variable and an empty one are both saved as empty text, and both are restored as
    // unset.
    const std::string saved[] = {getenv("appdata") ? getenv("appdata") : "",
                                 getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "",
                                 getenv("HOME") ? getenv("HOME") : ""};
    put("appdata", c.appData);
    put("XDG_DATA_HOME", c.xdgDataHome);
    put("HOME", c.home);
    // The cases below expect appdata first when non-empty, then XDG_DATA_HOME, then HOME with
    // .local/share, and "." when none is set.
    EXPECT_EQ(tlog::logFolderText(), c.folder);
    put("appdata", saved[0].empty() ? nullptr : saved[0].c_str());
    put("XDG_DATA_HOME", saved[1].empty() ? nullptr : saved[1].c_str());
    put("HOME", saved[2].empty() ? nullptr : saved[2].c_str());
}

#ifdef _WIN32
// Windows knows only the application data folder (the variable's name ignores case there).
INSTANTIATE_TEST_SUITE_P(Cases, LogFolderChoice,
                         ::testing::Values(FolderCase{"C:\\data\\app", "/data/xdg", "/home/u",
                                                      "C:\\data\\app\\Tavelin\\log\\"},
                                           FolderCase{nullptr, "/data/xdg", "/home/u", "."}),
                         [](const auto& testInfo) { return "case" + std::to_string(testInfo.index); });
#else
// The third case shows that an empty appdata is treated like an unset one.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogFolderChoice,
    ::testing::Values(FolderCase{"/data/app", "/data/xdg", "/home/u", "/data/app/Tavelin/log/"},
                      FolderCase{nullptr, "/data/xdg", "/home/u", "/data/xdg/Tavelin/log/"},
                      FolderCase{"", "/data/xdg", "/home/u", "/data/xdg/Tavelin/log/"},
                      FolderCase{nullptr, nullptr, "/home/u", "/home/u/.local/share/Tavelin/log/"},
                      FolderCase{nullptr, nullptr, nullptr, "."}),
    [](const auto& testInfo) { return "case" + std::to_string(testInfo.index); });
#endif

}  // namespace
