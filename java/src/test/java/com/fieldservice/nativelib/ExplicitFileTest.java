package com.fieldservice.nativelib;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.ethercat.lib.CorvaneJava;
import com.tavelin.iolink.lib.IoLinkLibJava;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * Libraries named by their system properties win over the jar, which is on the classpath too:
 * the build's own files (FSN_LIB_DIR) are loaded and nothing is extracted. A JVM of its own with
 * an empty java.library.path.
 */
@Tag("own-jvm")
class ExplicitFileTest {
    @TempDir
    static Path cache;

    private static Path libraryFolder;

    @BeforeAll
    static void nameTheBuildsLibraries() {
        assertEquals("", System.getProperty("java.library.path"), "this JVM must run with an empty library path");
        String folder = System.getenv("FSN_LIB_DIR");
        assertTrue(folder != null && !folder.isEmpty(), "FSN_LIB_DIR must name the build's library folder");
        libraryFolder = Paths.get(folder).toAbsolutePath();
        System.setProperty("fieldservice.native.Corvane", libraryFolder.resolve("libCorvane.so").toString());
        System.setProperty("fieldservice.native.Sernova", libraryFolder.resolve("libSernova.so").toString());
        System.setProperty(NativeLibraries.CACHE_PROPERTY, cache.toString());
    }

    @Test
    void theNamedFilesAreLoaded() throws Exception {
        assertEquals(3, CorvaneJava.imaxabs(-3));
        assertEquals(4, IoLinkLibJava.imaxabs(-4));
        assertEquals(libraryFolder.resolve("libCorvane.so"), NativeLibraries.loadedFile("Corvane"));
        assertEquals(libraryFolder.resolve("libSernova.so"), NativeLibraries.loadedFile("Sernova"));
        try (var extracted = Files.list(cache)) {
            assertFalse(extracted.findAny().isPresent(), "nothing is extracted from the jar");
        }
    }
}
