// Unpacking a firmware package (a zip archive) into its temporary folder. Entries are written
// flat, by their stored names; an entry that could land anywhere but directly inside the folder,
// or a package that would unpack to more than kMaxExtractedBytes, is refused as a whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "iolink/link/Result.h"

namespace iolink {

// Far above any device image (a few hundred KiB), far below what would trouble a disk.
inline constexpr uint64_t kMaxExtractedBytes = 64ull * 1024 * 1024;

// A name that stays inside a folder when joined to it: not empty, not "." or "..", no '/' or
// '\\', no ':' (a drive, or an alternate stream on Windows); nor a name that Windows takes for
// a device (CON, NUL, COM1.bin, ...) or trims (a trailing dot or space). Refused on every
// platform, so that a package is good or bad alike everywhere.
bool isPlainFileName(std::string_view name);

// 0 when every entry was extracted, 1 otherwise. Reports each entry on standard output (names
// with control characters escaped) and the cause of a failure on standard error. When the file
// system refused an entry's file (a full or read-only folder), `cause` (if given) says so, for
// example "could not write /tmp/x/fw.bin: No space left on device".
int extractArchive(const std::string& packagePath, const std::string& folder, std::string* cause = nullptr);

// The package must exist and unpack completely into `folder`. A failure the file system caused
// has ": " and its cause appended to "Error unzipping firmware-file: " and the package path.
Result unpackFirmwarePackage(const std::filesystem::path& package, const std::filesystem::path& folder);

}  // namespace iolink
