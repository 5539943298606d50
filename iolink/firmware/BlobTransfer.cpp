// A failure after the start is aborted twice, once by the failing step and once on the way out;
// the second abort is normally refused because the first is still under way, which is harmless.
// Segments go out strictly in order: each only after the previous write came back clean.
#include "iolink/firmware/BlobTransfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "iolink/firmware/BlobCrc.h"
#include "iolink/firmware/BlobProtocol.h"
#include "iolink/firmware/DeviceObjects.h"
#include "iolink/link/ErrorCodes.h"
#include "iolink/link/ParameterChannel.h"
#include "iolink/link/LinkState.h"
#include "iolink/logging/IoLinkLogger.h"

namespace iolink {

namespace {

const char* const kSuccessText = "success";
constexpr size_t kReadChunkBytes = 64 * 1024;
constexpr uint64_t kMaxBlobFileBytes = UINT32_MAX;

// The whole file, or the cause why it cannot be read. Read with the system calls rather than a
// stream: a stream hides the cause, and libstdc++'s file buffer throws from a read error (a
// folder opens fine and fails only on the first read).
struct BlobFile {
    std::vector<uint8_t> data;
    std::string error;  // empty when the file was read
};

// The file is read byte for byte: Windows opens files in text mode unless told otherwise, which
// would drop the CR of every CR LF in an image and end it at the first Ctrl-Z byte. The path
// is opened in the platform's own characters (UTF-16 on Windows).
#ifdef _WIN32
using IoCount = unsigned int;  // the byte count type of read() there
int openForReading(const std::filesystem::path& file)
{
    return ::_wopen(file.c_str(), O_RDONLY | O_BINARY | O_NOINHERIT);
}
#else
using IoCount = size_t;
int openForReading(const std::filesystem::path& file)
{
    return ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
}
#endif

BlobFile readBlobFile(const std::filesystem::path& file)
{
    const auto failed = [] { return BlobFile{{}, std::generic_category().message(errno)}; };
    const int fd = openForReading(file);
    if (fd < 0) {
        return failed();
    }
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } close{fd};
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return failed();
    }
    if (S_ISDIR(status.st_mode)) {
        return BlobFile{{}, std::generic_category().message(EISDIR)};
    }
    // A BLOB's size is a 32-bit count on the wire.
    if (S_ISREG(status.st_mode) && static_cast<uint64_t>(status.st_size) > kMaxBlobFileBytes) {
        return BlobFile{{}, "larger than " + std::to_string(kMaxBlobFileBytes) + " bytes"};
    }
    BlobFile blob;
    std::array<uint8_t, kReadChunkBytes> chunk;
    for (;;) {
        const auto got = ::read(fd, chunk.data(), static_cast<IoCount>(chunk.size()));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return failed();
        }
        if (got == 0) {
            return blob;
        }
        if (blob.data.size() + static_cast<size_t>(got) > kMaxBlobFileBytes) {
            return BlobFile{{}, "larger than " + std::to_string(kMaxBlobFileBytes) + " bytes"};
        }
        blob.data.insert(blob.data.end(), chunk.begin(), chunk.begin() + got);
    }
}

struct StartOutcome {
    Result result;
    uint32_t segmentSize = 0;
};

StartOutcome startBlobTransfer(const ParameterChannel& device, uint16_t blobId, size_t blobSize)
{
    const auto start = blobStartMessage(blobId);
    if (Result written =
            device.writeRaw(BLOB_CHANNEL_INDEX, start.data(), static_cast<uint8_t>(start.size()));
        !written.getResult()) {
        return {Result(false, "Error Requesting Blob Transfer: " + written.getMessage())};
    }
    uint8_t answer[kIsduReadCapacity] = {};
    size_t answerLength = 0;
    if (Result read = device.read(BLOB_CHANNEL_INDEX, 0, answer, answerLength); !read.getResult()) {
        return {Result(false, "Error getting Blob info, " + read.getMessage())};
    }
    const std::optional<BlobInfo> info = parseBlobInfo(answer, answerLength);
    if (!info) {
        return {failBlobTransfer(device, "Receiving incomplete or invalid: blob info")};
    }
    iolinklog::ioLinkLogger()->debug("Maximum blob size: {}", info->maxBlobSize);
    if (blobSize > info->maxBlobSize) {
        return {failBlobTransfer(device, "Blob exceed maximum size limit")};
    }
    // The length counts the control byte; 0 or 1 would leave no room for data.
    if (info->maxSegmentLength < 2) {
        return {failBlobTransfer(device,
                                 "Blob info leaves no room for segment data: maximum segment length " +
                                     std::to_string(info->maxSegmentLength))};
    }
    return {Result(true, kSuccessText), static_cast<uint32_t>(info->maxSegmentLength - 1)};
}

