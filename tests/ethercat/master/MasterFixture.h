// The process-wide master wired to a fake segment through the in-memory transport.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/ethercat/master/FakeBus.h"
#include "ethercat/master/MasterContext.h"
#include "tests/ethercat/master/TestServers.h"
#include "ethercat/master/TransferError.h"
#include "ethercat/master/ethercat.h"

class MasterTest : public ::testing::Test {
protected:
    // Both mailbox sync managers of addMailboxDevice get this length, and its SII records it as
    // the mailbox size.
    static constexpr uint16_t kMailboxBytes = 128;
    fakebus::Bus bus;
    // Non-owning pointer to the transport handed to the master; it is valid only between SetUp and
    // the ec_close in TearDown, and tests use it to count the frames sent.
    ecmaster::MemoryTransport* link = nullptr;

    void SetUp() override
    {
        // Every frame the master sends is answered synchronously by the fake segment; the lambda
        // captures this, so the bus member must outlive the transport.
        auto transport = std::make_unique<ecmaster::MemoryTransport>(
            [this](std::vector<uint8_t> frame) { return bus.process(std::move(frame)); });
        // The raw pointer is taken before the move, because transport is empty afterwards.
        link = transport.get();
        ec_init_transport(std::move(transport));
    }
    // Closing here releases the process-wide master, so the next test starts from a fresh
    // ec_init_transport.
    void TearDown() override { ec_close(); }

    // Positions are 1-based like ec_slave indices; position 0 wraps to the largest size_t, so it
    // throws std::out_of_range like any position beyond the device count.
    fakebus::Device& device(size_t position) { return bus.devices.at(position - 1); }

    // A CoE + FoE device with 128-byte mailboxes and process-data SMs at 0x1100 / 0x1180.
    void addMailboxDevice(fakebus::CoeServer* coe, fakebus::FoeServer* foe = nullptr, uint32_t product = 0x77)
    {
        fakebus::Device d;
        d.eeprom = fakebus::siiImage(0x0F5E, product, 0x1000, 0x1080, kMailboxBytes, 0x0C, "MailboxDevice",
                                     {{0x1000, kMailboxBytes, 0x26, 1},
                                      {0x1080, kMailboxBytes, 0x22, 2},
                                      {0x1100, 0, 0x24, 3},
                                      {0x1180, 0, 0x20, 4}});
        // A null server is skipped, so a device may answer CoE only, FoE only or neither; when
        // both are given, each sees every mailbox message.
        d.onMailbox = [coe, foe](fakebus::Device& dev, const std::vector<uint8_t>& m) {
            if (coe) coe->handle(dev, m);
            if (foe) foe->handle(dev, m);
        };
        bus.devices.push_back(std::move(d));
    }
    // The image becomes the EEPROM as it is; the device gets no mailbox handler.
    void addImageDevice(std::vector<uint8_t> image)
    {
        fakebus::Device d;
        d.eeprom = std::move(image);
        bus.devices.push_back(std::move(d));
    }
    ecmaster::Context& context() { return ecmaster::globalContext(); }
    // The abort code of the last `ec_*` transfer call when a device aborted it, else 0.
    static uint32_t abortCodeOfLastCall()
    {
        auto error = ecmaster::lastTransferError();
        // An error of any other kind also gives 0, so 0 does not mean the call succeeded.
        return error && error->kind == ecmaster::TransferErrorKind::Aborted ? error->code : 0;
    }
    static std::string causeOfLastCall()
    {
        auto error = ecmaster::lastTransferError();
        return error ? ecmaster::describe(*error) : "none";
    }
};
