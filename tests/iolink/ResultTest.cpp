// The result records and the framing of their message for the Java reader.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "iolink/link/Result.h"

namespace {

// One row: the success flag and message given to each Result kind, and the text getMessageWithEom
// has to produce from them.
struct FramingCase {
    bool result;
    std::string message;
    std::string framed;
};

// Prints the row by flag and message, for test names and failure reports.
void PrintTo(const FramingCase& c, std::ostream* out)
{
    *out << (c.result ? "success" : "failure") << " \"" << c.message << "\"";
}

class ResultFraming : public testing::TestWithParam<FramingCase> {};

TEST_P(ResultFraming, PutsErrorInFrontOfFailuresAndEomBehind)
{
    const FramingCase& c = GetParam();
    const Result plain(c.result, c.message);
    // All three kinds frame the message alike; the long and the string value play no part in it.
    const ResultLong withLong(c.result, c.message, 7);
    const ResultString withString(c.result, c.message, "value");

    EXPECT_EQ(plain.getResult(), c.result);
    EXPECT_EQ(plain.getMessage(), c.message);
    EXPECT_EQ(plain.getMessageWithEom(), c.framed);
    EXPECT_EQ(withLong.getMessageWithEom(), c.framed);
    EXPECT_EQ(withString.getMessageWithEom(), c.framed);
}

// An empty message still gets the error: prefix on failure and the newline before EOM.
INSTANTIATE_TEST_SUITE_P(Cases, ResultFraming,
                         testing::Values(FramingCase{true, "abc", "abc\nEOM\n"},
                                         FramingCase{false, "abc", "error:abc\nEOM\n"},
                                         FramingCase{true, "", "\nEOM\n"},
                                         FramingCase{false, "", "error:\nEOM\n"}));

TEST(ResultLong, KeepsItsValueAndStartsWithoutOne)
{
    ResultLong withValue(true, "success", -5);
    EXPECT_EQ(withValue.getLong(), -5);
    // The setter keeps even the most negative 32-bit value.
    withValue.setLong(INT32_MIN);
    EXPECT_EQ(withValue.getLong(), INT32_MIN);

    const ResultLong withoutValue(false, "timeout");
    // Built without a value, the long reads as 0, and the string case below as empty.
    EXPECT_EQ(withoutValue.getLong(), 0);
    EXPECT_FALSE(withoutValue.getResult());
    EXPECT_EQ(withoutValue.getMessage(), "timeout");
}

TEST(ResultString, KeepsItsValueAndStartsEmpty)
{
    ResultString withValue(true, "success", "IO-Link device");
    EXPECT_EQ(withValue.getString(), "IO-Link device");
    withValue.setString("");
    EXPECT_EQ(withValue.getString(), "");

    const ResultString withoutValue(false, "timeout");
    EXPECT_EQ(withoutValue.getString(), "");
    EXPECT_EQ(withoutValue.getMessage(), "timeout");
}

}  // namespace
