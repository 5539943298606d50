// The firmware's temporary folder on Windows, under the user's temporary folder (which only that
// user may enter). A name is taken only by creating the folder: a name that already exists,
// whoever made it, is never used, and another random one is tried.
#include "iolink/firmware/FirmwareFolder.h"

#include <cstdio>
#include <random>
#include <system_error>

namespace iolink {

namespace {
constexpr int kMaxNameAttempts = 100;
}

std::filesystem::path makeFirmwareTempFolder()
{
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device source;
    std::error_code failure;
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, "iolink-firmware-%08x", static_cast<unsigned>(source()));
        const std::filesystem::path folder = base / name;
        if (std::filesystem::create_directory(folder, failure)) {
            return folder;
        }
        // A name taken by a folder leaves no error, one taken by a file leaves "exists".
        if (failure && failure != std::errc::file_exists) {
            break;
        }
        failure = std::make_error_code(std::errc::file_exists);
    }
    throw std::filesystem::filesystem_error("create_directories", base, failure);
}

}  // namespace iolink
