// Moving the bus and single devices through the EtherCAT state machine: the start to
// OPERATIONAL with the cycle running, BOOTSTRAP for firmware downloads and back, INIT, rescans.
#include <optional>

#include "ethercat/Corvane.h"
#include "ethercat/DeviceState.h"
#include "ethercat/OwnVendor.h"

namespace {
// Attempt counts for setDeviceState. The smaller kInitAttempts is used for the master INIT in
// startBusToBoot and for each device's INIT in rescanBus.
constexpr int kStateAttempts = 40;
constexpr int kInitAttempts = 5;
constexpr int RECONFIGURE_TIMEOUT_US = 2000;
constexpr int kAlreadyInStateTimeoutUs = 2000;
// Each pass waits up to 50 ms in ec_statecheck, so 41 passes wait at most about 2.05 s, not
// counting the exchanges.
constexpr int kOperationalPassTimeoutUs = 50000;
constexpr int kOperationalPasses = 40;  // tested and decremented after each pass: 41 passes
constexpr const char* kHardwareNotOpen = "Hardware not open.";
constexpr const char* kNoSuchDevice = "No such device on the bus.";
constexpr const char* kProcessImageTooSmall = "Process data of the devices does not fit the process image.";
}  // namespace

// Checks the adapter first, then the device number. A returned Result is the refusal; nullopt lets
// the caller continue.
std::optional<Result> Corvane::refuseSwitch(uint16_t deviceNumber)
{
    if (!adapterOpen()) {
        return Result(false, kHardwareNotOpen);
    }
    if (!isDevice(deviceNumber)) {
        logger->warn("No device {} on the bus ({} found)", deviceNumber, ec_slavecount);
        return Result(false, kNoSuchDevice);
    }
    return std::nullopt;
}