Result writeBlobSegments(const ParameterChannel& device, const std::vector<uint8_t>& blob,
                         const SegmentPlan& plan)
{
    const auto blobSize = static_cast<uint32_t>(blob.size());
    std::vector<uint8_t> message(plan.segmentSize + 1);
    for (uint32_t segment = 0; segment + 1 < plan.count; ++segment) {
        const uint32_t offset = plan.offset(segment);
        iolinklog::ioLinkLogger()->debug("Transferring blob segment {}: {}-{} of {}", segment, offset,
                                         offset + plan.segmentSize, blobSize);
        message[0] = blobSegmentControl(segment);
        std::copy_n(blob.begin() + offset, plan.segmentSize, message.begin() + 1);
        if (Result written = device.writeRaw(BLOB_CHANNEL_INDEX, message.data(),
                                             static_cast<uint8_t>(plan.segmentSize + 1));
            !written.getResult()) {
            return failBlobTransfer(device,
                                    "Error writing blob segment " + std::to_string(segment) + " of " +
                                        std::to_string(plan.count) + ":" + written.getMessage());
        }
    }
    const uint32_t lastOffset = plan.offset(plan.count - 1);
    iolinklog::ioLinkLogger()->debug("Send last blob");
    iolinklog::ioLinkLogger()->debug("Transferring blob segment: {}-{} of {}", lastOffset,
                                     lastOffset + plan.lastLength, blobSize);
    message[0] = kBlobLastSegmentControl;
    std::copy_n(blob.begin() + lastOffset, plan.lastLength, message.begin() + 1);
    if (Result written =
            device.writeRaw(BLOB_CHANNEL_INDEX, message.data(), static_cast<uint8_t>(plan.lastLength + 1));
        !written.getResult()) {
        return failBlobTransfer(device, "Error writing last blob segment: " + written.getMessage());
    }
    return Result(true, kSuccessText);
}

Result finishBlobTransfer(const ParameterChannel& device, const std::vector<uint8_t>& blob)
{
    const uint32_t crc = blobCrc(blob.data(), blob.size());
    iolinklog::ioLinkLogger()->debug("CRC {}", crc);
    const auto crcMessage = blobCrcMessage(crc);
    if (Result written =
            device.writeRaw(BLOB_CHANNEL_INDEX, crcMessage.data(), static_cast<uint8_t>(crcMessage.size()));
        !written.getResult()) {
        return failBlobTransfer(device, "Error sending blob CRC: " + written.getMessage());
    }
    const uint8_t finish = kBlobFinishCommand;
    if (Result written = device.writeRaw(BLOB_CHANNEL_INDEX, &finish, 1); !written.getResult()) {
        return failBlobTransfer(device, "Error sending blob finish command: " + written.getMessage());
    }
    return Result(true, kSuccessText);
}

Result runBlobTransfer(const ParameterChannel& device, uint16_t blobId, const std::filesystem::path& file)
{
    const BlobFile read = readBlobFile(file);
    // Nothing to cut into segments; the device may still hold an earlier transfer, hence the abort.
    if (!read.error.empty()) {
        return failBlobTransfer(device,
                                "Blob file is empty or cannot be read: " + file.string() + ": " + read.error);
    }
    const std::vector<uint8_t>& blob = read.data;
    if (blob.empty()) {
        return failBlobTransfer(device, "Blob file is empty or cannot be read: " + file.string());
    }
    const StartOutcome started = startBlobTransfer(device, blobId, blob.size());
    if (!started.result.getResult()) {
        return failBlobTransfer(device, started.result.getMessage());
    }
    // The start refused anything larger than the device's 32-bit maximum, so the size fits.
    const std::optional<SegmentPlan> plan =
        planSegments(static_cast<uint32_t>(blob.size()), started.segmentSize);
    iolinklog::ioLinkLogger()->debug("Maximum size of a segment: {}", plan->segmentSize);
    iolinklog::ioLinkLogger()->debug("Total number of Blob segments: {}", plan->count);
    iolinklog::ioLinkLogger()->debug("Octets for last blob Segment: {}", plan->lastLength);
    if (Result segments = writeBlobSegments(device, blob, *plan); !segments.getResult()) {
        return failBlobTransfer(device, segments.getMessage());
    }
    if (Result finished = finishBlobTransfer(device, blob); !finished.getResult()) {
        return failBlobTransfer(device, finished.getMessage());
    }
    return Result(true, kSuccessText);
}

}  // namespace

Result abortBlobTransfer(const ParameterChannel& device)
{
    const uint8_t abort = kBlobAbortCommand;
    if (const uint32_t code = device.queueRaw(BLOB_CHANNEL_INDEX, &abort, 1); code != OK) {
        return Result(false, "Error aborting Blob transfer: " + errorCodeText(code));
    }
    return Result(true, kSuccessText);
}

Result failBlobTransfer(const ParameterChannel& device, const std::string& message)
{
    (void)abortBlobTransfer(device);
    return Result(false, message);
}

Result transferBlob(const ParameterChannel& device, uint16_t blobId, const std::filesystem::path& file)
{
    try {
        return runBlobTransfer(device, blobId, file);
    } catch (const std::exception& e) {
        // Whatever broke (the log file that cannot be opened, memory), the device must not stay
        // inside a transfer, and the caller gets the cause as a failed result.
        (void)abortBlobTransfer(device);
        return Result(false, e.what());
    }
}

}  // namespace iolink
