/*
 * Creates a uniquely named folder under the system's temporary directory and removes it, with
 * everything in it, when the object is destroyed, unless FSN_KEEP_TEMP is set. Windows tries up to
 * 100 random names, and other systems let mkdtemp choose the name. readWholeFile returns a file's
 * bytes as a string.
 */
#include "tests/support/TemporaryFolder.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

#ifdef _WIN32
// No mkdtemp on Windows: a random name, taken only when creating the folder succeeds.
TemporaryFolder::TemporaryFolder(const std::string& prefix)
{
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        // random() % 1000000000 gives up to nine digits. create_directory returns false when the
        // name already exists, so a collision just moves on to the next attempt.
        std::filesystem::path candidate = base / (prefix + "-" + std::to_string(random() % 1000000000u));
        std::error_code error;
        if (std::filesystem::create_directory(candidate, error)) {
            folder = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder in " + base.string());
}
#else
TemporaryFolder::TemporaryFolder(const std::string& prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the XXXXXX in place, so it needs a writable, null-terminated copy of the
    // pattern.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed for " + pattern);
    }
    folder = buffer.data();
}
#endif

TemporaryFolder::~TemporaryFolder()
{
    if (std::getenv("FSN_KEEP_TEMP") == nullptr) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}

std::string readWholeFile(const std::filesystem::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream content;
    content << stream.rdbuf();
    return content.str();
}
