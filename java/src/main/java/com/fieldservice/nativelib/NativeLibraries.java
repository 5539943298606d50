package com.fieldservice.nativelib;

import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.file.Files;
import java.nio.file.InvalidPathException;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.security.DigestInputStream;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.HashMap;
import java.util.HexFormat;
import java.util.Locale;
import java.util.Map;
import java.util.Properties;
import java.util.TreeSet;
import java.util.function.Function;

/**
 * Loads the native libraries of the proxies ({@code Corvane}, {@code Sernova}), looking in this
 * order:
 * <ol>
 * <li>the file named by the system property {@code fieldservice.native.<name>}, e.g.
 * {@code -Dfieldservice.native.Corvane=/opt/lib/libCorvane.so}; a file that is not there is an
 * error, never a reason to look elsewhere;</li>
 * <li>{@code java.library.path}, when the library's file is in one of its folders;</li>
 * <li>the jar, which carries the libraries under {@code native/<os>-<arch>/} with an index
 * ({@code native/libraries.properties}) of their sizes and SHA-256 sums. The library of the
 * running platform is copied once per version into a per-user cache folder
 * ({@code $XDG_CACHE_HOME} or {@code ~/.cache} on Linux, {@code %LOCALAPPDATA%} on Windows, or the
 * folder named by {@code fieldservice.native.cache}) and loaded from there.</li>
 * </ol>
 * When none of these has the library, {@link UnsatisfiedLinkError} names the platform found and
 * the platforms the jar carries.
 *
 * <p>Several JVMs may start at once on a fresh cache folder: each writes a temporary file of its
 * own beside the final one and renames it into place, which replaces the file whole. A file
 * already in the cache is used only when its size and SHA-256 match the index, so a damaged or
 * half-written one (a crash, a full disk, an older build of the same version) is written anew.
 */
public final class NativeLibraries {
    /** Prefix of the system properties that name a library file explicitly. */
    public static final String FILE_PROPERTY_PREFIX = "fieldservice.native.";
    /** System property naming the folder to extract into instead of the per-user cache. */
    public static final String CACHE_PROPERTY = "fieldservice.native.cache";
    /** Where the libraries lie inside the jar. */
    static final String RESOURCE_FOLDER = "native/";
    static final String INDEX_RESOURCE = RESOURCE_FOLDER + "libraries.properties";
    private static final String CACHE_FOLDER_NAME = "fieldservice-native";
    private static final int COPY_BUFFER_BYTES = 64 * 1024;

    /** How a library was found. */
    enum Origin {
        EXPLICIT_FILE, LIBRARY_PATH, JAR
    }

    /** A library's file and where it came from. */
    record Location(Origin origin, Path file) {
    }

    private static final NativeLibraries SYSTEM =
        new NativeLibraries(NativeLibraries.class.getClassLoader(), System::getProperty, System::getenv);
    private static final Map<String, Path> loaded = new HashMap<>();

    private final ClassLoader resources;
    private final Function<String, String> properties;
    private final Function<String, String> environment;

    /**
     * A loader that reads the index and the libraries through {@code resources} and its settings
     * (system properties such as {@code os.name}, environment variables such as
     * {@code LOCALAPPDATA}) through the two functions; {@code null} means not set.
     */
    NativeLibraries(ClassLoader resources, Function<String, String> properties, Function<String, String> environment) {
        this.resources = resources;
        this.properties = properties;
        this.environment = environment;
    }

    /**
     * Loads the library {@code name} ({@code "Corvane"}, {@code "Sernova"}) into this JVM unless it is
     * loaded already.
     *
     * @throws UnsatisfiedLinkError when no place holds it or it does not load
     */
    public static void load(String name) {
        synchronized (loaded) {
            if (loaded.containsKey(name)) {
                return;
            }
            Location location = SYSTEM.locate(name);
            if (location.origin() == Origin.LIBRARY_PATH) {
                System.loadLibrary(name);
            } else {
                System.load(location.file().toString());
            }
            loaded.put(name, location.file());
        }
    }

    /** The file the library {@code name} was loaded from, or {@code null} while it is not loaded. */
    public static Path loadedFile(String name) {
        synchronized (loaded) {
            return loaded.get(name);
        }
    }

    /** Finds the library's file, extracting it from the jar when that is where it is. */
    Location locate(String name) {
        Path explicit = explicitFile(name);
        if (explicit != null) {
            return new Location(Origin.EXPLICIT_FILE, explicit);
        }
        String platform = platform();
        String fileName = fileName(platform, name);
        Path onLibraryPath = findOnLibraryPath(fileName);
        if (onLibraryPath != null) {
            return new Location(Origin.LIBRARY_PATH, onLibraryPath);
        }
        Index index = readIndex();
        Index.Entry entry = index.entries.get(platform + "/" + fileName);
        if (entry == null) {
            throw new UnsatisfiedLinkError("No native library " + name + " for this platform: os.name="
                + property("os.name") + ", os.arch=" + property("os.arch") + " (" + platform + "); the jar carries "
                + (index.platforms().isEmpty() ? "no native libraries" : "libraries for " + String.join(", ", index.platforms()))
                + ". Name the file with -D" + FILE_PROPERTY_PREFIX + name + "=<file> or put it on java.library.path.");
        }
        return new Location(Origin.JAR, extract(index, platform, fileName, entry));
    }

