/*
 * Sets and removes environment variables through setenv and unsetenv, or _putenv_s on Windows,
 * raising exceptions when setting fails, and names each platform's temporary-folder variable.
 */
#include "tests/support/Environment.h"

#include <cstdlib>
#include <stdexcept>

void setEnvironment(const std::string& name, const std::string& value)
{
#ifdef _WIN32
    // An empty value would remove the variable on Windows.
    if (value.empty()) throw std::invalid_argument("Windows cannot hold an empty " + name);
    const int failed = _putenv_s(name.c_str(), value.c_str());
#else
    const int failed = setenv(name.c_str(), value.c_str(), 1);
#endif
    // A nonzero return from either platform call becomes a runtime_error naming the variable.
    if (failed != 0) throw std::runtime_error("cannot set " + name);
}

void unsetEnvironment(const std::string& name)
{
#ifdef _WIN32
    // An empty value given to _putenv_s removes the variable; failures to remove are ignored on
    // both platforms.
    _putenv_s(name.c_str(), "");
#else
    unsetenv(name.c_str());
#endif
}

const char* temporaryFolderVariable()
{
#ifdef _WIN32
    return "TMP";
#else
    return "TMPDIR";
#endif
}
