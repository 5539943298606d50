// Unpacking firmware packages: the good case, and archives made to write outside their folder,
// to fill the disk, or that are no archive at all.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/Environment.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/iolink/firmware/TestArchive.h"
#include "iolink/firmware/FirmwareFolder.h"
#include "iolink/firmware/FirmwarePackage.h"

using namespace iolink;

namespace {

// Each test gets its own temporary root, which holds both the package file and the target folder
// that SetUp creates.
class Package : public testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directory(target); }

    // Writes the archive into the root next to the target folder. `name` lets a test choose the
    // file name and defaults to fw.zip.
    std::filesystem::path package(const std::vector<ArchiveEntry>& entries,
                                  const std::string& name = "fw.zip")
    {
        const auto file = root.path() / name;
        writeArchive(file, entries);
        return file;
    }

    // Declared before target, so it is constructed first and target can be built from its path.
    TemporaryFolder root{"fsn-fw-package"};
    // One level down, so that anything written beside it is still inside the test's folder.
    std::filesystem::path target = root.path() / "unpacked";
};

// 3000 identical bytes; the content only has to arrive unchanged, byte for byte.
const std::string kImage(3000, '\x5A');
// The description need not be complete, because unpacking only copies it.
const std::string kXml = "<iolfw:IOLinkFWData/>";

}  // namespace

