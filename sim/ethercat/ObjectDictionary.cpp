// Object dictionary storage and the builders the device profiles use.
#include "sim/ethercat/ObjectDictionary.h"

#include <algorithm>
#include <cstdio>

namespace ecsim {

// Maps a data type code to its fixed width in bits, which maxBytes() rounds up to whole bytes, so
// BOOLEAN's 1 bit takes one byte. Codes 0x30 to 0x37 give dataType minus 0x2F: 0x30 yields 1 bit
// and 0x37 yields 8. Strings, domains and unlisted codes yield 0, which the builders turn into an
// empty value.
uint16_t dataTypeBits(uint16_t dataType)
{
    switch (dataType) {
    case DataType::kBoolean: return 1;
    case DataType::kInteger8:
    case DataType::kUnsigned8: return 8;
    case DataType::kInteger16:
    case DataType::kUnsigned16: return 16;
    case 0x0010:
    case 0x0016: return 24;
    case DataType::kInteger32:
    case DataType::kUnsigned32:
    case DataType::kReal32: return 32;
    case 0x0011:
    case DataType::kInteger64:
    case DataType::kUnsigned64: return 64;
    default:
        if (dataType >= 0x30 && dataType <= 0x37) return uint16_t(dataType - 0x2F);
        return 0;
    }
}

bool ObjectEntry::isString() const
{
    return dataType == DataType::kVisibleString || dataType == DataType::kOctetString ||
        dataType == DataType::kUnicodeString || dataType == DataType::kDomain;
}

// Linear search over the entries. With duplicate subindexes the first one wins, and a missing
// subindex gives nullptr.
const ObjectEntry* CoeObject::entry(uint8_t subindex) const
{
    for (const auto& candidate : entries)
        if (candidate.subindex == subindex) return &candidate;
    return nullptr;
}

ObjectEntry* CoeObject::entry(uint8_t subindex)
{
    // The mutable overload reuses the const search and casts the result back, which is sound
    // because this object is non-const.
    return const_cast<ObjectEntry*>(static_cast<const CoeObject*>(this)->entry(subindex));
}

// Reports the highest subindex, not the number of entries, so gaps are allowed. An object without
// entries gives 0.
uint8_t CoeObject::maxSubindex() const
{
    uint8_t highest = 0;
    for (const auto& candidate : entries) highest = std::max(highest, candidate.subindex);
    return highest;
}

void ObjectDictionary::add(CoeObject object)
{
    // The key is copied into a local before the object is moved. An object whose index is already
    // present replaces the old one.
    uint16_t index = object.index;
    byIndex[index] = std::move(object);
}

const CoeObject* ObjectDictionary::find(uint16_t index) const
{
    // Returns nullptr for an absent index. Pointers into std::map stay valid when other indexes
    // are inserted later.
    auto found = byIndex.find(index);
    return found == byIndex.end() ? nullptr : &found->second;
}

CoeObject* ObjectDictionary::find(uint16_t index)
{
    auto found = byIndex.find(index);
    return found == byIndex.end() ? nullptr : &found->second;
}

static std::vector<uint8_t> littleEndian(uint64_t value, size_t bytes)
{
    std::vector<uint8_t> out(bytes);
    for (size_t i = 0; i < bytes; ++i) out[i] = uint8_t(value >> (8 * i));
    return out;
}

bool ObjectDictionary::setBytes(uint16_t index, uint8_t subindex, std::vector<uint8_t> value)
{
    CoeObject* object = find(index);
    ObjectEntry* target = object ? object->entry(subindex) : nullptr;
    if (!target) return false;
    target->value = std::move(value);
    return true;
}

bool ObjectDictionary::setNumber(uint16_t index, uint8_t subindex, uint64_t value)
{
    CoeObject* object = find(index);
    ObjectEntry* target = object ? object->entry(subindex) : nullptr;
    if (!target) return false;
    // Numbers are cut to the entry's declared width: a 16-bit entry set to 0x12345 stores {0x45,
    // 0x23}.
    target->value = littleEndian(value, target->maxBytes());
    return true;
}

std::optional<std::vector<uint8_t>> ObjectDictionary::bytes(uint16_t index, uint8_t subindex) const
{
    const CoeObject* object = find(index);
    const ObjectEntry* target = object ? object->entry(subindex) : nullptr;
    if (!target) return std::nullopt;
    // Returns a copy of the wire bytes, so later writes to the dictionary do not change it.
    return target->value;
}

std::optional<uint64_t> ObjectDictionary::number(uint16_t index, uint8_t subindex) const
{
    auto raw = bytes(index, subindex);
    if (!raw) return std::nullopt;
    uint64_t value = 0;
    // Assembles at most the first eight bytes little-endian and zero-extends shorter values:
    // {0x34, 0x12} gives 0x1234. Signed types are not sign-extended.
    for (size_t i = 0; i < raw->size() && i < 8; ++i) value |= uint64_t((*raw)[i]) << (8 * i);
    return value;
}

CoeObject ObjectDictionary::variable(uint16_t index, std::string name, uint16_t dataType, uint16_t access,
                                     uint64_t value)
{
    CoeObject object;
    object.index = index;
    object.objectCode = ObjectCode::kVar;
    object.dataType = dataType;
    ObjectEntry entry;
    entry.subindex = 0;
    entry.dataType = dataType;
    // The width comes from the data type, so a type that dataTypeBits does not know leaves
    // bitLength 0 and an empty value.
    entry.bitLength = dataTypeBits(dataType);
    entry.access = access;
    entry.name = name;
    entry.value = littleEndian(value, entry.maxBytes());
    object.name = std::move(name);
    object.entries.push_back(std::move(entry));
    return object;
}

static CoeObject stringObject(uint16_t index, std::string name, uint16_t dataType, std::vector<uint8_t> value,
                              uint16_t access)
{
    CoeObject object;
    object.index = index;
    object.objectCode = ObjectCode::kVar;
    object.dataType = dataType;
    ObjectEntry entry;
    entry.subindex = 0;
    entry.dataType = dataType;
    // The maximum size follows the initial value, capped at 0xFFF8, the largest multiple of 8 that
    // fits the 16-bit field. A 10-character text gives 80 bits and an empty one gives 0.
    entry.bitLength = uint16_t(std::min<size_t>(value.size() * 8, 0xFFF8));
    entry.access = access;
    entry.name = name;
    entry.value = std::move(value);
    object.name = std::move(name);
    object.entries.push_back(std::move(entry));
    return object;
}

CoeObject ObjectDictionary::text(uint16_t index, std::string name, const std::string& value, uint16_t access)
{
    return stringObject(index, std::move(name), DataType::kVisibleString,
                        std::vector<uint8_t>(value.begin(), value.end()), access);
}

CoeObject ObjectDictionary::octets(uint16_t index, std::string name, std::vector<uint8_t> value,
                                   uint16_t access)
{
    return stringObject(index, std::move(name), DataType::kOctetString, std::move(value), access);
}

CoeObject ObjectDictionary::array(uint16_t index, std::string name, uint16_t dataType, uint8_t count,
                                  uint16_t access, uint64_t initial)
{
    CoeObject object;
    object.index = index;
    object.objectCode = ObjectCode::kArray;
    object.dataType = dataType;
    object.name = name;
    ObjectEntry countEntry;
    countEntry.subindex = 0;
    countEntry.dataType = DataType::kUnsigned8;
    countEntry.bitLength = 8;
    countEntry.access = Access::kReadOnly;
    // Subindex 0 is read-only and holds the element count. With count 0 the array has only this
    // entry.
    countEntry.name = "SubIndex 000";
    countEntry.value = {count};
    object.entries.push_back(countEntry);
    // The loop variable is unsigned rather than uint8_t so that count 255 still ends the loop.
    // With uint8_t, sub <= 255 would always hold.
    for (unsigned sub = 1; sub <= count; ++sub) {
        ObjectEntry element;
        element.subindex = uint8_t(sub);
        element.dataType = dataType;
        element.bitLength = dataTypeBits(dataType);
        element.access = access;
        char label[16];
        // Labels are zero-padded to three digits, such as "SubIndex 007". The longest, "SubIndex
        // 255", fits the 16-byte buffer.
        std::snprintf(label, sizeof label, "SubIndex %03u", sub);
        element.name = label;
        element.value = littleEndian(initial, element.maxBytes());
        object.entries.push_back(std::move(element));
    }
    return object;
}

}  // namespace ecsim
