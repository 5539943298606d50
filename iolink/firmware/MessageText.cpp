/*
 * Quotes outside text for messages: the text is cut to the byte limit without splitting a UTF-8
 * sequence, then each control byte is written as \xNN and every other byte as it is.
 */
#include "iolink/firmware/MessageText.h"

namespace iolink {

namespace {

bool isControl(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

bool isUtf8Continuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

}  // namespace

std::string quotedText(std::string_view text, size_t limitBytes)
{
    size_t kept = text.size();
    if (kept > limitBytes) {
        kept = limitBytes;
        // Stepping back while the first dropped byte is a continuation byte drops the whole cut
        // character: with limit 3, "ab" followed by the bytes C3 A9 keeps only "ab".
        while (kept > 0 && isUtf8Continuation(static_cast<unsigned char>(text[kept]))) {
            --kept;
        }
    }
    static constexpr char kHexDigits[] = "0123456789abcdef";
    std::string quoted;
    quoted.reserve(kept + 32);
    for (size_t i = 0; i < kept; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (isControl(c)) {
            quoted += "\\x";
            quoted += kHexDigits[c >> 4];
            quoted += kHexDigits[c & 0x0F];
        } else {
            quoted += static_cast<char>(c);
        }
    }
    if (kept < text.size()) {
        quoted += "... (" + std::to_string(text.size()) + " bytes)";
    }
    return quoted;
}

}  // namespace iolink
