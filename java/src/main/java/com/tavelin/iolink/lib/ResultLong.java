package com.tavelin.iolink.lib;

/** A {@link Result} that also carries a  32-bit value. */
public class ResultLong extends Result {
    private final NativeHandle self;

    public ResultLong(boolean result, String message, int value) {
        this(IoLinkLibJavaJNI.new_ResultLong__SWIG_0(result, message, value), true);
    }

    /** A record without a value (it reads as 0). */
    public ResultLong(boolean result, String message) {
        this(IoLinkLibJavaJNI.new_ResultLong__SWIG_1(result, message), true);
    }

    protected ResultLong(long cPtr, boolean cMemoryOwn) {
        this(cMemoryOwn
                ? NativeHandle.owned(cPtr, IoLinkLibJavaJNI::delete_ResultLong)
                : NativeHandle.borrowed(cPtr));
    }

    // The Result part shares this record's handle, so a call through it counts as a call on the
    // record and keeps a concurrent close from freeing the record under it.
    private ResultLong(NativeHandle handle) {
        super(handle.part(IoLinkLibJavaJNI.ResultLong_SWIGUpcast(handle.addressOrZero())));
        self = handle;
        self.cleanWhenUnreachable(this);
    }

    public int getLong() {
        long address = self.enter();
        try {
            return IoLinkLibJavaJNI.ResultLong_getLong(address, this);
        } finally {
            self.leave();
        }
    }

    public void setLong(int value) {
        long address = self.enter();
        try {
            IoLinkLibJavaJNI.ResultLong_setLong(address, this, value);
        } finally {
            self.leave();
        }
    }

    @Override
    public void close() {
        self.close();
        super.close();
    }

    long handle() {
        return self.addressOrZero();
    }
}
