// Exports of the result records. The derived records start with their Result part and have no
// virtual functions, so a handle to one is also a valid handle to its Result; the upcast
// exports still go through a real conversion so that this stays true if the layout changes.
// Each record must be freed through its own delete export: Result has no virtual destructor.
#include "ethercat/binding/JniSupport.h"
#include "ethercat/Result.h"

using binding::fetchString;
using binding::fromHandle;
using binding::guarded;
using binding::throwJava;
using binding::toHandle;

namespace {

// Texts of the NullPointerException raised when a zero vector handle is passed to an array result,
// one per element type.
constexpr const char* kNullLongVectorText = "Attempt to dereference null std::vector< uint32_t >";
constexpr const char* kNullCharVectorText = "Attempt to dereference null std::vector< char >";

// The vector argument of the array results, or null after raising the class's own exception.
template <typename Element>
const std::vector<Element>* vectorArgument(JNIEnv* env, jlong handle, const char* nullText)
{
    // Only a zero handle is detected; any other value is taken as the address of a live vector of
    // this element type.
    if (handle == 0) {
        throwJava(env, binding::kNullPointerException, nullText);
        return nullptr;
    }
    return fromHandle<const std::vector<Element>>(handle);
}

// static_cast adds whatever offset the Result base has within Derived. A zero handle stays zero,
// because static_cast maps a null pointer to null.
template <typename Derived>
jlong upcast(jlong handle)
{
    return toHandle(static_cast<Result*>(fromHandle<Derived>(handle)));
}

}  // namespace

// Builds a Result from the flag and the fetched message. A null message raises
// NullPointerException with the null-string text and returns 0, so no record is made.
CORVANE_EXPORT(jlong, new_1Result)(JNIEnv* env, jclass, jboolean success, jstring message)
{
    return guarded(env, [&]() -> jlong {
        std::string text;
        if (!fetchString(env, message, text)) {
            return 0;
        }
        // success != JNI_FALSE turns any nonzero jboolean into true, not only JNI_TRUE.
        return toHandle(new Result(success != JNI_FALSE, std::move(text)));
    });
}

// A zero handle deletes nothing. A handle got through an upcast export still belongs with its
// derived type's delete export.
CORVANE_EXPORT(void, delete_1Result)(JNIEnv* env, jclass, jlong handle)
{
    guarded(env, [&] { delete fromHandle<Result>(handle); });
}

// Reads only the Result part, so it accepts a Result handle or any handle returned by an upcast
// export.
CORVANE_EXPORT(jboolean, Result_1GetResult)(JNIEnv* env, jclass, jlong self, jobject)
{
    return guarded(
        env, [&]() -> jboolean { return fromHandle<Result>(self)->GetResult() ? JNI_TRUE : JNI_FALSE; });
}

CORVANE_EXPORT(jstring, Result_1GetMessage)(JNIEnv* env, jclass, jlong self, jobject)
{
    // Whatever GetMessage returns lives until the end of the full expression, so the c_str pointer
    // stays valid while NewStringUTF copies it.
    return guarded(env, [&] { return env->NewStringUTF(fromHandle<Result>(self)->GetMessage().c_str()); });
}

// Same path as Result_1GetMessage with GetMessageWithEom's text; null with OutOfMemoryError
// pending if the Java string cannot be built.
CORVANE_EXPORT(jstring, Result_1GetMessageWithEom)(JNIEnv* env, jclass, jlong self, jobject)
{
    return guarded(env,
                   [&] { return env->NewStringUTF(fromHandle<Result>(self)->GetMessageWithEom().c_str()); });
}

// The message is fetched before anything is allocated, so a null message returns 0 and no
// ResultInt exists.
CORVANE_EXPORT(jlong, new_1ResultInt)(JNIEnv* env, jclass, jboolean success, jstring message, jint value)
{
    return guarded(env, [&]() -> jlong {
        std::string text;
        if (!fetchString(env, message, text)) {
            return 0;
        }
        return toHandle(new ResultInt(success != JNI_FALSE, std::move(text), value));
    });
}

CORVANE_EXPORT(void, delete_1ResultInt)(JNIEnv* env, jclass, jlong handle)
{
    guarded(env, [&] { delete fromHandle<ResultInt>(handle); });
}

CORVANE_EXPORT(jint, ResultInt_1getInt)(JNIEnv* env, jclass, jlong self, jobject)
{
    return guarded(env, [&] { return static_cast<jint>(fromHandle<ResultInt>(self)->getInt()); });
}

// Lets the Java ResultInt object pass its handle where a Result handle is expected, for example to
// Result_1GetMessage.
CORVANE_EXPORT(jlong, ResultInt_1SWIGUpcast)(JNIEnv* env, jclass, jlong handle)
{
    return guarded(env, [&] { return upcast<ResultInt>(handle); });
}

// The value arrives as a Java int, so what the Java side can pass here lies between -2147483648
// and 2147483647.
CORVANE_EXPORT(jlong, new_1ResultLong)(JNIEnv* env, jclass, jboolean success, jstring message, jint value)
{
    return guarded(env, [&]() -> jlong {
        std::string text;
        if (!fetchString(env, message, text)) {
            return 0;
        }
        return toHandle(new ResultLong(success != JNI_FALSE, std::move(text), value));
    });
}

CORVANE_EXPORT(void, delete_1ResultLong)(JNIEnv* env, jclass, jlong handle)
{
    guarded(env, [&] { delete fromHandle<ResultLong>(handle); });
}

