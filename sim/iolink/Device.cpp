// The default simulated device: identification parameters as an IO-Link device carries them,
// and test parameters of every type and access right.
#include "sim/iolink/Device.h"

#include "sim/iolink/Protocol.h"

namespace iolsim {

namespace {
constexpr std::size_t kIdentificationTextMax = 64;
constexpr std::size_t kApplicationTagMax = 32;
constexpr uint8_t kSioSupported = 0x40;
// ISDU supported, operate M-sequence type 5, preoperate M-sequence type 2.
constexpr uint8_t kMSequenceCapability = 0x2B;
}  // namespace

// Bytes 0 and 12..15 stay zero.
std::vector<uint8_t> directParameterPage1(const DeviceIdentity& identity, uint32_t masterCycleTimeUs)
{
    std::vector<uint8_t> page(16, 0);
    page[1] = encodeCycleTime(masterCycleTimeUs);
    page[2] = encodeCycleTime(identity.minCycleTimeUs);
    page[3] = kMSequenceCapability;
    page[4] = identity.revision;
    // The input length is encoded and ORed with the SIO flag in the same byte.
    page[5] = static_cast<uint8_t>(encodeProcessDataLength(identity.processDataInLength) | kSioSupported);
    page[6] = encodeProcessDataLength(identity.processDataOutLength);
    // Both ids are big-endian: vendor 0x7E51 gives 7E 51, and the 24-bit device id 0x00A11C gives
    // 00 A1 1C, so any higher bits of deviceId are dropped.
    page[7] = static_cast<uint8_t>(identity.vendorId >> 8);
    page[8] = static_cast<uint8_t>(identity.vendorId);
    page[9] = static_cast<uint8_t>(identity.deviceId >> 16);
    page[10] = static_cast<uint8_t>(identity.deviceId >> 8);
    page[11] = static_cast<uint8_t>(identity.deviceId);
    return page;
}

void addDefaultParameters(ParameterStore& store, const DeviceIdentity& identity)
{
    using namespace param;
    // Page 2 starts as 16 zero bytes, and its maximum equals its length.
    store.addBytes(kDirectParameterPage2, 0, std::vector<uint8_t>(16, 0), 16, Access::ReadWrite);

    // All identification texts share the 64-character limit and are read-only.
    auto text = [&](uint16_t index, const std::string& value) {
        store.addString(index, 0, value, kIdentificationTextMax, Access::ReadOnly);
    };
    text(kVendorName, identity.vendorName);
    text(kVendorText, identity.vendorText);
    text(kProductName, identity.productName);
    text(kProductId, identity.productId);
    text(kProductText, identity.productText);
    text(kSerialNumber, identity.serialNumber);
    text(kHardwareRevision, identity.hardwareRevision);
    text(kFirmwareRevision, identity.firmwareRevision);
    store.addString(kApplicationSpecificTag, 0, "***", kApplicationTagMax, Access::ReadWrite);
    store.addU8(kDeviceStatus, 0, 0, Access::ReadOnly);

    // Uses a nonzero subindex, unlike the other identification objects.
    store.addU32(kVendorIdObject, kVendorIdObjectSubindex, vendorIdObjectValue(identity), Access::ReadOnly);
    text(kHardwareId, identity.hardwareId);

    store.addU32(kTestU32, 0, 0x12345678);
    // The 0..1000 bounds make the store check writes to this parameter against a range.
    store.addNumber(kTestU16, 0, EntryType::U16, 500, Access::ReadWrite, 0, 1000);
    store.addU8(kTestU8, 0, 7);
    store.addU32(kTestReadOnlyU32, 0, 0xFFFFFFFF, Access::ReadOnly);
    store.addU32(kTestWriteOnlyU32, 0, 0, Access::WriteOnly);
    store.addString(kTestString, 0, "hello", 64, Access::ReadWrite);
    // The test bytes may grow up to the largest ISDU data length, not only their starting four
    // bytes.
    store.addBytes(kTestBytes, 0, {0x41, 0x42, 0x00, 0x43}, kMaxIsduData, Access::ReadWrite);
    // Three subindices of one index, each with a different width, form the test record.
    store.addU8(kTestRecord, 1, 1);
    store.addU16(kTestRecord, 2, 2);
    store.addU32(kTestRecord, 3, 3);
}

}  // namespace iolsim
