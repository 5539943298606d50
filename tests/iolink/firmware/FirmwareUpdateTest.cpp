// Whole firmware updates of the simulated device over the real link: the complete update, and
// every step that can fail, each with its nested message.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/iolink/firmware/SimulatedDevice.h"
#include "iolink/firmware/DeviceObjects.h"
#include "sim/iolink/FirmwarePackage.h"

using iolsim::BootStatusFault;
using iolsim::FirmwareFaults;
using iolsim::FirmwarePackageContents;

namespace {

// Adds package building and update running on top of the SimulatedDevice fixture, whose sim, lib
// and files members the tests use.
class Update : public SimulatedDevice {
protected:
    // A package for the default device; `change` adjusts it before it is written.
    std::filesystem::path package(const std::vector<uint8_t>& image,
                                  const std::function<void(FirmwarePackageContents&)>& change = {})
    {
        // Starts from the simulator's default package contents, which the default device accepts;
        // `change` then adjusts them.
        FirmwarePackageContents contents;
        contents.path = files.path() / "fw.zip";
        contents.image = image;
        if (change) {
            change(contents);
        }
        return iolsim::writeFirmwarePackage(contents).path;
    }

    Result update(const std::filesystem::path& file)
    {
        testing::internal::CaptureStdout();  // the unpacking reports every entry
        Result result = lib.writeFirmware(file);
        testing::internal::GetCapturedStdout();
        return result;
    }

    // Gives the system commands expected from a device that starts outside its bootloader: the
    // entry code bytes, then the commands passed in.
    static std::vector<uint8_t> entryCodeThen(std::vector<uint8_t> more)
    {
        const auto code = iolink::bootloaderEntryCode();
        std::vector<uint8_t> commands(code.begin(), code.end());
        commands.insert(commands.end(), more.begin(), more.end());
        return commands;
    }
};

}  // namespace

TEST_F(Update, UpdatesTheDeviceWithA64KiBImage)
{
    // 64 KiB is 330 segments of the default 199 bytes, since 65536 / 199 is about 329.3.
    const auto image = iolsim::firmwareImagePattern(64 * 1024, 3);
    const Result result = update(package(image));
    ASSERT_TRUE(result.getResult()) << result.getMessage();
    EXPECT_EQ(result.getMessage(), "");

    const iolsim::FirmwareView device = sim.firmware();
    EXPECT_EQ(sim.installedFirmware(), image) << "the adopted image differs from the package's";
    EXPECT_FALSE(device.inBootloader);
    // One bootloader entry, and no reset was needed on the way.
    EXPECT_EQ(device.bootloaderEntries, 1u);
    EXPECT_EQ(device.systemCommands, entryCodeThen({iolink::ACTIVATE_FIRMWARE_COMMAND}));
    EXPECT_EQ(device.blob.errors, 0u);
    EXPECT_EQ(device.resets, 0u);
}

TEST_F(Update, ADeviceAlreadyInItsBootloaderGetsNoEntryCode)
{
    // With the simulated device already in bootloader mode, the update skips the entry code and
    // sends only the activation command.
    sim.bootloader().setBootloaderMode(true);
    const auto image = iolsim::firmwareImagePattern(500, 4);
    const Result result = update(package(image));
    ASSERT_TRUE(result.getResult()) << result.getMessage();
    EXPECT_EQ(sim.firmware().systemCommands, std::vector<uint8_t>{iolink::ACTIVATE_FIRMWARE_COMMAND});
    EXPECT_EQ(sim.installedFirmware(), image);
}

