// Exports of the vector classes. All seven share one set of eleven operations (VectorOps);
// an element policy says how one element crosses the boundary. The exports below only
// forward, so a fix to an operation reaches every vector class at once.
//
// Records are handed out by address: get returns a handle into the vector's own storage, which
// the vector keeps owning and which any reallocation (add, reserve, clear) invalidates.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ethercat/DeviceDescription.h"
#include "ethercat/EthernetDevicesDescription.h"
#include "ethercat/binding/JniSupport.h"

using binding::fromHandle;
using binding::guarded;
using binding::throwJava;
using binding::toHandle;

namespace {

// Numbers. Narrowing keeps the low bits, as a C cast would.
template <typename NativeElement, typename JavaElement>
struct NumberElements {
    using Element = NativeElement;
    using Java = JavaElement;

    // Every number converts, so toNative always reports success. The pairs used below are uint8_t
    // from jshort, int from jint and uint32_t from jlong.
    static bool toNative(JNIEnv*, NativeElement& out, JavaElement value)
    {
        // For the uint8_t vector, a Java short 300 stores 44 (300 - 256), and -1 stores 255.
        out = static_cast<NativeElement>(value);
        return true;
    }
    // Going back widens an unsigned element, so a uint8_t 255 reads as short 255 and a uint32_t
    // 4294967295 reads as long 4294967295, never negative.
    static JavaElement toJava(JNIEnv*, NativeElement& element) { return static_cast<JavaElement>(element); }
};

// Bytes come back sign-extended (0xE9 reads as 0xFFE9), however the platform signs char.
struct CharElements : NumberElements<char, jchar> {
    // Hides the inherited toJava. VectorOps calls Elements::toJava and so picks this one, while
    // toNative stays the inherited narrowing cast.
    static jchar toJava(JNIEnv*, char& element)
    {
        // Casting through signed char first fixes the sign: 0xE9 becomes -23, and then jchar
        // 0xFFE9, whether char is signed or not.
        return static_cast<jchar>(static_cast<signed char>(element));
    }
};

// Strings cross as copies in both directions, modified UTF-8 on the way in.
struct StringElements {
    using Element = std::string;
    using Java = jstring;

    static bool toNative(JNIEnv* env, std::string& out, jstring value)
    {
        // A false return, for a null or unreadable jstring, means add and set store nothing, so
        // the vector stays as it was.
        return binding::fetchString(env, value, out);
    }
    // NewStringUTF stops at the element's first zero byte, and returns null with OutOfMemoryError
    // pending if the JVM cannot allocate.
    static jstring toJava(JNIEnv* env, std::string& element) { return env->NewStringUTF(element.c_str()); }
};

// Records cross as handles. toNative assigns the record behind a handle into the element, and
// toJava hands out the element's own address.
template <typename Record>
struct RecordElements {
    using Element = Record;
    using Java = jlong;
    // Text for a zero record handle. Each record type used with this policy needs its own
    // specialisation of it, as below.
    static const char* kNullText;

    static bool toNative(JNIEnv* env, Record& out, jlong handle)
    {
        // Only a zero handle is refused; any other value is read as a live record of this type.
        if (handle == 0) {
            throwJava(env, binding::kNullPointerException, kNullText);
            return false;
        }
        // Assigns from the caller's record rather than taking it over, so the caller's handle
        // stays valid and still belongs to the caller.
        out = *fromHandle<const Record>(handle);
        return true;
    }
    // The vector owns the element, so this handle must never reach the record's delete export.
    // Deleting the vector also ends it.
    static jlong toJava(JNIEnv*, Record& element) { return toHandle(&element); }
};

// Texts of the NullPointerException for a zero record handle passed to add or set.
template <>
const char* RecordElements<DeviceDescription>::kNullText =
    "std::vector< DeviceDescription >::value_type const & reference is null";
template <>
const char* RecordElements<EthernetDevicesDescription>::kNullText =
    "std::vector< EthernetDevicesDescription >::value_type const & reference is null";

// Each operation runs its body in guarded. An allocation failure becomes OutOfMemoryError, and the
// result is then 0, false or a null reference.
template <typename Elements>
class VectorOps {
public:
    using Element = typename Elements::Element;
    using Vector = std::vector<Element>;
    using Java = typename Elements::Java;

    // A new vector with no elements, owned by the Java side until destroy.
    static jlong createEmpty(JNIEnv* env)
    {
        return guarded(env, [] { return toHandle(new Vector()); });
    }

