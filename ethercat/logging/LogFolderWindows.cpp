// Per-user application data on Windows: the environment variable "appdata" (names of Windows
// environment variables ignore case, so this is APPDATA), read in the process's ANSI code page.
#include "ethercat/logging/LogFolder.h"

#include <windows.h>

#include <vector>

namespace tlog {

std::string logFolderText()
{
    constexpr const char* kVariableName = "appdata";
    constexpr const char* kSuffix = "\\Tavelin\\log\\";
    // The first call tells the size the value needs; the value may change in between.
    DWORD size = GetEnvironmentVariableA(kVariableName, nullptr, 0);
    while (size > 0) {
        std::vector<char> value(size);
        const DWORD length = GetEnvironmentVariableA(kVariableName, value.data(), size);
        if (length == 0) {
            break;
        }
        if (length < size) {
            return std::string(value.data(), length) + kSuffix;
        }
        size = length;
    }
    return ".";
}

}  // namespace tlog
