package com.ethercat.lib;

/**
 * A growable array of unsigned 32-bit numbers, seen from Java as longs.
 *
 * <p>{@link #add} and {@link #set} keep the low 32 bits; {@link #get} gives 0 to 4294967295.
 *
 * <p>Positions outside 0 to size - 1 raise IndexOutOfBoundsException and change nothing.
 */
public class LongVector extends NativeObject {
    public LongVector() {
        this(CorvaneJavaJNI.new_LongVector__SWIG_0(), true);
    }

    /** A vector of {@code count} default elements; a negative count is refused. */
    public LongVector(long count) {
        this(CorvaneJavaJNI.new_LongVector__SWIG_1(count), true);
    }

    LongVector(long handle, boolean ownsHandle) {
        super(handle, ownsHandle, CorvaneJavaJNI::delete_LongVector);
    }

    public long size() {
        try (Call call = enter()) {
            return CorvaneJavaJNI.LongVector_size(call.handle(), this);
        }
    }

    public long capacity() {
        try (Call call = enter()) {
            return CorvaneJavaJNI.LongVector_capacity(call.handle(), this);
        }
    }

    /** Grows the capacity to at least {@code count}; a negative count is refused. */
    public void reserve(long count) {
        try (Call call = enter()) {
            CorvaneJavaJNI.LongVector_reserve(call.handle(), this, count);
        }
    }

    public boolean isEmpty() {
        try (Call call = enter()) {
            return CorvaneJavaJNI.LongVector_isEmpty(call.handle(), this);
        }
    }

    public void clear() {
        try (Call call = enter()) {
            CorvaneJavaJNI.LongVector_clear(call.handle(), this);
        }
    }

    public void add(long value) {
        try (Call call = enter()) {
            CorvaneJavaJNI.LongVector_add(call.handle(), this, value);
        }
    }

    public long get(int position) {
        try (Call call = enter()) {
            return CorvaneJavaJNI.LongVector_get(call.handle(), this, position);
        }
    }

    public void set(int position, long value) {
        try (Call call = enter()) {
            CorvaneJavaJNI.LongVector_set(call.handle(), this, position, value);
        }
    }
}
