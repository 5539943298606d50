package com.ethercat.lib;

/** A result with an array of unsigned 32-bit numbers. */
public class ResultLongArray extends Result {
    /** The numbers are copied; a null message or vector is refused with a NullPointerException. */
    public ResultLongArray(boolean result, String message, LongVector values) {
        this(withArgument(values, valuesHandle -> CorvaneJavaJNI.new_ResultLongArray(result, message, valuesHandle, values)),
                true);
    }

    ResultLongArray(long handle, boolean ownsHandle) {
        super(CorvaneJavaJNI.ResultLongArray_SWIGUpcast(handle), handle, ownsHandle,
                CorvaneJavaJNI::delete_ResultLongArray);
    }

    /** A new copy of the numbers, owned by the caller. */
    public LongVector getLongArray() {
        try (Call call = enter()) {
            return new LongVector(CorvaneJavaJNI.ResultLongArray_getLongArray(call.handle(), this), true);
        }
    }

    /** Replaces the numbers by a copy of {@code values}. */
    public void setLongArray(LongVector values) {
        try (Call call = enter(); Call valuesCall = enterArgument(values)) {
            CorvaneJavaJNI.ResultLongArray_setLongArray(call.handle(), this, valuesCall.handle(), values);
        }
    }
}
