/*
 * Carries out the two shared helpers: throwJava swaps any pending exception for a new one, and
 * fetchString copies a Java string's modified UTF-8 bytes into a std::string or reports failure.
 */
#include "ethercat/binding/JniSupport.h"

namespace binding {

void throwJava(JNIEnv* env, const char* className, const char* message)
{
    env->ExceptionClear();
    jclass type = env->FindClass(className);
    if (type != nullptr) {
        env->ThrowNew(type, message);
        env->DeleteLocalRef(type);
    }
}

bool fetchString(JNIEnv* env, jstring text, std::string& out)
{
    if (text == nullptr) {
        throwJava(env, kNullPointerException, kNullStringText);
        return false;
    }
    const char* characters = env->GetStringUTFChars(text, nullptr);
    if (characters == nullptr) {
        return false;
    }
    // If assign throws, the JVM buffer is released first, and the exception then goes on to
    // guarded.
    try {
        out.assign(characters);
    } catch (...) {
        env->ReleaseStringUTFChars(text, characters);
        throw;
    }
    env->ReleaseStringUTFChars(text, characters);
    return true;
}

}  // namespace binding
