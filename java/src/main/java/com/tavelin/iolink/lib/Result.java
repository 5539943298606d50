package com.tavelin.iolink.lib;

/**
 * Outcome of a library operation: a success flag and a message. Close it when done; a forgotten
 * one is freed once it is unreachable.
 */
public class Result implements AutoCloseable {
    private final NativeHandle self;

    public Result(boolean result, String message) {
        this(IoLinkLibJavaJNI.new_Result(result, message), true);
    }

    /**
     * Wraps a native Result. An owned one is freed by this proxy; a borrowed one (the Result part
     * of a derived record) is freed by whoever owns it.
     */
    protected Result(long cPtr, boolean cMemoryOwn) {
        self = cMemoryOwn
                ? NativeHandle.owned(this, cPtr, IoLinkLibJavaJNI::delete_Result)
                : NativeHandle.borrowed(cPtr);
    }

    /** The Result part of a derived record: it lives and closes with that record. */
    Result(NativeHandle resultPart) {
        self = resultPart;
    }

    // Each native call runs between enter and leave of the handle, so a close on another thread
    // waits for it before the record is freed.

    public boolean getResult() {
        long address = self.enter();
        try {
            return IoLinkLibJavaJNI.Result_getResult(address, this);
        } finally {
            self.leave();
        }
    }

    public String getMessage() {
        long address = self.enter();
        try {
            return IoLinkLibJavaJNI.Result_getMessage(address, this);
        } finally {
            self.leave();
        }
    }

    /** The message with "error:" in front when the operation failed and "\nEOM\n" behind. */
    public String getMessageWithEom() {
        long address = self.enter();
        try {
            return IoLinkLibJavaJNI.Result_getMessageWithEom(address, this);
        } finally {
            self.leave();
        }
    }

    /**
     * Frees the native record once calls on it that run on other threads have returned; later
     * calls do nothing.
     */
    @Override
    public void close() {
        self.close();
    }

    /** The address of the Result part, 0 once closed. */
    final long resultHandle() {
        return self.addressOrZero();
    }
}
