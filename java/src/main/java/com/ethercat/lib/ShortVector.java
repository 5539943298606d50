package com.ethercat.lib;

/**
 * A growable array of unsigned bytes, seen from Java as shorts.
 *
 * <p>{@link #add} and {@link #set} keep the low 8 bits; {@link #get} gives 0 to 255.
 *
 * <p>Positions outside 0 to size - 1 raise IndexOutOfBoundsException and change nothing.
 */
public class ShortVector extends NativeObject {
    public ShortVector() {
        this(CorvaneJavaJNI.new_ShortVector__SWIG_0(), true);
    }

    /** A vector of {@code count} default elements; a negative count is refused. */
    public ShortVector(long count) {
        this(CorvaneJavaJNI.new_ShortVector__SWIG_1(count), true);
    }

    ShortVector(long handle, boolean ownsHandle) {
        super(handle, ownsHandle, CorvaneJavaJNI::delete_ShortVector);
    }

    public long size() {
        try (Call call = enter()) {
            return CorvaneJavaJNI.ShortVector_size(call.handle(), this);
        }
    }

    public long capacity() {
        try (Call call = enter()) {
            return CorvaneJavaJNI.ShortVector_capacity(call.handle(), this);
        }
    }

    /** Grows the capacity to at least {@code count}; a negative count is refused. */
    public void reserve(long count) {
        try (Call call = enter()) {
            CorvaneJavaJNI.ShortVector_reserve(call.handle(), this, count);
        }
    }

    public boolean isEmpty() {
        try (Call call = enter()) {
            return CorvaneJavaJNI.ShortVector_isEmpty(call.handle(), this);
        }
    }

    public void clear() {
        try (Call call = enter()) {
            CorvaneJavaJNI.ShortVector_clear(call.handle(), this);
        }
    }

    public void add(short value) {
        try (Call call = enter()) {
            CorvaneJavaJNI.ShortVector_add(call.handle(), this, value);
        }
    }

    public short get(int position) {
        try (Call call = enter()) {
            return CorvaneJavaJNI.ShortVector_get(call.handle(), this, position);
        }
    }

    public void set(int position, short value) {
        try (Call call = enter()) {
            CorvaneJavaJNI.ShortVector_set(call.handle(), this, position, value);
        }
    }
}
