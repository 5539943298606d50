// Accessors of the device and adapter records. Numbers narrower than their Java type keep
// their low bits, as a C cast would: a Java int for a 16-bit field, a Java long for 32 bits.
#include "ethercat/DeviceDescription.h"
#include "ethercat/EthernetDevicesDescription.h"
#include "ethercat/binding/JniSupport.h"

using binding::fetchString;
using binding::fromHandle;
using binding::guarded;
using binding::toHandle;

namespace {

// Shared by every text setter: a null or unreadable string leaves the record untouched.
template <typename Record>
void setText(JNIEnv* env, jlong self, jstring text, void (Record::*setter)(std::string))
{
    // Runs inside guarded, so a bad_alloc from the copy or a throw from the setter becomes a Java
    // exception. When fetchString returns false its Java exception is already pending, so the body
    // just ends.
    guarded(env, [&] {
        std::string value;
        // The setter takes its string by value, so moving the local hands over the fetched
        // characters without copying them again.
        if (fetchString(env, text, value)) {
            (fromHandle<Record>(self)->*setter)(std::move(value));
        }
    });
}

// Shared by every text getter: the getter returns a std::string by value, and that temporary lives
// to the end of the full expression, so its c_str stays valid while NewStringUTF reads it.
template <typename Record>
jstring getText(JNIEnv* env, jlong self, std::string (Record::*getter)() const)
{
    // NewStringUTF reads up to the first zero byte of the text. It returns null with
    // OutOfMemoryError pending when the Java string cannot be built, and guarded passes that null
    // through.
    return guarded(env, [&] { return env->NewStringUTF((fromHandle<Record>(self)->*getter)().c_str()); });
}

// Converts without a check, so every DeviceDescription accessor below needs a live handle of that
// type.
DeviceDescription* device(jlong self)
{
    return fromHandle<DeviceDescription>(self);
}

}  // namespace

// Returns the new record's address as a handle, or 0 with OutOfMemoryError pending when allocation
// fails. The Java side owns it until delete_1DeviceDescription.
CORVANE_EXPORT(jlong, new_1DeviceDescription)(JNIEnv* env, jclass)
{
    return guarded(env, [] { return toHandle(new DeviceDescription()); });
}

// A zero handle deletes nothing, as delete of a null pointer does nothing. Any other handle may be
// deleted once.
CORVANE_EXPORT(void, delete_1DeviceDescription)(JNIEnv* env, jclass, jlong handle)
{
    guarded(env, [&] { delete fromHandle<DeviceDescription>(handle); });
}

// Only the low 16 bits of the Java int are kept: 65537 (0x10001) stores 1, and -1 stores 65535.
CORVANE_EXPORT(void, DeviceDescription_1setDeviceNumber)(JNIEnv* env, jclass, jlong self, jobject, jint value)
{
    guarded(env, [&] { device(self)->setDeviceNumber(static_cast<uint16_t>(value)); });
}

// Widening from uint16_t keeps the value, so this returns 0 to 65535 and never a negative int; a
// stored -1 reads back as 65535.
CORVANE_EXPORT(jint, DeviceDescription_1getDeviceNumber)(JNIEnv* env, jclass, jlong self, jobject)
{
    return guarded(env, [&] { return static_cast<jint>(device(self)->getDeviceNumber()); });
}

// Same narrowing as the device number: 70000 stores 4464 (70000 - 65536).
CORVANE_EXPORT(void, DeviceDescription_1setDeviceAddress)
(JNIEnv* env, jclass, jlong self, jobject, jint value)
{
    guarded(env, [&] { device(self)->setDeviceAddress(static_cast<uint16_t>(value)); });
}

CORVANE_EXPORT(jint, DeviceDescription_1getDeviceAddress)(JNIEnv* env, jclass, jlong self, jobject)
{
    return guarded(env, [&] { return static_cast<jint>(device(self)->getDeviceAddress()); });
}

// Only the low 32 bits of the Java long are kept: 4294967297 (2^32 + 1) stores 1, and -1 stores
// 4294967295.
CORVANE_EXPORT(void, DeviceDescription_1setVendorId)(JNIEnv* env, jclass, jlong self, jobject, jlong value)
{
    guarded(env, [&] { device(self)->setVendorId(static_cast<uint32_t>(value)); });
}

