// The byte line under the link: a serial port in the field, an in-memory line to a simulated
// master in tests. The link only ever opens it by name, writes and reads a few bytes at a time
// and closes it.
//
// A read waits at most its bound for the first byte and then reports that nothing came. That
// bound is what keeps a silent master from holding the link thread, the start-up and everyone
// waiting for them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace iolink {

inline constexpr std::chrono::milliseconds kFruitlessReadBound{100};
inline constexpr std::chrono::milliseconds kWriteReadyBound{100};

class ByteLine {
public:
    enum class Outcome { progress, nothing, failure };

    ByteLine() = default;
    virtual ~ByteLine() = default;
    ByteLine(const ByteLine&) = delete;
    ByteLine& operator=(const ByteLine&) = delete;

    // Opens the named line for this process alone; false when any step fails, and the line is
    // then closed again.
    virtual bool open(const std::string& portName) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // One write: `written` holds the bytes that went out.
    virtual Outcome writeSome(const uint8_t* bytes, size_t count, size_t& written) = 0;
    // One read: `received` holds the bytes that arrived; `nothing` when no byte came within
    // `bound`.
    virtual Outcome readSome(uint8_t* bytes, size_t count, size_t& received,
                             std::chrono::milliseconds bound) = 0;
};

// Lets a connect reach lines that are not serial ports: when set, the link first asks it for a
// line for the port name and takes a serial port only when it answers with none. Tests use it to
// put a simulated master behind a port name. nullptr restores plain serial ports.
using LineOpener = std::function<std::unique_ptr<ByteLine>(const std::string& portName)>;
void setLineOpener(LineOpener opener);

// The line a port name stands for, not yet opened: the opener's, else the platform's serial port.
std::unique_ptr<ByteLine> makeByteLine(const std::string& portName);

}  // namespace iolink
