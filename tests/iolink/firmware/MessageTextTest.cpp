// Outside text as messages quote it: unchanged when ordinary, control characters escaped, long
// text cut at a character boundary with its full length named.
#include <gtest/gtest.h>

#include <string>

#include "iolink/firmware/MessageText.h"

using iolink::quotedText;

namespace {

struct Quoting {
    const char* name;
    std::string text;
    size_t limitBytes;
    std::string quoted;
};

const Quoting kQuotings[] = {
    {"OrdinaryTextUnchanged", "SD200-HW-A1 ../fw.bin \\x", 256, "SD200-HW-A1 ../fw.bin \\x"},
    {"Empty", "", 256, ""},
    {"ControlCharacters", std::string("a\0b\r\n\t\x1b[2J\x7f", 11), 256,
     "a\\x00b\\x0d\\x0a\\x09\\x1b[2J\\x7f"},
    {"NonAsciiKept", "Pumpe \xc3\xa4\xe2\x82\xac", 256, "Pumpe \xc3\xa4\xe2\x82\xac"},
    {"ExactlyAtTheLimit", "abcd", 4, "abcd"},
    {"OneAboveTheLimit", "abcde", 4, "abcd... (5 bytes)"},
    // A cut inside a character would hand the JVM an invalid sequence: it moves back before it.
    {"CutBeforeATwoByteCharacter", "abc\xc3\xa4", 4, "abc... (5 bytes)"},
    {"CutBeforeAThreeByteCharacter", "ab\xe2\x82\xac", 4, "ab... (5 bytes)"},
    {"CutAfterACharacter", "ab\xc3\xa4x", 4, "ab\xc3\xa4... (5 bytes)"},
    {"EscapesCountAfterTheCut", "\n\n\n\n\n", 2, "\\x0a\\x0a... (5 bytes)"},
};

class MessageText : public testing::TestWithParam<Quoting> {};

}  // namespace

TEST_P(MessageText, Quotes)
{
    const Quoting& q = GetParam();
    EXPECT_EQ(quotedText(q.text, q.limitBytes), q.quoted);
}

INSTANTIATE_TEST_SUITE_P(Quoting, MessageText, testing::ValuesIn(kQuotings),
                         [](const testing::TestParamInfo<Quoting>& row) {
                             return std::string(row.param.name);
                         });
