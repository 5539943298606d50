// Environment variables of the test process, set and removed alike on Linux and Windows
// (Windows' C library has neither setenv nor unsetenv).
#pragma once

#include <string>

void setEnvironment(const std::string& name, const std::string& value);
void unsetEnvironment(const std::string& name);

// The variable that names the system's temporary folder: TMPDIR on Linux, TMP on Windows.
const char* temporaryFolderVariable();