    // A count of 3 gives three value-initialised elements: 0 for numbers, empty strings,
    // default-constructed records. A count too large to allocate comes out as OutOfMemoryError or
    // RuntimeException through guarded.
    static jlong createSized(JNIEnv* env, jlong count)
    {
        return guarded(env, [&]() -> jlong {
            // Returns the null handle 0 after IllegalArgumentException, so Java never gets a
            // vector for a negative count.
            if (!checkCount(env, count)) {
                return 0;
            }
            return toHandle(new Vector(static_cast<std::size_t>(count)));
        });
    }

    static jlong size(JNIEnv* env, jlong self)
    {
        return guarded(env, [&] { return static_cast<jlong>(vector(self).size()); });
    }

    // Capacity is never below size. It shows how many elements fit before the next reallocation.
    static jlong capacity(JNIEnv* env, jlong self)
    {
        return guarded(env, [&] { return static_cast<jlong>(vector(self).capacity()); });
    }

    // A count at or below the current capacity changes nothing: on a vector of capacity 4,
    // reserve(2) does nothing and reserve(10) reallocates, moving every element.
    static void reserve(JNIEnv* env, jlong self, jlong count)
    {
        guarded(env, [&] {
            // A negative count raises IllegalArgumentException and leaves the vector untouched.
            if (checkCount(env, count)) {
                vector(self).reserve(static_cast<std::size_t>(count));
            }
        });
    }

    static jboolean isEmpty(JNIEnv* env, jlong self)
    {
        return guarded(env, [&]() -> jboolean { return vector(self).empty() ? JNI_TRUE : JNI_FALSE; });
    }

    // Removes every element. For record vectors, each handle got from get then refers to a
    // destroyed element.
    static void clear(JNIEnv* env, jlong self)
    {
        guarded(env, [&] { vector(self).clear(); });
    }

    // Takes the Java arguments as a pack so that one template serves every policy. Each export
    // passes exactly one value, which matches toNative's last parameter.
    template <typename... JavaValue>
    static void add(JNIEnv* env, jlong self, JavaValue... value)
    {
        guarded(env, [&] {
            // Value-initialised, then filled by toNative. push_back runs only when the conversion
            // succeeded, so a null string or a zero record handle adds nothing.
            Element element{};
            if (Elements::toNative(env, element, value...)) {
                vector(self).push_back(std::move(element));
            }
        });
    }

    // On a vector of 3, positions 0 to 2 are valid, and -1 or 3 raises IndexOutOfBoundsException.
    static Java get(JNIEnv* env, jlong self, jint position)
    {
        return guarded(env, [&]() -> Java {
            Vector& elements = vector(self);
            if (!checkPosition(env, elements, position)) {
                // The caller sees this value along with the pending exception: 0 for numbers and
                // record handles, null for strings.
                return Java{};
            }
            // For record vectors this is the element's address, not a copy.
            return Elements::toJava(env, elements[static_cast<std::size_t>(position)]);
        });
    }

    // The position is tested before the element, in parameter order.
    template <typename... JavaValue>
    static void set(JNIEnv* env, jlong self, jint position, JavaValue... value)
    {
        // With a bad position the value is never converted, so a null string at position -1 raises
        // IndexOutOfBoundsException, not NullPointerException.
        guarded(env, [&] {
            Vector& elements = vector(self);
            if (!checkPosition(env, elements, position)) {
                return;
            }
            // The value is converted into a temporary first, so a failed conversion leaves the
            // element at that position untouched.
            Element element{};
            if (Elements::toNative(env, element, value...)) {
                // Move-assigns into the existing slot without reallocating, so record handles from
                // get stay valid and now see the new value.
                elements[static_cast<std::size_t>(position)] = std::move(element);
            }
        });
    }

    // Frees the vector and every element in it; a zero handle does nothing.
    static void destroy(JNIEnv* env, jlong handle)
    {
        guarded(env, [&] { delete fromHandle<Vector>(handle); });
    }

private:
    // Unchecked, so every operation needs a live vector handle of this element type.
    static Vector& vector(jlong self) { return *fromHandle<Vector>(self); }

    // A negative count would otherwise become a request for nearly 2^64 elements.
    static bool checkCount(JNIEnv* env, jlong count)
    {
        if (count < 0) {
            // For a count of -5 the message reads "vector size must not be negative: -5".
            const std::string text = "vector size must not be negative: " + std::to_string(count);
            throwJava(env, binding::kIllegalArgumentException, text.c_str());
            return false;
        }
        return true;
    }

