// The device's end of the BLOB transfer: a small state machine over the channel's commands.
#include "sim/iolink/BlobChannel.h"

namespace iolsim {

// The register shifts right and folds in the constant when the bit shifted out is 1, so each byte
// is taken low bit first. Only the final XOR and the starting value set this apart from a plain
// reflected CRC loop.
uint32_t blobCrc(std::span<const uint8_t> data)
{
    constexpr uint32_t kReflectedPolynomial = 0xEB31D82E;  // 0x741B8CD7 bit-reversed
    uint32_t crc = 0xFFFFFFFE;
    for (uint8_t byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) ? (crc >> 1) ^ kReflectedPolynomial : crc >> 1;
    }
    // With no data the loop never runs, so the result is 0xFFFFFFFE ^ 0xFFFFFFFF = 0x00000001.
    return crc ^ 0xFFFFFFFF;
}

namespace {

// Full segments are left out because their control byte changes with the counter; segment()
// refuses them by number through refuseBlobSegment instead.
bool isRefusable(uint8_t command)
{
    return command == blob::kStart || command == blob::kLastSegment || command == blob::kCrc ||
        command == blob::kFinish || command == blob::kAbort;
}

}  // namespace

// Counts each error answer the channel itself gives. A firmware Start refused by
// Bootloader::blobChannel never reaches the channel, so it is not counted here.
IsduAnswer BlobChannel::error(uint16_t code)
{
    ++counters.errors;
    return IsduAnswer::fail(code);
}

IsduAnswer BlobChannel::execute(const IsduRequest& request, FirmwareFaults& faults)
{
    if (request.subindex != 0) return error(isdu_error::kSubindexNotAvailable);
    return request.write ? write(request.data, faults) : read(faults);
}

// The id, the counters and the completed BLOBs in `done` survive, so view() still shows the last
// transfer's id and completed() still finds earlier BLOBs.
void BlobChannel::reset()
{
    state = BlobState::Idle;
    data.clear();
    fullSegments = 0;
}

IsduAnswer BlobChannel::read(FirmwareFaults& faults)
{
    if (state == BlobState::Idle) return error(blob_error::kSequence);
    // The ReadError fault refuses before the answer is built; the state stays Started, so a later
    // read can still advance it.
    if (faults.blobInfo == BlobInfoFault::ReadError) return error(faults.refusalError);
    const uint32_t max = limits.maxBlobSize;
    // With the default limits, max = 1024*1024 = 0x00100000 gives 11 00 10 00 00 C8 (200 as the
    // last byte).
    std::vector<uint8_t> info{blob::kInfoTag,
                              static_cast<uint8_t>(max >> 24),
                              static_cast<uint8_t>(max >> 16),
                              static_cast<uint8_t>(max >> 8),
                              static_cast<uint8_t>(max),
                              limits.maxSegmentLength};
    // Each fault changes one aspect of the correctly built answer: its length, tag or segment
    // length.
    switch (faults.blobInfo) {
    case BlobInfoFault::FiveBytes: info.pop_back(); break;
    case BlobInfoFault::SevenBytes: info.push_back(0x00); break;
    case BlobInfoFault::WrongTag: info[0] = 0x12; break;
    case BlobInfoFault::SegmentLength0: info[5] = 0; break;
    case BlobInfoFault::SegmentLength1: info[5] = 1; break;
    default: break;
    }
    // Only the first read moves the state on; a read during or after the segments answers again
    // and leaves the state alone.
    if (state == BlobState::Started) state = BlobState::Receiving;
    return IsduAnswer::ok(std::move(info));
}

