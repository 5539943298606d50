/*
 * Result pairs a success flag with a message, and ResultLong and ResultString add a value to it.
 * getMessageWithEom gives the message text as it goes out: a failed result gets "error:" in front,
 * and every result ends with the end marker.
 */
#include "iolink/link/Result.h"

#include <utility>

namespace {
constexpr const char* kEndOfMessage = "\nEOM\n";
constexpr const char* kFailurePrefix = "error:";
}  // namespace

Result::Result(bool succeeded, std::string text) : result(succeeded), message(std::move(text)) {}

std::string Result::getMessageWithEom() const
{
    // For example, a failed result with message "timeout" becomes "error:timeout\nEOM\n", while a
    // successful one with "ok" becomes "ok\nEOM\n".
    std::string framed = result ? message : kFailurePrefix + message;
    framed += kEndOfMessage;
    return framed;
}

ResultLong::ResultLong(bool succeeded, std::string text, int32_t number)
    : Result(succeeded, std::move(text)), value(number)
{}

ResultLong::ResultLong(bool succeeded, std::string text) : Result(succeeded, std::move(text)) {}

ResultString::ResultString(bool succeeded, std::string text, std::string content)
    : Result(succeeded, std::move(text)), value(std::move(content))
{}

ResultString::ResultString(bool succeeded, std::string text) : Result(succeeded, std::move(text)) {}
