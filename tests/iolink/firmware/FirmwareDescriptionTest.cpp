// Reading the package's XML description: what it must hold, and that every defect is named
// before the device is asked anything.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/TemporaryFolder.h"
#include "iolink/firmware/FirmwareDescription.h"
#include "iolink/link/IoLinkLib.h"

using namespace iolink;

namespace {

// Builds a firmware description from parts that can be switched off one by one. The defaults give
// a complete, valid document, and each test clears one flag or attribute so that exactly one thing
// is missing.
struct Description {
    // Each attribute string starts with its own space, so clearing it removes the attribute and
    // still leaves a well-formed tag.
    std::string vendorAttribute = R"( iolfw:vendorId="4120")";
    std::string idAttribute = R"( iolfw:idPattern="SD200-HW-A1")";
    std::string fileAttribute = R"( iolfw:fileName="fw.bin")";
    bool root = true;
    bool metaInfo = true;
    bool collection = true;
    bool key = true;
    bool blob = true;

    // Nests the parts from the inside out: the key goes into the collection, the collection into
    // MetaInfo, and MetaInfo and Blob go under the root. Dropping an outer part therefore also
    // drops everything inside it.
    std::string text() const
    {
        std::string keyText = key ? "<iolfw:HardwareIdKey" + idAttribute + "/>" : "";
        std::string collectionText = collection
            ? "<iolfw:HardwareIdKeyCollection>" + keyText + "</iolfw:HardwareIdKeyCollection>"
            : "";
        std::string metaText =
            metaInfo ? "<iolfw:MetaInfo" + vendorAttribute + ">" + collectionText + "</iolfw:MetaInfo>" : "";
        std::string blobText = blob ? "<iolfw:Blob" + fileAttribute + "/>" : "";
        // With root false the element is renamed, not removed. The file still parses as XML, so
        // the failure must come from the expected element being absent.
        const std::string rootName = root ? "iolfw:IOLinkFWData" : "iolfw:FirmwareData";
        return "<?xml version=\"1.0\"?>\n<" + rootName + " xmlns:iolfw=\"urn:example\">" + metaText +
            blobText + "</" + rootName + ">\n";
    }
};

class DescriptionFile : public testing::Test {
protected:
    // Every call writes the same fw.xml and overwrites what was there, so the loops below reuse
    // one file.
    std::filesystem::path write(const std::string& content)
    {
        const auto file = folder.path() / "fw.xml";
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before its path is handed back.
        std::ofstream(file) << content;
        return file;
    }

    TemporaryFolder folder{"fsn-fw-xml"};
};

}  // namespace

// The default Description gives a complete document, so this is the case that every defect test
// below changes in one place only.
TEST_F(DescriptionFile, ReadsVendorHardwareIdAndImageName)
{
    const DescriptionRead read = readFirmwareDescription(write(Description{}.text()));
    ASSERT_TRUE(read.result.getResult()) << read.result.getMessage();
    EXPECT_EQ(read.description.vendorId, 4120);
    EXPECT_EQ(read.description.hardwareId, "SD200-HW-A1");
    EXPECT_EQ(read.description.imageFileName, "fw.bin");
}

TEST_F(DescriptionFile, TakesTheFirstHardwareIdKey)
{
    // This text declares no xmlns for the iolfw prefix, and the read is still expected to succeed.
    const std::string text =
        "<iolfw:IOLinkFWData><iolfw:MetaInfo iolfw:vendorId=\"7\"><iolfw:HardwareIdKeyCollection>"
        "<iolfw:HardwareIdKey iolfw:idPattern=\"first\"/><iolfw:HardwareIdKey iolfw:idPattern=\"second\"/>"
        "</iolfw:HardwareIdKeyCollection></iolfw:MetaInfo><iolfw:Blob "
        "iolfw:fileName=\"a.bin\"/></iolfw:IOLinkFWData>";
    const DescriptionRead read = readFirmwareDescription(write(text));
    ASSERT_TRUE(read.result.getResult()) << read.result.getMessage();
    EXPECT_EQ(read.description.hardwareId, "first");
}

