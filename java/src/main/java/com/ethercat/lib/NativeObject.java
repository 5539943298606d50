package com.ethercat.lib;

import java.lang.ref.Cleaner;
import java.util.function.LongConsumer;
import java.util.function.LongUnaryOperator;

/**
 * The native side of one proxy: its handle, whether this proxy owns it, and how to free it.
 *
 * <p>An owned handle is freed exactly once: by {@link #close()}, or by the cleaner once the proxy
 * has become unreachable without being closed. The cleaner's action holds only the handle and
 * the delete function, never the proxy, or the proxy could never become unreachable.
 *
 * <p>A view is a proxy for an element that lives inside a vector. It owns nothing, keeps its
 * vector reachable, and refuses to be used once the vector may have moved its elements.
 *
 * <p>Every native call runs inside a {@link Call} taken with {@link #enter()}: {@link #close()}
 * refuses new calls at once but frees the native object only after the calls in flight have
 * returned, so a proxy closed by one thread never frees memory another thread's call still uses.
 * A call on a view holds its vector open as well, and so does a call on any proxy passed as an
 * argument ({@link #enterArgument}). The cleaner cannot run during a call: the call passes the
 * proxy itself to the native method, which keeps it reachable.
 */
abstract class NativeObject implements AutoCloseable {
    private static final Cleaner CLEANER = Cleaner.create();

    private volatile long handle;
    private final boolean ownsHandle;
    private final Object callsLock = new Object();
    private int callsInFlight;  // guarded by callsLock
    private final Cleaner.Cleanable release;
    private final NativeObject owner;
    private final long ownerLayout;
    private long layout;

    NativeObject(long handle, boolean ownsHandle, LongConsumer deleter) {
        this.handle = handle;
        this.ownsHandle = ownsHandle;
        this.release = ownsHandle && handle != 0 ? CLEANER.register(this, new Release(handle, deleter)) : null;
        this.owner = null;
        this.ownerLayout = 0;
    }

    /** A view of an element stored in {@code owner}. */
    NativeObject(long handle, NativeObject owner) {
        this.handle = handle;
        this.ownsHandle = false;
        this.release = null;
        this.owner = owner;
        this.ownerLayout = owner.layout;
    }

    /**
     * The live handle; a closed proxy or a view of a changed vector is refused. Another thread
     * may close the proxy right after: native calls take the handle from {@link #enter()}.
     */
    final long handle() {
        if (handle == 0) {
            throw new IllegalStateException(getClass().getSimpleName() + " is closed");
        }
        if (owner != null && (owner.handle == 0 || owner.layout != ownerLayout)) {
            throw new IllegalStateException(getClass().getSimpleName()
                    + " belongs to a vector that has been changed or closed since it was taken");
        }
        return handle;
    }

    /** The handle of an argument: 0 for null, which the native side reports in its own words. */
    static long handleOf(NativeObject object) {
        return object == null ? 0 : object.handle();
    }

    final boolean ownsHandle() {
        return ownsHandle;
    }

    final boolean isClosed() {
        return handle == 0;
    }

    /** Called by vectors before anything that may move or destroy their elements. */
    final void invalidateViews() {
        layout++;
    }

    /**
     * Starts a native call on this proxy: the live handle, held valid until the call is closed.
     * A closed proxy or a view of a changed vector is refused as by {@link #handle()}.
     */
    final Call enter() {
        synchronized (callsLock) {
            return enterAs(handle());
        }
    }

    /**
     * Starts a native call that passes {@code partHandle}, the handle of a base part of this
     * object, in place of the handle itself; checked and held like {@link #enter()}.
     */
    final Call enterPart(long partHandle) {
        synchronized (callsLock) {
            handle();
            return enterAs(partHandle);
        }
    }

    private Call enterAs(long passedHandle) {
        if (owner != null) {
            owner.holdForView(this);
        }
        callsInFlight++;
        return new Call(this, passedHandle);
    }

    /** Starts the use of a call's argument: a null argument passes as handle 0. */
    static Call enterArgument(NativeObject argument) {
        return argument == null ? Call.NONE : argument.enter();
    }

    /** Runs {@code body} with the handle of {@code argument} held valid (for constructors). */
    static long withArgument(NativeObject argument, LongUnaryOperator body) {
        try (Call call = enterArgument(argument)) {
            return body.applyAsLong(call.handle());
        }
    }

    private void holdForView(NativeObject view) {
        synchronized (callsLock) {
            if (handle == 0) {
                throw new IllegalStateException(view.getClass().getSimpleName()
                        + " belongs to a vector that has been changed or closed since it was taken");
            }
            callsInFlight++;
        }
    }

    private void leave() {
        synchronized (callsLock) {
            if (--callsInFlight == 0) {
                callsLock.notifyAll();
            }
        }
        if (owner != null) {
            owner.leave();
        }
    }

    /** Native calls on this proxy that have started and not yet returned. */
    final int callsInFlight() {
        synchronized (callsLock) {
            return callsInFlight;
        }
    }

    /**
     * Frees the native object if this proxy owns it; later calls do nothing. Calls that start
     * afterwards are refused; calls already running on other threads are waited for first.
     * Must not be called from inside a call on this proxy.
     */
    @Override
    public void close() {
        boolean interrupted = false;
        synchronized (callsLock) {
            handle = 0;
            while (callsInFlight > 0) {
                try {
                    callsLock.wait();
                } catch (InterruptedException e) {
                    // the native object must not be freed under the call: wait on, report later
                    interrupted = true;
                }
            }
        }
        if (release != null) {
            release.clean();
        }
        if (interrupted) {
            Thread.currentThread().interrupt();
        }
    }

    /** One native call in progress; closing it ends the call. */
    static final class Call implements AutoCloseable {
        static final Call NONE = new Call(null, 0);

        private final NativeObject target;
        private final long handle;
        private boolean ended;

        private Call(NativeObject target, long handle) {
            this.target = target;
            this.handle = handle;
        }

        long handle() {
            return handle;
        }

        @Override
        public void close() {
            if (target != null && !ended) {
                ended = true;
                target.leave();
            }
        }
    }

    private static final class Release implements Runnable {
        private final long handle;
        private final LongConsumer deleter;

        Release(long handle, LongConsumer deleter) {
            this.handle = handle;
            this.deleter = deleter;
        }

        @Override
        public void run() {
            deleter.accept(handle);
        }
    }
}
