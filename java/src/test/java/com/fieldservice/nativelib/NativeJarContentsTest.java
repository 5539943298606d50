package com.fieldservice.nativelib;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Paths;
import java.security.MessageDigest;
import java.util.HexFormat;
import java.util.Properties;
import java.util.jar.Attributes;
import java.util.jar.JarEntry;
import java.util.jar.JarFile;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * The jar this build made for applications (FSN_NATIVE_JAR): its version (FSN_VERSION), the
 * proxies, and each platform's libraries matching the index the loader trusts. The Windows
 * libraries are looked for when the build was given them (FSN_NATIVE_WINDOWS=1).
 */
class NativeJarContentsTest {
    private static JarFile jar;
    private static Properties index;

    private static String environment(String name) {
        String value = System.getenv(name);
        assertTrue(value != null && !value.isEmpty(), name + " must be set");
        return value;
    }

    @BeforeAll
    static void open() throws IOException {
        jar = new JarFile(Paths.get(environment("FSN_NATIVE_JAR")).toFile());
        JarEntry indexEntry = jar.getJarEntry(NativeLibraries.INDEX_RESOURCE);
        assertNotNull(indexEntry, "the jar holds the index");
        index = new Properties();
        try (InputStream in = jar.getInputStream(indexEntry)) {
            index.load(in);
        }
    }

    @AfterAll
    static void close() throws IOException {
        jar.close();
    }

    /** Checks that the jar holds {@code entry} as the index describes it; returns its first bytes. */
    private static byte[] checkLibrary(String entry) throws Exception {
        String described = index.getProperty(entry);
        assertNotNull(described, "the index lists " + entry);
        JarEntry file = jar.getJarEntry(NativeLibraries.RESOURCE_FOLDER + entry);
        assertNotNull(file, "the jar holds " + entry);
        MessageDigest digest = MessageDigest.getInstance("SHA-256");
        byte[] head = new byte[4];
        long size = 0;
        try (InputStream in = jar.getInputStream(file)) {
            byte[] buffer = new byte[64 * 1024];
            for (int n; (n = in.read(buffer)) > 0;) {
                if (size < head.length) {
                    System.arraycopy(buffer, 0, head, (int) size, (int) Math.min(n, head.length - size));
                }
                digest.update(buffer, 0, n);
                size += n;
            }
        }
        assertEquals(described, size + " " + HexFormat.of().formatHex(digest.digest()), entry);
        return head;
    }

    @Test
    void theManifestAndTheIndexCarryTheBuildsVersion() throws IOException {
        String version = environment("FSN_VERSION");
        assertEquals(version, jar.getManifest().getMainAttributes().getValue(Attributes.Name.IMPLEMENTATION_VERSION));
        assertEquals(version, index.getProperty("version"));
    }

    @ParameterizedTest
    @ValueSource(strings = {"com/fieldservice/nativelib/NativeLibraries.class", "com/ethercat/lib/CorvaneJavaJNI.class",
        "com/tavelin/iolink/lib/IoLinkLibJavaJNI.class", "com/tavelin/iolink/lib/IoLinkLibJava.class"})
    void theProxiesAreInTheJar(String entry) {
        assertNotNull(jar.getJarEntry(entry), entry);
    }

    @ParameterizedTest
    @ValueSource(strings = {"linux-x86_64/libCorvane.so", "linux-x86_64/libSernova.so"})
    void theLinuxLibrariesAreInTheJar(String entry) throws Exception {
        assertEquals("\u007fELF", new String(checkLibrary(entry), "ISO-8859-1"));
    }

    @ParameterizedTest
    @ValueSource(strings = {"windows-x86_64/Corvane.dll", "windows-x86_64/Sernova.dll"})
    void theWindowsLibrariesAreInTheJar(String entry) throws Exception {
        assumeTrue("1".equals(System.getenv("FSN_NATIVE_WINDOWS")), "this build was given no Windows libraries");
        assertEquals("MZ", new String(checkLibrary(entry), "ISO-8859-1").substring(0, 2));
    }
}
