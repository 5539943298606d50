package com.ethercat.lib;

import java.util.Objects;

/**
 * The bus library object. All objects of a process act on the same bus and share one logger,
 * which the first construction in a process sets up.
 *
 * <p>Closing the object does not close the bus or stop a running process-data cycle; close the
 * hardware first. A close from another thread waits until the calls running on the object have
 * returned; later calls raise IllegalStateException. The operations of all objects run one at a
 * time, as they share the bus.
 */
public class Corvane extends NativeObject {
    /**
     * Creates the library object.
     *
     * @throws RuntimeException when the log cannot be set up (its folder cannot be created or its
     *     file cannot be opened); the message names the cause and the path. A later attempt
     *     tries the set-up again.
     */
    public Corvane() {
        super(CorvaneJavaJNI.new_Corvane(), true, CorvaneJavaJNI::delete_Corvane);
    }

    /** Lists the network adapters anew; returns their number, or -1 when none can be listed. */
    public int scanEthernetHardwareDevices() {
        try (Call call = enter()) {
            return CorvaneJavaJNI.Corvane_scanEthernetHardwareDevices(call.handle(), this);
        }
    }

    /** A copy of the adapters found by the last scan, owned by the caller. */
    public EthernetDevicesDescriptionVector getEthernetDevicesDescriptionList() {
        try (Call call = enter()) {
            return new EthernetDevicesDescriptionVector(
                    CorvaneJavaJNI.Corvane_getEthernetDevicesDescriptionList(call.handle(), this), true);
        }
    }

    /** Whether the packet-capture library can list adapters at all. */
    public boolean probeWinPcapDriver() {
        try (Call call = enter()) {
            return CorvaneJavaJNI.Corvane_probeWinPcapDriver(call.handle(), this);
        }
    }

    /** Sets the level of the process-wide log, for every library object at once. */
    public void setLoggingLevel(LogLevel level) {
        Objects.requireNonNull(level, "level");
        try (Call call = enter()) {
            CorvaneJavaJNI.Corvane_setLoggingLevel(call.handle(), this, level.value());
        }
    }
    /** Opens the adapter, enumerates the devices and returns them to INIT. */
    public Result openHardware(String adapterName, boolean collectInformation) {
        try (Call call = enter()) {
            return new Result(CorvaneJavaJNI.Corvane_openHardware(call.handle(), this, adapterName, collectInformation), true);
        }
    }

    /** Returns the devices to INIT, stops the cycle and closes the adapter. */
    public void closeHardware() {
        try (Call call = enter()) {
            CorvaneJavaJNI.Corvane_closeHardware(call.handle(), this);
        }
    }

    /** A copy of the device descriptions of the last collection. */
    public DeviceDescriptionVector getEtherCatDeviceList() {
        try (Call call = enter()) {
            return new DeviceDescriptionVector(CorvaneJavaJNI.Corvane_getEtherCatDeviceList(call.handle(), this), true);
        }
    }

    /** The device numbers 1 to the number of enumerated devices. */
    public IntVector getDeviceIdList() {
        try (Call call = enter()) {
            return new IntVector(CorvaneJavaJNI.Corvane_getDeviceIdList(call.handle(), this), true);
        }
    }

    public Result startBusToOperational() {
        try (Call call = enter()) {
            return new Result(CorvaneJavaJNI.Corvane_startBusToOperational(call.handle(), this), true);
        }
    }

    public Result startBusToBoot() {
        try (Call call = enter()) {
            return new Result(CorvaneJavaJNI.Corvane_startBusToBoot(call.handle(), this), true);
        }
    }

    public Result putDeviceInBootMode(int deviceNumber) {
        try (Call call = enter()) {
            return new Result(CorvaneJavaJNI.Corvane_putDeviceInBootMode(call.handle(), this, deviceNumber), true);
        }
    }

    public Result putDeviceInInitMode(int deviceNumber) {
        try (Call call = enter()) {
            return new Result(CorvaneJavaJNI.Corvane_putDeviceInInitMode(call.handle(), this, deviceNumber), true);
        }
    }

