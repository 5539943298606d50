// A reader for pcapng capture files, enough for captured EtherCAT traffic: the frames of every
// Enhanced and Simple Packet Block, in file order. Sections of either byte order are read; other
// blocks (interface statistics, name resolution, comments) are skipped by their length.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace capture {

struct CapturedFrame {
    uint32_t interfaceId = 0;
    uint64_t timestamp = 0;  // in the interface's units (microseconds unless it says otherwise)
    std::vector<uint8_t> bytes;
};

// Nothing when the bytes are no pcapng file or a block runs past the end; `error` says where.
std::optional<std::vector<CapturedFrame>> parsePcapng(const std::vector<uint8_t>& file, std::string& error);
std::optional<std::vector<CapturedFrame>> readPcapng(const std::filesystem::path& path, std::string& error);

}  // namespace capture