namespace {

// One row of the parameterized test. It says how to change the package and how to fault the
// device, gives the expected message, and adds checks on the device afterwards.
struct UpdateCase {
    const char* name;
    std::function<void(FirmwarePackageContents&)> package;
    std::function<void(FirmwareFaults&, iolsim::Simulator&)> device;
    // The message, given the package and the folder the update unpacked into; "" for success.
    std::function<std::string(const std::filesystem::path&, const std::filesystem::path&)> message;
    std::function<void(const iolsim::FirmwareView&)> check;
};

// For rows whose message does not depend on the package path or the unpack folder.
auto fixed(std::string text)
{
    return [text](const std::filesystem::path&, const std::filesystem::path&) { return text; };
}

const auto noPackageChange = [](FirmwarePackageContents&) {};
const auto noDeviceChange = [](FirmwareFaults&, iolsim::Simulator&) {};
const auto noCheck = [](const iolsim::FirmwareView&) {};
// Rows that fail before the bootloader step expect that no status was read and no system command
// was sent.
const auto deviceUntouched = [](const iolsim::FirmwareView& device) {
    EXPECT_EQ(device.statusReads, 0u) << "the bootloader step must not have started";
    EXPECT_TRUE(device.systemCommands.empty());
};

const std::string kVerify = "Error verifying FW file with device: ";
const std::string kSwitch = "Switch to Bootloader mode failed: ";
const std::string kRefused = "Requesting write state: OK, IO-Link ErrorCode: 32822";

// The rows follow the order of the update: package and description first, then the switch to the
// bootloader, the blob transfer, activation and the final state.
const std::vector<UpdateCase> kUpdateCases = {
    {"VendorIdDiffers", [](FirmwarePackageContents& s) { s.vendorId = 1234; }, noDeviceChange,
     fixed(kVerify +
           "Vendor Id of XML and Device does not match. Vendor Id XML: 1234 Vendor Id Device: 32337"),
     deviceUntouched},
    {"HardwareIdDiffersByATrailingSpace", [](FirmwarePackageContents& s) { s.hardwareId = "SD200-HW-A1 "; },
     noDeviceChange,
     fixed(kVerify +
           "Hardware Id of XML and device does not match. Hardware Id XML: SD200-HW-A1  Hardware Id "
           "Device: SD200-HW-A1"),
     deviceUntouched},
    {"VendorIdNotDecimal", [](FirmwarePackageContents& s) { s.vendorIdText = "0x7E51"; }, noDeviceChange,
     fixed(kVerify + "Error reading XML file: XML attribute iolfw:vendorId is not a decimal number: 0x7E51"),
     deviceUntouched},
    {"FileNameMissing", [](FirmwarePackageContents& s) { s.omit.insert(iolsim::fwxml::kFileName); },
     noDeviceChange, fixed(kVerify + "Error reading XML file: XML attribute not present: iolfw:fileName"),
     deviceUntouched},
    {"HardwareIdKeyCollectionMissing",
     [](FirmwarePackageContents& s) { s.omit.insert(iolsim::fwxml::kHardwareIdKeyCollection); },
     noDeviceChange, fixed(kVerify + "Error reading XML file: XML element not present"), deviceUntouched},
    {"ImageMissing", [](FirmwarePackageContents& s) { s.withImage = false; }, noDeviceChange,
     [](const std::filesystem::path&, const std::filesystem::path& folder) {
         // The image is looked up in the unpack folder under the name the description gives.
         return "Firmware file not found: " + (folder / "fw.bin").string();
     },
     deviceUntouched},
    // Refused by name, whether or not something exists where it points.
    {"ImageNamedOutsideThePackage", [](FirmwarePackageContents& s) { s.blobFileName = "../fw.bin"; },
     noDeviceChange, fixed("Firmware file name is not a plain file name: ../fw.bin"), deviceUntouched},
    {"ImageNamedAtAnExistingSystemFile", [](FirmwarePackageContents& s) { s.blobFileName = "/etc/passwd"; },
     noDeviceChange, fixed("Firmware file name is not a plain file name: /etc/passwd"), deviceUntouched},
    // What a package says is quoted bounded and with its control characters escaped.
    {"HardwareIdOf40MiB", [](FirmwarePackageContents& s) { s.hardwareId = std::string(40 << 20, 'P'); },
     noDeviceChange,
     fixed(kVerify + "Hardware Id of XML and device does not match. Hardware Id XML: " +
           std::string(256, 'P') + "... (41943040 bytes) Hardware Id Device: SD200-HW-A1"),
     deviceUntouched},
    {"HardwareIdWithControlCharacters", [](FirmwarePackageContents& s) { s.hardwareId = "SD200\x1b[2J\tA1"; },
     noDeviceChange,
     fixed(kVerify +
           "Hardware Id of XML and device does not match. Hardware Id XML: SD200\\x1b[2J\\x09A1 "
           "Hardware Id Device: SD200-HW-A1"),
     deviceUntouched},
    {"ImageNameOf1MiB", [](FirmwarePackageContents& s) { s.blobFileName = std::string(1 << 20, 'n'); },
     noDeviceChange,
     [](const std::filesystem::path&, const std::filesystem::path& folder) {
         // Builds the same path the update builds, so that its full length can be stated in the
         // message.
         const std::string path = (folder / std::string(1 << 20, 'n')).string();
         // Texts this long are cut to their first 4096 bytes, followed by "..." and the total
         // length. A hardware id from the package is cut at 256 bytes instead; 40 MiB is 41943040
         // bytes.
         return "Firmware file not found: " + path.substr(0, 4096) + "... (" + std::to_string(path.size()) +
             " bytes)";
     },
     deviceUntouched},
    {"EntryClimbingOutOfTheFolder",
     [](FirmwarePackageContents& s) {
         // An extra entry whose name leaves the folder makes unpacking refuse the whole package.
         s.extraEntries.push_back({"../evil.bin", {1, 2, 3}, 0});
     },
     noDeviceChange,
     [](const std::filesystem::path& file, const std::filesystem::path&) {
         return "Error unzipping firmware-file: " + file.string();
     },
     deviceUntouched},
    {"BootStatusReadFails", noPackageChange,
     [](FirmwareFaults& f, iolsim::Simulator&) { f.bootStatus = BootStatusFault::ReadError; },
     fixed(kSwitch +
           "Could not verify if device is in bootloader mode: Read bootmode status failed: Error reading "
           "Od: 17343:0 :IO-Link ErrorCode: 32822"),
     noCheck},
    {"BootStatusWithoutData", noPackageChange,
     [](FirmwareFaults& f, iolsim::Simulator&) { f.bootStatus = BootStatusFault::NoData; },
     fixed(kSwitch +
           "Could not verify if device is in bootloader mode: Read bootmode status failed, no answer "
           "received"),
     noCheck},
    {"BootStatusInvalid", noPackageChange,
     [](FirmwareFaults& f, iolsim::Simulator&) { f.bootStatus = BootStatusFault::InvalidValue; },
     fixed(kSwitch + "Could not verify if device is in bootloader mode: Invalid bootloader status"), noCheck},
    {"BootloaderNeverEntered", noPackageChange,
     [](FirmwareFaults& f, iolsim::Simulator&) { f.refuseBootloaderEntry = true; },
     fixed(kSwitch + "Error switching to bootloader mode: Could not switch to bootloader mode"),
     [](const iolsim::FirmwareView& device) {
         EXPECT_EQ(device.statusReads, 5u) << "one check before the entry code, four after it";
         EXPECT_EQ(device.resets, 1u) << "the recovery request is a device reset";
         EXPECT_EQ(device.blob.started, 0u);
     }},
    {"FirstSegmentRefused", noPackageChange,
     [](FirmwareFaults& f, iolsim::Simulator&) { f.refuseBlobSegment = 0; },
     fixed("Could not Blob-transfer firmware file: Error writing blob segment 0 of 3:" + kRefused),
     [](const iolsim::FirmwareView& device) { EXPECT_EQ(device.activationCommands, 0u); }},
    {"ActivationRefusedThreeTimes", noPackageChange,
     [](FirmwareFaults& f, iolsim::Simulator&) { f.refuseActivations = 3; },
     fixed("Could not activate firmware on device: Could not activate new firmware, tried three times"),
     [](const iolsim::FirmwareView& device) {
         // Three refusals use up all three attempts, so no update takes place.
         EXPECT_EQ(device.activationCommands, 3u);
         EXPECT_EQ(device.firmwareUpdates, 0u);
     }},
    {"ActivationRefusedOnceThenTaken", noPackageChange,
     [](FirmwareFaults& f, iolsim::Simulator&) { f.refuseActivations = 1; }, fixed(""),
     [](const iolsim::FirmwareView& device) {
         // After one refusal, the second attempt is accepted.
         EXPECT_EQ(device.activationCommands, 2u);
         EXPECT_EQ(device.firmwareUpdates, 1u);
     }},
    {"DeviceRestartsSlowlyAfterActivation", noPackageChange,
     [](FirmwareFaults&, iolsim::Simulator& sim) {
         // This row changes the bootloader configuration rather than a fault knob. The device
         // still reports its bootloader for two status reads after activation, and the update must
         // wait that out and succeed.
         auto config = sim.bootloader().config();
         config.bootloaderReadsAfterActivation = 2;
         sim.bootloader().setConfig(config);
     },
     fixed(""), [](const iolsim::FirmwareView& device) { EXPECT_EQ(device.firmwareUpdates, 1u); }},
    {"DeviceStaysInItsBootloader", noPackageChange,
     [](FirmwareFaults& f, iolsim::Simulator&) { f.stayInBootloader = true; },
     fixed("Invalid Bootloader state: Invalid bootloader state"),
     [](const iolsim::FirmwareView& device) {
         // The device was activated once, but it never left its bootloader.
         EXPECT_EQ(device.activations, 1u);
         EXPECT_EQ(device.resets, 1u) << "the recovery request is a device reset";
     }},
};

// Names the row in test names and failure reports.
void PrintTo(const UpdateCase& row, std::ostream* os)
{
    *os << row.name;
}

// Combines the Update fixture with an UpdateCase parameter.
class UpdateStep : public Update, public testing::WithParamInterface<UpdateCase> {};

}  // namespace