TEST_F(DescriptionFile, NamesEveryMissingItem)
{
    struct Case {
        const char* what;
        Description description;
        std::string message;
    };
    // Every missing element gives this one message, which does not name the element. Missing
    // attributes do name the attribute, so the `what` label is what tells the failures apart in
    // the test output.
    const std::string elementMissing = "Error reading XML file: XML element not present";
    std::vector<Case> cases;
    // Each case starts from a complete Description and applies a single change, so its expected
    // message reflects that change alone.
    const auto add = [&](const char* what, auto change, std::string message) {
        Description d;
        change(d);
        cases.push_back({what, d, std::move(message)});
    };
    add(
        "root", [](Description& d) { d.root = false; }, elementMissing);
    add(
        "MetaInfo", [](Description& d) { d.metaInfo = false; }, elementMissing);
    add(
        "HardwareIdKeyCollection", [](Description& d) { d.collection = false; }, elementMissing);
    add(
        "HardwareIdKey", [](Description& d) { d.key = false; }, elementMissing);
    add(
        "Blob", [](Description& d) { d.blob = false; }, elementMissing);
    add(
        "vendorId", [](Description& d) { d.vendorAttribute.clear(); },
        "Error reading XML file: XML attribute not present: iolfw:vendorId");
    add(
        "idPattern", [](Description& d) { d.idAttribute.clear(); },
        "Error reading XML file: XML attribute not present: iolfw:idPattern");
    add(
        "fileName", [](Description& d) { d.fileAttribute.clear(); },
        "Error reading XML file: XML attribute not present: iolfw:fileName");
    // An unprefixed vendorId counts as absent, because the attribute is looked up by its prefixed
    // name.
    add(
        "vendorId without prefix", [](Description& d) { d.vendorAttribute = R"( vendorId="4120")"; },
        "Error reading XML file: XML attribute not present: iolfw:vendorId");

    // All cases write to the same file in turn, so each read sees only its own text.
    for (const Case& c : cases) {
        const DescriptionRead read = readFirmwareDescription(write(c.description.text()));
        EXPECT_FALSE(read.result.getResult()) << c.what;
        EXPECT_EQ(read.result.getMessage(), c.message) << c.what;
    }
}

TEST_F(DescriptionFile, TakesTheVendorIdAsA32BitDecimalNumberOnly)
{
    struct Case {
        std::string text;
        std::optional<int32_t> value;
    };
    // The reader accepts an optional sign, surrounding spaces and the full int32 range. It rejects
    // hex, trailing letters, an empty value, one past INT32_MAX (2147483648), an inner space, a
    // double sign and a fraction.
    const std::vector<Case> cases = {
        {"4120", 4120},
        {"-5", -5},
        {"+7", 7},
        {" 42 ", 42},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"0x1018", std::nullopt},
        {"12ab", std::nullopt},
        {"", std::nullopt},
        {"2147483648", std::nullopt},
        {"1 2", std::nullopt},
        {"+-1", std::nullopt},
        {"1.5", std::nullopt},
    };
    for (const Case& c : cases) {
        Description d;
        d.vendorAttribute = " iolfw:vendorId=\"" + c.text + "\"";
        const DescriptionRead read = readFirmwareDescription(write(d.text()));
        if (c.value) {
            ASSERT_TRUE(read.result.getResult()) << '"' << c.text << "\": " << read.result.getMessage();
            EXPECT_EQ(read.description.vendorId, *c.value) << '"' << c.text << '"';
        } else {
            // The message quotes the rejected value exactly as written, so for the empty text it
            // ends with the colon and a space.
            EXPECT_EQ(read.result.getMessage(),
                      "Error reading XML file: XML attribute iolfw:vendorId is not a decimal number: " +
                          c.text)
                << '"' << c.text << '"';
        }
    }
}

TEST_F(DescriptionFile, ReportsTheLoadErrorOfAFileThatIsNoXml)
{
    // An unclosed element makes loading the file fail, which is reported as "Error opening" rather
    // than "Error reading". Only the prefix is compared, because the parser's error code is not
    // fixed by this test.
    const auto broken = write("<iolfw:IOLinkFWData><unclosed>");
    const DescriptionRead read = readFirmwareDescription(broken);
    EXPECT_FALSE(read.result.getResult());
    EXPECT_EQ(
        read.result.getMessage().rfind("Error opening XML file: " + broken.string() + ", Errorcode: ", 0), 0u)
        << read.result.getMessage();

    const auto missing = folder.path() / "absent.xml";
    // For a missing file the whole message is compared, including its error code.
    EXPECT_EQ(readFirmwareDescription(missing).result.getMessage(),
              "Error opening XML file: " + missing.string() + ", Errorcode: 3");
}

// No master is connected here: a verification that reached the device would fail on the link.
TEST_F(DescriptionFile, VerificationStopsAtADefectiveDescriptionBeforeAskingTheDevice)
{
    Description d;
    // Without the collection, reading the description fails at its first step.
    d.collection = false;
    IoLinkLib lib;
    const ResultString verified = verifyFirmwareDescription(lib.parameters(), write(d.text()));
    EXPECT_FALSE(verified.getResult());
    EXPECT_EQ(verified.getMessage(), "Error reading XML file: XML element not present");

    // A complete description passes the reading step. The call then tries to read the vendor id
    // from the device and fails, because no master is connected. This shows that the defective
    // case above returned before any device access.
    const ResultString deviceAsked = verifyFirmwareDescription(lib.parameters(), write(Description{}.text()));
    EXPECT_EQ(deviceAsked.getMessage().rfind(
                  "Error reading Vendor Id from device for verifying firmware file: ", 0),
              0u)
        << deviceAsked.getMessage();
}
