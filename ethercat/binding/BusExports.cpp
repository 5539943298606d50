// Exports of the bus operations: argument conversion (numbers keep their low bits, as the
// declared native types do), null checks in parameter order, results as heap copies.
#include <string>
#include <vector>

#include "ethercat/Corvane.h"
#include "ethercat/binding/JniSupport.h"

using binding::fetchString;
using binding::fromHandle;
using binding::guarded;
using binding::throwJava;
using binding::toHandle;

namespace {

// Keeps the low 16 bits: a jint 65537 becomes device 1 and -1 becomes 0xFFFF.
uint16_t low16(jint value)
{
    return static_cast<uint16_t>(value);
}
// Keeps the low 8 bits: a jshort 300 becomes 44 and 256 becomes 0.
uint8_t low8(jshort value)
{
    return static_cast<uint8_t>(value);
}
// Keeps the low 32 bits: a jlong -1 becomes 0xFFFFFFFF and 0x100000001 becomes 1.
uint32_t low32(jlong value)
{
    return static_cast<uint32_t>(value);
}
// Any nonzero jboolean counts as true, not only JNI_TRUE.
bool isTrue(jboolean value)
{
    return value != JNI_FALSE;
}

// Turns the handle held on the Java side back into a reference to the object.
Corvane& corvane(jlong self)
{
    return *fromHandle<Corvane>(self);
}

// Moves an rvalue or copies an lvalue into a new heap object of the decayed type and returns its
// handle. Nothing in this file frees it, so whoever holds the handle must.
template <typename Record>
jlong heapCopy(Record&& record)
{
    return toHandle(new std::decay_t<Record>(std::forward<Record>(record)));
}

}  // namespace

// Returns 0 instead of a handle when fetchString fails for the adapter name; the hardware is then
// not opened.
CORVANE_EXPORT(jlong, Corvane_1openHardware)
(JNIEnv* env, jclass, jlong self, jobject, jstring adapterName, jboolean collectInformation)
{
    return guarded(env, [&]() -> jlong {
        std::string name;
        if (!fetchString(env, adapterName, name)) {
            return 0;
        }
        return heapCopy(corvane(self).openHardware(std::move(name), isTrue(collectInformation)));
    });
}

CORVANE_EXPORT(void, Corvane_1closeHardware)(JNIEnv* env, jclass, jlong self, jobject)
{
    guarded(env, [&] { corvane(self).closeHardware(); });
}

CORVANE_EXPORT(jlong, Corvane_1getEtherCatDeviceList)(JNIEnv* env, jclass, jlong self, jobject)
{
    return guarded(env, [&] { return heapCopy(corvane(self).getEtherCatDeviceList()); });
}

CORVANE_EXPORT(jlong, Corvane_1getDeviceIdList)(JNIEnv* env, jclass, jlong self, jobject)
{
    return guarded(env, [&] { return heapCopy(corvane(self).getDeviceIdList()); });
}

CORVANE_EXPORT(jlong, Corvane_1startBusToOperational)(JNIEnv* env, jclass, jlong self, jobject)
{
    return guarded(env, [&] { return heapCopy(corvane(self).startBusToOperational()); });
}

CORVANE_EXPORT(jlong, Corvane_1startBusToBoot)(JNIEnv* env, jclass, jlong self, jobject)
{
    return guarded(env, [&] { return heapCopy(corvane(self).startBusToBoot()); });
}

CORVANE_EXPORT(jlong, Corvane_1putDeviceInBootMode)
(JNIEnv* env, jclass, jlong self, jobject, jint deviceNumber)
{
    // low16 wraps before any check, so 65537 addresses device 1 rather than being refused.
    return guarded(env, [&] { return heapCopy(corvane(self).putDeviceInBootMode(low16(deviceNumber))); });
}

CORVANE_EXPORT(jlong, Corvane_1putDeviceInInitMode)
(JNIEnv* env, jclass, jlong self, jobject, jint deviceNumber)
{
    return guarded(env, [&] { return heapCopy(corvane(self).putDeviceInInitMode(low16(deviceNumber))); });
}

CORVANE_EXPORT(jlong, Corvane_1putDeviceFromBootToOpMode)
(JNIEnv* env, jclass, jlong self, jobject, jint deviceNumber)
{
    return guarded(env,
                   [&] { return heapCopy(corvane(self).putDeviceFromBootToOpMode(low16(deviceNumber))); });
}

// Returns the state code itself rather than a handle, so no heap copy is made.
CORVANE_EXPORT(jint, Corvane_1getOneDeviceState)(JNIEnv* env, jclass, jlong self, jobject, jint deviceNumber)
{
    return guarded(env, [&]() -> jint { return corvane(self).getOneDeviceState(low16(deviceNumber)); });
}

CORVANE_EXPORT(jlong, Corvane_1rescanBus)
(JNIEnv* env, jclass, jlong self, jobject, jboolean collectInformation)
{
    return guarded(env, [&] { return heapCopy(corvane(self).rescanBus(isTrue(collectInformation))); });
}

