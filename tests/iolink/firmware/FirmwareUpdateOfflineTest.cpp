// The steps of a firmware update that come before any device access: temporary folder, package,
// description. No master is connected, so a step that reached the device would fail on the link.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/Environment.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/iolink/firmware/TestArchive.h"
#include "iolink/link/IoLinkLib.h"

namespace {

// Points the temporary-folder variable at a fresh folder for each test, so the folder an update
// makes there can be found and counted. TearDown restores the previous value.
class OfflineUpdate : public testing::Test {
protected:
    void SetUp() override
    {
        // The value is kept only if the variable is set, so TearDown can tell an unset variable
        // from an empty one.
        if (const char* previous = std::getenv(temporaryFolderVariable())) {
            savedTmpdir = previous;
        }
        setEnvironment(temporaryFolderVariable(), tmp.path().string());
    }

    void TearDown() override
    {
        if (savedTmpdir) {
            setEnvironment(temporaryFolderVariable(), *savedTmpdir);
        } else {
            unsetEnvironment(temporaryFolderVariable());
        }
    }

    // The folder the update made in the temporary folder (exactly one is expected).
    std::filesystem::path madeFolder()
    {
        const auto names = filesIn(tmp.path());
        EXPECT_EQ(names.size(), 1u);
        // Returns an empty path if nothing was made; the expectation above has already reported
        // that.
        return names.empty() ? std::filesystem::path() : tmp.path() / names.front();
    }

    TemporaryFolder tmp{"fsn-fw-tmpdir"};
    TemporaryFolder packages{"fsn-fw-packages"};
    std::optional<std::string> savedTmpdir;
    IoLinkLib lib;
};

// MetaInfo has no HardwareIdKeyCollection, so the file is found and opened but fails when it is
// read.
const std::string kDescriptionWithoutKeys =
    "<iolfw:IOLinkFWData><iolfw:MetaInfo iolfw:vendorId=\"4120\"></iolfw:MetaInfo>"
    "<iolfw:Blob iolfw:fileName=\"fw.bin\"/></iolfw:IOLinkFWData>";

}  // namespace

TEST_F(OfflineUpdate, AMissingPackageIsNamedAndStillLeavesANewEmptyFolder)
{
    const auto package = packages.path() / "absent.zip";
    const Result result = lib.writeFirmware(package);
    EXPECT_FALSE(result.getResult());
    EXPECT_EQ(result.getMessage(), "Firmware file not found: " + package.string());
    // The folder exists and is empty although the package is missing, so the update makes its
    // folder before it looks for the package.
    EXPECT_TRUE(std::filesystem::is_empty(madeFolder()));
}

TEST_F(OfflineUpdate, TheDescriptionMustBeNamedLikeThePackage)
{
    const auto package = packages.path() / "fw.zip";
    // The description must be the package's base name with .xml, so fw.zip needs fw.xml and
    // firmware.xml is not used.
    writeArchive(package, {{"firmware.xml", kDescriptionWithoutKeys}, {"fw.bin", "image"}});
    testing::internal::CaptureStdout();
    const Result result = lib.writeFirmware(package);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(result.getMessage(),
              "Firmware description file not found: " + (madeFolder() / "fw.xml").string());
}

TEST_F(OfflineUpdate, ADefectiveDescriptionFailsBeforeTheDeviceIsAsked)
{
    const auto package = packages.path() / "fw.zip";
    writeArchive(package, {{"fw.xml", kDescriptionWithoutKeys}, {"fw.bin", "image"}});
    testing::internal::CaptureStdout();
    const Result result = lib.writeFirmware(package);
    testing::internal::GetCapturedStdout();
    // The read error appears nested inside the verification message, so the description fails
    // before any device read is tried.
    EXPECT_EQ(result.getMessage(),
              "Error verifying FW file with device: Error reading XML file: XML element not present");
}

TEST_F(OfflineUpdate, AnUnusableTemporaryFolderIsAFailedResultNotAnException)
{
    const auto notAFolder = packages.path() / "plain-file";
    std::ofstream(notAFolder) << "x";
    // A regular file where the temporary folder should be makes creating the update's folder fail.
    setEnvironment(temporaryFolderVariable(), notAFolder.string());
    // Starts as success, so the checks below show that the call really replaced it.
    Result result(true, "");
    ASSERT_NO_THROW(result = lib.writeFirmware(packages.path() / "fw.zip"));
    EXPECT_FALSE(result.getResult());
    EXPECT_EQ(result.getMessage().rfind("Could not create temporary folder: ", 0), 0u) << result.getMessage();
}
