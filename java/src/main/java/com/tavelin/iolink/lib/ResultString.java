package com.tavelin.iolink.lib;

/** A {@link Result} that also carries a text. */
public class ResultString extends Result {
    private final NativeHandle self;

    public ResultString(boolean result, String message, String value) {
        this(IoLinkLibJavaJNI.new_ResultString__SWIG_0(result, message, value), true);
    }

    /** A record with an empty text. */
    public ResultString(boolean result, String message) {
        this(IoLinkLibJavaJNI.new_ResultString__SWIG_1(result, message), true);
    }

    protected ResultString(long cPtr, boolean cMemoryOwn) {
        this(cMemoryOwn
                ? NativeHandle.owned(cPtr, IoLinkLibJavaJNI::delete_ResultString)
                : NativeHandle.borrowed(cPtr));
    }

    // The Result part shares this record's handle, so a call through it counts as a call on the
    // record and keeps a concurrent close from freeing the record under it.
    private ResultString(NativeHandle handle) {
        super(handle.part(IoLinkLibJavaJNI.ResultString_SWIGUpcast(handle.addressOrZero())));
        self = handle;
        self.cleanWhenUnreachable(this);
    }

    public String getString() {
        long address = self.enter();
        try {
            return IoLinkLibJavaJNI.ResultString_getString(address, this);
        } finally {
            self.leave();
        }
    }

    public void setString(String value) {
        long address = self.enter();
        try {
            IoLinkLibJavaJNI.ResultString_setString(address, this, value);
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
