package com.tavelin.iolink.lib;

import java.lang.ref.Cleaner;
import java.util.function.LongConsumer;

/**
 * The native object behind one proxy: its address, and whether the proxy owns it.
 *
 * <p>An owned object is freed exactly once: by {@link #close()}, or by the cleaner once the proxy
 * is unreachable. The cleaning action holds only the address and the delete function, never the
 * proxy, or the proxy could never become unreachable.
 *
 * <p>Every native call on the object runs between {@link #enter()} and {@link #leave()}. Closing
 * refuses new calls at once but frees the object only after the calls in flight have left: a UI
 * that closes a proxy from one thread while another thread is still inside a long operation on it
 * must not free the memory that operation works on. The wait also covers the cleaner, which may
 * run as soon as the JIT considers the proxy dead, even before a call on it has left.
 */
final class NativeHandle {
    private static final Cleaner CLEANER = Cleaner.create();

    private final Release release;
    private final long address;
    private Cleaner.Cleanable cleanable;

    private NativeHandle(Release release, long address) {
        this.release = release;
        this.address = address;
    }

    /** Takes over an object that {@code delete} frees once {@code proxy} is done with it. */
    static NativeHandle owned(Object proxy, long address, LongConsumer delete) {
        NativeHandle handle = owned(address, delete);
        handle.cleanWhenUnreachable(proxy);
        return handle;
    }

    /**
     * Takes over an object for a proxy that does not exist yet (a derived record, whose base part
     * is built first); call {@link #cleanWhenUnreachable(Object)} once the proxy exists.
     */
    static NativeHandle owned(long address, LongConsumer delete) {
        return new NativeHandle(new Release(address, delete), address);
    }

    /** Refers to an object that someone else frees. */
    static NativeHandle borrowed(long address) {
        return new NativeHandle(new Release(address, null), address);
    }

    /**
     * Another address inside the same object (its base part): calls through it count as calls on
     * this object, and it closes together with it.
     */
    NativeHandle part(long partAddress) {
        return new NativeHandle(release, partAddress);
    }

    void cleanWhenUnreachable(Object proxy) {
        if (release.delete != null && cleanable == null) {
            cleanable = CLEANER.register(proxy, release);
        }
    }

    /**
     * Starts a native call: the address of the live object, which stays live until the matching
     * {@link #leave()}. A closed proxy must not reach native code.
     *
     * @throws IllegalStateException when the object is closed or being closed
     */
    long enter() {
        release.enter();
        return address;
    }

    /** Ends a call started by {@link #enter()}; call it in a finally block. */
    void leave() {
        release.leave();
    }

    /** The address, or 0 once closed. */
    long addressOrZero() {
        return release.isOpen() ? address : 0;
    }

    /** Refuses new calls, waits for the calls in flight to leave, then frees an owned object. */
    void close() {
        if (cleanable != null) {
            cleanable.clean();
        } else {
            release.run();
        }
    }

    private static final class Release implements Runnable {
        private final LongConsumer delete;
        private final long address;
        private boolean closed;
        private int callsInFlight;

        Release(long address, LongConsumer delete) {
            this.address = address;
            this.delete = delete;
        }

        synchronized void enter() {
            if (closed) {
                throw new IllegalStateException("the native object is closed");
            }
            callsInFlight++;
        }

        synchronized void leave() {
            callsInFlight--;
            if (callsInFlight == 0 && closed) {
                notifyAll();
            }
        }

        synchronized boolean isOpen() {
            return !closed;
        }

        @Override
        public void run() {
            synchronized (this) {
                if (closed) {
                    return;
                }
                closed = true;
                boolean interrupted = false;
                while (callsInFlight > 0) {
                    try {
                        wait();
                    } catch (InterruptedException e) {
                        // Freeing under a running call is what the wait prevents; finish it and
                        // pass the interrupt on.
                        interrupted = true;
                    }
                }
                if (interrupted) {
                    Thread.currentThread().interrupt();
                }
            }
            if (address != 0 && delete != null) {
                delete.accept(address);
            }
        }
    }
}
