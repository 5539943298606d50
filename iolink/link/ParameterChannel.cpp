// Every wait follows the link's poll rule (LinkPolling.h) and looks again as soon as the link
// ends a request; a wait that runs out gives the parameter slot back, since nobody will collect
// the answer.
#include "iolink/link/ParameterChannel.h"

#include <string>

#include "iolink/link/ErrorCodes.h"
#include "iolink/link/LinkPolling.h"
#include "iolink/link/PortOperations.h"

namespace iolink {

namespace {

const char* const kSuccessText = "success";
constexpr uint8_t kSubindexZero = 0;

// Joins the prefix with the text of a link error code into a failed Result.
Result failure(const std::string& prefix, uint32_t code)
{
    return Result(false, prefix + errorCodeText(code));
}

// Index 4096 and subindex 2 give "4096:2 :", which the messages below follow directly with the
// error text.
std::string odAddress(uint16_t index, uint8_t subindex)
{
    return std::to_string(index) + ":" + std::to_string(subindex) + " :";
}

// Polls `query` for the end of this thread's request, looking again as soon as the link ends a
// request; false when the wait ran out.
template <typename Query>
bool awaitRequest(LinkState& link, FirstLook first, uint64_t seenEnds, IsduStatus& status, Query&& query)
{
    return pollLink(
        first,
        [&] {
            // The end count is read before the query, so a request that ends between the query and
            // the wait has already moved the count past seenEnds, and waitPast returns at once
            // instead of sleeping a full pause.
            seenEnds = link.parameterEnds.seen();
            status = query();
            // Any code but ERROR_PROGRESS_ONGOING ends the poll, whether it is OK or a failure.
            return status.code != ERROR_PROGRESS_ONGOING;
        },
        [&] { link.parameterEnds.waitPast(seenEnds, kPollPause); });
}

}  // namespace

Result ParameterChannel::read(uint16_t index, uint8_t subindex, uint8_t* buffer, size_t& length) const
{
    if (buffer == nullptr) {
        return failure("Error reading Od: " + odAddress(index, subindex), ERROR_NULL_POINTER);
    }
    // Taken before the request starts, so an end that is notified before the first wait still
    // counts as new.
    const uint64_t seenEnds = link->parameterEnds.seen();
    if (const uint32_t code = startParameterRead(*link, index, subindex); code != OK) {
        return failure("Error reading Od: " + odAddress(index, subindex), code);
    }
    IsduStatus status{};
    const bool ended = awaitRequest(*link, FirstLook::afterPause, seenEnds, status,
                                    [&] { return isduReadState(*link, buffer); });
    if (!ended) {
        // The slot goes back only if this thread still holds it; a late answer is then dropped.
        endParameterWait(*link);
        return Result(false, "Timeout Reading from Od");
    }
    // A link-side failure, such as a timeout, a conflict or a result larger than the capacity, is
    // reported by its code text alone.
    if (status.code != OK) {
        return Result(false, errorCodeText(status.code));
    }
    if (status.ioLinkErrorCode != 0) {
        // The device refused the read; its answer carries no data.
        return Result(false,
                      "Error reading Od: " + odAddress(index, subindex) +
                          "IO-Link ErrorCode: " + std::to_string(status.ioLinkErrorCode));
    }
    // `length` is written only on success; on every failure the caller's value stays as it was.
    length = status.receivedLength;
    return Result(true, kSuccessText);
}

ResultLong ParameterChannel::readLong(uint16_t index, uint8_t subindex) const
{
    // Sized to the capacity that read requires of its buffer.
    uint8_t buffer[kIsduReadCapacity] = {};
    size_t length = 0;
    const Result answer = read(index, subindex, buffer, length);
    if (!answer.getResult()) {
        return ResultLong(false, answer.getMessage());
    }
    uint32_t value = 0;
    // For up to four bytes this packs them big-endian: bytes 0x12 0x34 give shifts 8 and 0, so the
    // value is 0x1234. An empty answer gives 0 with success.
    for (size_t i = 0; i < length; ++i) {
        const size_t shift = (8 * (length - 1 - i)) % 32;
        value |= uint32_t{buffer[i]} << shift;
    }
    // The bits are reinterpreted, so an answer of FF FF FF FF becomes -1.
    return ResultLong(true, kSuccessText, static_cast<int32_t>(value));
}

ResultString ParameterChannel::readString(uint16_t index, uint8_t subindex) const
{
    uint8_t buffer[kIsduReadCapacity] = {};
    size_t length = 0;
    const Result answer = read(index, subindex, buffer, length);
    if (!answer.getResult()) {
        return ResultString(false, answer.getMessage());
    }
    size_t textLength = 0;
    // Stops at the first zero byte, or at `length` when there is none.
    while (textLength < length && buffer[textLength] != 0) {
        ++textLength;
    }
    return ResultString(true, kSuccessText, std::string(reinterpret_cast<const char*>(buffer), textLength));
}

Result ParameterChannel::writeLong(uint16_t index, uint8_t subindex, int32_t value) const
{
    // The shifts work on the unsigned bits, so -1 goes out as FF FF FF FF.
    const auto bits = static_cast<uint32_t>(value);
    const uint8_t data[4] = {static_cast<uint8_t>(bits >> 24), static_cast<uint8_t>(bits >> 16),
                             static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits)};
    const uint64_t seenEnds = link->parameterEnds.seen();
    // The data check is off because the four bytes are always there.
    if (const uint32_t code = startParameterWrite(*link, index, subindex, data, sizeof data, false);
        code != OK) {
        return failure("Error writing Od: " + odAddress(index, subindex), code);
    }
    IsduStatus status{};
    if (!awaitRequest(*link, FirstLook::atOnce, seenEnds, status, [&] { return isduWriteState(*link); })) {
        endParameterWait(*link);
        // The error code is the one the last poll saw, because a poll that is still in progress
        // reports the port's current code.
        return Result(false,
                      "Error Writing Od: Timeout, Errorcode: " + std::to_string(status.ioLinkErrorCode));
    }
    // Success needs both an OK link result and a zero device error code.
    if (status.code == OK && status.ioLinkErrorCode == 0) {
        return Result(true, kSuccessText);
    }
    return Result(false,
                  "Requesting write state: " + errorCodeText(status.code) +
                      ", IO-Link ErrorCode: " + std::to_string(status.ioLinkErrorCode));
}

