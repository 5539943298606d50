// The simulated device's system commands, boot mode and firmware activation,
// and the identity objects a firmware update checks, frame by frame through the master.
#include <gtest/gtest.h>

#include "tests/sim/iolink/FirmwareClient.h"

namespace iolsim::test {
namespace {

// Boot status answers: data 0 while in the application, 1 while in the bootloader.
const Bytes kApplication = readData({0});
const Bytes kBootloader = readData({1});

class Boot : public ::testing::Test {
protected:
    // Every test starts with the device in operate and running its application.
    void SetUp() override { client.bringToOperate(); }
    FirmwareClient client;
};

TEST_F(Boot, TheDeviceStartsInTheApplication)
{
    EXPECT_EQ(client.bootStatus(), kApplication);
    FirmwareView v = client.sim.firmware();
    EXPECT_FALSE(v.inBootloader);
    // The bootStatus() call just above is the one status read counted.
    EXPECT_EQ(v.statusReads, 1u);
}

TEST_F(Boot, TheEntryCodeInOrderEntersTheBootloader)
{
    const auto code = bootloaderEntryCode();
    // Before each byte the status still shows the application, so the device enters the bootloader
    // only with the last byte; each byte is sent as its own system command.
    for (std::size_t i = 0; i < code.size(); ++i) {
        EXPECT_EQ(client.bootStatus(), kApplication) << i;
        EXPECT_EQ(client.command(code[i]), kWriteDone) << i;
    }
    EXPECT_EQ(client.bootStatus(), kBootloader);
    FirmwareView v = client.sim.firmware();
    EXPECT_TRUE(v.inBootloader);
    EXPECT_EQ(v.bootloaderEntries, 1u);
    // Every byte of the code is logged as a system command, in the order sent.
    EXPECT_EQ(v.systemCommands, Bytes(code.begin(), code.end()));
    // Once more while in the bootloader: nothing changes.
    EXPECT_TRUE(client.sendEntryCode());
    EXPECT_EQ(client.sim.firmware().bootloaderEntries, 1u);
    EXPECT_EQ(client.bootStatus(), kBootloader);
}

TEST_F(Boot, ABrokenEntryCodeStartsTheSequenceAgain)
{
    const auto code = bootloaderEntryCode();
    struct Case {
        const char* name;
        Bytes sent;
        Bytes answers;  // per byte: 1 accepted, 0 refused
        bool entered;
    };
    // codeBytes(from, to) copies code[from, to); 9 is the full code length used in the cases
    // below.
    auto codeBytes = [&](std::size_t from, std::size_t to) {
        return Bytes(code.begin() + from, code.begin() + to);
    };
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    // Bytes that belong to the code are accepted one by one even in the wrong order, so only the
    // status read decides; a foreign byte (0x01) or an activation inside is refused and breaks the
    // sequence; after a foreign byte a full code still enters, and a code started afresh in the
    // middle of another counts from its own first byte (5 + 9 = 14 bytes, all accepted).
    const Case cases[] = {
        {"complete", codeBytes(0, 9), Bytes(9, 1), true},
        {"eight bytes", codeBytes(0, 8), Bytes(8, 1), false},
        {"two bytes swapped", join({codeBytes(0, 3), {code[4], code[3]}, codeBytes(5, 9)}), Bytes(9, 1),
         false},
        {"a foreign byte inside", join({codeBytes(0, 4), {0x01}, codeBytes(4, 9)}),
         join({Bytes(4, 1), {0}, Bytes(5, 1)}), false},
        {"a foreign byte, then the whole code", join({codeBytes(0, 4), {0x01}, codeBytes(0, 9)}),
         join({Bytes(4, 1), {0}, Bytes(9, 1)}), true},
        {"the first byte again inside, then the rest", join({codeBytes(0, 5), codeBytes(0, 9)}), Bytes(14, 1),
         true},
        {"activate inside breaks it",
         join({codeBytes(0, 5), {system_command::kActivateFirmware}, codeBytes(5, 9)}),
         join({Bytes(5, 1), {0}, Bytes(4, 1)}), false},
    };
    // A fresh client per case, so a broken sequence cannot carry over into the next case.
    for (const auto& c : cases) {
        FirmwareClient fresh;
        fresh.bringToOperate();
        for (std::size_t i = 0; i < c.sent.size(); ++i) {
            Bytes answer = fresh.command(c.sent[i]);
            // An answer flag of 1 expects write done; 0 only expects some other answer.
            if (c.answers[i])
                EXPECT_EQ(answer, kWriteDone) << c.name << " byte " << i;
            else
                EXPECT_NE(answer, kWriteDone) << c.name << " byte " << i;
        }
        EXPECT_EQ(fresh.bootStatus(), c.entered ? kBootloader : kApplication) << c.name;
    }
}

TEST_F(Boot, SystemCommandsAreSingleBytesAndWriteOnly)
{
    // A system command write needs exactly one data byte: none is an underrun, two are an overrun.
    EXPECT_EQ(client.write(kSystemCommandIndex, {}), writeError(isdu_error::kLengthUnderrun));
    EXPECT_EQ(client.write(kSystemCommandIndex, {0x80, 0x80}), writeError(isdu_error::kLengthOverrun));
    // 0x01 is not among the system commands the device knows.
    EXPECT_EQ(client.command(0x01), writeError(isdu_error::kFunctionNotAvailable));
    EXPECT_EQ(client.isdu(isduWrite(kSystemCommandIndex, 1, {0x80})),
              writeError(isdu_error::kSubindexNotAvailable));
    // The library's recovery request is a read of index 2 (its buffer's 0x80 never travels).
    EXPECT_EQ(client.read(kSystemCommandIndex), readError(isdu_error::kAccessDenied));
    // The refused read is still counted, and it does not reset the device.
    EXPECT_EQ(client.sim.firmware().systemCommandReads, 1u);
    EXPECT_EQ(client.sim.firmware().resets, 0u);
    // The boot status is read-only and is served only under subindex 0.
    EXPECT_EQ(client.write(kBootStatusIndex, {1}), writeError(isdu_error::kAccessDenied));
    EXPECT_EQ(client.read(kBootStatusIndex, 1), readError(isdu_error::kSubindexNotAvailable));
}

TEST_F(Boot, ACompleteUpdateAdoptsTheImageAndReturnsToTheApplication)
{
    const Bytes image = patternImage(64 * 1024, 11);
    EXPECT_EQ(client.bootStatus(), kApplication);
    ASSERT_TRUE(client.sendEntryCode());
    EXPECT_EQ(client.bootStatus(), kBootloader);
    // In the bootloader the firmware id is taken without any config change.
    ASSERT_EQ(client.transfer(blob_id::kFirmware, image), kWriteDone);
    EXPECT_TRUE(client.sim.firmware().firmwarePending);
    // The transfer alone installs nothing; the image waits as pending until activation.
    EXPECT_TRUE(client.sim.installedFirmware().empty());
    // Activation installs the image byte for byte and returns the device to its application.
    EXPECT_EQ(client.command(system_command::kActivateFirmware), kWriteDone);
    EXPECT_EQ(client.bootStatus(), kApplication);
    EXPECT_TRUE(client.sim.installedFirmware() == image);
    FirmwareView v = client.sim.firmware();
    EXPECT_EQ(v.firmwareUpdates, 1u);
    EXPECT_EQ(v.activations, 1u);
    EXPECT_FALSE(v.firmwarePending);
    // The image is used up: activating again has nothing to activate.
    EXPECT_EQ(client.command(system_command::kActivateFirmware),
              writeError(isdu_error::kFunctionTemporarilyUnavailable));
}

TEST_F(Boot, ActivationNeedsTheBootloaderAndAFirmwareBlob)
{
    const uint8_t activate = system_command::kActivateFirmware;
    const Bytes refused = writeError(isdu_error::kFunctionTemporarilyUnavailable);
    EXPECT_EQ(client.command(activate), refused);  // application
    ASSERT_TRUE(client.sendEntryCode());
    EXPECT_EQ(client.command(activate), refused);  // bootloader, no image
    ASSERT_EQ(client.transfer(blob_id::kVmm, patternImage(100)), kWriteDone);
    EXPECT_EQ(client.command(activate), refused);  // another BLOB id is no firmware
    // An aborted firmware transfer leaves nothing to activate.
    ASSERT_EQ(client.blob(startMessage(blob_id::kFirmware)), kWriteDone);
    ASSERT_EQ(client.blob(kAbortMessage), kWriteDone);
    EXPECT_EQ(client.command(activate), refused);
    EXPECT_EQ(client.bootStatus(), kBootloader);
    FirmwareView v = client.sim.firmware();
    // All four refused activation commands are counted, and none of them activated anything.
    EXPECT_EQ(v.activationCommands, 4u);
    EXPECT_EQ(v.activations, 0u);
    EXPECT_TRUE(client.sim.installedFirmware().empty());
}

TEST_F(Boot, TheDeviceCanTakeSomeStatusReadsToLeaveTheBootloader)
{
    SimulatorConfig config;
    // Two status reads after activation still answer with the bootloader.
    config.firmware.bootloaderReadsAfterActivation = 2;
    FirmwareClient slow(config);
    slow.bringToOperate();
    ASSERT_TRUE(slow.sendEntryCode());
    Bytes image = patternImage(1000, 2);
    ASSERT_EQ(slow.transfer(blob_id::kFirmware, image), kWriteDone);
    ASSERT_EQ(slow.command(system_command::kActivateFirmware), kWriteDone);
    // Right after activation two reads remain; the first two status reads show the bootloader and
    // the third shows the application.
    EXPECT_EQ(slow.sim.firmware().readsUntilApplication, 2u);
    EXPECT_EQ(slow.bootStatus(), kBootloader);
    EXPECT_EQ(slow.bootStatus(), kBootloader);
    EXPECT_EQ(slow.bootStatus(), kApplication);
    EXPECT_EQ(slow.bootStatus(), kApplication);
    EXPECT_EQ(slow.sim.installedFirmware(), image);
}

TEST_F(Boot, AnActivationCanRestartTheDevice)
{
    SimulatorConfig config;
    // An activation with restart cycles drops the port back to no device and lets it come up
    // again.
    config.firmware.activationRestartCycles = 5;
    FirmwareClient restarting(config);
    restarting.bringToOperate();
    ASSERT_TRUE(restarting.sendEntryCode());
    ASSERT_EQ(restarting.transfer(blob_id::kFirmware, patternImage(10)), kWriteDone);
    ASSERT_EQ(restarting.command(system_command::kActivateFirmware), kWriteDone);
    EXPECT_EQ(restarting.sim.port().phase, PortPhase::NoDevice);
    // At most 100 cycles are allowed for the port to reach operate again after the 5 configured
    // restart cycles.
    for (int i = 0; i < 100 && restarting.sim.port().phase != PortPhase::Operate; ++i) restarting.cycle();
    EXPECT_EQ(restarting.sim.port().phase, PortPhase::Operate);
    // After the restart the device runs its application.
    EXPECT_EQ(restarting.bootStatus(), kApplication);
}

TEST_F(Boot, AResetLeavesTheBootloaderAndDropsTransferAndImage)
{
    ASSERT_TRUE(client.sendEntryCode());
    // A firmware image is left pending, and then a new firmware transfer is started on top of it.
    ASSERT_EQ(client.transfer(blob_id::kFirmware, patternImage(100)), kWriteDone);
    ASSERT_EQ(client.blob(startMessage(blob_id::kFirmware)), kWriteDone);
    // The reset leaves the bootloader, ends the transfer in progress and drops the pending image.
    EXPECT_EQ(client.command(system_command::kDeviceReset), kWriteDone);
    EXPECT_EQ(client.bootStatus(), kApplication);
    FirmwareView v = client.sim.firmware();
    EXPECT_EQ(v.resets, 1u);
    EXPECT_FALSE(v.firmwarePending);
    EXPECT_EQ(v.blob.state, BlobState::Idle);
    EXPECT_TRUE(client.sim.installedFirmware().empty());
    // Entering the bootloader again finds no image, so activation is still refused.
    ASSERT_TRUE(client.sendEntryCode());
    EXPECT_EQ(client.command(system_command::kActivateFirmware),
              writeError(isdu_error::kFunctionTemporarilyUnavailable));
}

TEST_F(Boot, EnteringTheBootloaderDropsATransferUnderWay)
{
    // A VMM transfer is started while the application runs.
    ASSERT_EQ(client.blob(startMessage(blob_id::kVmm)), kWriteDone);
    ASSERT_TRUE(client.sendEntryCode());
    // Entering the bootloader ends that transfer.
    EXPECT_EQ(client.sim.firmware().blob.state, BlobState::Idle);
}

TEST_F(Boot, ADeviceCanStartInItsBootloader)
{
    SimulatorConfig config;
    // A device started in its bootloader needs no entry code, so no entry is counted.
    config.firmware.startInBootloader = true;
    FirmwareClient stuck(config);
    stuck.bringToOperate();
    EXPECT_EQ(stuck.bootStatus(), kBootloader);
    Bytes image = patternImage(500, 3);
    ASSERT_EQ(stuck.transfer(blob_id::kFirmware, image), kWriteDone);
    ASSERT_EQ(stuck.command(system_command::kActivateFirmware), kWriteDone);
    EXPECT_EQ(stuck.bootStatus(), kApplication);
    EXPECT_EQ(stuck.sim.installedFirmware(), image);
    EXPECT_EQ(stuck.sim.firmware().bootloaderEntries, 0u);
}

TEST(Identity, VendorAndHardwareIdObjects)
{
    struct Case {
        const char* name;
        SimulatorConfig config;
        Bytes vendor;
        Bytes hardware;
    };
    SimulatorConfig other;
    other.device.vendorId = 0x0102;
    other.device.hardwareId = "HW-X 2 ";
    SimulatorConfig wide;
    wide.device.vendorIdObject = 0xFFFFFFFE;
    wide.device.hardwareId = "";
    // The 16-bit vendor id 0x0102 shows in the 4-byte object with two zero bytes in front, a
    // 32-bit object fills all four bytes, a trailing space in the hardware id is kept, and an
    // empty hardware id reads as empty data.
    const Case cases[] = {
        {"defaults", {}, {0x00, 0x00, 0x7E, 0x51}, text("SD200-HW-A1")},
        {"the 16-bit vendor id and a hardware id with a trailing space",
         other,
         {0, 0, 0x01, 0x02},
         text("HW-X 2 ")},
        {"a 32-bit vendor id object and an empty hardware id", wide, {0xFF, 0xFF, 0xFF, 0xFE}, {}},
    };
    for (const auto& c : cases) {
        FirmwareClient client(c.config);
        client.bringToOperate();
        EXPECT_EQ(client.read(param::kVendorIdObject, param::kVendorIdObjectSubindex), readData(c.vendor))
            << c.name;
        EXPECT_EQ(client.read(param::kHardwareId), readData(c.hardware)) << c.name;
    }
    FirmwareClient client;
    client.bringToOperate();
    // The vendor object is refused under subindex 0 as a missing subindex; writes to it or to the
    // hardware id are refused as access denied.
    EXPECT_EQ(client.read(param::kVendorIdObject, 0), readError(isdu_error::kSubindexNotAvailable));
    EXPECT_EQ(client.isdu(isduWrite(param::kVendorIdObject, 1, {0, 0, 0, 1})),
              writeError(isdu_error::kAccessDenied));
    EXPECT_EQ(client.write(param::kHardwareId, text("x")), writeError(isdu_error::kAccessDenied));
    // The Direct Parameter page keeps the 16-bit vendor id of the identity.
    Bytes page = client.read(0x0000);
    ASSERT_EQ(page.size(), 5u + 16u);
    EXPECT_EQ(page[4 + 7] << 8 | page[4 + 8], 0x7E51);
}

}  // namespace
}  // namespace iolsim::test
