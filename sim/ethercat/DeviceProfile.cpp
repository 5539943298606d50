// The device profiles written here, the SII image builder and the loader of real SII images.
// A profile's SII PDO categories always describe the same default mapping as its objects
// 0x1C12/0x1C13 and 0x16xx/0x1Axx, so a master that reads either sees the same process data.
#include "sim/ethercat/DeviceProfile.h"

#include "sim/ethercat/EscProtocol.h"
#include "sim/ethercat/Sii.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace ecsim {

// Sums the bit lengths of all entries, padding entries included. The own profile's output PDO has
// four 32-bit entries, giving 128 bits, which matches the 16-byte length of its sync manager 2.
unsigned PdoLayout::bits() const
{
    unsigned total = 0;
    for (const auto& entry : entries) total += entry.bitLength;
    return total;
}

namespace {

// Size in bytes of every image buildSii makes: it pads to this size with 0xFF and derives the SII
// size word from it.
constexpr size_t kSiiImageBytes = 2048;

// Appends a 16-bit value low byte first, the byte order of every word in the SII image and its
// categories, so 0x1C12 becomes the bytes 12 1C.
void putWord(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

// Overwrites the word at a word offset, not a byte offset, so word 4 lands in bytes 8 and 9. The
// image must already reach that far, which buildSii ensures by sizing the header first.
void setWord(std::vector<uint8_t>& image, size_t word, uint16_t value)
{
    image[word * 2] = uint8_t(value);
    image[word * 2 + 1] = uint8_t(value >> 8);
}

// Stores the low half at word and the high half at word + 1, so 0x00010004 becomes the bytes 04 00
// 01 00.
void setDword(std::vector<uint8_t>& image, size_t word, uint32_t value)
{
    setWord(image, word, uint16_t(value));
    setWord(image, word + 1, uint16_t(value >> 16));
}

// Writes a category as a type word, a length word and the data. The length counts 16-bit words, so
// odd data first gets one zero byte: 5 bytes of data become 6 bytes with a length of 3.
void appendCategory(std::vector<uint8_t>& image, uint16_t type, std::vector<uint8_t> data)
{
    if (data.size() % 2 != 0) data.push_back(0);
    putWord(image, type);
    putWord(image, uint16_t(data.size() / 2));
    image.insert(image.end(), data.begin(), data.end());
}

// Chooses the SII data type for a PDO entry that names none, going by its bit length alone.
uint8_t dataTypeForBits(unsigned bits)
{
    switch (bits) {
    case 1: return uint8_t(DataType::kBoolean);
    case 8: return uint8_t(DataType::kUnsigned8);
    case 16: return uint8_t(DataType::kUnsigned16);
    case 32: return uint8_t(DataType::kUnsigned32);
    case 64: return uint8_t(DataType::kUnsigned64);
    // Bit lengths 2 to 7 map to 0x2F plus the length, so 3 bits give 0x32; zero and every other
    // length not listed fall back to UNSIGNED32.
    default: return bits >= 1 && bits <= 8 ? uint8_t(0x2F + bits) : uint8_t(DataType::kUnsigned32);
    }
}

// Lays out each PDO as an 8-byte header (index, entry count, sync manager, DC sync, name index,
// flags) followed by 8 bytes per entry. parsePdos reads back the same offsets, so a profile built
// here survives a round trip through profileFromSii.
std::vector<uint8_t> pdoCategory(const std::vector<PdoLayout>& pdos)
{
    std::vector<uint8_t> data;
    for (const auto& pdo : pdos) {
        putWord(data, pdo.index);
        data.push_back(uint8_t(pdo.entries.size()));
        data.push_back(pdo.syncManager);
        data.push_back(0);  // DC sync
        data.push_back(0);  // name index
        putWord(data, 0);   // flags
        for (const auto& entry : pdo.entries) {
            putWord(data, entry.index);
            data.push_back(entry.subindex);
            data.push_back(0);
            // An explicit data type wins; only entries without one fall back to the guess from the
            // bit length.
            data.push_back(entry.dataType != 0 ? entry.dataType : dataTypeForBits(entry.bitLength));
            data.push_back(entry.bitLength);
            putWord(data, 0);
        }
    }
    return data;
}

// Assignment (0x1C1n), mapping (0x16xx, 0x1Axx) and SM communication type (0x1C00) objects.
void addProcessDataObjects(DeviceProfile& profile, uint8_t mappingCapacity)
{
    auto& od = profile.dictionary;
    // Builds one mapping object per PDO: subindex 0 holds the entry count and subindices 1 to n
    // hold the mapped entries.
    auto addMapping = [&](const PdoLayout& pdo) {
        // The object is at least as large as the default mapping, so a capacity smaller than the
        // PDO never cuts entries off. With capacity 4 and one entry, the object still offers four
        // slots for a later remapping.
        uint8_t capacity = std::max<uint8_t>(mappingCapacity, uint8_t(pdo.entries.size()));
        CoeObject mapping = ObjectDictionary::array(pdo.index, pdo.name.empty() ? "PDO mapping" : pdo.name,
                                                    DataType::kUnsigned32, capacity, Access::kReadWritePreOp);
        mapping.objectCode = ObjectCode::kRecord;
        // Subindex 0 gets the same PREOP write access as the entries. A master can then set it to
        // 0, rewrite the entries and set the new count.
        mapping.entries[0].access = Access::kReadWritePreOp;
        mapping.entries[0].value = {uint8_t(pdo.entries.size())};
        for (size_t i = 0; i < pdo.entries.size(); ++i) {
            const auto& entry = pdo.entries[i];
            // Packs index, subindex and bit length into one word. Entry 0x6000:02 with 16 bits
            // gives 0x60000210, stored little-endian as 10 02 00 60.
            uint32_t word = uint32_t(entry.index) << 16 | uint32_t(entry.subindex) << 8 | entry.bitLength;
            mapping.entries[i + 1].value = {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16),
                                            uint8_t(word >> 24)};
        }
        od.add(std::move(mapping));
    };
    for (const auto& pdo : profile.rxPdos) addMapping(pdo);
    for (const auto& pdo : profile.txPdos) addMapping(pdo);

    // At most 8 sync managers are described, which keeps the assignment indices below within
    // 0x1C10 to 0x1C17.
    uint8_t smCount = uint8_t(std::min<size_t>(profile.syncManagers.size(), 8));
    CoeObject types = ObjectDictionary::array(0x1C00, "Sync manager type", DataType::kUnsigned8, smCount,
                                              Access::kReadOnly);
    // Subindex n+1 holds the type of sync manager n, because subindex 0 is the count.
    for (uint8_t sm = 0; sm < smCount; ++sm) types.entries[sm + 1u].value = {profile.syncManagers[sm].type};
    od.add(std::move(types));

    for (uint8_t sm = 0; sm < smCount; ++sm) {
        uint8_t type = profile.syncManagers[sm].type;
        // Mailbox sync managers get no assignment object. In the own profile only SM2 and SM3 get
        // one, giving 0x1C12 and 0x1C13.
        if (type != SyncManagerType::kOutputs && type != SyncManagerType::kInputs) continue;
        // Output sync managers carry the RxPDOs and input sync managers the TxPDOs.
        const auto& pdos = type == SyncManagerType::kOutputs ? profile.rxPdos : profile.txPdos;
        std::vector<uint16_t> assigned;
        for (const auto& pdo : pdos)
            if (pdo.syncManager == sm) assigned.push_back(pdo.index);
        // There is room for every PDO of that direction, so a master can move all of them onto one
        // sync manager. With no PDOs at all, one empty slot remains.
        uint8_t capacity = uint8_t(std::max<size_t>(pdos.size(), 1));
        char label[48];
        std::snprintf(label, sizeof label, "Sync manager %u PDO assignment", unsigned(sm));
        CoeObject assignment = ObjectDictionary::array(uint16_t(0x1C10 + sm), label, DataType::kUnsigned16,
                                                       capacity, Access::kReadWritePreOp);
        assignment.entries[0].access = Access::kReadWritePreOp;
        // Subindex 0 counts only the PDOs whose syncManager names this sync manager, which may be
        // fewer than the capacity; for SM2 in the own profile the count is 1.
        assignment.entries[0].value = {uint8_t(assigned.size())};
        for (size_t i = 0; i < assigned.size() && i < capacity; ++i)
            assignment.entries[i + 1].value = {uint8_t(assigned[i]), uint8_t(assigned[i] >> 8)};
        od.add(std::move(assignment));
    }
}

void addIdentityObjects(DeviceProfile& profile, const std::string& hardware, const std::string& firmware)
{
    auto& od = profile.dictionary;
    od.add(ObjectDictionary::variable(0x1000, "Device type", DataType::kUnsigned32, Access::kReadOnly,
                                      0x00001389));
    od.add(ObjectDictionary::text(0x1008, "Device name", profile.name));
    od.add(ObjectDictionary::text(0x1009, "Hardware version", hardware));
    od.add(ObjectDictionary::text(0x100A, "Software version", firmware));
    // Built as an array so that subindices 1 to 4 exist with the right type, then marked as a
    // record and given a name for each entry.
    CoeObject identity =
        ObjectDictionary::array(0x1018, "Identity", DataType::kUnsigned32, 4, Access::kReadOnly);
    identity.objectCode = ObjectCode::kRecord;
    const char* names[] = {"Vendor ID", "Product code", "Revision", "Serial number"};
    const uint32_t values[] = {profile.vendorId, profile.productCode, profile.revision, profile.serialNumber};
    for (int i = 0; i < 4; ++i) {
        identity.entries[size_t(i) + 1].name = names[i];
        uint32_t v = values[i];
        identity.entries[size_t(i) + 1].value = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16),
                                                 uint8_t(v >> 24)};
    }
    od.add(std::move(identity));
}

