// Typed parameter entries of the simulated device and the ISDU rules that guard them.
#include "sim/iolink/ParameterStore.h"

#include <algorithm>

namespace iolsim {

namespace {

// Byte width of a number type; 0 marks String and Bytes, which is how isNumber tells the two kinds
// of entry apart.
std::size_t widthOf(EntryType type)
{
    switch (type) {
    case EntryType::U8: return 1;
    case EntryType::U16: return 2;
    case EntryType::U32: return 4;
    default: return 0;
    }
}

bool isNumber(EntryType type)
{
    return widthOf(type) != 0;
}

// Writes the low `width` bytes of value, most significant first: 0x1234 with width 2 gives {0x12,
// 0x34}, and with width 1 gives {0x34}.
std::vector<uint8_t> bigEndian(uint32_t value, std::size_t width)
{
    std::vector<uint8_t> bytes(width);
    for (std::size_t i = 0; i < width; ++i) bytes[width - 1 - i] = static_cast<uint8_t>(value >> (8 * i));
    return bytes;
}

// Inverse of bigEndian: {0x01, 0x00} gives 256. An empty vector gives 0, and with more than four
// bytes the leading ones are shifted out.
uint32_t fromBigEndian(const std::vector<uint8_t>& bytes)
{
    uint32_t value = 0;
    for (uint8_t b : bytes) value = value << 8 | b;
    return value;
}

// Largest value each width can hold, used to cap a number entry's writable range; non-number types
// get the 32-bit maximum.
uint32_t widthMax(EntryType type)
{
    switch (type) {
    case EntryType::U8: return 0xFF;
    case EntryType::U16: return 0xFFFF;
    default: return 0xFFFFFFFF;
    }
}

}  // namespace

void ParameterStore::addU8(uint16_t index, uint8_t subindex, uint8_t value, Access access)
{
    // The full range of the width, so an ISDU write is refused only for a value the type cannot
    // hold.
    addNumber(index, subindex, EntryType::U8, value, access, 0, widthMax(EntryType::U8));
}
void ParameterStore::addU16(uint16_t index, uint8_t subindex, uint16_t value, Access access)
{
    addNumber(index, subindex, EntryType::U16, value, access, 0, widthMax(EntryType::U16));
}
void ParameterStore::addU32(uint16_t index, uint8_t subindex, uint32_t value, Access access)
{
    addNumber(index, subindex, EntryType::U32, value, access, 0, widthMax(EntryType::U32));
}

void ParameterStore::addNumber(uint16_t index, uint8_t subindex, EntryType width, uint32_t value,
                               Access access, uint32_t minValue, uint32_t maxValue)
{
    // A String or Bytes type given as width is stored as U32.
    if (!isNumber(width)) width = EntryType::U32;
    Entry e;
    e.type = width;
    e.access = access;
    e.value = bigEndian(value, widthOf(width));
    e.maxLength = widthOf(width);
    e.minValue = minValue;
    // The upper bound is capped to the width, so the range check in executeEntry never admits a
    // value that bigEndian would cut; minValue is kept as given.
    e.maxValue = std::min(maxValue, widthMax(width));
    std::lock_guard lock(mutex);
    // Adding at an index and subindex that already exist replaces that entry, and its write count
    // starts again at 0.
    entries[key(index, subindex)] = std::move(e);
}

void ParameterStore::addString(uint16_t index, uint8_t subindex, std::string value, std::size_t maxLength,
                               Access access)
{
    Entry e;
    e.type = EntryType::String;
    e.access = access;
    // maxLength limits later ISDU writes only; the initial value is stored whatever its length.
    e.maxLength = maxLength;
    e.value.assign(value.begin(), value.end());
    std::lock_guard lock(mutex);
    entries[key(index, subindex)] = std::move(e);
}

void ParameterStore::addBytes(uint16_t index, uint8_t subindex, std::vector<uint8_t> value,
                              std::size_t maxLength, Access access)
{
    Entry e;
    e.type = EntryType::Bytes;
    e.access = access;
    e.maxLength = maxLength;
    e.value = std::move(value);
    std::lock_guard lock(mutex);
    entries[key(index, subindex)] = std::move(e);
}

void ParameterStore::remove(uint16_t index, uint8_t subindex)
{
    std::lock_guard lock(mutex);
    // Only the entry goes; a handler on the same index keeps taking its requests.
    entries.erase(key(index, subindex));
}

bool ParameterStore::contains(uint16_t index, uint8_t subindex) const
{
    std::lock_guard lock(mutex);
    return entries.count(key(index, subindex)) != 0;
}

void ParameterStore::setHandler(uint16_t index, IsduHandler handler)
{
    std::lock_guard lock(mutex);
    // One handler serves every subindex of the index, and a second call replaces the first.
    handlers[index] = std::move(handler);
}

void ParameterStore::clearHandler(uint16_t index)
{
    std::lock_guard lock(mutex);
    handlers.erase(index);
}

IsduAnswer ParameterStore::execute(const IsduRequest& request)
{
    // The lock is recursive, so a handler called below may use the store's own methods from this
    // thread.
    std::lock_guard lock(mutex);
    std::optional<IsduAnswer> answer;
    if (auto h = handlers.find(request.index); h != handlers.end()) {
        // A copy: the handler may replace or clear itself.
        IsduHandler handler = h->second;
        answer = handler(*this, request);
    }
    // No handler, or a handler that answered nullopt, leaves the request to the stored entries.
    if (!answer) answer = executeEntry(request);
    // The oldest record is dropped before appending, so the history never holds more than
    // kHistoryLimit entries.
    if (executed.size() >= kHistoryLimit) executed.erase(executed.begin());
    executed.push_back({request, *answer});
    return *answer;
}

// Called only from execute with the lock held, so it takes none itself. The checks run in order:
// existence, read access, write access, length, then range.
IsduAnswer ParameterStore::executeEntry(const IsduRequest& request)
{
    auto it = entries.find(key(request.index, request.subindex));
    if (it == entries.end()) {
        // Tell a missing index from a missing subindex of an index that exists.
        auto first = entries.lower_bound(key(request.index, 0));
        // Keys sort by index, then subindex, so lower_bound at subindex 0 finds the index's first
        // entry if it has one. With entries (0x40,1) and (0x40,3), a request for (0x40,2) finds
        // key 0x4001 and answers subindex not available. A request for (0x41,0) finds another
        // index's key or the end and answers index not available.
        bool indexKnown = first != entries.end() && (first->first >> 8) == request.index;
        return IsduAnswer::fail(indexKnown ? isdu_error::kSubindexNotAvailable
                                           : isdu_error::kIndexNotAvailable);
    }
    Entry& e = it->second;
    if (!request.write) {
        if (e.access == Access::WriteOnly) return IsduAnswer::fail(isdu_error::kAccessDenied);
        return IsduAnswer::ok(e.value);
    }
    if (e.access == Access::ReadOnly) return IsduAnswer::fail(isdu_error::kAccessDenied);
    const auto& data = request.data;
    // An empty write is refused for every type, so an ISDU write cannot empty a string or byte
    // entry.
    if (data.empty()) return IsduAnswer::fail(isdu_error::kLengthUnderrun);
    if (isNumber(e.type)) {
        // A U8 entry accepts {0x00,0x00,0x00,0x2A} as 42 and stores {0x2A}. A write of {0x01,0x00}
        // reads as 256, which is above the capped maximum of 255, so it fails as out of range.
        if (data.size() > 4) return IsduAnswer::fail(isdu_error::kLengthOverrun);
        uint32_t value = fromBigEndian(data);
        if (value < e.minValue || value > e.maxValue) return IsduAnswer::fail(isdu_error::kValueOutOfRange);
        e.value = bigEndian(value, widthOf(e.type));
    } else {
        // A shorter write replaces the whole value, not just its first bytes.
        if (data.size() > e.maxLength) return IsduAnswer::fail(isdu_error::kLengthOverrun);
        e.value = data;
    }
    // Counted only here, so the test-side setters and failed writes leave writeCount unchanged.
    ++e.writes;
    return IsduAnswer::ok();
}

// Returns a copy taken under the lock, so number, text, bytes and writeCount each lock once and
// read one consistent entry.
std::optional<Entry> ParameterStore::entry(uint16_t index, uint8_t subindex) const
{
    std::lock_guard lock(mutex);
    auto it = entries.find(key(index, subindex));
    if (it == entries.end()) return std::nullopt;
    return it->second;
}

std::optional<uint32_t> ParameterStore::number(uint16_t index, uint8_t subindex) const
{
    auto e = entry(index, subindex);
    if (!e || !isNumber(e->type)) return std::nullopt;
    return fromBigEndian(e->value);
}

std::optional<std::string> ParameterStore::text(uint16_t index, uint8_t subindex) const
{
    auto e = entry(index, subindex);
    // Both String and Bytes entries answer, with their raw bytes taken as characters.
    if (!e || isNumber(e->type)) return std::nullopt;
    return std::string(e->value.begin(), e->value.end());
}

std::optional<std::vector<uint8_t>> ParameterStore::bytes(uint16_t index, uint8_t subindex) const
{
    // Any type answers, numbers as their stored big-endian bytes.
    auto e = entry(index, subindex);
    if (!e) return std::nullopt;
    return e->value;
}

bool ParameterStore::setNumber(uint16_t index, uint8_t subindex, uint32_t value)
{
    std::lock_guard lock(mutex);
    auto it = entries.find(key(index, subindex));
    if (it == entries.end() || !isNumber(it->second.type)) return false;
    // The value is not checked against the entry's range but cut to its width, so 0x1234 on a U8
    // entry stores 0x34.
    it->second.value = bigEndian(value, widthOf(it->second.type));
    return true;
}

bool ParameterStore::setText(uint16_t index, uint8_t subindex, const std::string& value)
{
    return setBytes(index, subindex, std::vector<uint8_t>(value.begin(), value.end()));
}

bool ParameterStore::setBytes(uint16_t index, uint8_t subindex, std::vector<uint8_t> value)
{
    std::lock_guard lock(mutex);
    auto it = entries.find(key(index, subindex));
    // maxLength is not checked here, and a number entry is refused rather than converted.
    if (it == entries.end() || isNumber(it->second.type)) return false;
    it->second.value = std::move(value);
    return true;
}

unsigned ParameterStore::writeCount(uint16_t index, uint8_t subindex) const
{
    auto e = entry(index, subindex);
    // Gives 0 both for a missing entry and for one never written over ISDU.
    return e ? e->writes : 0;
}

std::vector<ParameterStore::Executed> ParameterStore::history() const
{
    std::lock_guard lock(mutex);
    return executed;
}

void ParameterStore::clearHistory()
{
    std::lock_guard lock(mutex);
    executed.clear();
}

}  // namespace iolsim
