// Text from outside the library (names and values from a firmware package, from the device)
// as it is quoted in messages and console lines. A package is not trusted: an attribute can be
// megabytes long and a name can hold line breaks or terminal escape sequences, so quoted text is
// bounded and its control characters are written as \xNN. Ordinary text comes out unchanged.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace iolink {

// Bytes of outside text a message quotes before it cuts the rest off.
inline constexpr size_t kMaxQuotedBytes = 256;
// The same for a path or an entry name, which may legitimately be longer (PATH_MAX on Linux).
inline constexpr size_t kMaxQuotedPathBytes = 4096;

// The text with every control character (0x00-0x1F, 0x7F) written as \xNN (two hex digits).
// Longer than limitBytes, it is cut at a character boundary (never inside a UTF-8 sequence) and
// "... (N bytes)" with the full length is appended.
std::string quotedText(std::string_view text, size_t limitBytes = kMaxQuotedBytes);

}  // namespace iolink