// The steps run in a fixed order: reconfigure on restarts, enumerate, zero the image, remap
// own-vendor devices, map the image within its size, read PDO metadata and attach image pointers,
// set up DC, prime one exchange, start the timer, then request OPERATIONAL.
Result Corvane::startBusToOperational()
{
    const auto oneAtATime = busOperation();
    logger->debug("Start EtherCat bus to operational, master state is {}", ec_slave[0].state);
    if (!adapterOpen()) {
        logger->warn("Start to OPERATIONAL refused: hardware not open");
        return Result(false, kHardwareNotOpen);
    }
    // A running cycle means the bus is up already: reconfiguring the devices for a start that
    // is then refused would knock them out of OPERATIONAL.
    if (cycleTimerId() != 0) {
        logger->warn("Thread already running");
        logger->warn("Stop switch to OPERATIONAL");
        return Result(false, "Thread already running");
    }
    // A cycle of another object may run beside this start: the master keeps its exchange apart
    // from the enumeration, the mapping and the DC setup (see ethercat.h).
    if (!firstStart) {
        logger->debug("Reconfigure if not the first start");
        for (uint16_t device = 1; device <= ec_slavecount; ++device) {
            ec_reconfig_slave(device, RECONFIGURE_TIMEOUT_US);
        }
    }
    // Cleared before enumeration, so even a failed first start makes the next one reconfigure
    // every device.
    firstStart = false;

    const int enumerated = ec_config_init(FALSE);
    // The enumeration took the process image out of the exchange, so no cycle reads or writes
    // it until it is mapped again.
    ioMap.fill(0);
    if (enumerated <= 0) {
        logger->warn("Problem enumerating and initializing slaves.");
        return Result(false, "Problem enumerating and initializing slaves.");
    }
    collectDeviceInformation();

    logger->debug("Iterate through device list and stop PDO for tavelin devices");
    for (uint16_t device = 1; device <= ec_slavecount; ++device) {
        // Only devices whose EEPROM vendor is OWN_VENDOR_ID are remapped, and this happens before
        // ec_config_map_bounded lays out the image.
        if (ec_slave[device].eep_man == OWN_VENDOR_ID) {
            moveAwayPdoMapping(device);
        }
    }
    logger->debug("Stopped PDO for tavelin devices");

    // A negative result means the devices' process data exceed ioMap; the start then ends with no
    // timer running.
    const int mapped = ec_config_map_bounded(ioMap.data(), ioMap.size());
    if (mapped < 0) {
        logger->warn("Process data of the devices does not fit the {} byte process image", ioMap.size());
        return Result(false, kProcessImageTooSmall);
    }
    readOutPdoMetadata();
    configureMappingPointer();
    ec_configdc();

    logger->debug("Set segments");
    logger->debug("Segments: {} , {} {} {} {} set", ec_group[0].nsegments, ec_group[0].IOsegment[0],
                  ec_group[0].IOsegment[1], ec_group[0].IOsegment[2], ec_group[0].IOsegment[3]);
    logger->debug("Set master to OPERATIONAL");
    // The master entry is set to OPERATIONAL and one exchange is done by hand before the timer
    // starts.
    ec_slave[0].state = EC_STATE_OPERATIONAL;
    logger->debug("Send valid process data");
    ec_send_processdata();
    logger->debug("Receive process data");
    ec_receive_processdata(EC_TIMEOUTRET);

    logger->debug("Start real time execution");
    Result started = startRealTimeExecution();
    // If the timer does not start, the switch ends with the timer's own Result and the devices
    // stay in whatever state configuration left them.
    if (!started.GetResult()) {
        logger->warn("Stop switch to OPERATIONAL");
        return started;
    }

    logger->debug("Request state for all slaves");
    // Device 0 stands for the master entry, so the request covers every device. Each pass adds a
    // hand-driven exchange beside the running timer and then waits for the collective state.
    if (setDeviceState(0, DeviceStateOperational, kStateAttempts)) {
        int passesLeft = kOperationalPasses;
        while (true) {
            exchangeProcessData();
            ec_statecheck(0, EC_STATE_OPERATIONAL, kOperationalPassTimeoutUs);
            if (ec_slave[0].state == EC_STATE_OPERATIONAL) {
                busOperational = true;
                logger->debug("All devices in OPERATIONAL");
                return Result(true, "All devices in OPERATIONAL.");
            }
            if (passesLeft-- == 0) {
                break;
            }
        }
    }

    // Reached when the request fails or no pass sees OPERATIONAL: the timer stops, states are
    // refreshed, each device short of OPERATIONAL is logged with its AL status code, and INIT is
    // requested for all devices.
    logger->error("Not all slaves reached OPERATIONAL state, stop execution");
    stopRealTimeExecution();
    ec_readstate();
    for (uint16_t device = 1; device <= ec_slavecount; ++device) {
        if (ec_slave[device].state != EC_STATE_OPERATIONAL) {
            logger->debug("Slave {}; State= {}; statusCode = {} : {}", device, ec_slave[device].state,
                          ec_slave[device].ALstatuscode,
                          ec_ALstatuscode2string(ec_slave[device].ALstatuscode));
        }
    }
    ec_slave[0].state = EC_STATE_INIT;
    ec_writestate(0);
    return Result(false, "Not all slaves reached OPERATIONAL state.");
}

// Takes an operational bus out of OPERATIONAL first, then puts the devices into BOOT in number
// order. The first failure returns its Result and leaves earlier devices in BOOT.
Result Corvane::startBusToBoot()
{
    const auto oneAtATime = busOperation();
    logger->debug("Start bus in BOOT mode");
    if (!adapterOpen()) {
        return Result(false, kHardwareNotOpen);
    }
    if (busOperational) {
        stopRealTimeExecution();
        setDeviceState(0, DeviceStateInit, kInitAttempts);
        busOperational = false;
    }
    for (uint16_t device = 1; device <= ec_slavecount; ++device) {
        Result done = putDeviceInBootMode(device);
        if (!done.GetResult()) {
            return done;
        }
    }
    return Result(true, "All devices in BOOT mode");
}

// The EtherCAT state machine enters BOOTSTRAP only from INIT. So the bus goes to INIT, the cycle
// stops and EEPROM access passes to the device before BOOTSTRAP is requested.
Result Corvane::putDeviceInBootMode(uint16_t deviceNumber)
{
    const auto oneAtATime = busOperation();
    logger->debug("Put device {} into BOOT mode", deviceNumber);
    if (auto refused = refuseSwitch(deviceNumber)) {
        return *refused;
    }
    // A device that reports BOOT within 2 ms returns success without touching the rest of the bus.
    if (ec_statecheck(deviceNumber, EC_STATE_BOOT, kAlreadyInStateTimeoutUs) == EC_STATE_BOOT) {
        return Result(true, "Already in BOOT mode");
    }
    if (!setDeviceState(0, DeviceStateInit, kStateAttempts)) {
        logger->warn("Setting master to INIT state failed");
        return Result(false, "Setting master to INIT state failed");
    }
    busOperational = false;
    stopRealTimeExecution();
    checkLostConnection(deviceNumber);
    if (ec_eeprom2pdi(deviceNumber) <= 0) {
        logger->warn("Transferring EEPROM rights to slave failed after setting slave to boot mode.");
        return Result(false, "Transferring EEPROM rights to slave failed after setting slave to boot mode.");
    }
    if (setDeviceState(deviceNumber, DeviceStateBootstrap, kStateAttempts)) {
        return Result(true, "");
    }
    logger->warn("Setting device to Bootstrap failed.");
    return Result(false, "Setting device to Bootstrap failed.");
}