// A Java long holds every uint32_t, so values up to 4294967295 come back positive.
CORVANE_EXPORT(jlong, DeviceDescription_1getVendorId)(JNIEnv* env, jclass, jlong self, jobject)
{
    return guarded(env, [&] { return static_cast<jlong>(device(self)->getVendorId()); });
}

// Passes the member-function pointer, and setText calls it on the record behind the handle.
CORVANE_EXPORT(void, DeviceDescription_1setName)(JNIEnv* env, jclass, jlong self, jobject, jstring value)
{
    setText(env, self, value, &DeviceDescription::setName);
}

CORVANE_EXPORT(jstring, DeviceDescription_1getName)(JNIEnv* env, jclass, jlong self, jobject)
{
    return getText(env, self, &DeviceDescription::getName);
}

CORVANE_EXPORT(void, DeviceDescription_1setFirmwareVersion)
(JNIEnv* env, jclass, jlong self, jobject, jstring value)
{
    setText(env, self, value, &DeviceDescription::setFirmwareVersion);
}

CORVANE_EXPORT(jstring, DeviceDescription_1getFirmwareVersion)(JNIEnv* env, jclass, jlong self, jobject)
{
    return getText(env, self, &DeviceDescription::getFirmwareVersion);
}

CORVANE_EXPORT(void, DeviceDescription_1setUniqueId)(JNIEnv* env, jclass, jlong self, jobject, jstring value)
{
    setText(env, self, value, &DeviceDescription::setUniqueId);
}

CORVANE_EXPORT(jstring, DeviceDescription_1getUniqueId)(JNIEnv* env, jclass, jlong self, jobject)
{
    return getText(env, self, &DeviceDescription::getUniqueId);
}

CORVANE_EXPORT(void, DeviceDescription_1setSerialNumber)
(JNIEnv* env, jclass, jlong self, jobject, jstring value)
{
    setText(env, self, value, &DeviceDescription::setSerialNumber);
}

CORVANE_EXPORT(jstring, DeviceDescription_1getSerialNumber)(JNIEnv* env, jclass, jlong self, jobject)
{
    return getText(env, self, &DeviceDescription::getSerialNumber);
}

// Handle to a new adapter record, owned by the Java side until delete_1EthernetDevicesDescription.
CORVANE_EXPORT(jlong, new_1EthernetDevicesDescription)(JNIEnv* env, jclass)
{
    return guarded(env, [] { return toHandle(new EthernetDevicesDescription()); });
}

// Pass only handles from new_1EthernetDevicesDescription. A handle from the vector's get export
// points into storage that the vector owns.
CORVANE_EXPORT(void, delete_1EthernetDevicesDescription)(JNIEnv* env, jclass, jlong handle)
{
    guarded(env, [&] { delete fromHandle<EthernetDevicesDescription>(handle); });
}

// A null name raises NullPointerException and keeps the previous name.
CORVANE_EXPORT(void, EthernetDevicesDescription_1setName)
(JNIEnv* env, jclass, jlong self, jobject, jstring value)
{
    setText(env, self, value, &EthernetDevicesDescription::setName);
}

CORVANE_EXPORT(jstring, EthernetDevicesDescription_1getName)(JNIEnv* env, jclass, jlong self, jobject)
{
    return getText(env, self, &EthernetDevicesDescription::getName);
}

// Same path as the name setter: the description is fetched first, then moved into the record.
CORVANE_EXPORT(void, EthernetDevicesDescription_1setDescription)
(JNIEnv* env, jclass, jlong self, jobject, jstring value)
{
    setText(env, self, value, &EthernetDevicesDescription::setDescription);
}

CORVANE_EXPORT(jstring, EthernetDevicesDescription_1getDescription)(JNIEnv* env, jclass, jlong self, jobject)
{
    // Each call builds a new local Java string, so changes to it never reach the record.
    return getText(env, self, &EthernetDevicesDescription::getDescription);
}
