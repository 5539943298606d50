package com.tavelin.iolink.lib;

/** Quotient and remainder of {@link IoLinkLibJava#imaxdiv(long, long)}. */
public class imaxdiv_t implements AutoCloseable {
    private final NativeHandle self;

    /** A record with both fields 0. */
    public imaxdiv_t() {
        this(IoLinkLibJavaJNI.new_imaxdiv_t(), true);
    }

    protected imaxdiv_t(long cPtr, boolean cMemoryOwn) {
        self = cMemoryOwn
                ? NativeHandle.owned(this, cPtr, IoLinkLibJavaJNI::delete_imaxdiv_t)
                : NativeHandle.borrowed(cPtr);
    }

    public void setQuot(long quot) {
        long address = self.enter();
        try {
            IoLinkLibJavaJNI.imaxdiv_t_quot_set(address, this, quot);
        } finally {
            self.leave();
        }
    }

    public long getQuot() {
        long address = self.enter();
        try {
            return IoLinkLibJavaJNI.imaxdiv_t_quot_get(address, this);
        } finally {
            self.leave();
        }
    }

    public void setRem(long rem) {
        long address = self.enter();
        try {
            IoLinkLibJavaJNI.imaxdiv_t_rem_set(address, this, rem);
        } finally {
            self.leave();
        }
    }

    public long getRem() {
        long address = self.enter();
        try {
            return IoLinkLibJavaJNI.imaxdiv_t_rem_get(address, this);
        } finally {
            self.leave();
        }
    }

    @Override
    public void close() {
        self.close();
    }

    long handle() {
        return self.addressOrZero();
    }
}
