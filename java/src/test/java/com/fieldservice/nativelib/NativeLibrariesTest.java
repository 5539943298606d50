package com.fieldservice.nativelib;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.io.IOException;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.FileTime;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.HexFormat;
import java.util.List;
import java.util.Map;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.EnumSource;

/**
 * Where the loader finds a library, without loading anything: a folder laid out like the jar
 * (dummy library files and their index) stands in for it, and the running platform, the library
 * path and the cache folder are settings of the loader under test.
 */
class NativeLibrariesTest {
    private static final String VERSION = "0.1";

    @TempDir
    Path files;

    private Path jarFolder;
    private Path cache;
    private URLClassLoader jar;
    private final Map<String, String> properties = new HashMap<>();
    private final Map<String, String> environment = new HashMap<>();
    private final Map<String, byte[]> libraries = new HashMap<>();

    @BeforeEach
    void layOutAJarForTwoPlatforms() throws IOException {
        jarFolder = Files.createDirectories(files.resolve("jar"));
        cache = files.resolve("cache");
        addLibrary("linux-x86_64/libCorvane.so", 3000);
        addLibrary("linux-x86_64/libSernova.so", 2000);
        addLibrary("windows-x86_64/Corvane.dll", 2500);
        addLibrary("windows-x86_64/Sernova.dll", 1500);
        writeIndex(VERSION);
        jar = new URLClassLoader(new URL[] {jarFolder.toUri().toURL()}, null);
        properties.put("os.name", "Linux");
        properties.put("os.arch", "amd64");
        properties.put("user.home", files.resolve("home").toString());
        properties.put(NativeLibraries.CACHE_PROPERTY, cache.toString());
    }

    @AfterEach
    void closeTheJar() throws IOException {
        jar.close();
    }

    private void addLibrary(String entry, int size) throws IOException {
        byte[] content = new byte[size];
        for (int i = 0; i < size; i++) {
            content[i] = (byte) (entry.hashCode() + i * 13);
        }
        libraries.put(entry, content);
        Path file = jarFolder.resolve("native").resolve(entry);
        Files.createDirectories(file.getParent());
        Files.write(file, content);
    }

    private void writeIndex(String version) throws IOException {
        StringBuilder index = new StringBuilder("version=" + version + "\n");
        for (Map.Entry<String, byte[]> library : libraries.entrySet()) {
            index.append(library.getKey()).append('=').append(library.getValue().length).append(' ')
                .append(sha256(library.getValue())).append('\n');
        }
        Files.writeString(jarFolder.resolve(NativeLibraries.INDEX_RESOURCE), index);
    }

    private static String sha256(byte[] content) {
        try {
            return HexFormat.of().formatHex(MessageDigest.getInstance("SHA-256").digest(content));
        } catch (NoSuchAlgorithmException e) {
            throw new AssertionError(e);
        }
    }

    private NativeLibraries loader() {
        return new NativeLibraries(jar, properties::get, environment::get);
    }

    private NativeLibraries.Location locate(String name) {
        return loader().locate(name);
    }

    private static List<Path> leftovers(Path folder) throws IOException {
        try (Stream<Path> all = Files.walk(folder)) {
            return all.filter(p -> p.getFileName().toString().endsWith(".partial")).toList();
        }
    }

    @ParameterizedTest
    @CsvSource({
        "Linux, amd64, linux-x86_64",
        "Linux, x86_64, linux-x86_64",
        "Linux, aarch64, linux-aarch64",
        "Windows 10, amd64, windows-x86_64",
        "Windows Server 2022, x86_64, windows-x86_64",
        "Mac OS X, aarch64, macos-aarch64",
        "SunOS, sparcv9, sunos-sparcv9"})
    void thePlatformIsNamedFromOsNameAndOsArch(String osName, String osArch, String platform) {
        properties.put("os.name", osName);
        properties.put("os.arch", osArch);
        assertEquals(platform, loader().platform());
    }

    @ParameterizedTest
    @CsvSource({
        "Linux, amd64, Corvane, linux-x86_64/libCorvane.so",
        "Linux, x86_64, Sernova, linux-x86_64/libSernova.so",
        "Windows 11, amd64, Corvane, windows-x86_64/Corvane.dll",
        "Windows 11, amd64, Sernova, windows-x86_64/Sernova.dll"})
    void theJarsLibraryOfThePlatformIsExtractedOncePerVersion(String osName, String osArch, String name, String entry)
        throws IOException {
        properties.put("os.name", osName);
        properties.put("os.arch", osArch);
        NativeLibraries.Location location = locate(name);
        assertEquals(NativeLibraries.Origin.JAR, location.origin());
        assertEquals(cache.resolve(VERSION).resolve(entry), location.file());
        assertArrayEquals(libraries.get(entry), Files.readAllBytes(location.file()));
        assertEquals(List.of(), leftovers(cache));

        // Another version of the jar gets a folder of its own.
        writeIndex("0.2");
        assertEquals(cache.resolve("0.2").resolve(entry), locate(name).file());
    }

