package com.tavelin.iolink.lib;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.stream.Stream;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * An application that ends its process while a firmware update runs on another thread, with the
 * link thread running and the log file on, must end normally: status 0 and no JVM crash report.
 * Each run is a JVM of its own against a fresh simulator; the moment of the exit is spread over
 * the update, most of them into the BLOB transfer, which logs.
 * FSN_IOLINK_SIM names the simulator, FSN_TEST_CLASSPATH the classpath of the child JVMs.
 */
@Tag("own-jvm")
class ProcessExitTest {
    // Before the logger outlived static destruction, about one exit in five during the BLOB
    // transfer crashed, so twenty runs miss the fault with a chance of about 1 %.
    private static final int RUNS = 20;
    // Far above what a run needs (a few seconds): only a hanging exit comes near it.
    private static final long RUN_TIMEOUT_S = 120;
    // The transfer of this image takes about four seconds against the simulator (a segment of
    // 199 bytes every 11 ms or so) and logs a line per segment; the exits are spread over it,
    // from the first steps of the update (unpacking, identity reads, bootloader entry) on.
    private static final int IMAGE_BYTES = 64 * 1024;
    private static final long FIRST_DELAY_MS = 100;
    private static final long LAST_DELAY_MS = 3000;

    @TempDir
    Path files;

    private static Path firmwarePackage(Path folder) throws IOException {
        byte[] image = new byte[IMAGE_BYTES];
        for (int i = 0; i < image.length; i++) {
            image[i] = (byte) (i * 31 + 7);
        }
        return FirmwarePackages.write(folder.resolve("pump.zip"), 0x7E51, "SD200-HW-A1", image);
    }

    private static String environment(String name) {
        String value = System.getenv(name);
        assertTrue(value != null && !value.isEmpty(), name + " must be set");
        return value;
    }

    /** One child JVM against a simulator of its own; returns its exit status. */
    private static int runOnce(Path runFolder, String mode, long delayMs, Path packageFile, StringBuilder output)
            throws IOException, InterruptedException {
        Process simulator = new ProcessBuilder(environment("FSN_IOLINK_SIM"))
                .redirectError(ProcessBuilder.Redirect.DISCARD).start();
        try {
            BufferedReader simulatorOut = new BufferedReader(
                    new InputStreamReader(simulator.getInputStream(), StandardCharsets.UTF_8));
            String first = simulatorOut.readLine();
            assertTrue(first != null && first.startsWith("serving "), "simulator said: " + first);
            String terminal = first.substring("serving ".length());

            String java = Path.of(System.getProperty("java.home"), "bin", "java").toString();
            List<String> command = new ArrayList<>(List.of(java,
                    "-Djava.library.path=" + System.getProperty("java.library.path"),
                    "-cp", environment("FSN_TEST_CLASSPATH"),
                    ExitDuringFirmwareUpdate.class.getName(), terminal, mode, Long.toString(delayMs),
                    packageFile.toString()));
            ProcessBuilder builder = new ProcessBuilder(command).directory(runFolder.toFile())
                    .redirectErrorStream(true).redirectOutput(runFolder.resolve("output.txt").toFile());
            Path tmp = Files.createDirectories(runFolder.resolve("tmp"));
            builder.environment().put("TMPDIR", tmp.toString());
            Process child = builder.start();
            if (!child.waitFor(RUN_TIMEOUT_S, TimeUnit.SECONDS)) {
                child.destroyForcibly();
                child.waitFor();
                output.append("(did not end within ").append(RUN_TIMEOUT_S).append(" s)\n");
            }
            output.append(Files.readString(runFolder.resolve("output.txt"), StandardCharsets.ISO_8859_1));
            return child.exitValue();
        } finally {
            simulator.destroy();
            if (!simulator.waitFor(10, TimeUnit.SECONDS)) {
                simulator.destroyForcibly();
            }
        }
    }

    private static List<String> crashReports(Path folder) throws IOException {
        try (Stream<Path> names = Files.list(folder)) {
            return names.map(p -> p.getFileName().toString()).filter(n -> n.startsWith("hs_err_pid")).toList();
        }
    }

    @Test
    void endsNormallyWhileAFirmwareUpdateRuns() throws IOException, InterruptedException {
        Path packageFile = firmwarePackage(files);
        List<String> failures = new ArrayList<>();
        for (int run = 0; run < RUNS; run++) {
            String mode = run % 2 == 0 ? "return" : "exit";
            long delayMs = FIRST_DELAY_MS + (LAST_DELAY_MS - FIRST_DELAY_MS) * run / (RUNS - 1);
            Path runFolder = Files.createDirectories(files.resolve("run-" + run));
            StringBuilder output = new StringBuilder();
            int status = runOnce(runFolder, mode, delayMs, packageFile, output);
            List<String> reports = crashReports(runFolder);
            if (status == 3) {
                fail("run " + run + ": the child could not set up:\n" + output);
            }
            if (status != 0 || !reports.isEmpty()) {
                failures.add("run " + run + " (" + mode + " after " + delayMs + " ms): status " + status
                        + ", crash reports " + reports + "\n" + output);
            }
        }
        assertEquals(List.of(), failures);
    }
}
