// Whole frames over the byte line: the length in the header drives the reads. A write or a
// read that makes no progress ten calls in a row gives up; a read that sees no byte within the
// fruitless-read bound gives up at once, so a silent master costs one bound per frame and the
// start-up against it ends well inside ten seconds. There is no start byte to hunt for: after
// line noise the only way back to the frame boundaries is an empty line before the next request.
#include "iolink/link/SerialTransport.h"

#include <mutex>
#include <utility>

#include "iolink/link/ErrorCodes.h"
#include "iolink/link/Frame.h"
#include "iolink/link/SerialPort.h"

namespace iolink {

namespace {

constexpr int kMaxFruitlessCalls = 10;
// Bounds the discarding of a master that never stops sending.
constexpr size_t kMaxStaleBytes = 4 * kFrameCapacity;

std::mutex openerLock;
LineOpener lineOpener;  // under openerLock

}  // namespace

void setLineOpener(LineOpener opener)
{
    const std::lock_guard<std::mutex> guard(openerLock);
    lineOpener = std::move(opener);
}

std::unique_ptr<ByteLine> makeByteLine(const std::string& portName)
{
    LineOpener opener;
    {
        const std::lock_guard<std::mutex> guard(openerLock);
        opener = lineOpener;
    }
    if (opener) {
        if (std::unique_ptr<ByteLine> line = opener(portName)) {
            return line;
        }
    }
    return std::make_unique<SerialPort>();
}

uint32_t openSerialPort(LinkLine& line, const std::string& portName)
{
    if (line.port != nullptr) {
        line.port->close();
    }
    line.port = makeByteLine(portName);
    return line.port->open(portName) ? OK : ERROR_CANT_INITIALIZE_PERIPHERAL;
}

void closeSerialPort(LinkLine& line)
{
    if (line.port != nullptr) {
        line.port->close();
    }
    line.comState = COM_CLOSED;
}

uint32_t sendFrame(LinkLine& line, const uint8_t* frame)
{
    if (line.comState != COM_OPEN) {
        return ERROR_UNKNOWN_PERIPHERAL;
    }
    if (!line.isOpen()) {
        return ERROR_GENERAL_ERROR;
    }
    const size_t length = frameLength(frame);
    size_t done = 0;
    int fruitless = 0;
    while (done < length) {
        size_t written = 0;
        if (line.port->writeSome(frame + done, length - done, written) == ByteLine::Outcome::progress) {
            done += written;
            fruitless = 0;
        } else if (++fruitless >= kMaxFruitlessCalls) {
            return ERROR_GENERAL_ERROR;
        }
    }
    return OK;
}

bool readSerialBytes(LinkLine& line, uint8_t* destination, size_t count)
{
    size_t done = 0;
    int fruitless = 0;
    while (done < count) {
        if (line.port == nullptr) {
            return false;
        }
        size_t received = 0;
        switch (line.port->readSome(destination + done, count - done, received, kFruitlessReadBound)) {
        case ByteLine::Outcome::progress:
            done += received;
            fruitless = 0;
            break;
        case ByteLine::Outcome::nothing: return false;
        case ByteLine::Outcome::failure:
            if (++fruitless >= kMaxFruitlessCalls) {
                return false;
            }
            break;
        }
    }
    return true;
}

void discardStaleInput(LinkLine& line, std::chrono::milliseconds quietGap)
{
    if (line.port == nullptr) {
        return;
    }
    uint8_t scratch[64];
    size_t discarded = 0;
    while (discarded < kMaxStaleBytes) {
        size_t received = 0;
        if (line.port->readSome(scratch, sizeof scratch, received, quietGap) != ByteLine::Outcome::progress) {
            return;
        }
        discarded += received;
    }
}

uint32_t receiveFrame(LinkLine& line, uint8_t* buffer, size_t capacity)
{
    if (line.comState != COM_OPEN) {
        return ERROR_UNKNOWN_PERIPHERAL;
    }
    if (!line.isOpen()) {
        return ERROR_GENERAL_ERROR;
    }
    if (capacity < kExtendedHeaderLength) {
        return ERROR_BUFFER_TOO_SMALL;
    }
    if (!readSerialBytes(line, buffer, kShortHeaderLength)) {
        return ERROR_GENERAL_ERROR;
    }
    size_t header = kShortHeaderLength;
    if (hasExtendedLength(buffer[1])) {
        if (!readSerialBytes(line, buffer + kShortHeaderLength, kExtendedHeaderLength - kShortHeaderLength)) {
            return ERROR_GENERAL_ERROR;
        }
        header = kExtendedHeaderLength;
    }
    const size_t length = frameLength(buffer);
    if (length > capacity) {
        return ERROR_BUFFER_TOO_SMALL;  // the rest stays unread
    }
    if (length <= header) {
        return OK;
    }
    return readSerialBytes(line, buffer + header, length - header) ? OK : ERROR_GENERAL_ERROR;
}

}  // namespace iolink