// Helper so that the profile builders below can state a PDO in one expression.
PdoLayout pdo(uint16_t index, uint8_t sm, std::string name, std::vector<PdoEntryLayout> entries)
{
    PdoLayout layout;
    layout.index = index;
    layout.syncManager = sm;
    layout.name = std::move(name);
    layout.entries = std::move(entries);
    return layout;
}

}  // namespace

void buildSii(DeviceProfile& profile)
{
    // The header is zero-filled up to the first category. Every setWord below stays inside this
    // region, and the categories are appended after it.
    std::vector<uint8_t> image(SiiWord::kFirstCategory * 2, 0);
    setWord(image, SiiWord::kPdiControl, uint16_t(profile.pdiType));
    setWord(image, SiiWord::kAlias, profile.alias);
    setDword(image, SiiWord::kVendor, profile.vendorId);
    setDword(image, SiiWord::kProduct, profile.productCode);
    setDword(image, SiiWord::kRevision, profile.revision);
    setDword(image, SiiWord::kSerial, profile.serialNumber);
    // Without a mailbox, the mailbox and bootstrap words stay zero. profileFromSii reads that as
    // no mailbox protocols and no bootstrap support.
    if (profile.hasMailbox()) {
        setWord(image, SiiWord::kBootOutStart, profile.bootMailboxOutStart);
        setWord(image, SiiWord::kBootOutSize, profile.bootMailboxOutSize);
        setWord(image, SiiWord::kBootInStart, profile.bootMailboxInStart);
        setWord(image, SiiWord::kBootInSize, profile.bootMailboxInSize);
        setWord(image, SiiWord::kMailboxOutStart, profile.mailboxOutStart);
        setWord(image, SiiWord::kMailboxOutSize, profile.mailboxOutSize);
        setWord(image, SiiWord::kMailboxInStart, profile.mailboxInStart);
        setWord(image, SiiWord::kMailboxInSize, profile.mailboxInSize);
        setWord(image, SiiWord::kMailboxProtocols, profile.mailboxProtocols);
    }
    // The size word holds the capacity in Kbit minus one: 2048 bytes are 16 Kbit, so 15 is
    // written.
    setWord(image, SiiWord::kSize, uint16_t(kSiiImageBytes * 8 / 1024 - 1));
    setWord(image, SiiWord::kVersion, 1);
    // The checksum covers bytes 0 to 13 as they stand at this point, so it must come after every
    // header word in that range has been set.
    image[14] = siiCrc8(image.data(), 14);

    // Strings: 1 name, 2 group, 3 order code.
    std::vector<std::string> strings = {profile.name, "Simulated", profile.kind};
    std::vector<uint8_t> stringData;
    // The strings category is a count byte followed by length-prefixed strings. Each string is cut
    // to 255 bytes because its length fits in one byte.
    stringData.push_back(uint8_t(strings.size()));
    for (const auto& text : strings) {
        size_t length = std::min<size_t>(text.size(), 255);
        stringData.push_back(uint8_t(length));
        stringData.insert(stringData.end(), text.begin(), text.begin() + long(length));
    }
    appendCategory(image, SiiCategoryType::kStrings, stringData);

    // The general category refers to strings by their 1-based position in the list above, which is
    // why group, order and name get 2, 3 and 1.
    std::vector<uint8_t> general(32, 0);
    general[0] = 2;  // group
    general[2] = 3;  // order
    general[3] = 1;  // name
    if (profile.hasCoe())
        general[5] = uint8_t(0x01 | 0x04 | 0x08 | (profile.coeSdoInfo ? 0x02 : 0) |
                             (profile.coeCompleteAccess ? 0x20 : 0));
    general[6] = profile.hasFoe() ? 1 : 0;
    general[11] = 0x01;  // SAFE-OP enabled
    general[12] = 100;   // E-bus current in mA
    general[16] = 0x11;  // ports 0 and 1: E-bus
    appendCategory(image, SiiCategoryType::kGeneral, general);

    // One byte per FMMU, pushed only for what the profile has. The own profile gets 1, 2 and 3,
    // three bytes that appendCategory pads to four.
    std::vector<uint8_t> fmmus;
    if (!profile.rxPdos.empty()) fmmus.push_back(1);
    if (!profile.txPdos.empty()) fmmus.push_back(2);
    if (profile.hasMailbox()) fmmus.push_back(3);
    if (!fmmus.empty()) appendCategory(image, SiiCategoryType::kFmmu, fmmus);

    // Each sync manager takes 8 bytes: start, length, control, a zero byte, enable and type.
    // profileFromSii reads the same positions and skips the zero byte.
    std::vector<uint8_t> sms;
    for (const auto& sm : profile.syncManagers) {
        putWord(sms, sm.start);
        putWord(sms, sm.length);
        sms.push_back(sm.control);
        sms.push_back(0);
        sms.push_back(sm.enable);
        sms.push_back(sm.type);
    }
    if (!sms.empty()) appendCategory(image, SiiCategoryType::kSyncManager, sms);
    if (!profile.txPdos.empty()) appendCategory(image, SiiCategoryType::kTxPdo, pdoCategory(profile.txPdos));
    if (!profile.rxPdos.empty()) appendCategory(image, SiiCategoryType::kRxPdo, pdoCategory(profile.rxPdos));
    // The end category is a type word followed by a zero length word.
    putWord(image, SiiCategoryType::kEnd);
    putWord(image, 0);
    // Unused space is filled with 0xFF up to the stated size. resize only grows the image, so a
    // longer category list is kept whole.
    if (image.size() < kSiiImageBytes) image.resize(kSiiImageBytes, 0xFF);
    profile.sii = std::move(image);
}

