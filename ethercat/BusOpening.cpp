// Opening the adapter, enumerating and describing the devices, closing again; the state
// request every bus operation shares; the lost-device check.
#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "ethercat/Attempts.h"
#include "ethercat/Corvane.h"
#include "ethercat/DeviceState.h"
#include "ethercat/OwnVendor.h"

namespace {
// Up to five ec_writestate calls per INIT request.
constexpr int kInitAttempts = 5;
constexpr int kLostCheckTimeoutUs = 2000;
constexpr int kRecoverTimeoutUs = 500;

// Strips spaces only, not tabs: "  A1 " becomes "A1", and a text of nothing but spaces becomes
// empty.
std::string trimBlanks(const std::string& text)
{
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}
}  // namespace

// Holds no bus lock itself; its callers hold busOperation. ec_writestate sends the state stored in
// the device's table entry, so the store has to come first, and the call repeats while it reaches
// no device. Returns true only for a positive working counter.
bool Corvane::setDeviceState(uint16_t deviceNumber, int stateCode, int attempts)
{
    logger->debug("Set device {} to state {}", deviceNumber, stateCode);
    logger->debug("Translate to internal state");
    const uint16_t state = toEtherCatState(stateCode);
    logger->debug("Setting state");
    // Numbers from EC_MAXSLAVE up would index past ec_slave, so they are refused without any
    // transfer.
    if (deviceNumber >= EC_MAXSLAVE) {
        logger->debug("Setting slave {} to state {} ended with result {}", deviceNumber, stateCode, 0);
        return false;
    }
    ec_slave[deviceNumber].state = state;
    int calls = 0;
    const int workingCounter = withAttempts(attempts, calls, [&] { return ec_writestate(deviceNumber); });
    logger->debug("Setting slave {} to state {} ended with result {}", deviceNumber, stateCode,
                  workingCounter);
    return workingCounter > 0;
}

Result Corvane::openHardware(std::string adapterName, bool collectInformation)
{
    const auto oneAtATime = busOperation();
    logger->debug("Open hardware {}", adapterName);
    // An open adapter is left alone: no re-enumeration and no state change.
    if (adapterOpen()) {
        logger->debug("Hardware {} already open", adapterName);
        return Result(true, "Hardware already open.");
    }
    busOperational = false;
    logger->debug("Stop real time execution just to be sure");
    // The cycle's timer exchanges process data through ioMap, so the cycle stops before the image
    // is zeroed and the bus re-initialised.
    stopRealTimeExecution();
    ioMap.fill(0);

    logger->debug("Initialize lib with ethernet device {}", adapterName);
    if (ec_init(adapterName.c_str()) == 0) {
        logger->warn("Not able to load WinPCAP driver for ethernet device {}, try excecuting as root",
                     adapterName);
        return Result(false, "Not able to load WinPCAP driver, try excecuting as root.");
    }
    if (ec_config_init(FALSE) <= 0) {
        logger->warn("Problem enumerating and initializing slaves of ethernet device: {}", adapterName);
        return Result(false, "Problem enumerating and initializing slaves.");
    }
    // Runs before the INIT loop because enumerated devices sit in PRE-OP, where CoE mailbox reads
    // such as readString work; INIT does not allow them. A failed INIT request below is logged but
    // does not fail the open.
    if (collectInformation) {
        logger->debug("Collect device information of ethernet device {}", adapterName);
        collectDeviceInformation();
    }
    for (uint16_t device = 1; device <= ec_slavecount; ++device) {
        logger->debug("Switch from PRE-OP back into INIT state");
        setDeviceState(device, DeviceStateInit, kInitAttempts);
    }
    logger->debug("{} slaves found and configured", ec_slavecount);
    if (ec_slavecount != 0) {
        logger->debug("Hardware {} open", adapterName);
        return Result(true, "Hardware open.");
    }
    logger->debug("No slave found on EtherCAT bus");
    return Result(true, "No slave found on EtherCAT bus.");
}

