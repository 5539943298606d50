// Result framing and the state-code translation in both directions.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ethercat/DeviceState.h"
#include "ethercat/Result.h"

namespace {

// One row of the framing table: the success flag and message given to Result, and the exact string
// GetMessageWithEom must return for them.
struct FramingCase {
    bool success;
    const char* message;
    const char* framed;
};

class ResultFraming : public ::testing::TestWithParam<FramingCase> {};

TEST_P(ResultFraming, FramesTheMessageForTheJavaReader)
{
    const FramingCase& c = GetParam();
    // A successful result yields the message followed by "\nEOM\n", and a failed one puts "error:"
    // in front. Newlines inside the message are kept as they are, so "two\nlines" becomes
    // "error:two\nlines\nEOM\n" and only the closing EOM line marks the end.
    EXPECT_EQ(Result(c.success, c.message).GetMessageWithEom(), c.framed);
}

// The name generator numbers the rows case0 to case4 in the order they are listed.
INSTANTIATE_TEST_SUITE_P(Cases, ResultFraming,
                         ::testing::Values(FramingCase{true, "", "\nEOM\n"},
                                           FramingCase{false, "", "error:\nEOM\n"},
                                           FramingCase{true, "Success", "Success\nEOM\n"},
                                           FramingCase{false, "Fail", "error:Fail\nEOM\n"},
                                           FramingCase{false, "two\nlines", "error:two\nlines\nEOM\n"}),
                         [](const auto& testInfo) { return "case" + std::to_string(testInfo.index); });

TEST(ResultRecords, DerivedRecordsKeepTheirValueBesideTheBase)
{
    ResultLong number(true, "ok", -5);
    // INT32_MIN is written as -2147483647 - 1 because the literal 2147483648 does not fit in int,
    // so -2147483648 would not be an int expression. setLong replaces the -5 given to the
    // constructor.
    number.setLong(-2147483647 - 1);
    EXPECT_EQ(number.getLong(), -2147483647 - 1);
    EXPECT_TRUE(number.GetResult());

    // 4294967295u is the largest uint32_t. setLongArray replaces the whole vector, so {1,
    // 4294967295u} becomes {7}, while the false flag still frames the message with "error:".
    ResultLongArray numbers(false, "Fail", {1, 4294967295u});
    numbers.setLongArray({7});
    EXPECT_EQ(numbers.getLongArray(), std::vector<uint32_t>{7});
    EXPECT_EQ(numbers.GetMessageWithEom(), "error:Fail\nEOM\n");

    // '\xff' is stored as a plain char and counts as one element, so the array has two entries.
    ResultCharArray bytes(true, "", {'\xff', 'a'});
    EXPECT_EQ(bytes.getCharArray().size(), 2u);
    EXPECT_EQ(ResultInt(true, "", 42).getInt(), 42);
}

struct OutgoingCase {
    int code;
    uint16_t alState;
};

class StateRequest : public ::testing::TestWithParam<OutgoingCase> {};

TEST_P(StateRequest, CodeBecomesTheRequestedAlState)
{
    // Codes 0 to 5 map in order to 0x01, 0x02, 0x03, 0x04, 0x08 and 0x10. Code 6 and every
    // out-of-range code, such as -1 or 99, also give 0x10.
    EXPECT_EQ(toEtherCatState(GetParam().code), GetParam().alState);
}

INSTANTIATE_TEST_SUITE_P(Cases, StateRequest,
                         ::testing::Values(OutgoingCase{0, 0x01}, OutgoingCase{1, 0x02},
                                           OutgoingCase{2, 0x03}, OutgoingCase{3, 0x04},
                                           OutgoingCase{4, 0x08}, OutgoingCase{5, 0x10},
                                           OutgoingCase{6, 0x10}, OutgoingCase{-1, 0x10},
                                           OutgoingCase{99, 0x10}),
                         [](const auto& testInfo) { return "code" + std::to_string(testInfo.index); });

struct IncomingCase {
    uint16_t alState;
    int code;
};

class StateReport : public ::testing::TestWithParam<IncomingCase> {};

TEST_P(StateReport, AlStateWordBecomesTheCallersCode)
{
    // Only the six words 0x01, 0x02, 0x03, 0x04, 0x08 and 0x10 map back to codes 0 to 5, and every
    // other word gives 6. The round trip is therefore not symmetric: code 6 goes out as 0x10 but
    // comes back as 5.
    EXPECT_EQ(toDeviceStateCode(GetParam().alState), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StateReport,
    ::testing::Values(IncomingCase{0x01, 0}, IncomingCase{0x02, 1}, IncomingCase{0x03, 2},
                      IncomingCase{0x04, 3}, IncomingCase{0x08, 4}, IncomingCase{0x10, 5},
                      // no answer, and states with the error bit set, are "other"
                      IncomingCase{0x00, 6}, IncomingCase{0x12, 6}, IncomingCase{0x14, 6},
                      IncomingCase{0x18, 6}, IncomingCase{0x05, 6}, IncomingCase{0xffff, 6}),
    [](const auto& testInfo) { return "state0x" + fmt::format("{:x}", testInfo.param.alState); });

}  // namespace