    static bool checkPosition(JNIEnv* env, const Vector& elements, jint position)
    {
        // Valid positions run from 0 to size() - 1, so an empty vector refuses every position.
        if (position < 0 || static_cast<std::size_t>(position) >= elements.size()) {
            throwJava(env, binding::kIndexOutOfBoundsException, binding::kIndexOutOfRangeText);
            return false;
        }
        return true;
    }
};

using CharVectorOps = VectorOps<CharElements>;
using ShortVectorOps = VectorOps<NumberElements<uint8_t, jshort>>;
using IntVectorOps = VectorOps<NumberElements<int, jint>>;
using LongVectorOps = VectorOps<NumberElements<uint32_t, jlong>>;
using StringVectorOps = VectorOps<StringElements>;
using DeviceVectorOps = VectorOps<RecordElements<DeviceDescription>>;
using AdapterVectorOps = VectorOps<RecordElements<EthernetDevicesDescription>>;

}  // namespace

// The exports, eleven per vector class, in the same order for each.

// CharVector

CORVANE_EXPORT(jlong, new_1CharVector_1_1SWIG_10)(JNIEnv* env, jclass)
{
    // Each group below forwards to its VectorOps alias. Only the element policy and the Java class
    // differ between groups.
    return CharVectorOps::createEmpty(env);
}

// The count is a jlong, so Java may ask for more than Integer.MAX_VALUE elements; createSized
// refuses only negative counts.
CORVANE_EXPORT(jlong, new_1CharVector_1_1SWIG_11)(JNIEnv* env, jclass, jlong count)
{
    return CharVectorOps::createSized(env, count);
}

CORVANE_EXPORT(jlong, CharVector_1size)(JNIEnv* env, jclass, jlong self, jobject)
{
    return CharVectorOps::size(env, self);
}

CORVANE_EXPORT(jlong, CharVector_1capacity)(JNIEnv* env, jclass, jlong self, jobject)
{
    return CharVectorOps::capacity(env, self);
}

CORVANE_EXPORT(void, CharVector_1reserve)(JNIEnv* env, jclass, jlong self, jobject, jlong count)
{
    CharVectorOps::reserve(env, self, count);
}

CORVANE_EXPORT(jboolean, CharVector_1isEmpty)(JNIEnv* env, jclass, jlong self, jobject)
{
    return CharVectorOps::isEmpty(env, self);
}

CORVANE_EXPORT(void, CharVector_1clear)(JNIEnv* env, jclass, jlong self, jobject)
{
    CharVectorOps::clear(env, self);
}

// CharVector holds char, and a Java char keeps only its low 8 bits: 0x20AC stores 0xAC.
CORVANE_EXPORT(void, CharVector_1add)(JNIEnv* env, jclass, jlong self, jobject, jchar value)
{
    CharVectorOps::add(env, self, value);
}

// A stored 0xE9 reads back as char 0xFFE9.
CORVANE_EXPORT(jchar, CharVector_1get)(JNIEnv* env, jclass, jlong self, jobject, jint position)
{
    return CharVectorOps::get(env, self, position);
}

CORVANE_EXPORT(void, CharVector_1set)(JNIEnv* env, jclass, jlong self, jobject, jint position, jchar value)
{
    CharVectorOps::set(env, self, position, value);
}

CORVANE_EXPORT(void, delete_1CharVector)(JNIEnv* env, jclass, jlong handle)
{
    CharVectorOps::destroy(env, handle);
}

// ShortVector

CORVANE_EXPORT(jlong, new_1ShortVector_1_1SWIG_10)(JNIEnv* env, jclass)
{
    return ShortVectorOps::createEmpty(env);
}

CORVANE_EXPORT(jlong, new_1ShortVector_1_1SWIG_11)(JNIEnv* env, jclass, jlong count)
{
    return ShortVectorOps::createSized(env, count);
}

CORVANE_EXPORT(jlong, ShortVector_1size)(JNIEnv* env, jclass, jlong self, jobject)
{
    return ShortVectorOps::size(env, self);
}

CORVANE_EXPORT(jlong, ShortVector_1capacity)(JNIEnv* env, jclass, jlong self, jobject)
{
    return ShortVectorOps::capacity(env, self);
}

CORVANE_EXPORT(void, ShortVector_1reserve)(JNIEnv* env, jclass, jlong self, jobject, jlong count)
{
    ShortVectorOps::reserve(env, self, count);
}