DeviceProfile ownDeviceProfile(uint32_t serial)
{
    DeviceProfile profile;
    profile.kind = "own";
    profile.name = "FSN IO Module 4x32";
    profile.vendorId = kOwnVendorId;
    profile.productCode = 0x00010001;
    profile.revision = 0x00010004;
    profile.serialNumber = serial;
    profile.pdiType = 0x05;
    profile.mailboxProtocols = MailboxProtocol::kCoE | MailboxProtocol::kFoE;
    // The working mailbox and the bootstrap mailbox share the same addresses and sizes, and the
    // sync manager list repeats them for SM0 and SM1.
    profile.mailboxOutStart = profile.bootMailboxOutStart = 0x1000;
    profile.mailboxOutSize = profile.bootMailboxOutSize = 128;
    profile.mailboxInStart = profile.bootMailboxInStart = 0x1080;
    profile.mailboxInSize = profile.bootMailboxInSize = 128;
    profile.supportsBootstrap = true;
    profile.foeOnlyInBootstrap = true;
    profile.syncManagers = {
        {0x1000, 128, 0x26, 0x01, SyncManagerType::kMailboxOut},
        {0x1080, 128, 0x22, 0x01, SyncManagerType::kMailboxIn},
        {0x1100, 16, 0x64, 0x01, SyncManagerType::kOutputs},
        {0x1180, 16, 0x20, 0x01, SyncManagerType::kInputs},
    };
    std::vector<PdoEntryLayout> outputs, inputs;
    // Four 32-bit entries per direction make 128 bits, which matches the 16-byte length of SM2 and
    // SM3.
    for (uint8_t sub = 1; sub <= 4; ++sub) {
        outputs.push_back({0x2400, sub, 32, uint8_t(DataType::kUnsigned32), "Output"});
        inputs.push_back({0x2500, sub, 32, uint8_t(DataType::kUnsigned32), "Input"});
    }
    // The sync manager numbers 2 and 3 given to these PDOs are the positions of the output and
    // input sync managers in the list above.
    profile.rxPdos = {pdo(0x1600, 2, "Outputs", outputs)};
    profile.txPdos = {pdo(0x1A00, 3, "Inputs", inputs)};

    addIdentityObjects(profile, "HW 2.1", "1.4.2");
    char serialText[32];
    std::snprintf(serialText, sizeof serialText, "  SN-%08u ", unsigned(serial));
    profile.dictionary.add(ObjectDictionary::text(0x4040, "Serial number", serialText));
    // The last four bytes carry the serial most significant byte first, so serial 0x00000102 ends
    // in 00 00 01 02.
    std::vector<uint8_t> uniqueId = {
        0x0F,           0x5E, 0xA5, 0x01, uint8_t(serial >> 24), uint8_t(serial >> 16), uint8_t(serial >> 8),
        uint8_t(serial)};
    profile.dictionary.add(ObjectDictionary::octets(0x4041, "Unique id", uniqueId));
    // The arrays offer 32 subindices although only four are mapped by default, and the mapping
    // capacity of 0x20 below lets a master map all of them.
    profile.dictionary.add(ObjectDictionary::array(0x2400, "Outputs", DataType::kUnsigned32, 0x20,
                                                   Access::kReadWrite | Access::kRxPdoMappable));
    profile.dictionary.add(ObjectDictionary::array(0x2500, "Inputs", DataType::kUnsigned32, 0x20,
                                                   Access::kReadOnly | Access::kTxPdoMappable));
    profile.dictionary.add(
        ObjectDictionary::variable(0x8000, "Filter time", DataType::kUnsigned16, Access::kReadWrite, 10));
    addProcessDataObjects(profile, 0x20);
    profile.files["version.txt"] = FoeFile{{'1', '.', '4', '.', '2'}, true, true};
    // buildSii runs last, after the PDO lists are final, because it writes those lists into the
    // SII categories.
    buildSii(profile);
    return profile;
}

