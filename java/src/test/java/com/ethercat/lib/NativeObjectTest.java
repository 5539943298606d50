package com.ethercat.lib;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.concurrent.CountDownLatch;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.concurrent.atomic.AtomicLong;
import java.util.function.LongConsumer;
import org.junit.jupiter.api.Test;

/** The ownership rules every proxy relies on, checked with a fake handle and a counting delete. */
class NativeObjectTest {
    private static final long FAKE_HANDLE = 0x1234;

    private static final class Probe extends NativeObject {
        Probe(long handle, boolean ownsHandle, LongConsumer deleter) {
            super(handle, ownsHandle, deleter);
        }

        Probe(long handle, NativeObject owner) {
            super(handle, owner);
        }

        long use() {
            return handle();
        }

        /** A native call that lasts until {@code finish} opens; {@code argument} may be null. */
        long slowUse(NativeObject argument, CountDownLatch inside, CountDownLatch finish) throws InterruptedException {
            try (Call call = enter(); Call argumentCall = enterArgument(argument)) {
                inside.countDown();
                finish.await();
                return call.handle() + argumentCall.handle();
            }
        }
    }

    /** A thread running {@link Probe#slowUse} until {@link #finish()}; what it returned. */
    private static final class SlowCall {
        final CountDownLatch inside = new CountDownLatch(1);
        final CountDownLatch finish = new CountDownLatch(1);
        final AtomicLong returned = new AtomicLong(-1);
        final Thread thread;

        SlowCall(Probe probe, NativeObject argument) throws InterruptedException {
            thread = new Thread(() -> {
                try {
                    returned.set(probe.slowUse(argument, inside, finish));
                } catch (InterruptedException e) {
                    Thread.currentThread().interrupt();
                }
            });
            thread.start();
            inside.await();
        }

        long finish() throws InterruptedException {
            finish.countDown();
            thread.join();
            return returned.get();
        }
    }

    /** Closes {@code object} on a thread of its own and returns once that thread waits. */
    private static Thread closeFromAnotherThread(NativeObject object) throws InterruptedException {
        Thread closer = new Thread(object::close);
        closer.start();
        while (closer.getState() != Thread.State.WAITING) {
            assertTrue(closer.isAlive(), "close returned while a call was still running");
            Thread.sleep(1);
        }
        return closer;
    }

    private static final class CountingDelete implements LongConsumer {
        final AtomicInteger calls = new AtomicInteger();
        volatile long lastHandle;

        @Override
        public void accept(long handle) {
            lastHandle = handle;
            calls.incrementAndGet();
        }
    }

    @Test
    void closeFreesAnOwnedHandleExactlyOnce() {
        CountingDelete delete = new CountingDelete();
        Probe probe = new Probe(FAKE_HANDLE, true, delete);
        assertEquals(FAKE_HANDLE, probe.use());

        probe.close();
        probe.close();

        assertEquals(1, delete.calls.get());
        assertEquals(FAKE_HANDLE, delete.lastHandle);
        assertTrue(probe.isClosed());
        IllegalStateException error = assertThrows(IllegalStateException.class, probe::use);
        assertEquals("Probe is closed", error.getMessage());
    }

    @Test
    void aHandleThatIsNotOwnedIsNeverFreed() {
        CountingDelete delete = new CountingDelete();
        Probe probe = new Probe(FAKE_HANDLE, false, delete);
        assertFalse(probe.ownsHandle());
        probe.close();
        assertEquals(0, delete.calls.get());
    }

    @Test
    void anUnreachableOwnerIsFreedByTheCleaner() throws InterruptedException {
        CountingDelete delete = new CountingDelete();
        createAndDrop(delete);
        for (int attempt = 0; attempt < 200 && delete.calls.get() == 0; attempt++) {
            System.gc();
            Thread.sleep(20);
        }
        assertEquals(1, delete.calls.get(), "the cleaner never ran: its action keeps the proxy alive");
        assertEquals(FAKE_HANDLE, delete.lastHandle);
    }