CORVANE_EXPORT(jboolean, ShortVector_1isEmpty)(JNIEnv* env, jclass, jlong self, jobject)
{
    return ShortVectorOps::isEmpty(env, self);
}

CORVANE_EXPORT(void, ShortVector_1clear)(JNIEnv* env, jclass, jlong self, jobject)
{
    ShortVectorOps::clear(env, self);
}

// ShortVector holds uint8_t, so a short 256 stores 0 and a short 255 reads back as 255.
CORVANE_EXPORT(void, ShortVector_1add)(JNIEnv* env, jclass, jlong self, jobject, jshort value)
{
    ShortVectorOps::add(env, self, value);
}

CORVANE_EXPORT(jshort, ShortVector_1get)(JNIEnv* env, jclass, jlong self, jobject, jint position)
{
    return ShortVectorOps::get(env, self, position);
}

CORVANE_EXPORT(void, ShortVector_1set)(JNIEnv* env, jclass, jlong self, jobject, jint position, jshort value)
{
    // Same narrowing as add: short -2 stores 254.
    ShortVectorOps::set(env, self, position, value);
}

CORVANE_EXPORT(void, delete_1ShortVector)(JNIEnv* env, jclass, jlong handle)
{
    ShortVectorOps::destroy(env, handle);
}

// IntVector

CORVANE_EXPORT(jlong, new_1IntVector_1_1SWIG_10)(JNIEnv* env, jclass)
{
    return IntVectorOps::createEmpty(env);
}

CORVANE_EXPORT(jlong, new_1IntVector_1_1SWIG_11)(JNIEnv* env, jclass, jlong count)
{
    return IntVectorOps::createSized(env, count);
}

CORVANE_EXPORT(jlong, IntVector_1size)(JNIEnv* env, jclass, jlong self, jobject)
{
    return IntVectorOps::size(env, self);
}

CORVANE_EXPORT(jlong, IntVector_1capacity)(JNIEnv* env, jclass, jlong self, jobject)
{
    return IntVectorOps::capacity(env, self);
}

CORVANE_EXPORT(void, IntVector_1reserve)(JNIEnv* env, jclass, jlong self, jobject, jlong count)
{
    IntVectorOps::reserve(env, self, count);
}

CORVANE_EXPORT(jboolean, IntVector_1isEmpty)(JNIEnv* env, jclass, jlong self, jobject)
{
    return IntVectorOps::isEmpty(env, self);
}

CORVANE_EXPORT(void, IntVector_1clear)(JNIEnv* env, jclass, jlong self, jobject)
{
    IntVectorOps::clear(env, self);
}

CORVANE_EXPORT(void, IntVector_1add)(JNIEnv* env, jclass, jlong self, jobject, jint value)
{
    // IntVector holds int, filled from the jint by static_cast.
    IntVectorOps::add(env, self, value);
}

CORVANE_EXPORT(jint, IntVector_1get)(JNIEnv* env, jclass, jlong self, jobject, jint position)
{
    return IntVectorOps::get(env, self, position);
}

CORVANE_EXPORT(void, IntVector_1set)(JNIEnv* env, jclass, jlong self, jobject, jint position, jint value)
{
    IntVectorOps::set(env, self, position, value);
}

CORVANE_EXPORT(void, delete_1IntVector)(JNIEnv* env, jclass, jlong handle)
{
    IntVectorOps::destroy(env, handle);
}

// LongVector

CORVANE_EXPORT(jlong, new_1LongVector_1_1SWIG_10)(JNIEnv* env, jclass)
{
    return LongVectorOps::createEmpty(env);
}

CORVANE_EXPORT(jlong, new_1LongVector_1_1SWIG_11)(JNIEnv* env, jclass, jlong count)
{
    return LongVectorOps::createSized(env, count);
}

CORVANE_EXPORT(jlong, LongVector_1size)(JNIEnv* env, jclass, jlong self, jobject)
{
    return LongVectorOps::size(env, self);
}

CORVANE_EXPORT(jlong, LongVector_1capacity)(JNIEnv* env, jclass, jlong self, jobject)
{
    return LongVectorOps::capacity(env, self);
}

CORVANE_EXPORT(void, LongVector_1reserve)(JNIEnv* env, jclass, jlong self, jobject, jlong count)
{
    LongVectorOps::reserve(env, self, count);
}

CORVANE_EXPORT(jboolean, LongVector_1isEmpty)(JNIEnv* env, jclass, jlong self, jobject)
{
    return LongVectorOps::isEmpty(env, self);
}

