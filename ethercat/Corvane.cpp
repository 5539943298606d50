#include "ethercat/Corvane.h"

#include "ethercat/logging/Logger.h"

std::unique_lock<std::recursive_mutex> Corvane::busOperation()
{
    // Never destroyed: an operation may still run on another thread while the process exits.
    static auto* const lock = new std::recursive_mutex;
    return std::unique_lock<std::recursive_mutex>(*lock);
}

Corvane::Corvane() : logger(tlog::Logger::getInstance().getLogger()) {}

Corvane::~Corvane()
{
    // The cycle's timer calls into this object: no tick may outlive it.
    stopRealTimeExecution();
}

void Corvane::setLoggingLevel(LogLevel level)
{
    const auto oneAtATime = busOperation();
    levelLogger = tlog::Logger::getInstance().getLogger();
    switch (static_cast<int>(level)) {
    case Off: levelLogger->set_level(spdlog::level::off); break;
    case Trace: levelLogger->set_level(spdlog::level::trace); break;
    case Debug: levelLogger->set_level(spdlog::level::debug); break;
    case Info: levelLogger->set_level(spdlog::level::info); break;
    case Warn: levelLogger->set_level(spdlog::level::warn); break;
    case Error: levelLogger->set_level(spdlog::level::err); break;
    default: break;  // not a level: leave it as it is
    }
}