// Reverse of the boot path: EEPROM access returns to the master before INIT is requested. Unlike
// putDeviceInBootMode, no INIT request goes to the master first, but the cycle is still stopped.
Result Corvane::putDeviceInInitMode(uint16_t deviceNumber)
{
    const auto oneAtATime = busOperation();
    logger->debug("Put device {} in INIT mode", deviceNumber);
    if (auto refused = refuseSwitch(deviceNumber)) {
        return *refused;
    }
    if (ec_statecheck(deviceNumber, EC_STATE_INIT, kAlreadyInStateTimeoutUs) == EC_STATE_INIT) {
        return Result(true, "Already in INIT mode");
    }
    busOperational = false;
    stopRealTimeExecution();
    checkLostConnection(deviceNumber);
    if (ec_eeprom2master(deviceNumber) <= 0) {
        return Result(false,
                      "Transferring EEPROM rights back to master failed after setting slave to INIT mode.");
    }
    if (setDeviceState(deviceNumber, DeviceStateInit, kStateAttempts)) {
        return Result(true, "");
    }
    return Result(false, "Setting device to INIT failed.");
}

// Takes the device to INIT and then restarts the whole bus. The Result returned reflects only the
// INIT step.
Result Corvane::putDeviceFromBootToOpMode(uint16_t deviceNumber)
{
    const auto oneAtATime = busOperation();
    logger->debug("Switch device {} from BOOT into OPERATIONAL mode.", deviceNumber);
    if (auto refused = refuseSwitch(deviceNumber)) {
        return *refused;
    }
    if (!setDeviceState(deviceNumber, DeviceStateInit, kStateAttempts)) {
        logger->warn("Setting slave {}, to INIT mode failed.", deviceNumber);
        return Result(false, "Setting slave to INIT mode failed.");
    }
    startBusToOperational();
    return Result(true, "");
}

// Device 0 is the master entry and skips the isDevice check. A closed adapter or an unknown number
// gives DeviceStateOther. ec_readstate refreshes all states before the one asked for is
// translated.
int Corvane::getOneDeviceState(uint16_t deviceNumber)
{
    const auto oneAtATime = busOperation();
    logger->debug("Get state of device {}.", deviceNumber);
    if (!adapterOpen() || (deviceNumber != 0 && !isDevice(deviceNumber))) {
        return DeviceStateOther;
    }
    ec_readstate();
    logger->debug("Translate to external state");
    return toDeviceStateCode(ec_slave[deviceNumber].state);
}

// Takes an operational bus to INIT and stops the timer, where a refused INIT only logs. It then
// re-enumerates, optionally collects device information, and sets each device to INIT before a
// full start. The first device refusing INIT ends the rescan before the start.
Result Corvane::rescanBus(bool collectInformation)
{
    const auto oneAtATime = busOperation();
    logger->debug("Rescan bus");
    if (!adapterOpen()) {
        return Result(false, kHardwareNotOpen);
    }
    if (busOperational) {
        if (!setDeviceState(0, DeviceStateInit, kStateAttempts)) {
            logger->warn("Setting master, to INIT mode failed.");
        }
        busOperational = false;
        stopRealTimeExecution();
    }
    const int enumerated = ec_config_init(FALSE);
    if (enumerated <= 0) {
        logger->warn("Problem enumerating and initializing slaves.");
        return Result(false, "Problem enumerating and initializing slaves.");
    }
    if (collectInformation) {
        collectDeviceInformation();
    }
    for (uint16_t device = 1; device <= ec_slavecount; ++device) {
        if (!setDeviceState(device, DeviceStateInit, kInitAttempts)) {
            return Result(false, "Setting slave to INIT failed.");
        }
    }
    return startBusToOperational();
}