CORVANE_EXPORT(void, LongVector_1clear)(JNIEnv* env, jclass, jlong self, jobject)
{
    LongVectorOps::clear(env, self);
}

CORVANE_EXPORT(void, LongVector_1add)(JNIEnv* env, jclass, jlong self, jobject, jlong value)
{
    // LongVector holds uint32_t, so a long -1 stores 4294967295 and 2^32 stores 0.
    LongVectorOps::add(env, self, value);
}

CORVANE_EXPORT(jlong, LongVector_1get)(JNIEnv* env, jclass, jlong self, jobject, jint position)
{
    // Always returns a value between 0 and 4294967295.
    return LongVectorOps::get(env, self, position);
}

CORVANE_EXPORT(void, LongVector_1set)(JNIEnv* env, jclass, jlong self, jobject, jint position, jlong value)
{
    LongVectorOps::set(env, self, position, value);
}

CORVANE_EXPORT(void, delete_1LongVector)(JNIEnv* env, jclass, jlong handle)
{
    LongVectorOps::destroy(env, handle);
}

// StringVector

CORVANE_EXPORT(jlong, new_1StringVector_1_1SWIG_10)(JNIEnv* env, jclass)
{
    return StringVectorOps::createEmpty(env);
}

CORVANE_EXPORT(jlong, new_1StringVector_1_1SWIG_11)(JNIEnv* env, jclass, jlong count)
{
    return StringVectorOps::createSized(env, count);
}

CORVANE_EXPORT(jlong, StringVector_1size)(JNIEnv* env, jclass, jlong self, jobject)
{
    return StringVectorOps::size(env, self);
}

CORVANE_EXPORT(jlong, StringVector_1capacity)(JNIEnv* env, jclass, jlong self, jobject)
{
    return StringVectorOps::capacity(env, self);
}

CORVANE_EXPORT(void, StringVector_1reserve)(JNIEnv* env, jclass, jlong self, jobject, jlong count)
{
    StringVectorOps::reserve(env, self, count);
}

CORVANE_EXPORT(jboolean, StringVector_1isEmpty)(JNIEnv* env, jclass, jlong self, jobject)
{
    return StringVectorOps::isEmpty(env, self);
}

CORVANE_EXPORT(void, StringVector_1clear)(JNIEnv* env, jclass, jlong self, jobject)
{
    StringVectorOps::clear(env, self);
}

CORVANE_EXPORT(void, StringVector_1add)(JNIEnv* env, jclass, jlong self, jobject, jstring value)
{
    // A null string raises NullPointerException with the null-string text and adds nothing.
    StringVectorOps::add(env, self, value);
}

CORVANE_EXPORT(jstring, StringVector_1get)(JNIEnv* env, jclass, jlong self, jobject, jint position)
{
    // Builds a new local Java string on each call, so edits to it do not reach the vector.
    return StringVectorOps::get(env, self, position);
}

CORVANE_EXPORT(void, StringVector_1set)
(JNIEnv* env, jclass, jlong self, jobject, jint position, jstring value)
{
    // The position is checked first, then the string is fetched; a failure at either step leaves
    // the element as it was.
    StringVectorOps::set(env, self, position, value);
}

CORVANE_EXPORT(void, delete_1StringVector)(JNIEnv* env, jclass, jlong handle)
{
    StringVectorOps::destroy(env, handle);
}

// DeviceDescriptionVector

CORVANE_EXPORT(jlong, new_1DeviceDescriptionVector_1_1SWIG_10)(JNIEnv* env, jclass)
{
    return DeviceVectorOps::createEmpty(env);
}

CORVANE_EXPORT(jlong, new_1DeviceDescriptionVector_1_1SWIG_11)(JNIEnv* env, jclass, jlong count)
{
    return DeviceVectorOps::createSized(env, count);
}

CORVANE_EXPORT(jlong, DeviceDescriptionVector_1size)(JNIEnv* env, jclass, jlong self, jobject)
{
    return DeviceVectorOps::size(env, self);
}

CORVANE_EXPORT(jlong, DeviceDescriptionVector_1capacity)(JNIEnv* env, jclass, jlong self, jobject)
{
    return DeviceVectorOps::capacity(env, self);
}

CORVANE_EXPORT(void, DeviceDescriptionVector_1reserve)(JNIEnv* env, jclass, jlong self, jobject, jlong count)
{
    DeviceVectorOps::reserve(env, self, count);
}

