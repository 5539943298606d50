// The serial port as the link's byte line: open exclusively at 115200 8N1, write and read a few
// bytes at a time, close. One platform file implements it: SerialPortLinux.cpp or
// SerialPortWindows.cpp.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "iolink/link/ByteLine.h"

namespace iolink {

class SerialPort final : public ByteLine {
public:
    SerialPort() = default;
    ~SerialPort() override;

    // Opens the named device exclusively and configures it.
    bool open(const std::string& portName) override;
    void close() override;
    bool isOpen() const override { return handle >= 0; }

    Outcome writeSome(const uint8_t* bytes, size_t count, size_t& written) override;
    Outcome readSome(uint8_t* bytes, size_t count, size_t& received,
                     std::chrono::milliseconds bound) override;

private:
    intptr_t handle = -1;
};

}  // namespace iolink
