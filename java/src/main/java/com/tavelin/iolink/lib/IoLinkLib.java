package com.tavelin.iolink.lib;

/**
 * The IO-Link master client. There is one master link per process: every IoLinkLib acts on it,
 * and closing one frees only the object, it does not disconnect. Each operation blocks until it
 * is done and returns a record that the caller owns and should close.
 *
 * <p>Indices are 16-bit and subindices 8-bit unsigned on the device; larger values passed here
 * keep their low bits.
 */
public class IoLinkLib implements AutoCloseable {
    private final NativeHandle self;

    public IoLinkLib() {
        this(IoLinkLibJavaJNI.new_IoLinkLib(), true);
    }

    protected IoLinkLib(long cPtr, boolean cMemoryOwn) {
        self = cMemoryOwn
                ? NativeHandle.owned(this, cPtr, IoLinkLibJavaJNI::delete_IoLinkLib)
                : NativeHandle.borrowed(cPtr);
    }

    /** Opens the serial port (a device path such as /dev/ttyUSB0) and starts the master link. */
    public Result connectToMaster(String portName) {
        long address = self.enter();
        try {
            return new Result(IoLinkLibJavaJNI.IoLinkLib_connectToMaster(address, this, portName), true);
        } finally {
            self.leave();
        }
    }

    public Result disconnect() {
        long address = self.enter();
        try {
            return new Result(IoLinkLibJavaJNI.IoLinkLib_disconnect(address, this), true);
        } finally {
            self.leave();
        }
    }

    public Result switchToIoLinkMode() {
        long address = self.enter();
        try {
            return new Result(IoLinkLibJavaJNI.IoLinkLib_switchToIoLinkMode(address, this), true);
        } finally {
            self.leave();
        }
    }

    public Result switchToPreoperationalMode() {
        long address = self.enter();
        try {
            return new Result(IoLinkLibJavaJNI.IoLinkLib_switchToPreoperationalMode(address, this), true);
        } finally {
            self.leave();
        }
    }

    public Result startCyclicCommunication() {
        long address = self.enter();
        try {
            return new Result(IoLinkLibJavaJNI.IoLinkLib_startCyclicCommunication(address, this), true);
        } finally {
            self.leave();
        }
    }

    public Result stopCyclicCommunication() {
        long address = self.enter();
        try {
            return new Result(IoLinkLibJavaJNI.IoLinkLib_stopCyclicCommunication(address, this), true);
        } finally {
            self.leave();
        }
    }

    public Result switchOnPower() {
        long address = self.enter();
        try {
            return new Result(IoLinkLibJavaJNI.IoLinkLib_switchOnPower(address, this), true);
        } finally {
            self.leave();
        }
    }

    public Result switchOffPower() {
        long address = self.enter();
        try {
            return new Result(IoLinkLibJavaJNI.IoLinkLib_switchOffPower(address, this), true);
        } finally {
            self.leave();
        }
    }

    public ResultString odReadString(int index, short subindex) {
        long address = self.enter();
        try {
            return new ResultString(IoLinkLibJavaJNI.IoLinkLib_odReadString(address, this, index, subindex), true);
        } finally {
            self.leave();
        }
    }

    public ResultLong odReadLong(int index, short subindex) {
        long address = self.enter();
        try {
            return new ResultLong(IoLinkLibJavaJNI.IoLinkLib_odReadLong(address, this, index, subindex), true);
        } finally {
            self.leave();
        }
    }

    public Result odWriteLong(int index, short subindex, int value) {
        long address = self.enter();
        try {
            return new Result(IoLinkLibJavaJNI.IoLinkLib_odWriteLong(address, this, index, subindex, value), true);
        } finally {
            self.leave();
        }
    }

    /** Updates the device's firmware from a package; success carries an empty message. */
    public Result writeFirmware(String packagePath) {
        long address = self.enter();
        try {
            return new Result(IoLinkLibJavaJNI.IoLinkLib_writeFirmware(address, this, packagePath), true);
        } finally {
            self.leave();
        }
    }

    /** Transfers the file to the device as its VMM BLOB. */
    public Result writeVMM(String path) {
        long address = self.enter();
        try {
            return new Result(IoLinkLibJavaJNI.IoLinkLib_writeVMM(address, this, path), true);
        } finally {
            self.leave();
        }
    }

    /** Sets the level of the library's log file, 0 (trace) to 6 (off); see {@link IoLinkLibJava}. */
    public Result setFileLoggingLevel(int level) {
        long address = self.enter();
        try {
            return new Result(IoLinkLibJavaJNI.IoLinkLib_setFileLoggingLevel(address, this, level), true);
        } finally {
            self.leave();
        }
    }

    /**
     * Frees the native object (the link stays as it is); later calls do nothing. An operation
     * still running on another thread is waited for first, so close can block for as long as it.
     */
    @Override
    public void close() {
        self.close();
    }
}
