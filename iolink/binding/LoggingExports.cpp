// JNI exports of the log level numbers that the Java side passes to setFileLoggingLevel.
#include <jni.h>

#include "iolink/binding/JniSupport.h"
#include "iolink/logging/FileLoggingLevel.h"

using iolinkjni::guarded;
using iolinklog::FileLoggingLevel;

namespace {
// Hands Java the enumerator's underlying number unchanged, the same number that
// setFileLoggingLevel later casts back through int32_t.
jint levelNumber(FileLoggingLevel level)
{
    return static_cast<jint>(level);
}
}  // namespace

// The getter goes through guarded like every other export; the cast itself cannot throw, so the
// Java caller simply gets the number.
extern "C" JNIEXPORT jint JNICALL Java_com_tavelin_iolink_lib_IoLinkLibJavaJNI_trace_1get(JNIEnv* env, jclass)
{
    return guarded(env, [] { return levelNumber(FileLoggingLevel::trace); });
}

extern "C" JNIEXPORT jint JNICALL Java_com_tavelin_iolink_lib_IoLinkLibJavaJNI_debug_1get(JNIEnv* env, jclass)
{
    return guarded(env, [] { return levelNumber(FileLoggingLevel::debug); });
}

// The _1get in each export name is JNI's mangling of an underscore in the Java method name.
extern "C" JNIEXPORT jint JNICALL Java_com_tavelin_iolink_lib_IoLinkLibJavaJNI_information_1get(JNIEnv* env,
                                                                                                jclass)
{
    return guarded(env, [] { return levelNumber(FileLoggingLevel::information); });
}

extern "C" JNIEXPORT jint JNICALL Java_com_tavelin_iolink_lib_IoLinkLibJavaJNI_warning_1get(JNIEnv* env,
                                                                                            jclass)
{
    return guarded(env, [] { return levelNumber(FileLoggingLevel::warning); });
}

extern "C" JNIEXPORT jint JNICALL Java_com_tavelin_iolink_lib_IoLinkLibJavaJNI_error_1get(JNIEnv* env, jclass)
{
    return guarded(env, [] { return levelNumber(FileLoggingLevel::error); });
}

extern "C" JNIEXPORT jint JNICALL Java_com_tavelin_iolink_lib_IoLinkLibJavaJNI_critical_1get(JNIEnv* env,
                                                                                             jclass)
{
    return guarded(env, [] { return levelNumber(FileLoggingLevel::critical); });
}

// off is exported like the other levels, so Java passes it to setFileLoggingLevel in the same way,
// as a plain number.
extern "C" JNIEXPORT jint JNICALL Java_com_tavelin_iolink_lib_IoLinkLibJavaJNI_off_1get(JNIEnv* env, jclass)
{
    return guarded(env, [] { return levelNumber(FileLoggingLevel::off); });
}
