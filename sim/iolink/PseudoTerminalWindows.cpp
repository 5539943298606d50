// Windows has no pseudo-terminals: the simulated master answers in process only (request()),
// and serving a terminal fails with a clear error. The tests under Wine serve a COM port from
// the Linux program instead.
#include <stdexcept>

#include "sim/iolink/SimulatorImpl.h"

namespace iolsim {

void Simulator::startServing()
{
    throw std::runtime_error("the simulated master serves a pseudo-terminal on Linux only");
}

void Simulator::stopServing() {}

bool Simulator::isServing() const
{
    return false;
}

std::string Simulator::slavePath() const
{
    return {};
}

}  // namespace iolsim