// Requests INIT for number 0 only when its recorded state is not INIT and an adapter is open. The
// cycle is stopped before the image is zeroed and the library closed.
void Corvane::closeHardware()
{
    const auto oneAtATime = busOperation();
    logger->debug("Close Hardware");
    // Without an adapter there is nobody to tell: skip the INIT request.
    if (ec_slave[0].state != EC_STATE_INIT && adapterOpen()) {
        logger->debug("Set master to INIT state");
        busOperational = false;
        setDeviceState(0, DeviceStateInit, kInitAttempts);
    }
    stopRealTimeExecution();
    ioMap.fill(0);
    if (adapterOpen()) {
        logger->debug("Driver binded to hardware, close lib");
        ec_close();
    }
    logger->debug("Hardware closed");
}

// Returns a copy of the last collected list; an open without collection keeps the previous list.
std::vector<DeviceDescription> Corvane::getEtherCatDeviceList() const
{
    const auto oneAtATime = busOperation();
    logger->debug("Get EtherCat device list.");
    return devices;
}

std::vector<int> Corvane::getDeviceIdList() const
{
    const auto oneAtATime = busOperation();
    std::vector<int> numbers;
    const auto count = static_cast<uint16_t>(ec_slavecount);
    // The device != 0 test ends the loop when the count is 65535, because the 16-bit counter wraps
    // to 0 instead of exceeding it.
    for (uint16_t device = 1; device <= count && device != 0; ++device) {
        numbers.push_back(device);
    }
    return numbers;
}

// Reads the name (0x1008), the unique id as hex (0x4041), the serial number (0x4040) and the
// firmware version (0x100A) over SDO. Everything but the name is read only from OWN_VENDOR_ID
// devices; the others get placeholder texts. Stops at EC_MAXSLAVE, the size of the table.
void Corvane::collectDeviceInformation()
{
    logger->debug("Collect device information");
    devices.clear();
    const auto count = static_cast<uint16_t>(ec_slavecount);
    for (uint16_t device = 1; device <= count && device < EC_MAXSLAVE; ++device) {
        DeviceDescription description;
        description.setDeviceNumber(device);
        description.setDeviceAddress(ec_slave[device].configadr);
        description.setVendorId(ec_slave[device].eep_man);
        const bool ownDevice = description.getVendorId() == OWN_VENDOR_ID;

        std::string text;
        description.setName(readString(device, 0x1008, false, text) ? text : "unknown device");

        std::string uniqueId;
        if (!(ownDevice && readString(device, 0x4041, true, uniqueId))) {
            logger->debug("Get next unique id");
            // With nextUniqueId at 42 this gives tmpNumber_0x0000002A, which the upper-casing
            // below turns into TMPNUMBER_0X0000002A.
            uniqueId = fmt::format("tmpNumber_0x{:08X}", nextUniqueId);
            ++nextUniqueId;
        }
        std::transform(uniqueId.begin(), uniqueId.end(), uniqueId.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        description.setUniqueId(uniqueId);

        std::string serial = "unknown serial number";
        if (ownDevice && readString(device, 0x4040, false, text)) {
            serial = text;
        }
        description.setSerialNumber(trimBlanks(serial));

        description.setFirmwareVersion(
            ownDevice && readString(device, 0x100A, false, text) ? text : "unknown firmware version");
        devices.push_back(std::move(description));
    }
}

// Numbers outside 1..ec_slavecount are ignored. A device not yet marked lost gets a state check,
// which stores its AL status in device.state; EC_STATE_NONE means no answer and marks it lost. A
// lost device is cleared if it has answered since, or if ec_recover_slave succeeds, after which
// its state is checked against INIT.
void Corvane::checkLostConnection(uint16_t deviceNumber)
{
    logger->debug("Check for lost connection of device {}", deviceNumber);
    if (!isDevice(deviceNumber)) {
        return;
    }
    ec_slavet& device = ec_slave[deviceNumber];
    if (!device.islost) {
        ec_statecheck(deviceNumber, EC_STATE_OPERATIONAL, kLostCheckTimeoutUs);
        if (device.state == EC_STATE_NONE) {
            device.islost = TRUE;
        }
    }
    if (device.islost) {
        if (device.state != EC_STATE_NONE) {
            device.islost = FALSE;
        } else if (ec_recover_slave(deviceNumber, kRecoverTimeoutUs) != 0) {
            device.islost = FALSE;
            ec_statecheck(deviceNumber, EC_STATE_INIT, kLostCheckTimeoutUs);
        }
    }
}
