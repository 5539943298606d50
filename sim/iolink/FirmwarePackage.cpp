// Firmware packages written with libzip.
#include "sim/iolink/FirmwarePackage.h"

#include <zip.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace iolsim {

namespace {

// The stem drops the directory and the last extension, so "out/update.zip" gives "update"; both
// default entry names come from it.
std::string stemOf(const FirmwarePackageContents& contents)
{
    return contents.path.stem().string();
}
// An empty imageName falls back to "<stem>.bin", e.g. "update.bin" for "out/update.zip"; the
// description's fileName attribute uses the same function, so by default it names the image
// actually stored.
std::string imageNameOf(const FirmwarePackageContents& contents)
{
    return contents.imageName.empty() ? stemOf(contents) + ".bin" : contents.imageName;
}
std::string descriptionNameOf(const FirmwarePackageContents& contents)
{
    return contents.descriptionName.empty() ? stemOf(contents) + ".xml" : contents.descriptionName;
}

// Only the four characters that can break a double-quoted attribute are replaced; an apostrophe
// stays as it is. Every attribute value passes through here, but element names such as rootName
// are written unescaped.
std::string escape(const std::string& s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// A zip source of `size` zero bytes that never holds them in memory.
struct Zeros {
    // Total number of zero bytes the entry holds; also reported as the entry size on
    // ZIP_SOURCE_STAT.
    uint64_t size = 0;
    // Read position, reset on each open so the source can be read more than once.
    uint64_t offset = 0;
    zip_error_t error{};
};

// libzip drives this one command at a time; reads hand out at most `length` zeros each and return
// 0 once offset reaches size, which ends the data.
zip_int64_t zerosCallback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto* z = static_cast<Zeros*>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN: z->offset = 0; return 0;
    case ZIP_SOURCE_READ: {
        // Example: size 100, offset 96, length 16 gives n = 4; the next read gives n = 0. Since
        // offset never passes size, the subtraction cannot wrap.
        zip_uint64_t n = std::min<zip_uint64_t>(length, z->size - z->offset);
        std::memset(data, 0, n);
        z->offset += n;
        return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = z->size;
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&z->error, data, length);
    // The state is owned by the source from here on and deleted only here, so nobody else may free
    // it once zip_source_function succeeded.
    case ZIP_SOURCE_FREE:
        zip_error_fini(&z->error);
        delete z;
        return 0;
    // Only these commands are announced; any other reaches the default case and fails with
    // ZIP_ER_OPNOTSUPP.
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default: zip_error_set(&z->error, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
}

// The message is read before zip_discard because it belongs to the archive; discarding also keeps
// a half-built archive from being written.
[[noreturn]] void fail(const std::string& what, zip_t* archive)
{
    std::string message = what;
    if (archive) message += ": " + std::string(zip_strerror(archive));
    if (archive) zip_discard(archive);
    throw std::runtime_error(message);
}

}  // namespace

// Unknown omit names are rejected before anything is built; a custom rootName counts as a known
// name, so it can be omitted too.
std::string firmwareDescription(const FirmwarePackageContents& contents)
{
    using namespace fwxml;
    static const std::set<std::string> kKnown = {
        kRoot, kMetaInfo, kVendorId, kHardwareIdKeyCollection, kHardwareIdKey, kIdPattern, kBlob, kFileName};
    for (const auto& name : contents.omit)
        if (!kKnown.count(name) && name != contents.rootName)
            throw std::invalid_argument("unknown element or attribute: " + name);
    auto kept = [&](const char* name) { return !contents.omit.count(name); };

    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // Leaving out the root, by either name, leaves the XML declaration alone, since everything
    // else lives inside it.
    if (!kept(kRoot) || contents.omit.count(contents.rootName)) return x;
    x += "<" + contents.rootName + ">\n";
    if (kept(kMetaInfo)) {
        x += std::string("  <") + kMetaInfo;
        if (kept(kVendorId)) {
            // vendorIdText wins whenever it is not empty; otherwise the number goes out in
            // decimal, e.g. 0x7E51 as "32337".
            std::string value =
                contents.vendorIdText.empty() ? std::to_string(contents.vendorId) : contents.vendorIdText;
            x += std::string(" ") + kVendorId + "=\"" + escape(value) + "\"";
        }
        x += ">\n";
        if (kept(kHardwareIdKeyCollection)) {
            x += std::string("    <") + kHardwareIdKeyCollection + ">\n";
            if (kept(kHardwareIdKey)) {
                x += std::string("      <") + kHardwareIdKey;
                // Omitting idPattern affects only the first key; the keys from moreHardwareIds
                // always carry it, but they vanish with kHardwareIdKey because they are written
                // inside that branch.
                if (kept(kIdPattern))
                    x += std::string(" ") + kIdPattern + "=\"" + escape(contents.hardwareId) + "\"";
                x += "/>\n";
                for (const auto& more : contents.moreHardwareIds)
                    x += std::string("      <") + kHardwareIdKey + " " + kIdPattern + "=\"" + escape(more) +
                        "\"/>\n";
            }
            x += std::string("    </") + kHardwareIdKeyCollection + ">\n";
        }
        x += std::string("  </") + kMetaInfo + ">\n";
    }
    if (kept(kBlob)) {
        x += std::string("  <") + kBlob;
        if (kept(kFileName)) {
            std::string name = contents.blobFileName.empty() ? imageNameOf(contents) : contents.blobFileName;
            x += std::string(" ") + kFileName + "=\"" + escape(name) + "\"";
        }
        x += "/>\n";
    }
    x += "</" + contents.rootName + ">\n";
    return x;
}

// The description is built first, so an unknown omit name throws before the file at path is
// touched, and the result carries the XML even for notAZip.
WrittenPackage writeFirmwarePackage(const FirmwarePackageContents& contents)
{
    if (contents.path.empty()) throw std::invalid_argument("no package path");
    WrittenPackage written;
    written.path = contents.path;
    written.description = firmwareDescription(contents);

    // No archive entries are recorded here, so entries stays empty.
    if (contents.notAZip) {
        const std::string junk = "This is not a zip archive; it only carries a .zip name.\n";
        std::ofstream out(contents.path, std::ios::binary | std::ios::trunc);
        out << junk;
        if (!out.flush()) throw std::runtime_error("cannot write " + contents.path.string());
        return written;
    }

    int error = 0;
    // ZIP_TRUNCATE replaces whatever archive was there; on failure only an error code comes back,
    // turned into text through a temporary zip_error_t.
    zip_t* archive = zip_open(contents.path.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) {
        zip_error_t e;
        zip_error_init_with_code(&e, error);
        std::string message = "cannot create " + contents.path.string() + ": " + zip_error_strerror(&e);
        zip_error_fini(&e);
        throw std::runtime_error(message);
    }

    // The buffers must stay put until zip_close(), which reads them.
    auto add = [&](const std::string& name, const void* data, uint64_t size, uint64_t zeros) {
        zip_source_t* source = nullptr;
        // For a zero entry data and size are ignored; z is freed here only when the source could
        // not be made, otherwise the source owns it.
        if (zeros > 0) {
            auto* z = new Zeros{zeros, 0, {}};
            zip_error_init(&z->error);
            source = zip_source_function(archive, zerosCallback, z);
            if (!source) {
                zip_error_fini(&z->error);
                delete z;
            }
        } else {
            source = zip_source_buffer(archive, data, size, 0);
        }
        if (!source) fail("cannot make a source for " + name, archive);
        zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // A source that zip_file_add refused still belongs to the caller, so it is freed
            // before failing.
            zip_source_free(source);
            fail("cannot add " + name, archive);
        }
        if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                     contents.compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0) != 0)
            fail("cannot set the compression of " + name, archive);
        // The size recorded is the uncompressed one: for a zero entry its zero count, however
        // small it compresses.
        written.entries.emplace_back(name, zeros > 0 ? zeros : size);
    };

    // Entries go in as description, image, extras; the command-line tool relies on this order to
    // find the image.
    if (contents.withDescription)
        add(descriptionNameOf(contents), written.description.data(), written.description.size(), 0);
    if (contents.withImage) add(imageNameOf(contents), contents.image.data(), contents.image.size(), 0);
    for (const auto& e : contents.extraEntries) add(e.name, e.data.data(), e.data.size(), e.zeros);

    // Reached when description and image are both switched off and there are no extras.
    if (written.entries.empty()) {
        // libzip removes an archive without entries; write the empty archive itself: the end of
        // central directory record alone.
        zip_discard(archive);
        // The signature is followed by 18 bytes that stay zero, so the record lists no entries, no
        // central directory and no comment.
        const char empty[22] = {'P', 'K', 5, 6};
        std::ofstream out(contents.path, std::ios::binary | std::ios::trunc);
        out.write(empty, sizeof empty);
        if (!out.flush()) throw std::runtime_error("cannot write " + contents.path.string());
        return written;
    }
    // The archive is actually written here, reading every source and buffer added above.
    if (zip_close(archive) != 0) fail("cannot write " + contents.path.string(), archive);
    return written;
}

// The same size and seed always give the same bytes, and a shorter image is a prefix of a longer
// one with the same seed.
std::vector<uint8_t> firmwareImagePattern(std::size_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes(size);
    // A zero state would stay zero under these shifts and give an all-zero image, hence the
    // substitute 1.
    uint32_t x = seed ? seed : 1;
    for (auto& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
    return bytes;
}

}  // namespace iolsim
