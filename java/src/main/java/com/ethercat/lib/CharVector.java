package com.ethercat.lib;

/**
 * A growable array of bytes, seen from Java as chars.
 *
 * <p>{@link #add} and {@link #set} keep the low 8 bits of the character; {@link #get} gives the
 * stored byte sign-extended, so a byte 0x80 to 0xFF reads as 0xFF80 to 0xFFFF.
 *
 * <p>Positions outside 0 to size - 1 raise IndexOutOfBoundsException and change nothing.
 */
public class CharVector extends NativeObject {
    public CharVector() {
        this(CorvaneJavaJNI.new_CharVector__SWIG_0(), true);
    }

    /** A vector of {@code count} default elements; a negative count is refused. */
    public CharVector(long count) {
        this(CorvaneJavaJNI.new_CharVector__SWIG_1(count), true);
    }

    CharVector(long handle, boolean ownsHandle) {
        super(handle, ownsHandle, CorvaneJavaJNI::delete_CharVector);
    }

    public long size() {
        try (Call call = enter()) {
            return CorvaneJavaJNI.CharVector_size(call.handle(), this);
        }
    }

    public long capacity() {
        try (Call call = enter()) {
            return CorvaneJavaJNI.CharVector_capacity(call.handle(), this);
        }
    }

    /** Grows the capacity to at least {@code count}; a negative count is refused. */
    public void reserve(long count) {
        try (Call call = enter()) {
            CorvaneJavaJNI.CharVector_reserve(call.handle(), this, count);
        }
    }

    public boolean isEmpty() {
        try (Call call = enter()) {
            return CorvaneJavaJNI.CharVector_isEmpty(call.handle(), this);
        }
    }

    public void clear() {
        try (Call call = enter()) {
            CorvaneJavaJNI.CharVector_clear(call.handle(), this);
        }
    }

    public void add(char value) {
        try (Call call = enter()) {
            CorvaneJavaJNI.CharVector_add(call.handle(), this, value);
        }
    }

    public char get(int position) {
        try (Call call = enter()) {
            return CorvaneJavaJNI.CharVector_get(call.handle(), this, position);
        }
    }

    public void set(int position, char value) {
        try (Call call = enter()) {
            CorvaneJavaJNI.CharVector_set(call.handle(), this, position, value);
        }
    }
}
