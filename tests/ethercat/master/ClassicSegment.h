// The process-wide master wired in process to a simulated segment of three devices (own device,
// digital I/O, own device), as the tests of the classic calls use it. The error list is
// process-wide too, so each test starts and ends with it empty.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ethercat/master/MasterContext.h"
#include "ethercat/master/ethercat.h"
#include "sim/ethercat/Segment.h"

class ClassicSegment : public ::testing::Test {
protected:
    ecsim::Segment segment;
    uint8_t map[EC_IOMAPSIZE] = {};

    void SetUp() override
    {
        ecmaster::clearErrors();
        ec_init_transport(std::make_unique<ecmaster::MemoryTransport>(
            [this](std::vector<uint8_t> frame) { return segment.processFrame(frame); }));
        segment.addDevice(ecsim::ownDeviceProfile(1));
        segment.addDevice(ecsim::digitalIoProfile(2));
        segment.addDevice(ecsim::ownDeviceProfile(3));
    }
    void TearDown() override
    {
        ec_close();
        ecmaster::clearErrors();
    }
};