DeviceProfile foreignCoeProfile(uint32_t serial)
{
    DeviceProfile profile;
    profile.kind = "foreign-coe";
    profile.name = "Analog Input 2Ch";
    profile.vendorId = 0x00000A1B;
    profile.productCode = 0x00003300;
    profile.revision = 0x00000002;
    profile.serialNumber = serial;
    profile.mailboxProtocols = MailboxProtocol::kCoE;
    profile.mailboxOutStart = profile.bootMailboxOutStart = 0x1800;
    profile.mailboxOutSize = profile.bootMailboxOutSize = 192;
    profile.mailboxInStart = profile.bootMailboxInStart = 0x18C0;
    profile.mailboxInSize = profile.bootMailboxInSize = 192;
    // Complete access is switched off, so the SII general category built below leaves bit 0x20
    // clear.
    profile.coeCompleteAccess = false;
    // The process data sync managers are sized to the default mapping: SM2 holds one 16-bit
    // control word (2 bytes) and SM3 two 16-bit values (4 bytes).
    profile.syncManagers = {
        {0x1800, 192, 0x26, 0x01, SyncManagerType::kMailboxOut},
        {0x18C0, 192, 0x22, 0x01, SyncManagerType::kMailboxIn},
        {0x1100, 2, 0x24, 0x01, SyncManagerType::kOutputs},
        {0x1180, 4, 0x20, 0x01, SyncManagerType::kInputs},
    };
    profile.rxPdos = {
        pdo(0x1600, 2, "Control", {{0x7000, 1, 16, uint8_t(DataType::kUnsigned16), "Control"}})};
    profile.txPdos = {pdo(0x1A00, 3, "Values",
                          {{0x6000, 1, 16, uint8_t(DataType::kUnsigned16), "Value 1"},
                           {0x6000, 2, 16, uint8_t(DataType::kUnsigned16), "Value 2"}})};
    addIdentityObjects(profile, "B", "03.07");
    profile.dictionary.add(ObjectDictionary::array(0x6000, "Analog inputs", DataType::kUnsigned16, 2,
                                                   Access::kReadOnly | Access::kTxPdoMappable));
    profile.dictionary.add(ObjectDictionary::array(0x7000, "Control", DataType::kUnsigned16, 1,
                                                   Access::kReadWrite | Access::kRxPdoMappable));
    // Every entry starts at 1000, the default passed to array; subindex 3 is then made write-only.
    CoeObject settings =
        ObjectDictionary::array(0x8000, "Settings", DataType::kUnsigned32, 3, Access::kReadWrite, 1000);
    settings.objectCode = ObjectCode::kRecord;
    settings.entries[1].name = "Limit";
    settings.entries[2].name = "Offset";
    settings.entries[3].name = "Write-only key";
    settings.entries[3].access = Access::kWriteOnly;
    profile.dictionary.add(std::move(settings));
    profile.dictionary.add(ObjectDictionary::text(0x8010, "Unit", "mV", Access::kReadWrite));
    // The text object is looked up again after add, and its declared length is set to 16 bytes
    // (128 bits), wider than the two characters it starts with.
    profile.dictionary.find(0x8010)->entries[0].bitLength = 16 * 8;
    // The mapping objects here get only 4 slots, unlike the 32 of the own profile.
    addProcessDataObjects(profile, 4);
    buildSii(profile);
    return profile;
}