TEST_P(UpdateStep, EndsWithItsNestedMessage)
{
    const UpdateCase& c = GetParam();
    const auto image = iolsim::firmwareImagePattern(500, 5);  // three segments of the default 199 bytes
    // 500 bytes split into 199 + 199 + 102, which is why a refused first segment is reported as
    // segment 0 of 3.
    const auto file = package(image, c.package);
    // The faults start from their defaults. The row sets its own, and then all of them are handed
    // to the simulator at once.
    FirmwareFaults knobs;
    c.device(knobs, sim);
    sim.changeFaults([&](iolsim::FaultKnobs& k) { k.firmware = knobs; });

    const Result result = update(file);
    // The expected message is built after the update, because updateFolder needs the folder the
    // update made.
    const std::string expected = c.message(file, updateFolder());
    EXPECT_EQ(result.getResult(), expected.empty()) << result.getMessage();
    EXPECT_EQ(result.getMessage(), expected);
    // Waits for the link to become idle before the device's counters are read.
    awaitLinkIdle();
    const iolsim::FirmwareView device = sim.firmware();
    c.check(device);
    // Success must install exactly the package's image, and any failure must leave nothing
    // installed.
    if (expected.empty()) {
        EXPECT_EQ(sim.installedFirmware(), image);
    } else {
        EXPECT_TRUE(sim.installedFirmware().empty()) << "a failed update must not install anything";
    }
}

// Each row's name becomes its test name, so row names have to be unique and valid as test name
// parts.
INSTANTIATE_TEST_SUITE_P(Firmware, UpdateStep, testing::ValuesIn(kUpdateCases),
                         [](const testing::TestParamInfo<UpdateCase>& row) {
                             return std::string(row.param.name);
                         });
