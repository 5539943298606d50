// tinyxml2's own integer query also takes hexadecimal and trailing garbage ("12ab" reads as
// 12), so the vendor id is parsed here, strictly decimal.
#include "iolink/firmware/FirmwareDescription.h"

#include <tinyxml2.h>

#include <charconv>

#include "iolink/firmware/DeviceObjects.h"
#include "iolink/firmware/MessageText.h"
#include "iolink/link/ParameterChannel.h"

namespace iolink {

namespace {

const char* const kReadErrorPrefix = "Error reading XML file: ";
const char* const kElementMissingText = "XML element not present";

// Adds the common read-error prefix to the cause and leaves the description default-constructed.
DescriptionRead readFailure(const std::string& cause)
{
    return {Result(false, kReadErrorPrefix + cause), {}};
}

std::string attributeMissing(const char* name)
{
    return std::string("XML attribute not present: ") + name;
}

}  // namespace

// Trims ASCII blanks at both ends and accepts one leading '+', which std::from_chars would refuse
// on its own. The whole remaining text must be consumed. For example, " 42 " gives 42 and "-5"
// gives -5. "12ab", "0x1F", "", "+" and "2147483648" (out of range) all give nullopt.
std::optional<int32_t> parseDecimalInt32(const std::string& text)
{
    const char* first = text.data();
    const char* last = text.data() + text.size();
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (first < last && blank(*first)) {
        ++first;
    }
    while (last > first && blank(last[-1])) {
        --last;
    }
    if (first < last && *first == '+') {
        ++first;
        // Once the '+' is skipped, from_chars would accept "-5", so "+-5" has to be refused here.
        if (first < last && *first == '-') {
            return std::nullopt;
        }
    }
    int32_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value, 10);
    // The first == last test catches text that is empty or only blanks, where from_chars reports
    // no digits.
    if (first == last || error != std::errc() || end != last) {
        return std::nullopt;
    }
    return value;
}

DescriptionRead readFirmwareDescription(const std::filesystem::path& descriptionFile)
{
    tinyxml2::XMLDocument document;
    const std::string fileText = descriptionFile.string();
    if (const tinyxml2::XMLError error = document.LoadFile(fileText.c_str());
        error != tinyxml2::XML_SUCCESS) {
        // The tinyxml2 error code is put in the message as a plain number.
        return {Result(false,
                       "Error opening XML file: " + fileText +
                           ", Errorcode: " + std::to_string(static_cast<int>(error))),
                {}};
    }
    // tinyxml2 does not resolve namespaces, so these names match only elements literally written
    // with the "iolfw:" prefix.
    const tinyxml2::XMLElement* root = document.FirstChildElement("iolfw:IOLinkFWData");
    // Each lookup runs only when its parent was found, and only the first matching child is used
    // at each level.
    const tinyxml2::XMLElement* meta = root ? root->FirstChildElement("iolfw:MetaInfo") : nullptr;
    const tinyxml2::XMLElement* keys =
        meta ? meta->FirstChildElement("iolfw:HardwareIdKeyCollection") : nullptr;
    const tinyxml2::XMLElement* key = keys ? keys->FirstChildElement("iolfw:HardwareIdKey") : nullptr;
    // The Blob element sits directly under the root, not under MetaInfo.
    const tinyxml2::XMLElement* blob = root ? root->FirstChildElement("iolfw:Blob") : nullptr;
    // A missing root leaves meta and blob null, so any missing element ends in the same message.
    if (meta == nullptr || key == nullptr || blob == nullptr) {
        return readFailure(kElementMissingText);
    }

    FirmwareDescription description;
    const char* vendorText = meta->Attribute("iolfw:vendorId");
    if (vendorText == nullptr) {
        return readFailure(attributeMissing("iolfw:vendorId"));
    }
    const std::optional<int32_t> vendorId = parseDecimalInt32(vendorText);
    if (!vendorId) {
        // The raw attribute text goes into the message through quotedText.
        return readFailure(std::string("XML attribute iolfw:vendorId is not a decimal number: ") +
                           quotedText(vendorText));
    }
    description.vendorId = *vendorId;
    const char* hardwareId = key->Attribute("iolfw:idPattern");
    if (hardwareId == nullptr) {
        return readFailure(attributeMissing("iolfw:idPattern"));
    }
    description.hardwareId = hardwareId;
    const char* fileName = blob->Attribute("iolfw:fileName");
    if (fileName == nullptr) {
        return readFailure(attributeMissing("iolfw:fileName"));
    }
    description.imageFileName = fileName;
    // The message "success" is fixed; the data travels in the description.
    return {Result(true, "success"), description};
}

ResultString verifyFirmwareDescription(const ParameterChannel& device,
                                       const std::filesystem::path& descriptionFile)
{
    // The XML is read before any request goes to the device, so a bad file fails without using the
    // link.
    const DescriptionRead read = readFirmwareDescription(descriptionFile);
    if (!read.result.getResult()) {
        return ResultString(false, read.result.getMessage());
    }
    const FirmwareDescription& description = read.description;
    // Both device values are read before either is compared, so a failed read is reported before
    // any mismatch.
    const ResultLong deviceVendor = device.readLong(VENDOR_ID_INDEX, kVendorIdSubindex);
    if (!deviceVendor.getResult()) {
        return ResultString(false,
                            "Error reading Vendor Id from device for verifying firmware file: " +
                                deviceVendor.getMessage());
    }
    const ResultString deviceHardware = device.readString(HARDWARE_ID_INDEX, 0);
    if (!deviceHardware.getResult()) {
        return ResultString(false,
                            "Error reading HW Id from device for verifying firmware file: " +
                                deviceHardware.getMessage());
    }
    // The vendor id is compared first, so when both ids differ only the vendor mismatch is
    // reported.
    if (description.vendorId != deviceVendor.getLong()) {
        return ResultString(false,
                            "Vendor Id of XML and Device does not match. Vendor Id XML: " +
                                std::to_string(description.vendorId) +
                                " Vendor Id Device: " + std::to_string(deviceVendor.getLong()));
    }
    // The strings must match exactly, including case and whitespace.
    if (description.hardwareId != deviceHardware.getString()) {
        // Both sides are quoted: the package's pattern can be megabytes long, and either may hold
        // control characters.
        return ResultString(false,
                            "Hardware Id of XML and device does not match. Hardware Id XML: " +
                                quotedText(description.hardwareId) +
                                " Hardware Id Device: " + quotedText(deviceHardware.getString()));
    }
    // Passes back the image file name exactly as the XML gives it; it is not resolved against the
    // description's folder.
    return ResultString(true, "success", description.imageFileName);
}

}  // namespace iolink
