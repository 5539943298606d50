// The serial port on Windows: the port name ("COM5", or the device path "\\.\COM5") opens the
// device path, so that ports above COM9 open too; share mode 0 keeps other openers out.
//
// Reads are bounded by the port's time-outs, set before each read: a total time-out of the
// read's bound makes a silent master cost one bound, and the interval time-out ends a read once
// the bytes stop coming. A bound of 0 asks only for what has already arrived. (The mode that
// returns "as soon as any byte is there" is not used: not every serial driver honours it.)
//
// The line carries binary frames, so every setting that would drop or stop on particular bytes
// (software flow control, NUL stripping, error characters, abort on error) is switched off, as
// is hardware flow control, which a master without handshake lines would stall. DTR and RTS stay
// as the driver has them.
#include "iolink/link/SerialPort.h"

#include <windows.h>

#include <algorithm>

namespace iolink {

namespace {

constexpr const char* kDevicePrefix = "\\\\.\\";
constexpr DWORD kQueueBytes = 2056;
constexpr DWORD kReadIntervalMs = 100;
// A write may take its bytes' transfer time (under 0.1 ms each at 115200 baud) plus this much
// before it returns with what went out.
constexpr DWORD kWriteMsPerByte = 1;
constexpr DWORD kPurgeAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;

std::string devicePath(const std::string& portName)
{
    if (portName.compare(0, std::char_traits<char>::length(kDevicePrefix), kDevicePrefix) == 0) {
        return portName;
    }
    return kDevicePrefix + portName;
}

HANDLE asHandle(intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

bool setTimeouts(HANDLE port, std::chrono::milliseconds readBound)
{
    COMMTIMEOUTS timeouts{};
    if (readBound.count() <= 0) {
        timeouts.ReadIntervalTimeout = MAXDWORD;  // with both others 0: return at once
    } else {
        timeouts.ReadIntervalTimeout = kReadIntervalMs;
        timeouts.ReadTotalTimeoutConstant =
            static_cast<DWORD>(std::min<std::chrono::milliseconds::rep>(readBound.count(), MAXDWORD - 1));
    }
    timeouts.WriteTotalTimeoutMultiplier = kWriteMsPerByte;
    timeouts.WriteTotalTimeoutConstant = static_cast<DWORD>(kWriteReadyBound.count());
    return SetCommTimeouts(port, &timeouts) != 0;
}

bool configure115200Binary(HANDLE port)
{
    DCB settings{};
    settings.DCBlength = sizeof(DCB);
    if (!GetCommState(port, &settings)) {
        return false;
    }
    settings.BaudRate = CBR_115200;
    settings.ByteSize = 8;
    settings.Parity = NOPARITY;
    settings.StopBits = ONESTOPBIT;
    settings.fBinary = TRUE;
    settings.fParity = FALSE;
    settings.fOutxCtsFlow = FALSE;
    settings.fOutxDsrFlow = FALSE;
    settings.fDsrSensitivity = FALSE;
    settings.fOutX = FALSE;
    settings.fInX = FALSE;
    settings.fErrorChar = FALSE;
    settings.fNull = FALSE;
    settings.fAbortOnError = FALSE;
    return SetCommState(port, &settings) != 0;
}

// A line error (framing, overrun) is counted by the driver until it is read out; reading it
// keeps it from piling up.
void clearLineErrors(HANDLE port)
{
    DWORD errors = 0;
    (void)ClearCommError(port, &errors, nullptr);
}

}  // namespace

SerialPort::~SerialPort()
{
    close();
}

bool SerialPort::open(const std::string& portName)
{
    close();
    const HANDLE port = CreateFileA(devicePath(portName).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool ready = SetupComm(port, kQueueBytes, kQueueBytes) && setTimeouts(port, kFruitlessReadBound) &&
        configure115200Binary(port) && PurgeComm(port, kPurgeAll);
    if (!ready) {
        CloseHandle(port);
        return false;
    }
    handle = reinterpret_cast<intptr_t>(port);
    return true;
}

void SerialPort::close()
{
    if (handle >= 0) {
        CloseHandle(asHandle(handle));
        handle = -1;
    }
}

SerialPort::Outcome SerialPort::writeSome(const uint8_t* bytes, size_t count, size_t& written)
{
    written = 0;
    if (handle < 0) {
        return Outcome::failure;
    }
    const HANDLE port = asHandle(handle);
    DWORD sent = 0;
    const DWORD asked = static_cast<DWORD>(std::min<size_t>(count, MAXDWORD));
    if (!WriteFile(port, bytes, asked, &sent, nullptr)) {
        clearLineErrors(port);
        return Outcome::failure;
    }
    written = sent;
    return sent > 0 ? Outcome::progress : Outcome::nothing;
}

SerialPort::Outcome SerialPort::readSome(uint8_t* bytes, size_t count, size_t& received,
                                         std::chrono::milliseconds bound)
{
    received = 0;
    if (handle < 0) {
        return Outcome::failure;
    }
    const HANDLE port = asHandle(handle);
    if (!setTimeouts(port, bound)) {
        return Outcome::failure;
    }
    DWORD got = 0;
    const DWORD asked = static_cast<DWORD>(std::min<size_t>(count, MAXDWORD));
    if (!ReadFile(port, bytes, asked, &got, nullptr)) {
        clearLineErrors(port);
        return Outcome::failure;
    }
    received = got;
    return got > 0 ? Outcome::progress : Outcome::nothing;
}

}  // namespace iolink
