package com.tavelin.iolink.lib;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;

/**
 * setFileLoggingLevel in a working directory where the log file cannot be opened (a folder named
 * iolink.log stands in the way; the build prepares it): a failed Result that names the cause,
 * never an exception. The logger belongs to the process, hence a JVM of its own.
 */
@Tag("own-jvm")
class LogFileBlockedTest {
    @Test
    void aLogFileThatCannotBeOpenedIsAFailedResult() {
        assertTrue(Files.isDirectory(Path.of("iolink.log")), "the test runs where a folder blocks iolink.log");
        try (IoLinkLib lib = new IoLinkLib(); Result refused = lib.setFileLoggingLevel(IoLinkLibJava.debug)) {
            assertFalse(refused.getResult());
            assertEquals("Failed opening file iolink.log for writing: Is a directory", refused.getMessage());
        }
    }
}
