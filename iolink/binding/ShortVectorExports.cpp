// JNI exports of ShortVector, the library's byte vector; Java sees each element as a short 0..255.
// Sizes and positions arrive as Java numbers and are checked before they reach std::vector: a
// negative or oversized count would otherwise turn into a gigantic allocation, and a bad position
// into a write outside the elements.
#include <jni.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "iolink/binding/JniSupport.h"

using iolinkjni::fromHandle;
using iolinkjni::guarded;
using iolinkjni::JavaException;
using iolinkjni::toHandle;

namespace {

using ShortVector = std::vector<uint8_t>;

// Java reaches elements through int positions, so a longer vector could not be used anyway.
constexpr jlong kMaxElementCount = std::numeric_limits<jint>::max();

// Turns a Java size into a std::vector count. Negative and oversized values are refused before
// they reach std::vector. For example, -1 raises IllegalArgumentException, 2147483648 raises
// OutOfMemoryError, and 2147483647 passes through unchanged.
std::size_t checkedCount(jlong n)
{
    if (n < 0) {
        throw JavaException("java/lang/IllegalArgumentException",
                            "negative vector size " + std::to_string(n));
    }
    // The limit is jint's maximum, 2147483647, so any count that passes can also be reached
    // through the int positions of get and set.
    if (n > kMaxElementCount) {
        throw JavaException("java/lang/OutOfMemoryError",
                            "vector size " + std::to_string(n) + " exceeds the limit of " +
                                std::to_string(kMaxElementCount));
    }
    return static_cast<std::size_t>(n);
}

// The position is tested against the current size on every call, so it is only valid for the
// vector as it stands. With 3 elements, 0..2 pass, while 3 and -1 both throw.
std::size_t checkedPosition(const ShortVector& vector, jint i)
{
    // The negative test must come first, because casting -1 to size_t would wrap to the largest
    // size_t value.
    if (i < 0 || static_cast<std::size_t>(i) >= vector.size()) {
        throw JavaException("java/lang/IndexOutOfBoundsException", "vector index out of range");
    }
    return static_cast<std::size_t>(i);
}

// Keeps only the low eight bits of the Java short. For example, 300 (0x012C) is stored as 44, and
// -1 is stored as 255.
uint8_t lowByte(jshort x)
{
    return static_cast<uint8_t>(x & 0xFF);
}

}  // namespace

// Each handle made by either constructor owns its vector until delete_ShortVector is called with
// it once.
extern "C" JNIEXPORT jlong JNICALL
Java_com_tavelin_iolink_lib_IoLinkLibJavaJNI_new_1ShortVector_1_1SWIG_10(JNIEnv* env, jclass)
{
    return guarded(env, [&] { return toHandle(new ShortVector()); });
}

extern "C" JNIEXPORT jlong JNICALL
Java_com_tavelin_iolink_lib_IoLinkLibJavaJNI_new_1ShortVector_1_1SWIG_11(JNIEnv* env, jclass, jlong n)
{
    // A vector made with a count holds that many zero bytes, because std::vector value-initialises
    // its elements.
    return guarded(env, [&] { return toHandle(new ShortVector(checkedCount(n))); });
}

extern "C" JNIEXPORT void JNICALL
Java_com_tavelin_iolink_lib_IoLinkLibJavaJNI_delete_1ShortVector(JNIEnv* env, jclass, jlong handle)
{
    guarded(env, [&] { delete fromHandle<ShortVector>(handle); });
}

// The trailing jobject is not used; every accessor reaches the vector only through the self
// handle.
extern "C" JNIEXPORT jlong JNICALL Java_com_tavelin_iolink_lib_IoLinkLibJavaJNI_ShortVector_1size(JNIEnv* env,
                                                                                                  jclass,
                                                                                                  jlong self,
                                                                                                  jobject)
{
    return guarded(env, [&] { return static_cast<jlong>(fromHandle<ShortVector>(self)->size()); });
}

extern "C" JNIEXPORT jlong JNICALL
Java_com_tavelin_iolink_lib_IoLinkLibJavaJNI_ShortVector_1capacity(JNIEnv* env, jclass, jlong self, jobject)
{
    return guarded(env, [&] { return static_cast<jlong>(fromHandle<ShortVector>(self)->capacity()); });
}

// Goes through the same count check as the sized constructor, so a negative value raises
// IllegalArgumentException instead of turning into a huge reservation.
extern "C" JNIEXPORT void JNICALL Java_com_tavelin_iolink_lib_IoLinkLibJavaJNI_ShortVector_1reserve(
    JNIEnv* env, jclass, jlong self, jobject, jlong n)
{
    guarded(env, [&] { fromHandle<ShortVector>(self)->reserve(checkedCount(n)); });
}

extern "C" JNIEXPORT jboolean JNICALL
Java_com_tavelin_iolink_lib_IoLinkLibJavaJNI_ShortVector_1isEmpty(JNIEnv* env, jclass, jlong self, jobject)
{
    // The explicit jboolean return type is needed because JNI_TRUE and JNI_FALSE are plain int
    // constants.
    return guarded(
        env, [&]() -> jboolean { return fromHandle<ShortVector>(self)->empty() ? JNI_TRUE : JNI_FALSE; });
}

extern "C" JNIEXPORT void JNICALL Java_com_tavelin_iolink_lib_IoLinkLibJavaJNI_ShortVector_1clear(JNIEnv* env,
                                                                                                  jclass,
                                                                                                  jlong self,
                                                                                                  jobject)
{
    // std::vector::clear leaves the capacity as it was, so capacity still reports the old
    // reservation afterwards.
    guarded(env, [&] { fromHandle<ShortVector>(self)->clear(); });
}

extern "C" JNIEXPORT void JNICALL Java_com_tavelin_iolink_lib_IoLinkLibJavaJNI_ShortVector_1add(
    JNIEnv* env, jclass, jlong self, jobject, jshort x)
{
    // A push_back that reallocates moves the elements but not the vector object, so the handle
    // held in Java stays the same.
    guarded(env, [&] { fromHandle<ShortVector>(self)->push_back(lowByte(x)); });
}

extern "C" JNIEXPORT jshort JNICALL Java_com_tavelin_iolink_lib_IoLinkLibJavaJNI_ShortVector_1get(
    JNIEnv* env, jclass, jlong self, jobject, jint i)
{
    // Each element widens from uint8_t, so Java always receives a value from 0 to 255 and never a
    // negative one.
    return guarded(env, [&]() -> jshort {
        const ShortVector& vector = *fromHandle<ShortVector>(self);
        return vector[checkedPosition(vector, i)];
    });
}

extern "C" JNIEXPORT void JNICALL Java_com_tavelin_iolink_lib_IoLinkLibJavaJNI_ShortVector_1set(
    JNIEnv* env, jclass, jlong self, jobject, jint i, jshort x)
{
    guarded(env, [&] {
        ShortVector& vector = *fromHandle<ShortVector>(self);
        // set only overwrites an existing element; a position equal to size throws instead of
        // growing the vector.
        vector[checkedPosition(vector, i)] = lowByte(x);
    });
}
