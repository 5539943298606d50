/*
 * Runs one firmware update as a chain of steps, and any failing step ends the chain with its name
 * put before its cause. The steps are a fresh temporary folder, the unpacked package, the
 * description found by the package's own file name, and its check against the device. Then come
 * bootloader entry, BLOB transfer of the image, activation and the wait for the application.
 */
#include "iolink/firmware/FirmwareUpdater.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "iolink/firmware/BlobTransfer.h"
#include "iolink/firmware/Bootloader.h"
#include "iolink/firmware/DeviceObjects.h"
#include "iolink/firmware/FirmwareDescription.h"
#include "iolink/firmware/FirmwareFolder.h"
#include "iolink/firmware/FirmwarePackage.h"
#include "iolink/firmware/MessageText.h"
#include "iolink/link/ParameterChannel.h"

namespace iolink {

namespace {

// Activation is retried without any pause; the failure text says "three times" in words, so it has
// to follow this constant.
constexpr int kActivationAttempts = 3;
// The pause also follows the last failed check, so three checks give the device at least 1.5 s
// before recovery is requested.
constexpr int kApplicationChecks = 3;
// Time the device gets to start the new firmware between two checks.
constexpr std::chrono::milliseconds kApplicationCheckPause{500};

bool fileExists(const std::filesystem::path& file)
{
    std::error_code error;
    return std::filesystem::exists(file, error);
}

Result activateFirmware(const ParameterChannel& device)
{
    // The command goes out as a single byte to the system command index; the first successful
    // write ends the loop, and only three failed writes fail the step.
    const uint8_t command = ACTIVATE_FIRMWARE_COMMAND;
    for (int attempt = 0; attempt < kActivationAttempts; ++attempt) {
        if (device.writeRaw(SYSTEM_COMMAND_INDEX, &command, 1).getResult()) {
            return Result(true, "");
        }
    }
    return Result(false, "Could not activate new firmware, tried three times");
}

Result awaitApplication(const ParameterChannel& device)
{
    for (int check = 0; check < kApplicationChecks; ++check) {
        const BootmodeStatus status = readBootmodeStatus(device);
        if (status.result.getResult() && !status.inBootloader) {
            return Result(true, "");
        }
        std::this_thread::sleep_for(kApplicationCheckPause);
    }
    // Recovery is requested only after every check failed, whether the status read failed or the
    // device still reported bootloader mode; its own outcome does not change the result.
    requestDeviceRecovery(device);
    return Result(false, "Invalid bootloader state");
}

}  // namespace

Result FirmwareUpdater::writeFirmware(const ParameterChannel& device, const std::filesystem::path& package)
{
    std::filesystem::path folder;
    try {
        folder = makeFirmwareTempFolder();
    } catch (const std::filesystem::filesystem_error& e) {
        return Result(false, std::string("Could not create temporary folder: ") + e.what());
    }
    if (Result unpacked = unpackFirmwarePackage(package, folder); !unpacked.getResult()) {
        return unpacked;
    }
    // The description takes the package's name with its last extension swapped, for example
    // "fw-1.2.zip" gives "fw-1.2.xml" inside the folder.
    const std::filesystem::path description =
        folder / std::filesystem::path(package.filename()).replace_extension(".xml");
    if (!fileExists(description)) {
        return Result(false, "Firmware description file not found: " + description.string());
    }
    const ResultString verified = verifyFirmwareDescription(device, description);
    if (!verified.getResult()) {
        return Result(false, "Error verifying FW file with device: " + verified.getMessage());
    }
    // The package was unpacked flat; a name that points elsewhere cannot be its image, whether
    // or not something exists there.
    if (!isPlainFileName(verified.getString())) {
        return Result(false,
                      "Firmware file name is not a plain file name: " + quotedText(verified.getString()));
    }
    // The join comes only after the plain-name check, so an absolute or parent-relative name from
    // the description cannot replace or leave the folder.
    const std::filesystem::path image = folder / verified.getString();
    if (!fileExists(image)) {
        return Result(false, "Firmware file not found: " + quotedText(image.string(), kMaxQuotedPathBytes));
    }
    if (Result entered = enterBootloader(device); !entered.getResult()) {
        return Result(false, "Switch to Bootloader mode failed: " + entered.getMessage());
    }
    if (Result transferred = transferBlob(device, FIRMWARE_BLOB_ID, image); !transferred.getResult()) {
        return Result(false, "Could not Blob-transfer firmware file: " + transferred.getMessage());
    }
    if (Result activated = activateFirmware(device); !activated.getResult()) {
        return Result(false, "Could not activate firmware on device: " + activated.getMessage());
    }
    if (Result running = awaitApplication(device); !running.getResult()) {
        return Result(false, "Invalid Bootloader state: " + running.getMessage());
    }
    return Result(true, "");
}

}  // namespace iolink
