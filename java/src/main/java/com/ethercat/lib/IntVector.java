package com.ethercat.lib;

/**
 * A growable array of signed 32-bit numbers.
 *
 * <p>Positions outside 0 to size - 1 raise IndexOutOfBoundsException and change nothing.
 */
public class IntVector extends NativeObject {
    public IntVector() {
        this(CorvaneJavaJNI.new_IntVector__SWIG_0(), true);
    }

    /** A vector of {@code count} default elements; a negative count is refused. */
    public IntVector(long count) {
        this(CorvaneJavaJNI.new_IntVector__SWIG_1(count), true);
    }

    IntVector(long handle, boolean ownsHandle) {
        super(handle, ownsHandle, CorvaneJavaJNI::delete_IntVector);
    }

    public long size() {
        try (Call call = enter()) {
            return CorvaneJavaJNI.IntVector_size(call.handle(), this);
        }
    }

    public long capacity() {
        try (Call call = enter()) {
            return CorvaneJavaJNI.IntVector_capacity(call.handle(), this);
        }
    }

    /** Grows the capacity to at least {@code count}; a negative count is refused. */
    public void reserve(long count) {
        try (Call call = enter()) {
            CorvaneJavaJNI.IntVector_reserve(call.handle(), this, count);
        }
    }

    public boolean isEmpty() {
        try (Call call = enter()) {
            return CorvaneJavaJNI.IntVector_isEmpty(call.handle(), this);
        }
    }

    public void clear() {
        try (Call call = enter()) {
            CorvaneJavaJNI.IntVector_clear(call.handle(), this);
        }
    }

    public void add(int value) {
        try (Call call = enter()) {
            CorvaneJavaJNI.IntVector_add(call.handle(), this, value);
        }
    }

    public int get(int position) {
        try (Call call = enter()) {
            return CorvaneJavaJNI.IntVector_get(call.handle(), this, position);
        }
    }

    public void set(int position, int value) {
        try (Call call = enter()) {
            CorvaneJavaJNI.IntVector_set(call.handle(), this, position, value);
        }
    }
}
