package com.ethercat.lib;

/** Quotient and remainder of {@link CorvaneJava#imaxdiv}. */
public class imaxdiv_t extends NativeObject {
    /** A new record with quotient and remainder 0. */
    public imaxdiv_t() {
        this(CorvaneJavaJNI.new_imaxdiv_t(), true);
    }

    imaxdiv_t(long handle, boolean ownsHandle) {
        super(handle, ownsHandle, CorvaneJavaJNI::delete_imaxdiv_t);
    }

    public void setQuot(long value) {
        try (Call call = enter()) {
            CorvaneJavaJNI.imaxdiv_t_quot_set(call.handle(), this, value);
        }
    }

    public long getQuot() {
        try (Call call = enter()) {
            return CorvaneJavaJNI.imaxdiv_t_quot_get(call.handle(), this);
        }
    }

    public void setRem(long value) {
        try (Call call = enter()) {
            CorvaneJavaJNI.imaxdiv_t_rem_set(call.handle(), this, value);
        }
    }

    public long getRem() {
        try (Call call = enter()) {
            return CorvaneJavaJNI.imaxdiv_t_rem_get(call.handle(), this);
        }
    }
}
