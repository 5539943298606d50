package com.ethercat.lib;

/**
 * A growable array of texts.
 *
 * <p>{@link #add} and {@link #set} copy the text and refuse null with a NullPointerException;
 * {@link #get} gives a new Java string.
 *
 * <p>Positions outside 0 to size - 1 raise IndexOutOfBoundsException and change nothing.
 */
public class StringVector extends NativeObject {
    public StringVector() {
        this(CorvaneJavaJNI.new_StringVector__SWIG_0(), true);
    }

    /** A vector of {@code count} default elements; a negative count is refused. */
    public StringVector(long count) {
        this(CorvaneJavaJNI.new_StringVector__SWIG_1(count), true);
    }

    StringVector(long handle, boolean ownsHandle) {
        super(handle, ownsHandle, CorvaneJavaJNI::delete_StringVector);
    }

    public long size() {
        try (Call call = enter()) {
            return CorvaneJavaJNI.StringVector_size(call.handle(), this);
        }
    }

    public long capacity() {
        try (Call call = enter()) {
            return CorvaneJavaJNI.StringVector_capacity(call.handle(), this);
        }
    }

    /** Grows the capacity to at least {@code count}; a negative count is refused. */
    public void reserve(long count) {
        try (Call call = enter()) {
            CorvaneJavaJNI.StringVector_reserve(call.handle(), this, count);
        }
    }

    public boolean isEmpty() {
        try (Call call = enter()) {
            return CorvaneJavaJNI.StringVector_isEmpty(call.handle(), this);
        }
    }

    public void clear() {
        try (Call call = enter()) {
            CorvaneJavaJNI.StringVector_clear(call.handle(), this);
        }
    }

    public void add(String value) {
        try (Call call = enter()) {
            CorvaneJavaJNI.StringVector_add(call.handle(), this, value);
        }
    }

    public String get(int position) {
        try (Call call = enter()) {
            return CorvaneJavaJNI.StringVector_get(call.handle(), this, position);
        }
    }

    public void set(int position, String value) {
        try (Call call = enter()) {
            CorvaneJavaJNI.StringVector_set(call.handle(), this, position, value);
        }
    }
}
