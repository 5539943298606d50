// Every entry is checked before the first byte is written, so a refused package leaves nothing
// behind. The size limit is checked twice: against the sizes the archive declares, and against
// the bytes actually inflated, since a crafted archive can declare anything.
#include "iolink/firmware/FirmwarePackage.h"

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif
#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "iolink/firmware/MessageText.h"

namespace iolink {

namespace {

constexpr size_t kExtractChunkBytes = 64 * 1024;

// Extracted files are written byte for byte: Windows opens files in text mode unless told
// otherwise, which would turn every LF of a firmware image into CR LF.
#ifdef _WIN32
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_TRUNC | O_BINARY | O_NOINHERIT;
constexpr int kCreateMode = _S_IREAD | _S_IWRITE;
using IoCount = unsigned int;  // the byte count type of write() there
#else
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
constexpr int kCreateMode = 0666;
using IoCount = size_t;
#endif
constexpr size_t kMaxWriteBytes = 1 << 30;

struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipCloser>;

struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipEntry = std::unique_ptr<zip_file_t, ZipFileCloser>;

void reportExtractFailure()
{
    std::cerr << "mz_zip_reader_extract_to_file() failed, status was: 0" << std::endl;
}

// Checks names and declared sizes of all entries; false (with the cause on stderr) to refuse.
bool checkEntries(zip_t* archive, zip_int64_t count)
{
    uint64_t declaredBytes = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) != 0 ||
            (stat.valid & ZIP_STAT_NAME) == 0) {
            reportExtractFailure();
            return false;
        }
        if (!isPlainFileName(stat.name)) {
            std::cerr << "Refusing archive entry that would leave the target folder: "
                      << quotedText(stat.name, kMaxQuotedPathBytes) << std::endl;
            return false;
        }
        if ((stat.valid & ZIP_STAT_SIZE) != 0) {
            declaredBytes += stat.size;
        }
        if (declaredBytes > kMaxExtractedBytes) {
            std::cerr << "Archive exceeds the extraction limit of " << kMaxExtractedBytes << " bytes"
                      << std::endl;
            return false;
        }
    }
    return true;
}

// An open output file, closed on every way out.
struct OutputFile {
    int fd = -1;
    ~OutputFile()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// What failed, on which file, and the system's cause; call it right after the failing call.
std::string systemError(const std::string& what, const std::string& target)
{
    const int error = errno;
    return what + " " + quotedText(target, kMaxQuotedPathBytes) + ": " +
        std::generic_category().message(error);
}

// Writes all of `bytes`; the cause on failure (a full temporary folder, above all).
bool writeAll(int fd, const char* bytes, size_t count, const std::string& target, std::string& cause)
{
    while (count > 0) {
        const auto written = ::write(fd, bytes, static_cast<IoCount>(std::min(count, kMaxWriteBytes)));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            cause = systemError("could not write", target);
            return false;
        }
        bytes += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

// Inflates one entry into `target`, counting against the bytes the package may still write.
// Writes go through the system calls so that a failure keeps its cause; `cause` is set when the
// file system refused (the package itself is reported on standard error).
bool extractEntry(zip_t* archive, zip_uint64_t index, const std::string& target, uint64_t& bytesLeft,
                  std::string& cause)
{
    const ZipEntry entry(zip_fopen_index(archive, index, 0));
    if (!entry) {
        return false;
    }
    OutputFile out;
    out.fd = ::open(target.c_str(), kCreateFlags, kCreateMode);
    if (out.fd < 0) {
        cause = systemError("could not create", target);
        return false;
    }
    std::array<char, kExtractChunkBytes> chunk;
    for (;;) {
        const zip_int64_t got = zip_fread(entry.get(), chunk.data(), chunk.size());
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;
        }
        if (static_cast<uint64_t>(got) > bytesLeft) {
            std::cerr << "Archive exceeds the extraction limit of " << kMaxExtractedBytes << " bytes"
                      << std::endl;
            return false;
        }
        bytesLeft -= static_cast<uint64_t>(got);
        if (!writeAll(out.fd, chunk.data(), static_cast<size_t>(got), target, cause)) {
            return false;
        }
    }
    const int fd = out.fd;
    out.fd = -1;
    // Some file systems report a full disk only when the file is closed.
    if (::close(fd) != 0) {
        cause = systemError("could not write", target);
        return false;
    }
    return true;
}

// True when Windows opens a device for the name in any folder: CON, PRN, AUX, NUL, COM0-9 and
// LPT0-9 (also with a superscript digit), whatever the case, the extension or spaces before it;
// and the console's own CONIN$ and CONOUT$.
bool isWindowsDeviceName(std::string_view name)
{
    const auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
    std::string base;
    for (char c : name.substr(0, name.find('.'))) {
        base += lower(c);
    }
    if (base == "conin$" || base == "conout$") {
        return true;
    }
    while (!base.empty() && base.back() == ' ') {
        base.pop_back();
    }
    if (base == "con" || base == "prn" || base == "aux" || base == "nul") {
        return true;
    }
    if (base.size() < 4 || (base.compare(0, 3, "com") != 0 && base.compare(0, 3, "lpt") != 0)) {
        return false;
    }
    const std::string_view digit = std::string_view(base).substr(3);
    // A digit, or superscript one, two or three in the ANSI code page or in UTF-8.
    return (digit.size() == 1 &&
            ((digit[0] >= '0' && digit[0] <= '9') || digit == "\xB9" || digit == "\xB2" ||
             digit == "\xB3")) ||
        digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

}  // namespace

bool isPlainFileName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    // Windows drops trailing dots and spaces, so such a name would stand for another file.
    if (name.back() == '.' || name.back() == ' ') {
        return false;
    }
    return name.find_first_of("/\\:") == std::string_view::npos && !isWindowsDeviceName(name);
}

