package com.ethercat.lib;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.io.IOException;
import java.net.URISyntaxException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Assumptions;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * An application that leaves with the bus in OPERATIONAL and the cycle running, without closing
 * the hardware, must end like any other program: status 0 and no JVM crash report. Each way out
 * runs {@link BusAtExitProgram} in a JVM of its own against the simulated segment.
 */
@Tag("own-jvm")
class ProcessExitTest {
    private static final long EXIT_TIMEOUT_S = 120;

    @ParameterizedTest
    @ValueSource(strings = {"return", "exit", "exit-during-operation"})
    void leavingWithTheBusRunningEndsNormally(String how, @TempDir Path workFolder)
            throws IOException, InterruptedException, URISyntaxException {
        Assumptions.assumeTrue(System.getenv("FSN_ETHERCAT_ADAPTER") != null,
                "needs the simulated segment on a veth pair");
        List<String> command = new ArrayList<>();
        command.add(Path.of(System.getProperty("java.home"), "bin", "java").toString());
        command.add("-Xcheck:jni");
        command.add("-XX:ErrorFile=" + workFolder.resolve("hs_err_pid%p.log"));
        command.add("-Djava.library.path=" + System.getProperty("java.library.path"));
        command.add("-cp");
        command.add(classPathOf(BusAtExitProgram.class) + File.pathSeparator + classPathOf(Corvane.class));
        command.add(BusAtExitProgram.class.getName());
        command.add(how);
        Path output = workFolder.resolve("output.txt");
        Process program = new ProcessBuilder(command)
                .directory(workFolder.toFile())
                .redirectErrorStream(true)
                .redirectOutput(output.toFile())
                .start();
        assertTrue(program.waitFor(EXIT_TIMEOUT_S, TimeUnit.SECONDS), "the program did not end");
        String printed = Files.readString(output, StandardCharsets.UTF_8);
        String[] crashReports;
        try (var files = Files.list(workFolder)) {
            crashReports = files.map(p -> p.getFileName().toString())
                    .filter(name -> name.startsWith("hs_err")).toArray(String[]::new);
        }
        assertEquals(0, program.exitValue(), printed);
        assertArrayEquals(new String[0], crashReports, printed);
    }

    private static String classPathOf(Class<?> type) throws URISyntaxException {
        return Path.of(type.getProtectionDomain().getCodeSource().getLocation().toURI()).toString();
    }
}
