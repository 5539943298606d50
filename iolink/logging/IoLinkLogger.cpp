// The logger and its sink are never destroyed: an application may end its process while a
// firmware update logs on another thread, and static destruction at exit must not pull the
// logger, its file or its lock from under that thread. The open file is flushed by the C
// library at exit like any other stream.
#include "iolink/logging/IoLinkLogger.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include "iolink/logging/FileLoggingLevel.h"

namespace iolinklog {

namespace {

constexpr const char* kLinePattern = "[%Y-%m-%d %H:%M:%S.%e][%l] %v";
constexpr const char* kLineEnd = "\r\n";
constexpr uint32_t kLevelCount = 7;

std::shared_ptr<spdlog::logger> createLogger()
{
    // spdlog's file helper already retries the open five times, 10 ms apart.
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(kLogFileName, false);
    auto logger = std::make_shared<spdlog::logger>(kLoggerName, std::move(sink));
    spdlog::register_logger(logger);
    spdlog::set_level(spdlog::level::off);
    spdlog::set_formatter(std::make_unique<spdlog::pattern_formatter>(
        kLinePattern, spdlog::pattern_time_type::local, kLineEnd));
    return logger;
}

}  // namespace

std::shared_ptr<spdlog::logger> ioLinkLogger()
{
    // A throwing initialiser leaves the static uninitialised, so a failed open is retried. The
    // handle is deliberately leaked (see the top of the file); spdlog's registry, which is
    // destroyed at exit, holds only a second reference.
    static const std::shared_ptr<spdlog::logger>* const logger =
        new std::shared_ptr<spdlog::logger>(createLogger());
    return *logger;
}

Result setFileLoggingLevel(int32_t level)
{
    if (static_cast<uint32_t>(level) >= kLevelCount) {
        return Result(false, "The given log-level is not in between 0 and 6 (both inclusive).");
    }
    std::shared_ptr<spdlog::logger> logger;
    try {
        logger = ioLinkLogger();
    } catch (const spdlog::spdlog_ex& e) {
        // spdlog's text names the file and the system's cause ("...: Permission denied").
        return Result(false, e.what());
    }
    // The level lives in the logger itself (read without a lock by every log call); spdlog's
    // registry is not asked again, as it may already be gone when a thread calls this while the
    // process ends. This library registers no other logger.
    logger->set_level(static_cast<spdlog::level::level_enum>(level));
    return Result(true, "success");
}

static_assert(static_cast<int>(FileLoggingLevel::off) == spdlog::level::off);
static_assert(static_cast<int>(FileLoggingLevel::information) == spdlog::level::info);

}  // namespace iolinklog
