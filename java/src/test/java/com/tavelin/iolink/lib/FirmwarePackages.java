package com.tavelin.iolink.lib;

import java.io.IOException;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.zip.ZipEntry;
import java.util.zip.ZipOutputStream;

/** Firmware packages for the simulated device, written by the tests that update it. */
final class FirmwarePackages {
    private FirmwarePackages() {}

    /** Writes {@code file}: a description naming the vendor and hardware id, and the image "pump.bin". */
    static Path write(Path file, int vendorId, String hardwareId, byte[] image) throws IOException {
        String description = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                + "<iolfw:IOLinkFWData><iolfw:MetaInfo iolfw:vendorId=\"" + vendorId + "\">"
                + "<iolfw:HardwareIdKeyCollection><iolfw:HardwareIdKey iolfw:idPattern=\"" + hardwareId + "\"/>"
                + "</iolfw:HardwareIdKeyCollection></iolfw:MetaInfo>"
                + "<iolfw:Blob iolfw:fileName=\"pump.bin\"/></iolfw:IOLinkFWData>\n";
        try (OutputStream out = Files.newOutputStream(file); ZipOutputStream zip = new ZipOutputStream(out)) {
            zip.putNextEntry(new ZipEntry("pump.xml"));
            zip.write(description.getBytes(StandardCharsets.UTF_8));
            zip.closeEntry();
            zip.putNextEntry(new ZipEntry("pump.bin"));
            zip.write(image);
            zip.closeEntry();
        }
        return file;
    }
}