DeviceProfile digitalIoProfile(uint32_t serial)
{
    DeviceProfile profile;
    profile.kind = "io";
    profile.name = "Digital IO 8/8";
    profile.vendorId = 0x00000A1B;
    profile.productCode = 0x00001188;
    profile.revision = 0x00000001;
    profile.serialNumber = serial;
    profile.pdiType = 0x04;
    profile.distributedClocks = false;
    profile.eeprom8ByteReads = false;
    profile.ramKiB = 1;
    profile.fmmuCount = 3;
    profile.syncManagerCount = 4;
    // The process data sync managers here are SM0 and SM1, each one byte long, which fits eight
    // 1-bit entries.
    profile.syncManagers = {
        {0x0F00, 1, 0x44, 0x01, SyncManagerType::kOutputs},
        {0x1000, 1, 0x00, 0x01, SyncManagerType::kInputs},
    };
    std::vector<PdoEntryLayout> outputs, inputs;
    for (uint8_t bit = 1; bit <= 8; ++bit) {
        outputs.push_back({0x7000, bit, 1, uint8_t(DataType::kBoolean), "Output"});
        inputs.push_back({0x6000, bit, 1, uint8_t(DataType::kBoolean), "Input"});
    }
    profile.rxPdos = {pdo(0x1600, 0, "Outputs", outputs)};
    profile.txPdos = {pdo(0x1A00, 1, "Inputs", inputs)};
    // Not reachable without mailbox; holds the process values.
    profile.dictionary.add(
        ObjectDictionary::array(0x6000, "Inputs", DataType::kBoolean, 8, Access::kReadOnly));
    profile.dictionary.add(
        ObjectDictionary::array(0x7000, "Outputs", DataType::kBoolean, 8, Access::kReadWrite));
    // There is no addProcessDataObjects call, so this profile has no mapping, assignment or sync
    // manager type objects.
    buildSii(profile);
    return profile;
}

