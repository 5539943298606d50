package com.tavelin.iolink.lib;

/**
 * The library's byte vector. Elements are bytes, seen here as shorts 0..255; storing a short
 * keeps its low 8 bits.
 */
public class ShortVector implements AutoCloseable {
    private final NativeHandle self;

    public ShortVector() {
        this(IoLinkLibJavaJNI.new_ShortVector__SWIG_0(), true);
    }

    /**
     * A vector of n zero bytes.
     *
     * @throws IllegalArgumentException when n is negative
     * @throws OutOfMemoryError when n is above {@link Integer#MAX_VALUE} or cannot be allocated
     */
    public ShortVector(long n) {
        this(IoLinkLibJavaJNI.new_ShortVector__SWIG_1(n), true);
    }

    protected ShortVector(long cPtr, boolean cMemoryOwn) {
        self = cMemoryOwn
                ? NativeHandle.owned(this, cPtr, IoLinkLibJavaJNI::delete_ShortVector)
                : NativeHandle.borrowed(cPtr);
    }

    public long size() {
        long address = self.enter();
        try {
            return IoLinkLibJavaJNI.ShortVector_size(address, this);
        } finally {
            self.leave();
        }
    }

    public long capacity() {
        long address = self.enter();
        try {
            return IoLinkLibJavaJNI.ShortVector_capacity(address, this);
        } finally {
            self.leave();
        }
    }

    /**
     * Makes room for n elements; never shrinks.
     *
     * @throws IllegalArgumentException when n is negative
     * @throws OutOfMemoryError when n is above {@link Integer#MAX_VALUE} or cannot be allocated
     */
    public void reserve(long n) {
        long address = self.enter();
        try {
            IoLinkLibJavaJNI.ShortVector_reserve(address, this, n);
        } finally {
            self.leave();
        }
    }

    public boolean isEmpty() {
        long address = self.enter();
        try {
            return IoLinkLibJavaJNI.ShortVector_isEmpty(address, this);
        } finally {
            self.leave();
        }
    }

    public void clear() {
        long address = self.enter();
        try {
            IoLinkLibJavaJNI.ShortVector_clear(address, this);
        } finally {
            self.leave();
        }
    }

    public void add(short x) {
        long address = self.enter();
        try {
            IoLinkLibJavaJNI.ShortVector_add(address, this, x);
        } finally {
            self.leave();
        }
    }

    /** @throws IndexOutOfBoundsException unless 0 &lt;= i &lt; size() */
    public short get(int i) {
        long address = self.enter();
        try {
            return IoLinkLibJavaJNI.ShortVector_get(address, this, i);
        } finally {
            self.leave();
        }
    }

    /** @throws IndexOutOfBoundsException unless 0 &lt;= i &lt; size() */
    public void set(int i, short x) {
        long address = self.enter();
        try {
            IoLinkLibJavaJNI.ShortVector_set(address, this, i, x);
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
