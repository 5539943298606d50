// Fixed settings of the bus library's log.
#pragma once

#include <cstddef>

namespace tlog {

// createLogger reuses a logger already registered under this name rather than building another.
inline constexpr const char* kLoggerName = "cpplogger";
inline constexpr const char* kLogFileBaseName = "Corvane";
inline constexpr const char* kLogFileExtension = ".log";
inline constexpr std::size_t kLogFileMaxBytes = 256000;
inline constexpr std::size_t kLogFileRotatedCount = 3;
inline constexpr const char* kLogPattern = "[%H:%M:%S.%f] [%L] %v";
// The global formatter ends every record with this on both platforms, Linux included.
inline constexpr const char* kLogLineEnd = "\r\n";

}  // namespace tlog