CORVANE_EXPORT(jboolean, DeviceDescriptionVector_1isEmpty)(JNIEnv* env, jclass, jlong self, jobject)
{
    return DeviceVectorOps::isEmpty(env, self);
}

CORVANE_EXPORT(void, DeviceDescriptionVector_1clear)(JNIEnv* env, jclass, jlong self, jobject)
{
    DeviceVectorOps::clear(env, self);
}

// The trailing jobject is the Java wrapper of the record and goes unused. The record behind the
// handle is assigned into a new element, and the caller keeps its own record.
CORVANE_EXPORT(void, DeviceDescriptionVector_1add)
(JNIEnv* env, jclass, jlong self, jobject, jlong value, jobject)
{
    DeviceVectorOps::add(env, self, value);
}

CORVANE_EXPORT(jlong, DeviceDescriptionVector_1get)(JNIEnv* env, jclass, jlong self, jobject, jint position)
{
    // Returns an address inside the vector, which must not be deleted through
    // delete_1DeviceDescription.
    return DeviceVectorOps::get(env, self, position);
}

CORVANE_EXPORT(void, DeviceDescriptionVector_1set)
(JNIEnv* env, jclass, jlong self, jobject, jint position, jlong value, jobject)
{
    // Assigns into the existing element, so a handle from get for that position now sees the new
    // record.
    DeviceVectorOps::set(env, self, position, value);
}

CORVANE_EXPORT(void, delete_1DeviceDescriptionVector)(JNIEnv* env, jclass, jlong handle)
{
    // Destroys every element as well, so each handle got from get becomes stale.
    DeviceVectorOps::destroy(env, handle);
}

// EthernetDevicesDescriptionVector

CORVANE_EXPORT(jlong, new_1EthernetDevicesDescriptionVector_1_1SWIG_10)(JNIEnv* env, jclass)
{
    return AdapterVectorOps::createEmpty(env);
}

CORVANE_EXPORT(jlong, new_1EthernetDevicesDescriptionVector_1_1SWIG_11)(JNIEnv* env, jclass, jlong count)
{
    return AdapterVectorOps::createSized(env, count);
}

CORVANE_EXPORT(jlong, EthernetDevicesDescriptionVector_1size)(JNIEnv* env, jclass, jlong self, jobject)
{
    return AdapterVectorOps::size(env, self);
}

CORVANE_EXPORT(jlong, EthernetDevicesDescriptionVector_1capacity)(JNIEnv* env, jclass, jlong self, jobject)
{
    return AdapterVectorOps::capacity(env, self);
}

CORVANE_EXPORT(void, EthernetDevicesDescriptionVector_1reserve)
(JNIEnv* env, jclass, jlong self, jobject, jlong count)
{
    AdapterVectorOps::reserve(env, self, count);
}

CORVANE_EXPORT(jboolean, EthernetDevicesDescriptionVector_1isEmpty)(JNIEnv* env, jclass, jlong self, jobject)
{
    return AdapterVectorOps::isEmpty(env, self);
}

CORVANE_EXPORT(void, EthernetDevicesDescriptionVector_1clear)(JNIEnv* env, jclass, jlong self, jobject)
{
    AdapterVectorOps::clear(env, self);
}

CORVANE_EXPORT(void, EthernetDevicesDescriptionVector_1add)
(JNIEnv* env, jclass, jlong self, jobject, jlong value, jobject)
{
    // Same as the device vector: a zero handle raises NullPointerException, and any other handle's
    // record is assigned into a new element.
    AdapterVectorOps::add(env, self, value);
}

CORVANE_EXPORT(jlong, EthernetDevicesDescriptionVector_1get)
(JNIEnv* env, jclass, jlong self, jobject, jint position)
{
    // The handle points into this vector's storage and is valid only until the next add, reserve,
    // clear or delete.
    return AdapterVectorOps::get(env, self, position);
}

CORVANE_EXPORT(void, EthernetDevicesDescriptionVector_1set)
(JNIEnv* env, jclass, jlong self, jobject, jint position, jlong value, jobject)
{
    // Position first, then the handle: a zero handle at a valid position raises
    // NullPointerException and changes nothing.
    AdapterVectorOps::set(env, self, position, value);
}

CORVANE_EXPORT(void, delete_1EthernetDevicesDescriptionVector)(JNIEnv* env, jclass, jlong handle)
{
    // Ends the vector, every adapter record it holds, and every handle got from
    // EthernetDevicesDescriptionVector_1get.
    AdapterVectorOps::destroy(env, handle);
}
