// The JNI glue against a fake JNIEnv that records what the glue asks of the JVM: which exception
// it raises with which text, and that it lets go of every string it fetched.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "iolink/binding/JniSupport.h"

using iolinkjni::fetchString;
using iolinkjni::guarded;
using iolinkjni::JavaException;

namespace {

// One exception the glue raised, as Java class name and message; the defaulted equality lets a
// whole pending list compare with an expected one.
struct Raised {
    std::string javaClass;
    std::string message;
    bool operator==(const Raised&) const = default;
};

// Java classes are fake pointers to their names; strings are fake pointers to their text, or to
// nullptr for a string the JVM fails to fetch.
class FakeJvm {
public:
    // The JNI table holds plain function pointers, so the lambdas capture nothing and reach the
    // fake through the static active pointer, set last; only one FakeJvm may therefore exist at a
    // time.
    FakeJvm()
    {
        table.ExceptionClear = [](JNIEnv*) { active->pending.clear(); };
        table.FindClass = [](JNIEnv*, const char* name) -> jclass {
            auto known = active->classes.find(name);
            // The jclass handed out is the address of the map's value string, which ThrowNew reads
            // back as the class name; an unknown name gives nullptr.
            return known == active->classes.end() ? nullptr : reinterpret_cast<jclass>(&known->second);
        };
        table.ThrowNew = [](JNIEnv*, jclass javaClass, const char* message) -> jint {
            active->pending.push_back({*reinterpret_cast<std::string*>(javaClass), message});
            return 0;
        };
        table.DeleteLocalRef = [](JNIEnv*, jobject) {};
        // The jstring is read as a pointer to a const char*; only a non-null result counts as
        // fetched, so a fetch the fake cannot deliver adds nothing.
        table.GetStringUTFChars = [](JNIEnv*, jstring text, jboolean*) -> const char* {
            const char* chars = *reinterpret_cast<const char**>(text);
            active->fetched += chars != nullptr ? 1 : 0;
            return chars;
        };
        // Counts every release, even of a failed fetch, so releasing what was never delivered
        // shows as released above fetched.
        table.ReleaseStringUTFChars = [](JNIEnv*, jstring, const char*) { ++active->released; };
        env.functions = &table;
        active = this;
    }
    ~FakeJvm() { active = nullptr; }

    void knowClass(const std::string& name) { classes[name] = name; }
    // The jstring is the address of the caller's pointer variable, which must outlive every use of
    // the jstring.
    static jstring javaString(const char*& chars) { return reinterpret_cast<jstring>(&chars); }

    JNIEnv env{};
    std::vector<Raised> pending;
    int fetched = 0;
    int released = 0;

private:
    static inline FakeJvm* active = nullptr;
    JNINativeInterface_ table{};
    // std::less<> lets find take the const char* given to FindClass without building a std::string
    // first.
    std::map<std::string, std::string, std::less<>> classes;
};

class JniGlue : public testing::Test {
protected:
    JniGlue()
    {
        // java/lang/IllegalStateException stays unknown; it appears only as the stale pending
        // entry in JniGuard.
        for (const char* name : {"java/lang/NullPointerException", "java/lang/RuntimeException",
                                 "java/lang/OutOfMemoryError", "java/lang/ArithmeticException"}) {
            jvm.knowClass(name);
        }
    }

    FakeJvm jvm;
};

struct ThrowCase {
    const char* name;
    std::function<void()> fail;
    Raised raised;
};

void PrintTo(const ThrowCase& c, std::ostream* out)
{
    *out << c.name;
}

class JniGuard : public JniGlue, public testing::WithParamInterface<ThrowCase> {};

TEST_P(JniGuard, TurnsTheCxxExceptionIntoAJavaOneAndReturnsZero)
{
    // A stale pending exception: the expectation below holds only if guarded clears what was
    // pending, through ExceptionClear, before raising its own.
    jvm.pending.push_back({"java/lang/IllegalStateException", "stale"});

    const jlong returned = guarded(&jvm.env, [&]() -> jlong {
        GetParam().fail();
        return 42;
    });

    // On any exception the guard returns zero for the jlong instead of the 42 the lambda would
    // have given.
    EXPECT_EQ(returned, 0);
    EXPECT_EQ(jvm.pending, std::vector<Raised>{GetParam().raised});
}

INSTANTIATE_TEST_SUITE_P(
    Exceptions, JniGuard,
    testing::Values(
        ThrowCase{
            "BadAlloc", [] { throw std::bad_alloc(); }, {"java/lang/OutOfMemoryError", "std::bad_alloc"}},
        ThrowCase{"StdException",
                  [] { throw std::length_error("too long"); },
                  {"java/lang/RuntimeException", "too long"}},
        ThrowCase{"Unknown", [] { throw 7; }, {"java/lang/RuntimeException", "unknown native exception"}},
        ThrowCase{"ChosenJavaClass",
                  [] { throw JavaException("java/lang/ArithmeticException", "division by zero"); },
                  {"java/lang/ArithmeticException", "division by zero"}}),
    [](const testing::TestParamInfo<ThrowCase>& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(JniGlue, GuardPassesTheValueThroughWhenNothingIsThrown)
{
    EXPECT_EQ(guarded(&jvm.env, [] { return jlong{42}; }), 42);
    // A void lambda is accepted as well; there is no value to check, only that nothing gets
    // raised.
    guarded(&jvm.env, [] {});
    EXPECT_TRUE(jvm.pending.empty());
}

TEST_F(JniGlue, AnUnknownExceptionClassRaisesNothingOfOurs)
{
    // FindClass gives nullptr for this name, so the fake's ThrowNew is never reached and nothing
    // is recorded.
    iolinkjni::throwJava(&jvm.env, "java/lang/NoSuchThing", "x");
    EXPECT_TRUE(jvm.pending.empty());
}

TEST_F(JniGlue, FetchStringCopiesAndReleases)
{
    const char* chars = "COM3";
    const auto text = fetchString(&jvm.env, FakeJvm::javaString(chars));
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, "COM3");
    EXPECT_EQ(jvm.released, jvm.fetched);
    EXPECT_TRUE(jvm.pending.empty());
}

TEST_F(JniGlue, FetchStringOfNullRaisesNullPointerException)
{
    EXPECT_FALSE(fetchString(&jvm.env, nullptr).has_value());
    EXPECT_EQ(jvm.pending, (std::vector<Raised>{{"java/lang/NullPointerException", "null string"}}));
    // fetched stays 0: the fake dereferences any jstring it is given, so fetchString has to refuse
    // a null one before asking the JVM.
    EXPECT_EQ(jvm.fetched, 0);
}

TEST_F(JniGlue, FetchStringThatTheJvmCannotDeliverGivesNothingAndReleasesNothing)
{
    const char* unavailable = nullptr;
    EXPECT_FALSE(fetchString(&jvm.env, FakeJvm::javaString(unavailable)).has_value());
    // Nothing was delivered, so nothing may be released, and the fake itself raises nothing on a
    // failed fetch.
    EXPECT_EQ(jvm.released, 0);
    EXPECT_TRUE(jvm.pending.empty());
}

}  // namespace