    private static void createAndDrop(CountingDelete delete) {
        new Probe(FAKE_HANDLE, true, delete).use();
    }

    @Test
    void aViewIsRefusedOnceItsOwnerChangedOrClosed() {
        CountingDelete delete = new CountingDelete();
        Probe owner = new Probe(FAKE_HANDLE, true, delete);
        Probe view = new Probe(FAKE_HANDLE + 8, owner);
        assertEquals(FAKE_HANDLE + 8, view.use());

        owner.invalidateViews();
        assertThrows(IllegalStateException.class, view::use);

        Probe freshView = new Probe(FAKE_HANDLE + 8, owner);
        assertEquals(FAKE_HANDLE + 8, freshView.use());
        owner.close();
        assertThrows(IllegalStateException.class, freshView::use);

        freshView.close();
        assertEquals(1, delete.calls.get(), "closing a view must not free anything");
    }

    @Test
    void nullArgumentsPassAsHandleZeroAndClosedOnesAreRefused() {
        assertEquals(0, NativeObject.handleOf(null));
        Probe probe = new Probe(FAKE_HANDLE, false, handle -> { });
        assertEquals(FAKE_HANDLE, NativeObject.handleOf(probe));
        probe.close();
        assertThrows(IllegalStateException.class, () -> NativeObject.handleOf(probe));
    }

    @Test
    void closeWaitsForTheCallsInFlightAndRefusesNewOnes() throws InterruptedException {
        CountingDelete delete = new CountingDelete();
        Probe probe = new Probe(FAKE_HANDLE, true, delete);
        SlowCall call = new SlowCall(probe, null);
        Thread closer = closeFromAnotherThread(probe);

        closer.interrupt();  // an interrupted close waits on all the same
        Thread.sleep(20);
        assertTrue(closer.isAlive());
        assertEquals(0, delete.calls.get(), "freed under a running call");
        assertEquals("Probe is closed", assertThrows(IllegalStateException.class, probe::use).getMessage());

        assertEquals(FAKE_HANDLE, call.finish(), "the running call keeps its handle");
        closer.join();
        assertEquals(1, delete.calls.get());
        assertEquals(0, probe.callsInFlight());
    }

    @Test
    void aCallOnAViewOrWithAnArgumentKeepsTheirOwnersOpen() throws InterruptedException {
        CountingDelete vectorDelete = new CountingDelete();
        CountingDelete argumentDelete = new CountingDelete();
        Probe vector = new Probe(FAKE_HANDLE, true, vectorDelete);
        Probe view = new Probe(FAKE_HANDLE + 8, vector);
        Probe argument = new Probe(0x100, true, argumentDelete);
        SlowCall call = new SlowCall(view, argument);

        Thread vectorCloser = closeFromAnotherThread(vector);
        Thread argumentCloser = closeFromAnotherThread(argument);
        assertEquals(0, vectorDelete.calls.get());
        assertEquals(0, argumentDelete.calls.get());

        assertEquals(FAKE_HANDLE + 8 + 0x100, call.finish());
        vectorCloser.join();
        argumentCloser.join();
        assertEquals(1, vectorDelete.calls.get());
        assertEquals(1, argumentDelete.calls.get());
        assertThrows(IllegalStateException.class, view::use);
    }

    @Test
    void aFailedStartHoldsNothing() {
        CountingDelete delete = new CountingDelete();
        Probe vector = new Probe(FAKE_HANDLE, true, delete);
        Probe staleView = new Probe(FAKE_HANDLE + 8, vector);
        vector.invalidateViews();
        assertThrows(IllegalStateException.class,
                () -> staleView.slowUse(null, new CountDownLatch(1), new CountDownLatch(0)));
        assertEquals(0, vector.callsInFlight());
        vector.close();  // would wait for ever if the refused call had held the vector
        assertEquals(1, delete.calls.get());
    }
}
