// The master's thread rule: the process-data exchange runs on a thread of its own while another
// thread re-enumerates, re-maps and sets up DC again. A mapping that moves the process image to
// the other half of the caller's buffer falls between a send and its receive: the half left
// behind must stay as it was left (no late reply lands there), and the cycle must come back with
// the full working counter and the own device's looped-back outputs in the new half.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "ethercat/master/MasterContext.h"
#include "sim/ethercat/Segment.h"
#include "ethercat/master/ethercat.h"

namespace {

constexpr std::size_t kHalfBytes = EC_IOMAPSIZE / 2;
constexpr uint8_t kGuardByte = 0xA5;
constexpr int kOwnBytes = 16;  // the own device loops its four output words back into its inputs

struct Round {
    const char* what;
    bool enumerate;  // ec_config_init first, or only a new mapping from PRE-OP
    std::size_t half;
};

class ExchangeBesideConfiguration : public ::testing::Test {
protected:
    ecsim::Segment segment;
    uint8_t image[EC_IOMAPSIZE] = {};
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> cycles{0};
    std::atomic<int> lastWorkingCounter{0};
    // Holds the cycle between a send and its receive, so a mapping falls between the two.
    std::atomic<bool> holdAfterSend{false};
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    std::thread cycle;

    void SetUp() override
    {
        segment.addDevice(ecsim::ownDeviceProfile(1));
        segment.addDevice(ecsim::foreignCoeProfile(2));
        segment.addDevice(ecsim::digitalIoProfile(3));
        ec_init_transport(std::make_unique<ecmaster::MemoryTransport>(
            [this](std::vector<uint8_t> frame) { return segment.processFrame(frame); }));
        // The own device comes first in the image: its outputs open each half.
        for (std::size_t half = 0; half < 2; ++half) {
            for (int i = 0; i < kOwnBytes; ++i) {
                image[half * kHalfBytes + i] = static_cast<uint8_t>(0x40 + i);
            }
        }
    }

    void TearDown() override
    {
        stopCycle();
        ec_close();
    }

    // The cycle touches nothing but the two calls and its own counters.
    void startCycle()
    {
        cycle = std::thread([this] {
            while (!stop) {
                ec_send_processdata();
                if (holdAfterSend.exchange(false)) {
                    held = true;
                    while (!release && !stop) {
                        std::this_thread::sleep_for(std::chrono::microseconds(100));
                    }
                    release = false;
                    held = false;
                }
                lastWorkingCounter = ec_receive_processdata(EC_TIMEOUTRET);
                ++cycles;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }

    void stopCycle()
    {
        stop = true;
        if (cycle.joinable()) {
            cycle.join();
        }
    }

    static bool waitFor(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    bool waitCycles(uint64_t count)
    {
        const uint64_t until = cycles + count;
        return waitFor([&] { return cycles >= until; });
    }

    uint16_t requestAll(uint16_t state)
    {
        ec_slave[0].state = state;
        ec_writestate(0);
        return ec_statecheck(0, state, 4 * EC_TIMEOUTSTATE);
    }
};

TEST_F(ExchangeBesideConfiguration, KeepsEveryReplyInTheImageItWasSentFor)
{
    const Round rounds[] = {
        {"first start", true, 0},
        {"new mapping only", false, 1},
        {"new enumeration", true, 0},
        {"new mapping only, back", false, 1},
        {"new enumeration, same half", true, 1},
        {"new mapping only, other half", false, 0},
    };
    std::size_t previousHalf = 0;
    bool running = false;
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.what);
        if (round.enumerate) {
            ASSERT_EQ(ec_config_init(FALSE), 3);
        } else {
            ASSERT_EQ(requestAll(EC_STATE_PRE_OP), EC_STATE_PRE_OP);
        }
        if (running) {
            holdAfterSend = true;
            ASSERT_TRUE(waitFor([&] { return held.load(); }));
        }
        ASSERT_GT(ec_config_map(image + round.half * kHalfBytes), 0);
        ASSERT_EQ(ec_slave[1].outputs, image + round.half * kHalfBytes);
        ASSERT_GE(ec_slave[1].Ibytes, static_cast<uint32_t>(kOwnBytes));
        ASSERT_LE(ec_slave[0].Obytes + ec_slave[0].Ibytes, kHalfBytes);
        uint8_t* left = image + previousHalf * kHalfBytes;
        if (running && previousHalf != round.half) {
            // The frames sent before the mapping belong to the half just left: their replies
            // must not land there any more.
            std::fill(left + kOwnBytes, left + kHalfBytes, kGuardByte);
        }
        if (running) {
            release = true;
        } else {
            startCycle();
            running = true;
        }
        ASSERT_TRUE(waitCycles(5));
        ec_configdc();
        ASSERT_EQ(ec_statecheck(0, EC_STATE_SAFE_OP, 4 * EC_TIMEOUTSTATE), EC_STATE_SAFE_OP);
        ASSERT_EQ(requestAll(EC_STATE_OPERATIONAL), EC_STATE_OPERATIONAL);
        ASSERT_TRUE(waitCycles(20));
        if (previousHalf != round.half) {
            EXPECT_TRUE(
                std::all_of(left + kOwnBytes, left + kHalfBytes, [](uint8_t b) { return b == kGuardByte; }));
        }
        previousHalf = round.half;
    }
    const int fullWorkingCounter = ec_group[0].outputsWKC * 2 + ec_group[0].inputsWKC;
    const uint8_t* ownInputs = ec_slave[1].inputs;
    stopCycle();
    EXPECT_EQ(lastWorkingCounter, fullWorkingCounter);
    for (int i = 0; i < kOwnBytes; ++i) {
        EXPECT_EQ(ownInputs[i], 0x40 + i) << i;
    }
}

}  // namespace