IsduAnswer BlobChannel::write(const std::vector<uint8_t>& bytes, FirmwareFaults& faults)
{
    // This check has to come first, because the next line reads bytes[0].
    if (bytes.empty()) return error(blob_error::kTooShort);
    const uint8_t command = bytes[0];
    // A zero knob turns this fault off. Only the fixed control bytes can be refused this way.
    if (faults.refuseBlobCommand != 0 && command == faults.refuseBlobCommand && isRefusable(command))
        return error(faults.refusalError);

    switch (command) {
    case blob::kStart:
        if (bytes.size() < 3) return error(blob_error::kTooShort);
        if (bytes.size() > 3) return error(blob_error::kTooLong);
        // A new Start replaces whatever transfer was under way.
        reset();
        state = BlobState::Started;
        // The id is big-endian: F1 00 01 starts BLOB 1.
        id = static_cast<uint16_t>(bytes[1] << 8 | bytes[2]);
        ++counters.started;
        return IsduAnswer::ok();
    case blob::kAbort:
        if (bytes.size() > 1) return error(blob_error::kTooLong);
        // Abort while Idle is still answered ok, but it is not counted.
        if (state != BlobState::Idle) ++counters.aborted;
        reset();
        return IsduAnswer::ok();
    case blob::kFinish:
        if (bytes.size() > 1) return error(blob_error::kTooLong);
        if (state != BlobState::CrcChecked) return error(blob_error::kSequence);
        // Copies the data, replacing any BLOB finished earlier under the same id.
        done[id] = data;
        ++counters.completed;
        reset();
        return IsduAnswer::ok();
    case blob::kCrc: {
        if (bytes.size() < 5) return error(blob_error::kTooShort);
        if (bytes.size() > 5) return error(blob_error::kTooLong);
        if (state != BlobState::LastReceived) return error(blob_error::kSequence);
        uint32_t sent = static_cast<uint32_t>(bytes[1]) << 24 | static_cast<uint32_t>(bytes[2]) << 16 |
            static_cast<uint32_t>(bytes[3]) << 8 | bytes[4];
        // On a mismatch the state stays LastReceived, so the client can send the CRC again or
        // Abort.
        if (faults.blobCrcMismatch || sent != blobCrc(data)) return error(blob_error::kCrcMismatch);
        state = BlobState::CrcChecked;
        return IsduAnswer::ok();
    }
    case blob::kLastSegment: return segment(bytes, true, faults);
    default:
        // 0x20..0x2F are full segments. 0x30 was matched above, and other 0x3x bytes such as 0x31
        // end as unknown commands.
        if ((command & 0xF0) == blob::kSegment) return segment(bytes, false, faults);
        return error(blob_error::kUnknownCommand);
    }
}

IsduAnswer BlobChannel::segment(const std::vector<uint8_t>& bytes, bool last, FirmwareFaults& faults)
{
    if (state != BlobState::Receiving) return error(blob_error::kSequence);
    // The counter wraps modulo 16: the 17th full segment (fullSegments 16) must carry 0x20 again.
    if (!last && static_cast<uint32_t>(bytes[0] & 0x0F) != (fullSegments & 0x0Fu))
        return error(blob_error::kCounter);
    if (!last && fullSegments == faults.refuseBlobSegment) return error(faults.refusalError);
    const std::size_t payload = bytes.size() - 1;
    // The segment length includes the control byte, so 200 allows 199 data bytes. A length of 0
    // allows none, so only an empty last segment can pass.
    const std::size_t segmentSize = limits.maxSegmentLength > 0 ? limits.maxSegmentLength - 1u : 0u;
    // A last segment may be empty (an empty BLOB); a full one must carry data.
    if (!last && payload == 0) return error(blob_error::kTooShort);
    if (payload > segmentSize) return error(blob_error::kTooLong);
    // The limit applies to the running total, so a transfer can fail on its last segment even if
    // each segment fits.
    if (data.size() + payload > limits.maxBlobSize) return error(blob_error::kTooLong);
    data.insert(data.end(), bytes.begin() + 1, bytes.end());
    // A last segment does not advance the counter, so fullSegments counts full segments only.
    if (last)
        state = BlobState::LastReceived;
    else
        ++fullSegments;
    return IsduAnswer::ok();
}

BlobView BlobChannel::view() const
{
    // Starts from the lifetime counters, then overwrites the fields that describe the transfer
    // under way.
    BlobView v = counters;
    v.state = state;
    v.id = id;
    v.receivedBytes = static_cast<uint32_t>(data.size());
    v.fullSegments = fullSegments;
    v.lastSegmentReceived = state == BlobState::LastReceived || state == BlobState::CrcChecked;
    return v;
}

// Points into `done`; nullptr when no BLOB was finished under that id.
const std::vector<uint8_t>* BlobChannel::completed(uint16_t blobId) const
{
    auto it = done.find(blobId);
    return it == done.end() ? nullptr : &it->second;
}

}  // namespace iolsim
