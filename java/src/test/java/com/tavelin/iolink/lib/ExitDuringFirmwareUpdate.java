package com.tavelin.iolink.lib;

/**
 * A small application for {@link ProcessExitTest}, run in a JVM of its own: connects to the
 * master on the given terminal, turns the log file on, starts a firmware update on a daemon
 * thread and ends the process after the given delay, while the update and the link thread run.
 *
 * <p>Arguments: terminal, "return" (return from main) or "exit" (System.exit), delay in ms,
 * package path. Exit status 3 when the set-up failed, so that the caller can tell it apart.
 */
public final class ExitDuringFirmwareUpdate {
    private ExitDuringFirmwareUpdate() {
    }

    private static void require(Result result, String step) {
        try (result) {
            if (!result.getResult()) {
                System.err.println(step + " failed: " + result.getMessage());
                System.exit(3);
            }
        }
    }

    public static void main(String[] args) throws InterruptedException {
        String terminal = args[0];
        boolean systemExit = args[1].equals("exit");
        long delayMs = Long.parseLong(args[2]);
        String packagePath = args[3];

        IoLinkLib lib = new IoLinkLib();
        require(lib.connectToMaster(terminal), "connectToMaster");
        require(lib.switchToIoLinkMode(), "switchToIoLinkMode");
        require(lib.setFileLoggingLevel(IoLinkLibJava.trace), "setFileLoggingLevel");

        Thread update = new Thread(() -> {
            try (Result updated = lib.writeFirmware(packagePath)) {
                System.out.println("update ended: " + updated.getResult());
            }
        }, "firmware update");
        update.setDaemon(true);
        update.start();
        Thread.sleep(delayMs);
        System.out.println("leaving main, update " + (update.isAlive() ? "running" : "ended"));
        if (systemExit) {
            System.exit(0);
        }
    }
}
