// JNI exports of the result records. Every constructor hands Java a new heap record that the
// Java proxy owns and frees through the matching delete export.
#include <jni.h>

#include <utility>

#include "iolink/binding/JniSupport.h"
#include "iolink/link/Result.h"

using iolinkjni::fetchString;
using iolinkjni::fromHandle;
using iolinkjni::guarded;
using iolinkjni::toHandle;

// Fetches the message before building anything, so a null message allocates no record and returns
// handle 0 with NullPointerException pending.
extern "C" JNIEXPORT jlong JNICALL Java_com_tavelin_iolink_lib_IoLinkLibJavaJNI_new_1Result(JNIEnv* env,
                                                                                            jclass,
                                                                                            jboolean result,
                                                                                            jstring message)
{
    return guarded(env, [&]() -> jlong {
        auto text = fetchString(env, message);
        if (!text) {
            return 0;
        }
        // Any nonzero jboolean counts as success; the fetched copy is moved into the record.
        return toHandle(new Result(result != JNI_FALSE, std::move(*text)));
    });
}

extern "C" JNIEXPORT void JNICALL Java_com_tavelin_iolink_lib_IoLinkLibJavaJNI_delete_1Result(JNIEnv* env,
                                                                                              jclass,
                                                                                              jlong handle)
{
    // Handle 0 becomes a null pointer and deleting it does nothing, so freeing the handle a failed
    // constructor returned has no effect.
    guarded(env, [&] { delete fromHandle<Result>(handle); });
}

extern "C" JNIEXPORT jboolean JNICALL
Java_com_tavelin_iolink_lib_IoLinkLibJavaJNI_Result_1getResult(JNIEnv* env, jclass, jlong self, jobject)
{
    // The C++ bool is mapped explicitly to JNI_TRUE or JNI_FALSE.
    return guarded(
        env, [&]() -> jboolean { return fromHandle<Result>(self)->getResult() ? JNI_TRUE : JNI_FALSE; });
}

extern "C" JNIEXPORT jstring JNICALL
Java_com_tavelin_iolink_lib_IoLinkLibJavaJNI_Result_1getMessage(JNIEnv* env, jclass, jlong self, jobject)
{
    // NewStringUTF copies the characters before the full expression ends, so the c_str pointer
    // stays valid even if getMessage returns a temporary; if the JVM cannot allocate, it returns
    // null with OutOfMemoryError pending.
    return guarded(env, [&] { return env->NewStringUTF(fromHandle<Result>(self)->getMessage().c_str()); });
}

extern "C" JNIEXPORT jstring JNICALL Java_com_tavelin_iolink_lib_IoLinkLibJavaJNI_Result_1getMessageWithEom(
    JNIEnv* env, jclass, jlong self, jobject)
{
    return guarded(env,
                   [&] { return env->NewStringUTF(fromHandle<Result>(self)->getMessageWithEom().c_str()); });
}

// ResultLong

extern "C" JNIEXPORT jlong JNICALL Java_com_tavelin_iolink_lib_IoLinkLibJavaJNI_new_1ResultLong_1_1SWIG_10(
    JNIEnv* env, jclass, jboolean result, jstring message, jint value)
{
    // Same as new_Result, with the value passed through to the record.
    return guarded(env, [&]() -> jlong {
        auto text = fetchString(env, message);
        if (!text) {
            return 0;
        }
        // The value crosses as a Java int and is stored without conversion; getLong hands it back
        // as jint too.
        return toHandle(new ResultLong(result != JNI_FALSE, std::move(*text), value));
    });
}

extern "C" JNIEXPORT jlong JNICALL Java_com_tavelin_iolink_lib_IoLinkLibJavaJNI_new_1ResultLong_1_1SWIG_11(
    JNIEnv* env, jclass, jboolean result, jstring message)
{
    return guarded(env, [&]() -> jlong {
        auto text = fetchString(env, message);
        if (!text) {
            return 0;
        }
        // Without a value argument, the two-argument constructor decides the stored number.
        return toHandle(new ResultLong(result != JNI_FALSE, std::move(*text)));
    });
}

extern "C" JNIEXPORT void JNICALL
Java_com_tavelin_iolink_lib_IoLinkLibJavaJNI_delete_1ResultLong(JNIEnv* env, jclass, jlong handle)
{
    guarded(env, [&] { delete fromHandle<ResultLong>(handle); });
}

