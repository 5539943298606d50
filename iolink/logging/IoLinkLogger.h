// The IO-Link library's log file: "iolink.log" in the process's working directory, off until
// the Java application raises the level. The library is built on header-only spdlog, so the
// logger registry below belongs to this library alone; the EtherCAT library loaded into the same
// JVM keeps its own registry and its loggers are never touched from here.
#pragma once

#include <cstdint>
#include <memory>

#include <spdlog/logger.h>

#include "iolink/link/Result.h"

namespace iolinklog {

inline constexpr const char* kLoggerName = "default_logger";
inline constexpr const char* kLogFileName = "iolink.log";

// The process-wide logger, created on first use and never destroyed. Creation opens the file
// (append, up to five tries 10 ms apart); if it cannot be opened, spdlog::spdlog_ex is thrown and
// the next call tries again.
std::shared_ptr<spdlog::logger> ioLinkLogger();

// Sets the level (0 trace .. 6 off) of the library's logger. Values outside 0..6, negative ones
// included, fail and change nothing; a log file that cannot be opened fails with spdlog's text
// ("Failed opening file iolink.log for writing: " and the cause), and the next call tries again.
Result setFileLoggingLevel(int32_t level);

}  // namespace iolinklog
