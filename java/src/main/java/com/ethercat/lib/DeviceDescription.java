package com.ethercat.lib;

/**
 * One EtherCAT device as the library describes it.
 *
 * <p>The device number and address are unsigned 16-bit and the vendor id unsigned 32-bit on the
 * native side: a setter keeps the low 16 or 32 bits of what it is given, and a getter gives the
 * stored value as a non-negative number. Text setters refuse null with a NullPointerException.
 */
public class DeviceDescription extends NativeObject {
    /** A new record with all numbers 0 and all texts empty. */
    public DeviceDescription() {
        super(CorvaneJavaJNI.new_DeviceDescription(), true, CorvaneJavaJNI::delete_DeviceDescription);
    }


    /** A view of an element of {@code vector}. */
    DeviceDescription(long handle, DeviceDescriptionVector vector) {
        super(handle, vector);
    }

    public void setDeviceNumber(int value) {
        try (Call call = enter()) {
            CorvaneJavaJNI.DeviceDescription_setDeviceNumber(call.handle(), this, value);
        }
    }

    public int getDeviceNumber() {
        try (Call call = enter()) {
            return CorvaneJavaJNI.DeviceDescription_getDeviceNumber(call.handle(), this);
        }
    }

    public void setDeviceAddress(int value) {
        try (Call call = enter()) {
            CorvaneJavaJNI.DeviceDescription_setDeviceAddress(call.handle(), this, value);
        }
    }

    public int getDeviceAddress() {
        try (Call call = enter()) {
            return CorvaneJavaJNI.DeviceDescription_getDeviceAddress(call.handle(), this);
        }
    }

    public void setVendorId(long value) {
        try (Call call = enter()) {
            CorvaneJavaJNI.DeviceDescription_setVendorId(call.handle(), this, value);
        }
    }

    public long getVendorId() {
        try (Call call = enter()) {
            return CorvaneJavaJNI.DeviceDescription_getVendorId(call.handle(), this);
        }
    }

    public void setName(String value) {
        try (Call call = enter()) {
            CorvaneJavaJNI.DeviceDescription_setName(call.handle(), this, value);
        }
    }

    public String getName() {
        try (Call call = enter()) {
            return CorvaneJavaJNI.DeviceDescription_getName(call.handle(), this);
        }
    }

    public void setFirmwareVersion(String value) {
        try (Call call = enter()) {
            CorvaneJavaJNI.DeviceDescription_setFirmwareVersion(call.handle(), this, value);
        }
    }

    public String getFirmwareVersion() {
        try (Call call = enter()) {
            return CorvaneJavaJNI.DeviceDescription_getFirmwareVersion(call.handle(), this);
        }
    }

    public void setUniqueId(String value) {
        try (Call call = enter()) {
            CorvaneJavaJNI.DeviceDescription_setUniqueId(call.handle(), this, value);
        }
    }

    public String getUniqueId() {
        try (Call call = enter()) {
            return CorvaneJavaJNI.DeviceDescription_getUniqueId(call.handle(), this);
        }
    }

    public void setSerialNumber(String value) {
        try (Call call = enter()) {
            CorvaneJavaJNI.DeviceDescription_setSerialNumber(call.handle(), this, value);
        }
    }

    public String getSerialNumber() {
        try (Call call = enter()) {
            return CorvaneJavaJNI.DeviceDescription_getSerialNumber(call.handle(), this);
        }
    }
}