    private Path explicitFile(String name) {
        String key = FILE_PROPERTY_PREFIX + name;
        String value = property(key);
        if (value == null || value.isEmpty()) {
            return null;
        }
        Path file;
        try {
            file = Paths.get(value).toAbsolutePath();
        } catch (InvalidPathException e) {
            throw linkError("The system property " + key + " names " + value + ", which is not a valid path", e);
        }
        if (!Files.isRegularFile(file)) {
            throw new UnsatisfiedLinkError("The system property " + key + " names " + file + ", which "
                + (Files.exists(file) ? "is not a file" : "does not exist"));
        }
        return file;
    }

    private Path findOnLibraryPath(String fileName) {
        String path = property("java.library.path");
        if (path == null || path.isEmpty()) {
            return null;
        }
        for (String folder : path.split(File.pathSeparator)) {
            if (folder.isEmpty()) {
                continue;
            }
            try {
                Path candidate = Paths.get(folder, fileName).toAbsolutePath();
                if (Files.isRegularFile(candidate)) {
                    return candidate;
                }
            } catch (InvalidPathException e) {
                // Not a folder name this platform knows; the JVM skips it as well.
            }
        }
        return null;
    }

    /** The running platform as the jar's folders name it: {@code linux-x86_64}, {@code windows-x86_64}. */
    String platform() {
        return operatingSystem(property("os.name")) + "-" + architecture(property("os.arch"));
    }

    static String operatingSystem(String osName) {
        String name = osName == null ? "" : osName.toLowerCase(Locale.ROOT);
        if (name.startsWith("windows")) {
            return "windows";
        }
        if (name.startsWith("linux")) {
            return "linux";
        }
        if (name.startsWith("mac") || name.startsWith("darwin")) {
            return "macos";
        }
        return name.isEmpty() ? "unknown" : name.replaceAll("[^a-z0-9]", "");
    }

    static String architecture(String osArch) {
        String arch = osArch == null ? "" : osArch.toLowerCase(Locale.ROOT);
        return switch (arch) {
        case "amd64", "x86_64", "x64" -> "x86_64";
        case "aarch64", "arm64" -> "aarch64";
        case "x86", "i386", "i486", "i586", "i686" -> "x86";
        default -> arch.isEmpty() ? "unknown" : arch.replaceAll("[^a-z0-9_]", "");
        };
    }

    /** The library's file name on {@code platform}: {@code libCorvane.so}, {@code Corvane.dll}. */
    static String fileName(String platform, String name) {
        if (platform.startsWith("windows-")) {
            return name + ".dll";
        }
        if (platform.startsWith("macos-")) {
            return "lib" + name + ".dylib";
        }
        return "lib" + name + ".so";
    }

    /** The folder the jar's libraries are extracted into, below which each version has its own. */
    Path cacheRoot() {
        String explicit = property(CACHE_PROPERTY);
        if (explicit != null && !explicit.isEmpty()) {
            return Paths.get(explicit).toAbsolutePath();
        }
        String home = property("user.home");
        if (operatingSystem(property("os.name")).equals("windows")) {
            String localAppData = environment.apply("LOCALAPPDATA");
            if (localAppData != null && !localAppData.isEmpty()) {
                return Paths.get(localAppData, CACHE_FOLDER_NAME);
            }
            return Paths.get(home, "AppData", "Local", CACHE_FOLDER_NAME);
        }
        String xdgCache = environment.apply("XDG_CACHE_HOME");
        // A relative XDG_CACHE_HOME is invalid and to be ignored.
        if (xdgCache != null && Paths.get(xdgCache).isAbsolute()) {
            return Paths.get(xdgCache, CACHE_FOLDER_NAME);
        }
        return Paths.get(home, ".cache", CACHE_FOLDER_NAME);
    }