    @Test
    void aGoodCachedFileIsUsedAsItIs() throws IOException {
        Path extracted = locate("Corvane").file();
        FileTime longAgo = FileTime.fromMillis(1_000_000_000_000L);
        Files.setLastModifiedTime(extracted, longAgo);
        Object identity = Files.readAttributes(extracted, "unix:ino").get("ino");

        assertEquals(extracted, locate("Corvane").file());
        assertEquals(longAgo, Files.getLastModifiedTime(extracted));
        assertEquals(identity, Files.readAttributes(extracted, "unix:ino").get("ino"));
    }

    enum Damage {
        SAME_SIZE_OTHER_BYTES, TRUNCATED, EMPTY, LONGER
    }

    @ParameterizedTest
    @EnumSource(Damage.class)
    void aDamagedCachedFileIsWrittenAnew(Damage damage) throws IOException {
        Path extracted = locate("Sernova").file();
        byte[] good = Files.readAllBytes(extracted);
        switch (damage) {
        case SAME_SIZE_OTHER_BYTES -> {
            byte[] bad = good.clone();
            bad[bad.length / 2] ^= 0x40;
            Files.write(extracted, bad);
        }
        case TRUNCATED -> Files.write(extracted, Arrays.copyOf(good, good.length / 3));
        case EMPTY -> Files.write(extracted, new byte[0]);
        case LONGER -> Files.write(extracted, "more".getBytes(StandardCharsets.US_ASCII), StandardOpenOption.APPEND);
        }

        assertEquals(extracted, locate("Sernova").file());
        assertArrayEquals(libraries.get("linux-x86_64/libSernova.so"), Files.readAllBytes(extracted));
        assertEquals(List.of(), leftovers(cache));
    }

    @Test
    void aJarWhoseLibraryDoesNotMatchItsIndexIsRefused() throws IOException {
        Files.write(jarFolder.resolve("native/linux-x86_64/libCorvane.so"), new byte[] {1, 2, 3});
        UnsatisfiedLinkError error = assertThrows(UnsatisfiedLinkError.class, () -> locate("Corvane"));
        assertTrue(error.getMessage().contains("does not match its index"), error.getMessage());
        assertFalse(Files.exists(cache.resolve(VERSION).resolve("linux-x86_64/libCorvane.so")));
        assertEquals(List.of(), leftovers(cache));
    }

    @Test
    void aCacheFolderThatCannotBeMadeIsAClearError() throws IOException {
        Path blocker = Files.writeString(files.resolve("a-file"), "where the cache folder would go");
        properties.put(NativeLibraries.CACHE_PROPERTY, blocker.resolve("below").toString());
        UnsatisfiedLinkError error = assertThrows(UnsatisfiedLinkError.class, () -> locate("Corvane"));
        String message = error.getMessage();
        assertTrue(message.startsWith("Cannot extract native/linux-x86_64/libCorvane.so from the jar into "
            + blocker.resolve("below").resolve(VERSION).resolve("linux-x86_64")), message);
        assertTrue(message.endsWith("name another folder with -Dfieldservice.native.cache=<folder>"), message);
    }

    @Test
    void manyLoadersExtractingAtOnceAllGetTheGoodFile() throws Exception {
        final int loaders = 8;
        CyclicBarrier start = new CyclicBarrier(loaders);
        ExecutorService threads = Executors.newFixedThreadPool(loaders);
        try {
            List<Future<Path>> results = new ArrayList<>();
            for (int i = 0; i < loaders; i++) {
                NativeLibraries loader = loader();
                results.add(threads.submit(() -> {
                    start.await();
                    return loader.locate("Corvane").file();
                }));
            }
            for (Future<Path> result : results) {
                Path file = result.get(120, TimeUnit.SECONDS);
                assertArrayEquals(libraries.get("linux-x86_64/libCorvane.so"), Files.readAllBytes(file));
            }
        } finally {
            threads.shutdownNow();
        }
        assertEquals(List.of(), leftovers(cache));
    }

    @Test
    void aPlatformTheJarDoesNotCarryIsNamedInTheError() {
        properties.put("os.name", "SunOS");
        properties.put("os.arch", "sparcv9");
        UnsatisfiedLinkError error = assertThrows(UnsatisfiedLinkError.class, () -> locate("Corvane"));
        String message = error.getMessage();
        for (String part : List.of("Corvane", "os.name=SunOS", "os.arch=sparcv9", "sunos-sparcv9",
            "linux-x86_64, windows-x86_64", "-Dfieldservice.native.Corvane=")) {
            assertTrue(message.contains(part), "'" + part + "' is missing from: " + message);
        }
        assertFalse(Files.exists(cache), "nothing is extracted");
    }