int extractArchive(const std::string& packagePath, const std::string& folder, std::string* cause)
{
    int openError = 0;
    const ZipArchive archive(zip_open(packagePath.c_str(), ZIP_RDONLY, &openError));
    if (!archive) {
        std::cerr << "mz_zip_reader_init_file() failed!" << std::endl;
        return 1;
    }
    std::string prefix = folder;
    if (prefix.empty() || prefix.back() != std::filesystem::path::preferred_separator) {
        prefix += std::filesystem::path::preferred_separator;
    }
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0 || !checkEntries(archive.get(), count)) {
        return 1;
    }
    uint64_t bytesLeft = kMaxExtractedBytes;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* name = zip_get_name(archive.get(), index, 0);
        if (name == nullptr) {
            reportExtractFailure();
            return 1;
        }
        const std::string target = prefix + name;
        // Names come from the package: control characters in them must not reach a terminal.
        std::cout << "Filename: " << quotedText(name, kMaxQuotedPathBytes) << " to "
                  << quotedText(target, kMaxQuotedPathBytes) << std::endl;
        std::string writeCause;
        if (!extractEntry(archive.get(), index, target, bytesLeft, writeCause)) {
            reportExtractFailure();
            if (!writeCause.empty()) {
                std::cerr << writeCause << std::endl;
                if (cause != nullptr) {
                    *cause = std::move(writeCause);
                }
            }
            // A cut-off entry is of no use to anyone and may be large.
            std::error_code ignored;
            std::filesystem::remove(target, ignored);
            return 1;
        }
    }
    return 0;
}

Result unpackFirmwarePackage(const std::filesystem::path& package, const std::filesystem::path& folder)
{
    std::error_code error;
    if (!std::filesystem::exists(package, error)) {
        return Result(false, "Firmware file not found: " + package.string());
    }
    std::string cause;
    if (extractArchive(package.string(), folder.string(), &cause) != 0) {
        // A package at fault is described on standard error; a folder that refused the files
        // (full, read-only) is named here, as no package can mend it.
        return Result(false,
                      "Error unzipping firmware-file: " + package.string() +
                          (cause.empty() ? "" : ": " + cause));
    }
    return Result(true, "");
}

}  // namespace iolink
