package com.tavelin.iolink.lib;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicReference;
import java.util.function.Function;
import java.util.stream.Stream;
import org.junit.jupiter.api.Named;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Closing a proxy while another thread is inside a native call on it: the record must not be
 * freed under the call, and calls after the close fail with IllegalStateException. Before the
 * proxies waited for calls in flight, the native tests here freed a record that another thread
 * was still copying (heap-use-after-free under the sanitizer build, garbage or a crash
 * otherwise), hence a JVM of their own.
 */
@Tag("own-jvm")
class CloseDuringCallTest {
    private static final long WAIT_S = 60;

    @Test
    void closeWaitsForTheCallInFlightAndThenFreesOnce() throws InterruptedException {
        List<Long> freed = new ArrayList<>();
        NativeHandle handle = NativeHandle.owned(new Object(), 42, address -> {
            synchronized (freed) {
                freed.add(address);
            }
        });
        assertEquals(42, handle.enter());

        CountDownLatch closing = new CountDownLatch(1);
        Thread closer = new Thread(() -> {
            closing.countDown();
            handle.close();
        });
        closer.start();
        assertTrue(closing.await(WAIT_S, TimeUnit.SECONDS));
        // The closer must still be waiting for the call; give it ample time to get it wrong.
        closer.join(300);
        assertTrue(closer.isAlive(), "close returned while a call was in flight");
        synchronized (freed) {
            assertEquals(List.of(), freed);
        }
        assertThrows(IllegalStateException.class, handle::enter, "a new call is refused while closing");

        handle.leave();
        closer.join(TimeUnit.SECONDS.toMillis(WAIT_S));
        assertFalse(closer.isAlive());
        synchronized (freed) {
            assertEquals(List.of(42L), freed);
        }
        assertThrows(IllegalStateException.class, handle::enter);
        assertEquals(0, handle.addressOrZero());
    }

    @Test
    void aCallThroughTheBasePartHoldsOffTheRecordsClose() throws InterruptedException {
        List<Long> freed = new ArrayList<>();
        NativeHandle record = NativeHandle.owned(new Object(), 100, freed::add);
        NativeHandle basePart = record.part(108);
        assertEquals(108, basePart.enter());
        Thread closer = new Thread(record::close);
        closer.start();
        closer.join(300);
        assertTrue(closer.isAlive(), "the record was closed under a call on its base part");
        basePart.leave();
        closer.join(TimeUnit.SECONDS.toMillis(WAIT_S));
        assertFalse(closer.isAlive());
        assertEquals(List.of(100L), freed);
        assertThrows(IllegalStateException.class, basePart::enter);
    }

    /** A record with a message long enough that copying it into Java takes a while. */
    record Kind(Function<String, Result> create, Function<Result, String> call) {}

    static Stream<Named<Kind>> kinds() {
        return Stream.of(
                Named.of("Result.getMessage", new Kind(m -> new Result(false, m), Result::getMessage)),
                Named.of("Result.getMessageWithEom", new Kind(m -> new Result(false, m), Result::getMessageWithEom)),
                Named.of("ResultString.getString", new Kind(m -> new ResultString(true, "s", m),
                        r -> ((ResultString) r).getString())),
                Named.of("ResultLong.getMessage", new Kind(m -> new ResultLong(true, m, 5), Result::getMessage)));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("kinds")
    void aRecordClosedDuringACallIsFreedOnlyAfterIt(Kind kind) throws InterruptedException {
        String message = "m".repeat(4 << 20);
        for (int round = 0; round < 20; round++) {
            Result result = kind.create().apply(message);
            AtomicReference<Throwable> unexpected = new AtomicReference<>();
            CountDownLatch calling = new CountDownLatch(1);
            Thread caller = new Thread(() -> {
                try {
                    for (;;) {
                        calling.countDown();
                        String text = kind.call().apply(result);
                        if (!text.contains(message)) {
                            throw new AssertionError("a damaged text of " + text.length() + " characters came back");
                        }
                    }
                } catch (IllegalStateException closed) {
                    // the way out once the record is closed
                } catch (Throwable t) {
                    unexpected.set(t);
                }
            });
            caller.start();
            assertTrue(calling.await(WAIT_S, TimeUnit.SECONDS));
            Thread.sleep(round % 5);
            result.close();
            caller.join(TimeUnit.SECONDS.toMillis(WAIT_S));
            assertFalse(caller.isAlive());
            assertEquals(null, unexpected.get());
            assertThrows(IllegalStateException.class, () -> kind.call().apply(result));
        }
    }

    @Test
    void aCallOnAClosedIoLinkLibIsRefused() {
        IoLinkLib lib = new IoLinkLib();
        lib.close();
        assertThrows(IllegalStateException.class, lib::disconnect);
        lib.close();
    }
}