    @Test
    void aJarWithoutLibrariesSaysSo() throws IOException {
        try (URLClassLoader classesOnly = new URLClassLoader(new URL[] {files.resolve("empty").toUri().toURL()}, null)) {
            NativeLibraries loader = new NativeLibraries(classesOnly, properties::get, environment::get);
            UnsatisfiedLinkError error = assertThrows(UnsatisfiedLinkError.class, () -> loader.locate("Sernova"));
            assertTrue(error.getMessage().contains("os.name=Linux, os.arch=amd64 (linux-x86_64); the jar carries no native libraries"),
                error.getMessage());
        }
    }

    @Test
    void anExplicitFileComesFirst() throws IOException {
        Path explicit = Files.write(files.resolve("my-corvane.so"), new byte[] {7});
        Path libraryFolder = Files.createDirectories(files.resolve("lib"));
        Files.write(libraryFolder.resolve("libCorvane.so"), new byte[] {8});
        properties.put("java.library.path", libraryFolder.toString());
        properties.put("fieldservice.native.Corvane", explicit.toString());

        assertEquals(new NativeLibraries.Location(NativeLibraries.Origin.EXPLICIT_FILE, explicit), locate("Corvane"));
        // The property is per library.
        assertEquals(NativeLibraries.Origin.JAR, locate("Sernova").origin());
    }

    enum BadExplicitFile {
        MISSING("does not exist"), A_FOLDER("is not a file");

        final String complaint;

        BadExplicitFile(String complaint) {
            this.complaint = complaint;
        }
    }

    @ParameterizedTest
    @EnumSource(BadExplicitFile.class)
    void anExplicitFileThatIsNotThereIsAnErrorNotAFallback(BadExplicitFile bad) throws IOException {
        Path named = files.resolve("libSernova.so");
        if (bad == BadExplicitFile.A_FOLDER) {
            Files.createDirectories(named);
        }
        Path libraryFolder = Files.createDirectories(files.resolve("lib"));
        Files.write(libraryFolder.resolve("libSernova.so"), new byte[] {8});
        properties.put("java.library.path", libraryFolder.toString());
        properties.put("fieldservice.native.Sernova", named.toString());

        UnsatisfiedLinkError error = assertThrows(UnsatisfiedLinkError.class, () -> locate("Sernova"));
        assertEquals("The system property fieldservice.native.Sernova names " + named + ", which " + bad.complaint,
            error.getMessage());
        assertFalse(Files.exists(cache), "nothing is extracted");
    }

    @Test
    void theLibraryPathComesBeforeTheJar() throws IOException {
        Path first = Files.createDirectories(files.resolve("first"));
        Path second = Files.createDirectories(files.resolve("second"));
        Path onPath = Files.write(second.resolve("libSernova.so"), new byte[] {9});
        properties.put("java.library.path", File.pathSeparator + first + File.pathSeparator + second);

        assertEquals(new NativeLibraries.Location(NativeLibraries.Origin.LIBRARY_PATH, onPath), locate("Sernova"));
        assertEquals(NativeLibraries.Origin.JAR, locate("Corvane").origin());
    }

    @ParameterizedTest
    @CsvSource(nullValues = "none", value = {
        // os.name, XDG_CACHE_HOME, LOCALAPPDATA, cache root below the test's folder
        "Linux, none, none, home/.cache/fieldservice-native",
        "Linux, /XDG, none, /XDG/fieldservice-native",
        "Linux, relative/is/ignored, none, home/.cache/fieldservice-native",
        "Windows 10, none, /LocalAppData, /LocalAppData/fieldservice-native",
        "Windows 10, /XDG, none, home/AppData/Local/fieldservice-native"})
    void theCacheIsPerUser(String osName, String xdgCacheHome, String localAppData, String expected) {
        properties.remove(NativeLibraries.CACHE_PROPERTY);
        properties.put("os.name", osName);
        if (xdgCacheHome != null) {
            environment.put("XDG_CACHE_HOME", xdgCacheHome.startsWith("/") ? files + xdgCacheHome : xdgCacheHome);
        }
        if (localAppData != null) {
            environment.put("LOCALAPPDATA", files + localAppData);
        }
        assertEquals(files.resolve(expected.replaceFirst("^/", "")), loader().cacheRoot());
    }

    @Test
    void theCachePropertyNamesTheFolder() {
        environment.put("XDG_CACHE_HOME", files.resolve("xdg").toString());
        assertEquals(cache, loader().cacheRoot());
    }
}