// Returns nothing; the metadata stay in the object's two mapping lists.
CORVANE_EXPORT(void, Corvane_1readOutPdoMetadata)(JNIEnv* env, jclass, jlong self, jobject)
{
    guarded(env, [&] { corvane(self).readOutPdoMetadata(); });
}

// direction keeps its low 8 bits, so a jshort 256 arrives as 0 and reads the input mappings.
CORVANE_EXPORT(jlong, Corvane_1readOutSlaveInformation)
(JNIEnv* env, jclass, jlong self, jobject, jint deviceNumber, jshort direction)
{
    return guarded(env, [&] {
        return heapCopy(corvane(self).readOutSlaveInformation(low16(deviceNumber), low8(direction)));
    });
}

// index keeps 16 bits and subindex 8 bits, the widths of an object dictionary address.
CORVANE_EXPORT(jlong, Corvane_1readOdNumberRaw)
(JNIEnv* env, jclass, jlong self, jobject, jint deviceNumber, jint index, jshort subindex)
{
    return guarded(env, [&] {
        return heapCopy(corvane(self).readOdNumberRaw(low16(deviceNumber), low16(index), low8(subindex)));
    });
}

CORVANE_EXPORT(jlong, Corvane_1readOdString)
(JNIEnv* env, jclass, jlong self, jobject, jint deviceNumber, jint index, jboolean hex)
{
    return guarded(env, [&] {
        return heapCopy(corvane(self).readOdString(low16(deviceNumber), low16(index), isTrue(hex)));
    });
}

CORVANE_EXPORT(jlong, Corvane_1readOdArray)
(JNIEnv* env, jclass, jlong self, jobject, jint deviceNumber, jint index)
{
    return guarded(env,
                   [&] { return heapCopy(corvane(self).readOdArray(low16(deviceNumber), low16(index))); });
}

// size passes through as an int unchanged, while a value above 0xFFFFFFFF loses its upper bits
// before the write.
CORVANE_EXPORT(jlong, Corvane_1writeOdNumberRaw)
(JNIEnv* env, jclass, jlong self, jobject, jint deviceNumber, jint index, jshort subindex, jint size,
 jlong value)
{
    return guarded(env, [&] {
        return heapCopy(corvane(self).writeOdNumberRaw(low16(deviceNumber), low16(index), low8(subindex),
                                                       size, low32(value)));
    });
}

CORVANE_EXPORT(jlong, Corvane_1getDataType)
(JNIEnv* env, jclass, jlong self, jobject, jint deviceNumber, jint index, jshort subindex)
{
    return guarded(env, [&] {
        return heapCopy(corvane(self).getDataType(low16(deviceNumber), low16(index), low8(subindex)));
    });
}

// Null checks run in parameter order: a 0 data handle throws NullPointerException before the file
// name is fetched. data is a handle to a vector made elsewhere and is read through fromHandle.
CORVANE_EXPORT(jlong, Corvane_1writeFileOverEtherCat)
(JNIEnv* env, jclass, jlong self, jobject, jint deviceNumber, jlong data, jobject, jstring fileName)
{
    return guarded(env, [&]() -> jlong {
        if (data == 0) {
            throwJava(env, binding::kNullPointerException, "std::vector< char > const & reference is null");
            return 0;
        }
        std::string name;
        if (!fetchString(env, fileName, name)) {
            return 0;
        }
        return heapCopy(corvane(self).writeFileOverEtherCat(
            low16(deviceNumber), *fromHandle<std::vector<char>>(data), std::move(name)));
    });
}

// Only the file name can fail conversion; a failed fetch returns 0 without reading from the
// device.
CORVANE_EXPORT(jlong, Corvane_1readFileOverEtherCat)
(JNIEnv* env, jclass, jlong self, jobject, jint deviceNumber, jstring fileName)
{
    return guarded(env, [&]() -> jlong {
        std::string name;
        if (!fetchString(env, fileName, name)) {
            return 0;
        }
        return heapCopy(corvane(self).readFileOverEtherCat(low16(deviceNumber), std::move(name)));
    });
}

// A 0 image handle throws NullPointerException, with the vector type in its message, and returns
// 0. address keeps its low 16 bits.
CORVANE_EXPORT(jlong, Corvane_1writeEsiEeprom)
(JNIEnv* env, jclass, jlong self, jobject, jint deviceNumber, jint address, jlong image, jobject)
{
    return guarded(env, [&]() -> jlong {
        if (image == 0) {
            throwJava(env, binding::kNullPointerException,
                      "std::vector< uint8_t > const & reference is null");
            return 0;
        }
        return heapCopy(corvane(self).writeEsiEeprom(low16(deviceNumber), low16(address),
                                                     *fromHandle<std::vector<uint8_t>>(image)));
    });
}

// count keeps its low 32 bits, so a negative jlong becomes a large unsigned count.
CORVANE_EXPORT(jlong, Corvane_1readEsiEeprom)
(JNIEnv* env, jclass, jlong self, jobject, jint deviceNumber, jint address, jlong count)
{
    return guarded(env, [&] {
        return heapCopy(corvane(self).readEsiEeprom(low16(deviceNumber), low16(address), low32(count)));
    });
}