// Maps a kind name to its builder. The names are the same strings each builder stores in
// profile.kind, and any other name gives nullopt.
std::optional<DeviceProfile> profileByKind(const std::string& kind, uint32_t serial)
{
    if (kind == "own") return ownDeviceProfile(serial);
    if (kind == "foreign-coe") return foreignCoeProfile(serial);
    if (kind == "io") return digitalIoProfile(serial);
    return std::nullopt;
}

namespace {

// Reads PDO categories in the layout pdoCategory writes, and stops when fewer than 8 bytes remain
// for a header.
std::vector<PdoLayout> parsePdos(const std::vector<uint8_t>& data)
{
    std::vector<PdoLayout> pdos;
    size_t at = 0;
    while (at + 8 <= data.size()) {
        PdoLayout layout;
        layout.index = uint16_t(data[at] | data[at + 1] << 8);
        size_t count = data[at + 2];
        layout.syncManager = data[at + 3];
        at += 8;
        // The entry count from the header is trusted only while whole 8-byte entries remain, so a
        // truncated category yields a PDO with fewer entries instead of a read past the end.
        for (size_t i = 0; i < count && at + 8 <= data.size(); ++i, at += 8) {
            PdoEntryLayout entry;
            entry.index = uint16_t(data[at] | data[at + 1] << 8);
            entry.subindex = data[at + 2];
            // The name index and flag bytes are skipped. PDO names therefore stay empty, and
            // addProcessDataObjects replaces an empty name with a generic one.
            entry.dataType = data[at + 4];
            entry.bitLength = data[at + 5];
            layout.entries.push_back(entry);
        }
        pdos.push_back(std::move(layout));
    }
    return pdos;
}

// Objects for every mapped entry, so that the mapping objects point at something.
void addMappedObjects(DeviceProfile& profile, const std::vector<PdoLayout>& pdos, uint16_t access)
{
    for (const auto& layout : pdos) {
        for (const auto& entry : layout.entries) {
            if (entry.index == 0) continue;  // padding
            CoeObject* object = profile.dictionary.find(entry.index);
            // An object missing from the dictionary is created as a record holding only subindex 0
            // with count 0, to be filled by the steps below.
            if (!object) {
                CoeObject created;
                created.index = entry.index;
                created.objectCode = ObjectCode::kRecord;
                created.dataType = DataType::kUnsigned8;
                created.name = "Process data";
                ObjectEntry count;
                count.dataType = DataType::kUnsigned8;
                count.bitLength = 8;
                count.value = {0};
                count.name = "SubIndex 000";
                created.entries.push_back(count);
                profile.dictionary.add(std::move(created));
                object = profile.dictionary.find(entry.index);
            }
            // An entry mapped at subindex 0 marks the object as a plain variable. An object still
            // in its empty created shape is turned into one with no entries, so the value added
            // next becomes its only entry.
            if (entry.subindex == 0 && object->entries.size() == 1 &&
                object->entries[0].value == std::vector<uint8_t>{0}) {
                object->objectCode = ObjectCode::kVar;
                object->entries.clear();
            }
            // Subindices that already exist, from an earlier PDO or an existing object, are left
            // as they are, so mapping the same entry twice adds it once.
            if (object->entry(entry.subindex)) continue;
            ObjectEntry value;
            value.subindex = entry.subindex;
            value.dataType = entry.dataType != 0 ? entry.dataType : dataTypeForBits(entry.bitLength);
            value.bitLength = entry.bitLength;
            value.access = access;
            value.name = "Entry";
            // The value starts zeroed at the entry's full byte size.
            value.value.assign(value.maxBytes(), 0);
            object->entries.push_back(value);
            // Entries may arrive in any order across PDOs, so they are kept sorted by subindex
            // after each insert.
            std::sort(object->entries.begin(), object->entries.end(),
                      [](const ObjectEntry& a, const ObjectEntry& b) { return a.subindex < b.subindex; });
            // For records and arrays, subindex 0 is refreshed to maxSubindex() after each added
            // entry, so the count keeps up with the entries added.
            if (object->objectCode != ObjectCode::kVar && !object->entries.empty() &&
                object->entries[0].subindex == 0)
                object->entries[0].value = {object->maxSubindex()};
        }
    }
}

}  // namespace

