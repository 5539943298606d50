package com.ethercat.lib;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.concurrent.atomic.AtomicReference;
import org.junit.jupiter.api.Assumptions;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;

/**
 * A user interface that shuts down from another thread closes the library object while a long
 * call on it still runs. The close must wait for that call, and the call must finish with its
 * own, intact result. The simulator keeps every EEPROM access busy for milliseconds, so the read
 * lasts long on any machine. Runs in a JVM of its own: freeing the object under the call may
 * crash it.
 */
@Tag("own-jvm")
class CloseDuringCallTest {
    // Double words from word 0x0200 on: the erased upper half of the simulated 2 KiB EEPROM.
    private static final int EEPROM_ADDRESS = 0x0200;
    private static final int EEPROM_READ_COUNT = 250;
    private static final long JOIN_TIMEOUT_MS = 240_000;

    @Test
    void closeWaitsForARunningEepromReadWhoseResultStaysIntact() throws InterruptedException {
        String adapter = System.getenv("FSN_ETHERCAT_ADAPTER");
        Assumptions.assumeTrue(adapter != null, "needs the simulated segment on a veth pair");
        Corvane corvane = new Corvane();
        try (Result opened = corvane.openHardware(adapter, false)) {
            assertTrue(opened.GetResult(), opened.GetMessage());
        }
        long[] expected = readEeprom(corvane);

        AtomicReference<ResultLongArray> read = new AtomicReference<>();
        AtomicReference<Throwable> readFailure = new AtomicReference<>();
        Thread reader = new Thread(() -> {
            try {
                read.set(corvane.readEsiEeprom(2, EEPROM_ADDRESS, EEPROM_READ_COUNT));
            } catch (Throwable failure) {
                readFailure.set(failure);
            }
        }, "reader");
        reader.start();
        while (!insideNativeRead(reader)) {
            assertTrue(reader.isAlive(), "the read ended before close could meet it");
            Thread.sleep(1);
        }

        Thread closer = new Thread(corvane::close, "closer");
        closer.start();
        boolean closerWaited = false;
        while (reader.isAlive()) {
            Thread.State state = closer.getState();
            if (state == Thread.State.WAITING || state == Thread.State.BLOCKED) {
                closerWaited = true;
            }
            assertFalse(state == Thread.State.TERMINATED && reader.isAlive() && !closerWaited,
                    "close returned while the read was still running");
            Thread.sleep(1);
        }
        reader.join(JOIN_TIMEOUT_MS);
        closer.join(JOIN_TIMEOUT_MS);
        assertFalse(closer.isAlive(), "close never returned");
        assertTrue(closerWaited, "close did not wait for the running read");

        assertNull(readFailure.get());
        try (ResultLongArray result = read.get(); LongVector words = result.getLongArray()) {
            assertEquals("Number array read...", result.GetMessage());
            assertTrue(result.GetResult());
            long[] got = new long[(int) words.size()];
            for (int i = 0; i < got.length; i++) {
                got[i] = words.get(i);
            }
            assertEquals(expected.length, got.length);
            for (int i = 0; i < got.length; i++) {
                assertEquals(expected[i], got[i], "double word " + i);
            }
        }
        IllegalStateException refused = assertThrows(IllegalStateException.class, () -> corvane.getOneDeviceState(0));
        assertEquals("Corvane is closed", refused.getMessage());
        try (Corvane other = new Corvane()) {
            other.closeHardware();
        }
    }

    private static long[] readEeprom(Corvane corvane) {
        try (ResultLongArray result = corvane.readEsiEeprom(2, EEPROM_ADDRESS, EEPROM_READ_COUNT);
             LongVector words = result.getLongArray()) {
            assertTrue(result.GetResult(), result.GetMessage());
            long[] values = new long[(int) words.size()];
            for (int i = 0; i < values.length; i++) {
                values[i] = words.get(i);
            }
            assertEquals(EEPROM_READ_COUNT, values.length);
            return values;
        }
    }

    private static boolean insideNativeRead(Thread thread) {
        StackTraceElement[] stack = thread.getStackTrace();
        return stack.length > 0 && stack[0].isNativeMethod()
                && stack[0].getMethodName().equals("Corvane_readEsiEeprom");
    }
}
