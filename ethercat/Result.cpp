/*
 * Builds the success flag and message returned by the bus operations, plus variants that also
 * carry a number or an array. GetMessageWithEom prefixes failures with "error:" and ends every
 * message with an EOM line.
 */
#include "ethercat/Result.h"

#include <utility>

namespace {
constexpr const char* kEndOfMessage = "\nEOM\n";
constexpr const char* kFailurePrefix = "error:";
}  // namespace

Result::Result(bool success, std::string text) : result(success), message(std::move(text)) {}

std::string Result::GetMessageWithEom() const
{
    // A failure with message "Fail" becomes "error:Fail" followed by the terminator; a success
    // keeps its text unchanged.
    std::string framed = result ? message : kFailurePrefix + message;
    framed += kEndOfMessage;
    return framed;
}

ResultInt::ResultInt(bool success, std::string text, int32_t number)
    : Result(success, std::move(text)), value(number)
{}

ResultLong::ResultLong(bool success, std::string text, int32_t number)
    : Result(success, std::move(text)), value(number)
{}

ResultLongArray::ResultLongArray(bool success, std::string text, std::vector<uint32_t> numbers)
    : Result(success, std::move(text)), values(std::move(numbers))
{}

ResultCharArray::ResultCharArray(bool success, std::string text, std::vector<char> bytes)
    : Result(success, std::move(text)), values(std::move(bytes))
{}