std::optional<DeviceProfile> profileFromSii(std::vector<uint8_t> image, std::string kind)
{
    // An image shorter than the fixed header cannot hold the identity and mailbox words, so no
    // profile is made.
    if (image.size() < SiiWord::kFirstCategory * 2) return std::nullopt;
    DeviceProfile profile;
    profile.kind = std::move(kind);
    profile.pdiType = uint8_t(siiWord(image, SiiWord::kPdiControl));
    profile.alias = siiWord(image, SiiWord::kAlias);
    profile.vendorId = siiDword(image, SiiWord::kVendor);
    profile.productCode = siiDword(image, SiiWord::kProduct);
    profile.revision = siiDword(image, SiiWord::kRevision);
    profile.serialNumber = siiDword(image, SiiWord::kSerial);
    profile.bootMailboxOutStart = siiWord(image, SiiWord::kBootOutStart);
    profile.bootMailboxOutSize = siiWord(image, SiiWord::kBootOutSize);
    profile.bootMailboxInStart = siiWord(image, SiiWord::kBootInStart);
    profile.bootMailboxInSize = siiWord(image, SiiWord::kBootInSize);
    profile.mailboxOutStart = siiWord(image, SiiWord::kMailboxOutStart);
    profile.mailboxOutSize = siiWord(image, SiiWord::kMailboxOutSize);
    profile.mailboxInStart = siiWord(image, SiiWord::kMailboxInStart);
    profile.mailboxInSize = siiWord(image, SiiWord::kMailboxInSize);
    // Protocol bits are taken only when the standard mailbox has an output size; a zero size
    // yields no protocols even if the word is set.
    profile.mailboxProtocols = profile.mailboxOutSize > 0 ? siiWord(image, SiiWord::kMailboxProtocols) : 0;
    // A missing input size is taken from the output size.
    if (profile.mailboxInSize == 0) profile.mailboxInSize = profile.mailboxOutSize;
    // Bootstrap is assumed exactly when the bootstrap output mailbox has a size.
    profile.supportsBootstrap = profile.bootMailboxOutSize > 0;
    // These features start off and are enabled only by what the image declares; the general
    // category below can turn the first two back on.
    profile.coeSdoInfo = false;
    profile.coeCompleteAccess = false;
    profile.loopbackProcessData = false;
    profile.requireOutputsForOp = false;

    std::vector<std::string> strings;
    // Categories may come in any order and may repeat. PDO categories add to the lists, while a
    // later strings category replaces an earlier one.
    for (const auto& category : siiCategories(image)) {
        switch (category.type) {
        case SiiCategoryType::kStrings: strings = siiStrings(category.data); break;
        case SiiCategoryType::kGeneral:
            // Byte 5 holds the CoE details; a shorter general category leaves both flags off.
            if (category.data.size() >= 7) {
                profile.coeSdoInfo = (category.data[5] & 0x02) != 0;
                profile.coeCompleteAccess = (category.data[5] & 0x20) != 0;
            }
            break;
        case SiiCategoryType::kSyncManager:
            for (size_t at = 0; at + 8 <= category.data.size(); at += 8) {
                const uint8_t* d = category.data.data() + at;
                // Byte 5 of each record is skipped, matching the zero byte buildSii writes there.
                profile.syncManagers.push_back(
                    {uint16_t(d[0] | d[1] << 8), uint16_t(d[2] | d[3] << 8), d[4], d[6], d[7]});
            }
            break;
        case SiiCategoryType::kTxPdo: {
            auto parsed = parsePdos(category.data);
            profile.txPdos.insert(profile.txPdos.end(), parsed.begin(), parsed.end());
            break;
        }
        case SiiCategoryType::kRxPdo: {
            auto parsed = parsePdos(category.data);
            profile.rxPdos.insert(profile.rxPdos.end(), parsed.begin(), parsed.end());
            break;
        }
        default: break;
        }
    }
    // The first string is taken without consulting the general category's name index; an image
    // with no strings gets a fixed name.
    profile.name = strings.empty() ? "SII device" : strings[0];
    // The ESC of a real device has DC whether or not its SII lists sync modes (a coupler or a
    // digital terminal has no DC category, yet the master measures its delays): the image is no
    // guide to register 0x0008, so loaded profiles keep the DC-capable default.
    profile.distributedClocks = true;
    // Identity objects come first, so a mapped entry that names one of them finds it and only adds
    // missing subindices. The mapping and assignment objects are built last, from the PDO lists
    // parsed above, with room for 8 entries each.
    if (profile.hasCoe()) {
        addIdentityObjects(profile, "", "");
        addMappedObjects(profile, profile.rxPdos, Access::kReadWrite | Access::kRxPdoMappable);
        addMappedObjects(profile, profile.txPdos, Access::kReadOnly | Access::kTxPdoMappable);
        addProcessDataObjects(profile, 8);
    } else {
        // Without CoE, the mapped objects are still created, but without mappable flags, as
        // storage for the process values.
        addMappedObjects(profile, profile.rxPdos, Access::kReadWrite);
        addMappedObjects(profile, profile.txPdos, Access::kReadOnly);
    }
    // The loaded image itself is kept rather than rebuilt by buildSii, so a master reads back the
    // original bytes.
    profile.sii = std::move(image);
    return profile;
}

std::optional<DeviceProfile> profileFromSiiFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened gives nullopt; an empty or short file is then refused by
    // profileFromSii.
    if (!in) return std::nullopt;
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The kind is the file name without its extension, so coupler.bin gives coupler.
    return profileFromSii(std::move(image), file.stem().string());
}

}  // namespace ecsim