// The static_cast to jint keeps the low 32 bits of whatever getLong returns.
CORVANE_EXPORT(jint, ResultLong_1getLong)(JNIEnv* env, jclass, jlong self, jobject)
{
    return guarded(env, [&] { return static_cast<jint>(fromHandle<ResultLong>(self)->getLong()); });
}

// Needs a handle that really points to a ResultLong. A plain Result handle does not have this
// field.
CORVANE_EXPORT(void, ResultLong_1setLong)(JNIEnv* env, jclass, jlong self, jobject, jint value)
{
    guarded(env, [&] { fromHandle<ResultLong>(self)->setLong(value); });
}

// Same conversion as the other upcasts. The result is for Result exports only, not for
// delete_1Result.
CORVANE_EXPORT(jlong, ResultLong_1SWIGUpcast)(JNIEnv* env, jclass, jlong handle)
{
    return guarded(env, [&] { return upcast<ResultLong>(handle); });
}

// The unnamed jobject after the vector handle is the Java wrapper of that vector. Only the handle
// is read.
CORVANE_EXPORT(jlong, new_1ResultLongArray)
(JNIEnv* env, jclass, jboolean success, jstring message, jlong values, jobject)
{
    return guarded(env, [&]() -> jlong {
        std::string text;
        if (!fetchString(env, message, text)) {
            return 0;
        }
        // The message is checked before the vector, so with both null the pending exception is the
        // null-string one.
        const auto* numbers = vectorArgument<uint32_t>(env, values, kNullLongVectorText);
        if (numbers == nullptr) {
            return 0;
        }
        // This export does not free the caller's LongVector; that handle stays valid and stays
        // owned by the Java side.
        return toHandle(new ResultLongArray(success != JNI_FALSE, std::move(text), *numbers));
    });
}

CORVANE_EXPORT(void, delete_1ResultLongArray)(JNIEnv* env, jclass, jlong handle)
{
    guarded(env, [&] { delete fromHandle<ResultLongArray>(handle); });
}

// Returns a handle to a new heap vector built from getLongArray's result, separate from the
// record. The Java side frees it with delete_1LongVector.
CORVANE_EXPORT(jlong, ResultLongArray_1getLongArray)(JNIEnv* env, jclass, jlong self, jobject)
{
    return guarded(env, [&] {
        return toHandle(new std::vector<uint32_t>(fromHandle<ResultLongArray>(self)->getLongArray()));
    });
}

// A zero vector handle raises NullPointerException and leaves the record's array as it was.
CORVANE_EXPORT(void, ResultLongArray_1setLongArray)
(JNIEnv* env, jclass, jlong self, jobject, jlong values, jobject)
{
    guarded(env, [&] {
        if (const auto* numbers = vectorArgument<uint32_t>(env, values, kNullLongVectorText)) {
            fromHandle<ResultLongArray>(self)->setLongArray(*numbers);
        }
    });
}

// Handle of the ResultLongArray as a Result, for the Result exports.
CORVANE_EXPORT(jlong, ResultLongArray_1SWIGUpcast)(JNIEnv* env, jclass, jlong handle)
{
    return guarded(env, [&] { return upcast<ResultLongArray>(handle); });
}

// Same steps as new_1ResultLongArray, with a CharVector handle, that is a std::vector<char>.
CORVANE_EXPORT(jlong, new_1ResultCharArray)
(JNIEnv* env, jclass, jboolean success, jstring message, jlong values, jobject)
{
    return guarded(env, [&]() -> jlong {
        std::string text;
        if (!fetchString(env, message, text)) {
            return 0;
        }
        const auto* bytes = vectorArgument<char>(env, values, kNullCharVectorText);
        if (bytes == nullptr) {
            return 0;
        }
        // The caller's CharVector is only read here and stays owned by the Java side.
        return toHandle(new ResultCharArray(success != JNI_FALSE, std::move(text), *bytes));
    });
}

CORVANE_EXPORT(void, delete_1ResultCharArray)(JNIEnv* env, jclass, jlong handle)
{
    guarded(env, [&] { delete fromHandle<ResultCharArray>(handle); });
}

// The returned vector is new and freed with delete_1CharVector. Edits to it reach the record only
// when it is passed back to ResultCharArray_1setCharArray.
CORVANE_EXPORT(jlong, ResultCharArray_1getCharArray)(JNIEnv* env, jclass, jlong self, jobject)
{
    return guarded(env, [&] {
        return toHandle(new std::vector<char>(fromHandle<ResultCharArray>(self)->getCharArray()));
    });
}

CORVANE_EXPORT(void, ResultCharArray_1setCharArray)
(JNIEnv* env, jclass, jlong self, jobject, jlong values, jobject)
{
    guarded(env, [&] {
        // With a zero handle the record's bytes are left unchanged, and NullPointerException is
        // pending.
        if (const auto* bytes = vectorArgument<char>(env, values, kNullCharVectorText)) {
            fromHandle<ResultCharArray>(self)->setCharArray(*bytes);
        }
    });
}

// Handle of the ResultCharArray as a Result. Freeing still goes through delete_1ResultCharArray.
CORVANE_EXPORT(jlong, ResultCharArray_1SWIGUpcast)(JNIEnv* env, jclass, jlong handle)
{
    return guarded(env, [&] { return upcast<ResultCharArray>(handle); });
}
