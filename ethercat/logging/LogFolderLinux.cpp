// Per-user application data on Linux: "appdata" when a caller sets it (it is what the
// application uses on its other platform), else the XDG data home, else ~/.local/share.
#include "ethercat/logging/LogFolder.h"

#include <cstdlib>

namespace tlog {

namespace {

const char* nonEmptyEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

std::string logFolderText()
{
    constexpr const char* kSuffix = "/Tavelin/log/";
    if (const char* appData = nonEmptyEnvironment("appdata")) {
        return std::string(appData) + kSuffix;
    }
    if (const char* dataHome = nonEmptyEnvironment("XDG_DATA_HOME")) {
        return std::string(dataHome) + kSuffix;
    }
    if (const char* home = nonEmptyEnvironment("HOME")) {
        return std::string(home) + "/.local/share" + kSuffix;
    }
    return ".";
}

}  // namespace tlog