    public Result putDeviceFromBootToOpMode(int deviceNumber) {
        try (Call call = enter()) {
            return new Result(CorvaneJavaJNI.Corvane_putDeviceFromBootToOpMode(call.handle(), this, deviceNumber), true);
        }
    }

    /** The state code (0 INIT .. 4 OPERATIONAL, 5 error, 6 other) of a device, 0 = the whole bus. */
    public int getOneDeviceState(int deviceNumber) {
        try (Call call = enter()) {
            return CorvaneJavaJNI.Corvane_getOneDeviceState(call.handle(), this, deviceNumber);
        }
    }

    public Result rescanBus(boolean collectInformation) {
        try (Call call = enter()) {
            return new Result(CorvaneJavaJNI.Corvane_rescanBus(call.handle(), this, collectInformation), true);
        }
    }

    public void readOutPdoMetadata() {
        try (Call call = enter()) {
            CorvaneJavaJNI.Corvane_readOutPdoMetadata(call.handle(), this);
        }
    }

    /** Direction 0 reads the input PDOs, any other value the output PDOs. */
    public Result readOutSlaveInformation(int deviceNumber, short direction) {
        try (Call call = enter()) {
            return new Result(CorvaneJavaJNI.Corvane_readOutSlaveInformation(call.handle(), this, deviceNumber, direction), true);
        }
    }

    public ResultLong readOdNumberRaw(int deviceNumber, int index, short subindex) {
        try (Call call = enter()) {
            return new ResultLong(CorvaneJavaJNI.Corvane_readOdNumberRaw(call.handle(), this, deviceNumber, index, subindex), true);
        }
    }

    public Result readOdString(int deviceNumber, int index, boolean hex) {
        try (Call call = enter()) {
            return new Result(CorvaneJavaJNI.Corvane_readOdString(call.handle(), this, deviceNumber, index, hex), true);
        }
    }

    public ResultLongArray readOdArray(int deviceNumber, int index) {
        try (Call call = enter()) {
            return new ResultLongArray(CorvaneJavaJNI.Corvane_readOdArray(call.handle(), this, deviceNumber, index), true);
        }
    }

    /** Writes the low {@code size} (1 to 4) bytes of {@code value}, little-endian. */
    public Result writeOdNumberRaw(int deviceNumber, int index, short subindex, int size, long value) {
        try (Call call = enter()) {
            return new Result(CorvaneJavaJNI.Corvane_writeOdNumberRaw(call.handle(), this, deviceNumber, index, subindex,
                    size, value), true);
        }
    }

    /** Prints the object's data type name on standard output; the value returned is always 0. */
    public ResultInt getDataType(int deviceNumber, int index, short subindex) {
        try (Call call = enter()) {
            return new ResultInt(CorvaneJavaJNI.Corvane_getDataType(call.handle(), this, deviceNumber, index, subindex), true);
        }
    }

    public Result writeFileOverEtherCat(int deviceNumber, CharVector data, String fileName) {
        try (Call call = enter(); Call dataCall = enterArgument(data)) {
            return new Result(CorvaneJavaJNI.Corvane_writeFileOverEtherCat(call.handle(), this, deviceNumber,
                    dataCall.handle(), data, fileName), true);
        }
    }

    public ResultCharArray readFileOverEtherCat(int deviceNumber, String fileName) {
        try (Call call = enter()) {
            return new ResultCharArray(CorvaneJavaJNI.Corvane_readFileOverEtherCat(call.handle(), this, deviceNumber, fileName),
                    true);
        }
    }

    public Result writeEsiEeprom(int deviceNumber, int address, ShortVector image) {
        try (Call call = enter(); Call imageCall = enterArgument(image)) {
            return new Result(CorvaneJavaJNI.Corvane_writeEsiEeprom(call.handle(), this, deviceNumber, address,
                    imageCall.handle(), image), true);
        }
    }

    public ResultLongArray readEsiEeprom(int deviceNumber, int address, long count) {
        try (Call call = enter()) {
            return new ResultLongArray(CorvaneJavaJNI.Corvane_readEsiEeprom(call.handle(), this, deviceNumber, address, count),
                    true);
        }
    }
}
