// The IO-Link library as a Windows program drives it through a COM port: the simulated master
// serves a pseudo-terminal that the test maps to a COM port of the Wine prefix
// (scripts/wine-with-iolink-sim, which names the port in FSN_IOLINK_PORT). The program connects,
// switches the port to IO-Link, reads and writes device parameters, updates the device's
// firmware from a package made by iolink-fw-package (FSN_IOLINK_PACKAGE), and prints how long
// the update took.
//
//   windows_iolink_over_com IMAGE_BYTES     (the size of the package's image)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "iolink/link/IoLinkLib.h"
#include "tests/windows/Figures.h"

using wintest::check;

namespace {

// The default simulated device (see sim/iolink/Device.h).
constexpr int32_t kVendorId = 0x7E51;
constexpr const char* kHardwareId = "SD200-HW-A1";
constexpr uint16_t kTestU32 = 0x0040;
constexpr uint16_t kTestU16 = 0x0041;  // range 0..1000

bool reported(const Result& result, const char* what)
{
    std::printf("%s: %s%s%s\n", what, result.getResult() ? "ok" : "failed",
                result.getMessage().empty() ? "" : ", ", result.getMessage().c_str());
    return result.getResult();
}

}  // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const char* port = std::getenv("FSN_IOLINK_PORT");
    const char* package = std::getenv("FSN_IOLINK_PACKAGE");
    if (argc != 2 || port == nullptr || package == nullptr) {
        std::fprintf(stderr, "usage: FSN_IOLINK_PORT=COMn FSN_IOLINK_PACKAGE=FILE %s IMAGE_BYTES\n", argv[0]);
        return 2;
    }
    const long imageBytes = std::atol(argv[1]);

    IoLinkLib lib;
    if (!check(reported(lib.connectToMaster(port), "connect"), "connects to the master on the COM port")) {
        return wintest::verdict();
    }
    check(reported(lib.switchToIoLinkMode(), "IO-Link mode"), "the port switches to IO-Link");

    const ResultLong vendor = lib.odReadLong(0x1018, 1);
    check(vendor.getResult() && vendor.getLong() == kVendorId, "the vendor id reads back");
    const ResultString hardware = lib.odReadString(0x43BE, 0);
    check(hardware.getResult() && hardware.getString() == kHardwareId, "the hardware id reads back");

    check(reported(lib.odWriteLong(kTestU32, 0, 0x0BADCAFE), "write 0x0040"), "a parameter is written");
    const ResultLong u32 = lib.odReadLong(kTestU32, 0);
    check(u32.getResult() && u32.getLong() == 0x0BADCAFE, "the written parameter reads back");
    const Result outOfRange = lib.odWriteLong(kTestU16, 0, 1001);
    reported(outOfRange, "write 1001 to 0x0041 (range 0..1000)");
    check(!outOfRange.getResult(), "a value out of range is refused");
    const ResultLong u16 = lib.odReadLong(kTestU16, 0);
    check(u16.getResult() && u16.getLong() == 500, "the refused write left the parameter as it was");

    const auto start = std::chrono::steady_clock::now();
    const Result updated = lib.writeFirmware(package);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    check(reported(updated, "firmware update") && updated.getMessage().empty(),
          "the firmware update succeeds with an empty message");
    const ResultLong after = lib.odReadLong(0x1018, 1);
    check(after.getResult() && after.getLong() == kVendorId, "the device answers after the update");

    check(reported(lib.disconnect(), "disconnect"), "disconnects");
    std::printf("firmware update through %s: %ld bytes in %.2f s (%.0f bytes/s)\n", port, imageBytes, seconds,
                seconds > 0 ? static_cast<double>(imageBytes) / seconds : 0.0);
    return wintest::verdict();
}
