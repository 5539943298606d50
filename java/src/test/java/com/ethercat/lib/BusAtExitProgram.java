package com.ethercat.lib;

/**
 * A small application for {@link ProcessExitTest}: it starts the bus to OPERATIONAL with the 1 ms
 * cycle running, never closes the hardware, and then leaves the way the first argument says:
 * "return" returns from main, "exit" calls System.exit(0), "exit-during-operation" calls
 * System.exit(0) while another thread is in the middle of object dictionary reads.
 */
public final class BusAtExitProgram {
    private BusAtExitProgram() {
    }

    public static void main(String[] args) throws InterruptedException {
        String how = args[0];
        Corvane corvane = new Corvane();
        try (Result opened = corvane.openHardware(System.getenv("FSN_ETHERCAT_ADAPTER"), true)) {
            check(opened);
        }
        try (Result started = corvane.startBusToOperational()) {
            check(started);
        }
        if (corvane.getOneDeviceState(0) != 4) {
            System.err.println("bus not OPERATIONAL");
            System.exit(3);
        }
        // Let the cycle run for a while, so that exit meets it in the middle of its work.
        Thread.sleep(200);
        switch (how) {
            case "return":
                System.out.println("returning from main");
                return;
            case "exit":
                System.out.println("calling System.exit");
                System.exit(0);
                break;
            case "exit-during-operation":
                Thread reader = new Thread(() -> {
                    while (true) {
                        corvane.readOdNumberRaw(1, 0x8000, (short) 0).close();
                    }
                }, "reader");
                reader.setDaemon(true);
                reader.start();
                Thread.sleep(200);
                System.out.println("calling System.exit during reads");
                System.exit(0);
                break;
            default:
                System.err.println("unknown way out: " + how);
                System.exit(2);
        }
    }

    private static void check(Result result) {
        if (!result.GetResult()) {
            System.err.println("failed: " + result.GetMessage());
            System.exit(3);
        }
    }
}