    private Path extract(Index index, String platform, String fileName, Index.Entry entry) {
        Path folder;
        try {
            folder = cacheRoot().resolve(index.version).resolve(platform);
        } catch (InvalidPathException e) {
            throw linkError("No cache folder for the native libraries: " + e.getMessage() + "; name one with -D"
                + CACHE_PROPERTY + "=<folder>", e);
        }
        Path target = folder.resolve(fileName);
        try {
            if (matches(target, entry)) {
                return target;
            }
            Files.createDirectories(folder);
            Path partial = Files.createTempFile(folder, fileName + ".", ".partial");
            try {
                copyResource(platform + "/" + fileName, entry, partial);
                try {
                    Files.move(partial, target, StandardCopyOption.ATOMIC_MOVE, StandardCopyOption.REPLACE_EXISTING);
                } catch (IOException e) {
                    // Windows refuses to replace a library another process has loaded; that
                    // one is good when its content is.
                    if (!matches(target, entry)) {
                        throw e;
                    }
                }
            } finally {
                Files.deleteIfExists(partial);
            }
            return target;
        } catch (IOException e) {
            throw linkError("Cannot extract " + RESOURCE_FOLDER + platform + "/" + fileName + " from the jar into "
                + folder + " (" + e + "); name another folder with -D" + CACHE_PROPERTY + "=<folder>", e);
        }
    }

    private void copyResource(String path, Index.Entry entry, Path destination) throws IOException {
        MessageDigest digest = sha256();
        long size = 0;
        try (InputStream resource = resources.getResourceAsStream(RESOURCE_FOLDER + path)) {
            if (resource == null) {
                throw new IOException("the index lists " + path + " but the jar does not hold it");
            }
            try (OutputStream out = Files.newOutputStream(destination)) {
                byte[] buffer = new byte[COPY_BUFFER_BYTES];
                for (int n; (n = resource.read(buffer)) > 0;) {
                    digest.update(buffer, 0, n);
                    out.write(buffer, 0, n);
                    size += n;
                }
            }
        }
        String sha = HexFormat.of().formatHex(digest.digest());
        if (size != entry.size || !sha.equals(entry.sha256)) {
            throw new IOException("the jar's " + path + " does not match its index (" + size + " bytes, SHA-256 " + sha
                + "; expected " + entry.size + " bytes, " + entry.sha256 + ")");
        }
    }

    private static boolean matches(Path file, Index.Entry entry) throws IOException {
        if (!Files.isRegularFile(file) || Files.size(file) != entry.size) {
            return false;
        }
        MessageDigest digest = sha256();
        try (InputStream in = new DigestInputStream(Files.newInputStream(file), digest)) {
            in.transferTo(OutputStream.nullOutputStream());
        }
        return HexFormat.of().formatHex(digest.digest()).equals(entry.sha256);
    }

    private static MessageDigest sha256() {
        try {
            return MessageDigest.getInstance("SHA-256");
        } catch (NoSuchAlgorithmException e) {
            throw new IllegalStateException("every Java platform has SHA-256", e);
        }
    }

    /**
     * The jar's index: {@code version=<v>} and one line per library,
     * {@code <platform>/<file>=<size> <sha256>}. No index means a jar without libraries.
     */
    private Index readIndex() {
        Properties lines = new Properties();
        try (InputStream in = resources.getResourceAsStream(INDEX_RESOURCE)) {
            if (in == null) {
                return new Index("", Map.of());
            }
            lines.load(in);
        } catch (IOException e) {
            throw linkError("Cannot read " + INDEX_RESOURCE + " from the jar", e);
        }
        String version = lines.getProperty("version", "");
        if (version.isEmpty() || !version.matches("[A-Za-z0-9._-]+")) {
            throw new UnsatisfiedLinkError(INDEX_RESOURCE + " in the jar names no valid version: '" + version + "'");
        }
        Map<String, Index.Entry> entries = new HashMap<>();
        for (String key : lines.stringPropertyNames()) {
            if (key.equals("version")) {
                continue;
            }
            String[] fields = lines.getProperty(key).trim().split("\\s+");
            try {
                if (fields.length != 2 || !fields[1].matches("[0-9a-f]{64}") || !key.matches("[a-z0-9_]+-[a-z0-9_]+/[^/\\\\]+")) {
                    throw new NumberFormatException();
                }
                entries.put(key, new Index.Entry(Long.parseLong(fields[0]), fields[1]));
            } catch (NumberFormatException e) {
                throw new UnsatisfiedLinkError(INDEX_RESOURCE + " in the jar has a malformed line: " + key + "="
                    + lines.getProperty(key));
            }
        }
        return new Index(version, entries);
    }

    private record Index(String version, Map<String, Entry> entries) {
        record Entry(long size, String sha256) {
        }

        TreeSet<String> platforms() {
            TreeSet<String> names = new TreeSet<>();
            for (String key : entries.keySet()) {
                names.add(key.substring(0, key.indexOf('/')));
            }
            return names;
        }
    }

    private String property(String key) {
        return properties.apply(key);
    }

    private static UnsatisfiedLinkError linkError(String message, Throwable cause) {
        UnsatisfiedLinkError error = new UnsatisfiedLinkError(message);
        error.initCause(cause);
        return error;
    }
}
