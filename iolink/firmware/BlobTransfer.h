// Moves a whole file into the device as a binary large object over the BLOB channel: start,
// read the channel's limits, segments one after the other, CRC, finish; an abort on any failure.
// Progress goes to the library log at debug level.
#pragma once

#include <cstdint>
#include <filesystem>

#include "iolink/link/ParameterChannel.h"
#include "iolink/link/Result.h"

namespace iolink {

// Blocks until the transfer finished or failed. The message names the failing step with the
// inner cause appended; "success" otherwise. Nothing is thrown: a file that cannot be read names
// the system's cause, and anything else that breaks (a log file that cannot be opened) ends the
// transfer with an abort and its own text.
Result transferBlob(const ParameterChannel& device, uint16_t blobId, const std::filesystem::path& file);

// Queues the abort command; the link's refusal (another request still under way) is the only
// possible failure, and callers ignore it.
Result abortBlobTransfer(const ParameterChannel& device);
// Aborts and hands back a failed Result with the message unchanged.
Result failBlobTransfer(const ParameterChannel& device, const std::string& message);

}  // namespace iolink
