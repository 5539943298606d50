/*
 * Gives tests the master end of a pseudo-terminal. The constructor opens and unlocks a master
 * descriptor, records the slave's path for the code under test to open, and sets the slave to raw
 * mode. write pushes every byte or throws. read gathers bytes up to a limit until a deadline and
 * returns whatever arrived, which may be fewer bytes or none.
 */
#include "tests/iolink/link/PseudoTerminal.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

PseudoTerminal::PseudoTerminal()
{
    masterFd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (masterFd < 0 || grantpt(masterFd) != 0 || unlockpt(masterFd) != 0) {
        throw std::runtime_error("no pseudo-terminal");
    }
    char name[128] = {};
    if (ptsname_r(masterFd, name, sizeof name) != 0) {
        throw std::runtime_error("no pseudo-terminal name");
    }
    path = name;
    // Raw from the start, so nothing a test writes before the library opens the slave is echoed.
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave >= 0) {
        termios settings{};
        if (tcgetattr(slave, &settings) == 0) {
            cfmakeraw(&settings);
            tcsetattr(slave, TCSANOW, &settings);
        }
        ::close(slave);
    }
}

PseudoTerminal::~PseudoTerminal()
{
    if (masterFd >= 0) {
        ::close(masterFd);
    }
}

void PseudoTerminal::write(const std::vector<uint8_t>& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // A partial write only advances done, and a zero or negative result throws, so the loop
        // cannot spin forever.
        const ssize_t n = ::write(masterFd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            throw std::runtime_error("pseudo-terminal write failed");
        }
        done += static_cast<size_t>(n);
    }
}

std::vector<uint8_t> PseudoTerminal::read(size_t limit, std::chrono::milliseconds wait)
{
    std::vector<uint8_t> bytes;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (bytes.size() < limit) {
        // The time left is recomputed on every pass, so several short reads together never run
        // past wait. A timeout or a poll error ends the read with whatever has come so far.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd entry{masterFd, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        uint8_t chunk[256];
        // Reading at most limit minus what is already held leaves the bytes of a following frame
        // in the terminal for the next call.
        const ssize_t n = ::read(masterFd, chunk, std::min(sizeof chunk, limit - bytes.size()));
        if (n <= 0) {
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
}