Result ParameterChannel::writeRaw(uint16_t index, const uint8_t* data, uint8_t length) const
{
    const uint64_t seenEnds = link->parameterEnds.seen();
    // Here the data check is on: null data or a zero length is refused with ERROR_NULL_POINTER
    // before anything is queued.
    if (const uint32_t code = startParameterWrite(*link, index, kSubindexZero, data, length, true);
        code != OK) {
        return Result(false, "Error Writing Raw Data: " + errorCodeText(code));
    }
    IsduStatus status{};
    if (!awaitRequest(*link, FirstLook::afterPause, seenEnds, status,
                      [&] { return isduWriteState(*link); })) {
        endParameterWait(*link);  // no answer will be collected: let the next request have the slot
        return Result(false, "Write Status Request Timeout: " + errorCodeText(ERROR_PROGRESS_ONGOING));
    }
    if (status.code == OK && status.ioLinkErrorCode == 0) {
        return Result(true, kSuccessText);
    }
    // When the link itself failed, the device code is reported as 0, not as whatever the port
    // held.
    const uint16_t ioLinkErrorCode = status.code == OK ? status.ioLinkErrorCode : 0;
    return Result(false,
                  "Requesting write state: " + errorCodeText(status.code) +
                      ", IO-Link ErrorCode: " + std::to_string(ioLinkErrorCode));
}

uint32_t ParameterChannel::queueRaw(uint16_t index, const uint8_t* data, uint8_t length) const
{
    // Without the data check, null data or a zero length is passed on to the request builder.
    const uint32_t code = startParameterWrite(*link, index, kSubindexZero, data, length, false);
    if (code == OK) {
        // The slot was given to this thread when the request started, so this frees it at once,
        // and the answer is stored without anyone collecting it.
        endParameterWait(*link);  // nobody waits for this answer: the slot is free for the next request
    }
    return code;
}

}  // namespace iolink
