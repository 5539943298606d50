package com.fieldservice.nativelib;

import static org.junit.jupiter.api.Assertions.assertDoesNotThrow;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.ethercat.lib.Corvane;
import com.ethercat.lib.CorvaneJava;
import com.tavelin.iolink.lib.IoLinkLibJava;
import java.nio.file.Files;
import java.nio.file.Path;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * An application with nothing but the jar: java.library.path is empty and the cache folder new,
 * so both libraries can only come out of the jar. A JVM of its own, with the jar for applications
 * (not the bare proxies) on the classpath; FSN_VERSION is the build's version.
 */
@Tag("own-jvm")
class FromJarTest {
    @TempDir
    static Path cache;

    @BeforeAll
    static void useAFreshCacheFolder() {
        assertEquals("", System.getProperty("java.library.path"), "this JVM must run with an empty library path");
        assertNotNull(NativeLibraries.class.getResource("/" + NativeLibraries.INDEX_RESOURCE),
            "the classpath must hold the jar for applications");
        assertNull(NativeLibraries.loadedFile("Corvane"));
        assertNull(NativeLibraries.loadedFile("Sernova"));
        assertNotNull(System.getenv("FSN_VERSION"), "FSN_VERSION must name the build's version");
        System.setProperty(NativeLibraries.CACHE_PROPERTY, cache.toString());
    }

    @Test
    void bothLibrariesLoadFromTheJarAndWork() {
        try (Corvane corvane = new Corvane()) {
            corvane.probeWinPcapDriver();
        }
        assertEquals(7, CorvaneJava.imaxabs(-7));
        assertEquals(5, IoLinkLibJava.imaxabs(-5));
        assertTrue(IoLinkLibJava.trace < IoLinkLibJava.off);

        String version = System.getenv("FSN_VERSION");
        for (String name : new String[] {"Corvane", "Sernova"}) {
            Path file = NativeLibraries.loadedFile(name);
            assertNotNull(file, name + " is loaded");
            assertTrue(file.startsWith(cache), name + " came from " + file);
            assertEquals(cache.resolve(version).resolve("linux-x86_64").resolve("lib" + name + ".so"), file);
            assertTrue(Files.isRegularFile(file));
        }
    }

    @Test
    void loadingAgainIsHarmless() {
        Path before = assertDoesNotThrow(() -> {
            NativeLibraries.load("Corvane");
            return NativeLibraries.loadedFile("Corvane");
        });
        NativeLibraries.load("Corvane");
        NativeLibraries.load("Sernova");
        NativeLibraries.load("Sernova");
        assertEquals(before, NativeLibraries.loadedFile("Corvane"));
        assertEquals(7, CorvaneJava.imaxabs(-7));
    }
}
