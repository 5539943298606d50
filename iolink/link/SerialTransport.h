// Whole frames over the link's byte line: the length in the header drives the reads. The
// transport knows the line and whether the link has taken it into use, nothing of the engine.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "iolink/link/ByteLine.h"

namespace iolink {

enum ComState : uint32_t { COM_CLOSED = 0, COM_OPEN = 2 };

// The line of the link. Replaced only by a connect, before the link thread starts; the link
// thread and the start-up use it, never both at once.
struct LinkLine {
    std::unique_ptr<ByteLine> port;
    std::atomic<uint32_t> comState{COM_CLOSED};

    bool isOpen() const { return port != nullptr && port->isOpen(); }
};

// Opens the line the port name stands for (see setLineOpener).
uint32_t openSerialPort(LinkLine& line, const std::string& portName);
void closeSerialPort(LinkLine& line);
uint32_t sendFrame(LinkLine& line, const uint8_t* frame);
uint32_t receiveFrame(LinkLine& line, uint8_t* buffer, size_t capacity);
bool readSerialBytes(LinkLine& line, uint8_t* destination, size_t count);
// Reads and drops whatever the line holds until it stays quiet for `quietGap` (0: only what is
// there already). Nothing a master sends before a request can answer it.
void discardStaleInput(LinkLine& line, std::chrono::milliseconds quietGap);

}  // namespace iolink