TEST_F(Package, ExtractsEveryEntryFlatAndReportsEach)
{
    const auto file = package({{"fw.xml", kXml}, {"fw.bin", kImage}});
    testing::internal::CaptureStdout();
    const Result unpacked = unpackFirmwarePackage(file, target);
    const std::string out = testing::internal::GetCapturedStdout();

    ASSERT_TRUE(unpacked.getResult()) << unpacked.getMessage();
    // Both entries land directly in target, with no subfolder.
    EXPECT_EQ(filesIn(target), (std::vector<std::string>{"fw.bin", "fw.xml"}));
    EXPECT_EQ(readWholeFile(target / "fw.bin"), kImage);
    EXPECT_EQ(readWholeFile(target / "fw.xml"), kXml);
    // Each entry is reported on stdout as "Filename: <entry> to <full target path>" followed by a
    // newline.
    EXPECT_NE(out.find("Filename: fw.bin to " + (target / "fw.bin").string() + "\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("Filename: fw.xml to " + (target / "fw.xml").string() + "\n"), std::string::npos)
        << out;
}

TEST_F(Package, RefusesEntriesThatWouldLeaveTheFolderAndWritesNothing)
{
    // Besides paths: names that Windows takes for a device (with any extension) or trims.
    const std::vector<std::string> names = {
        "../evil.bin", "..\\evil.bin", "sub/fw.bin", "sub\\fw.bin", "/tmp/fsn-evil.bin",
        "C:evil.bin",  "C:\\evil.bin", "..",         ".",           "fw.bin:stream",
        "CON",         "nul",          "Aux.xml",    "prn.bin",     "COM1",
        "com9.bin",    "LPT1",         "lpt3.txt",   "CON .bin",    "COM\xC2\xB9",
        "CONIN$",      "conout$",      "fw.bin.",    "fw.bin ",
    };
    // The bad name is always the third entry, after two good ones. The expectations require that
    // nothing at all is written, so the whole archive must be checked before any entry is
    // extracted.
    for (const std::string& name : names) {
        // Each pass rewrites fw.zip at the same path.
        const auto file = package({{"fw.xml", kXml}, {"fw.bin", kImage}, {name, "evil"}});
        testing::internal::CaptureStderr();
        const Result unpacked = unpackFirmwarePackage(file, target);
        const std::string err = testing::internal::GetCapturedStderr();

        EXPECT_FALSE(unpacked.getResult()) << name;
        EXPECT_EQ(unpacked.getMessage(), "Error unzipping firmware-file: " + file.string()) << name;
        EXPECT_TRUE(filesIn(target).empty()) << name << ": the good entries must not be written either";
        // The root must still hold only the package and the target folder, so nothing landed
        // beside target either, for example through "../evil.bin".
        EXPECT_EQ(filesIn(root.path()), (std::vector<std::string>{"fw.zip", "unpacked"})) << name;
        // The refused entry's name must appear in the error output.
        EXPECT_NE(err.find(name), std::string::npos) << "the refused entry is named: " << err;
    }
    // The case with an absolute path must not have created its file outside the test's folder.
    EXPECT_FALSE(std::filesystem::exists("/tmp/fsn-evil.bin"));
}

TEST_F(Package, RefusesAPackageThatDeclaresMoreThanTheLimit)
{
    // Each of the two entries here is one byte over half the limit. Neither one alone exceeds it,
    // but together they do, so the limit applies to the total declared size. The other case is a
    // single entry one byte over.
    const std::string half(kMaxExtractedBytes / 2 + 1, '\0');
    const std::string whole(kMaxExtractedBytes + 1, '\0');
    const std::vector<std::vector<ArchiveEntry>> bombs = {
        {{"fw.xml", kXml}, {"fw.bin", whole}},
        {{"a.bin", half}, {"b.bin", half}},
    };
    for (const auto& entries : bombs) {
        const auto file = package(entries);
        testing::internal::CaptureStderr();
        const Result unpacked = unpackFirmwarePackage(file, target);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(unpacked.getMessage(), "Error unzipping firmware-file: " + file.string());
        EXPECT_TRUE(filesIn(target).empty());
        // The error output must name the extraction limit as the cause.
        EXPECT_NE(err.find("extraction limit"), std::string::npos) << err;
    }
}

TEST_F(Package, StopsAnEntryThatInflatesBeyondItsDeclaredSize)
{
    // The entry is 4096 bytes over the limit, and its stored sizes are then changed to claim 1000
    // bytes. The check on declared sizes therefore passes, and only a check made while inflating
    // can stop the entry.
    const auto file = package({{"fw.bin", std::string(kMaxExtractedBytes + 4096, '\0')}});
    understateEntrySizes(file, 1000);
    testing::internal::CaptureStderr();
    const Result unpacked = unpackFirmwarePackage(file, target);
    // Stderr is captured only to keep the test output quiet; its content is not checked.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(unpacked.getMessage(), "Error unzipping firmware-file: " + file.string());
    // The cut-off entry is removed, so at no point did more than the limit stay on disk.
    EXPECT_TRUE(filesIn(target).empty());
}

TEST_F(Package, ReportsAFileThatIsNoArchive)
{
    // Plain text under an archive's name.
    const auto file = root.path() / "fw.zip";
    std::ofstream(file) << "this is no zip archive";
    testing::internal::CaptureStderr();
    // The low-level extraction returns 1 and prints the archive reader's failure line.
    // unpackFirmwarePackage replaces that with its own message naming the package.
    EXPECT_EQ(extractArchive(file.string(), target.string()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "mz_zip_reader_init_file() failed!\n");
    EXPECT_EQ(unpackFirmwarePackage(file, target).getMessage(),
              "Error unzipping firmware-file: " + file.string());
}

TEST_F(Package, EscapesControlCharactersOfEntryNamesOnTheConsole)
{
    // A name that would start a line of its own on the console (libzip stores CR, LF and tab
    // in a UTF-8 name and hands them back unchanged).
    const std::string name = "fw\r\nFilename fake.bin\t\x7f";
    const auto file = package({{name, "image"}});
    testing::internal::CaptureStdout();
    const Result unpacked = unpackFirmwarePackage(file, target);
    const std::string out = testing::internal::GetCapturedStdout();
    // Control characters are written as \x followed by two lowercase hex digits; printable
    // characters stay as they are.
    const std::string escaped = "fw\\x0d\\x0aFilename fake.bin\\x09\\x7f";

#ifdef _WIN32
    // Windows takes no control characters in a file name: the package is refused, and the
    // message names the entry escaped all the same.
    EXPECT_FALSE(unpacked.getResult());
    // The create failure is added to the package message, and the entry name in it is escaped as
    // well.
    EXPECT_EQ(unpacked.getMessage(),
              "Error unzipping firmware-file: " + file.string() + ": could not create " +
                  (target / escaped).string() + ": Invalid argument");
    EXPECT_EQ(out.find_first_of("\r\t"), std::string::npos) << out;
#else
    ASSERT_TRUE(unpacked.getResult()) << unpacked.getMessage();
    // Elsewhere the escaped form appears both as the entry name and inside the printed target
    // path, while the file on disk keeps its raw name.
    EXPECT_EQ(out, "Filename: " + escaped + " to " + (target / escaped).string() + "\n");
    EXPECT_EQ(filesIn(target), std::vector<std::string>{name}) << "the file itself keeps its stored name";
#endif
}

#ifndef _WIN32
// The file system refusing the unpacked files is named, as it is nothing a new package can
// mend. A file size limit stands in for a full temporary folder: the write fails the same way.
TEST_F(Package, NamesTheCauseWhenTheFolderTakesNoMoreData)
{
    const auto file = package({{"fw.xml", kXml}, {"fw.bin", kImage}});
    // The current limits are saved for restoring. The new limit keeps the hard limit, so the soft
    // limit can be raised back afterwards.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // A soft limit of 1024 bytes lets the short fw.xml through, but the 3000-byte image goes past
    // it.
    const rlimit small{1024, saved.rlim_max};
    // Going past the file size limit raises SIGXFSZ, whose default action ends the process.
    // Ignoring the signal makes the write fail with "File too large" instead.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    testing::internal::CaptureStderr();
    const Result unpacked = unpackFirmwarePackage(file, target);
    const std::string err = testing::internal::GetCapturedStderr();
    // The limit and the signal handler are restored before any expectation runs, so a failed check
    // cannot leave them in place for later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    const std::string cause = "could not write " + (target / "fw.bin").string() + ": File too large";
    EXPECT_FALSE(unpacked.getResult());
    EXPECT_EQ(unpacked.getMessage(), "Error unzipping firmware-file: " + file.string() + ": " + cause);
    EXPECT_NE(err.find(cause), std::string::npos) << err;
    // The complete fw.xml stays on disk, and the partly written image is deleted.
    EXPECT_EQ(filesIn(target), std::vector<std::string>{"fw.xml"}) << "the cut-off image is removed";
}
#endif

TEST_F(Package, ReportsAMissingPackage)
{
    const auto file = root.path() / "absent.zip";
    // A missing package is reported as not found, not as an unzip error.
    EXPECT_EQ(unpackFirmwarePackage(file, target).getMessage(), "Firmware file not found: " + file.string());
}

TEST(FirmwareFolder, IsANewEmptyFolderUnderTheTemporaryFolderEachTime)
{
    TemporaryFolder temp{"fsn-fw-tmp"};
    // The value is copied into a string because setting the variable below may invalidate the
    // pointer that getenv returned.
    const char* previous = std::getenv(temporaryFolderVariable());
    const std::string saved = previous ? previous : "";
    setEnvironment(temporaryFolderVariable(), temp.path().string());

    const auto first = makeFirmwareTempFolder();
    const auto second = makeFirmwareTempFolder();

    // Each folder is made directly inside the folder that the variable names.
    EXPECT_EQ(first.parent_path(), temp.path());
    EXPECT_NE(first, second);
    EXPECT_TRUE(std::filesystem::is_directory(first));
    EXPECT_TRUE(std::filesystem::is_empty(first));
#ifndef _WIN32
    // Only the owner's permission bits may be set, and all three of them are.
    EXPECT_EQ(std::filesystem::status(first).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all)
        << "others must not be able to plant files in it";
#endif

    // If the configured temporary folder does not exist, the call throws rather than creating it.
    setEnvironment(temporaryFolderVariable(), (temp.path() / "no-such-folder").string());
    EXPECT_THROW(makeFirmwareTempFolder(), std::filesystem::filesystem_error);

    // Puts the variable back as it was before the test, unsetting it if it was not set.
    if (previous) {
        setEnvironment(temporaryFolderVariable(), saved);
    } else {
        unsetEnvironment(temporaryFolderVariable());
    }
}