extern "C" JNIEXPORT jint JNICALL
Java_com_tavelin_iolink_lib_IoLinkLibJavaJNI_ResultLong_1getLong(JNIEnv* env, jclass, jlong self, jobject)
{
    // If getLong throws, guarded returns 0 and leaves the Java exception pending.
    return guarded(env, [&]() -> jint { return fromHandle<ResultLong>(self)->getLong(); });
}

extern "C" JNIEXPORT void JNICALL Java_com_tavelin_iolink_lib_IoLinkLibJavaJNI_ResultLong_1setLong(
    JNIEnv* env, jclass, jlong self, jobject, jint value)
{
    guarded(env, [&] { fromHandle<ResultLong>(self)->setLong(value); });
}

extern "C" JNIEXPORT jlong JNICALL
Java_com_tavelin_iolink_lib_IoLinkLibJavaJNI_ResultLong_1SWIGUpcast(JNIEnv* env, jclass, jlong handle)
{
    // The static_cast applies any offset of the Result base inside ResultLong, so the Result
    // exports given this handle see the Result part; a null handle stays null.
    return guarded(env, [&] { return toHandle(static_cast<Result*>(fromHandle<ResultLong>(handle))); });
}

// ResultString

extern "C" JNIEXPORT jlong JNICALL Java_com_tavelin_iolink_lib_IoLinkLibJavaJNI_new_1ResultString_1_1SWIG_10(
    JNIEnv* env, jclass, jboolean result, jstring message, jstring value)
{
    return guarded(env, [&]() -> jlong {
        // The message is fetched and released before the value is looked at.
        auto messageText = fetchString(env, message);
        if (!messageText) {
            return 0;
        }
        // A null value raises NullPointerException after the message copy already exists; that
        // copy is dropped on return and no record is made.
        auto valueText = fetchString(env, value);
        if (!valueText) {
            return 0;
        }
        return toHandle(
            new ResultString(result != JNI_FALSE, std::move(*messageText), std::move(*valueText)));
    });
}

extern "C" JNIEXPORT jlong JNICALL Java_com_tavelin_iolink_lib_IoLinkLibJavaJNI_new_1ResultString_1_1SWIG_11(
    JNIEnv* env, jclass, jboolean result, jstring message)
{
    return guarded(env, [&]() -> jlong {
        auto text = fetchString(env, message);
        if (!text) {
            return 0;
        }
        return toHandle(new ResultString(result != JNI_FALSE, std::move(*text)));
    });
}

extern "C" JNIEXPORT void JNICALL
Java_com_tavelin_iolink_lib_IoLinkLibJavaJNI_delete_1ResultString(JNIEnv* env, jclass, jlong handle)
{
    guarded(env, [&] { delete fromHandle<ResultString>(handle); });
}

extern "C" JNIEXPORT jstring JNICALL
Java_com_tavelin_iolink_lib_IoLinkLibJavaJNI_ResultString_1getString(JNIEnv* env, jclass, jlong self, jobject)
{
    // As in the Result getters, NewStringUTF copies the stored text, reading it as modified UTF-8.
    return guarded(env,
                   [&] { return env->NewStringUTF(fromHandle<ResultString>(self)->getString().c_str()); });
}

extern "C" JNIEXPORT void JNICALL Java_com_tavelin_iolink_lib_IoLinkLibJavaJNI_ResultString_1setString(
    JNIEnv* env, jclass, jlong self, jobject, jstring value)
{
    // A null value raises NullPointerException through fetchString and leaves the stored string
    // unchanged.
    guarded(env, [&] {
        auto text = fetchString(env, value);
        if (text) {
            fromHandle<ResultString>(self)->setString(std::move(*text));
        }
    });
}

extern "C" JNIEXPORT jlong JNICALL
Java_com_tavelin_iolink_lib_IoLinkLibJavaJNI_ResultString_1SWIGUpcast(JNIEnv* env, jclass, jlong handle)
{
    // As with ResultLong, the handle returned points at the record's Result part, for the Result
    // exports to use.
    return guarded(env, [&] { return toHandle(static_cast<Result*>(fromHandle<ResultString>(handle))); });
}
