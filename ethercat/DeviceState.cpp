/*
 * Translates between the library's device state codes and the AL state values the master reads and
 * writes, one exact value per state. kAlError is the error flag and stands for both an unknown
 * request and an error answer.
 */
#include "ethercat/DeviceState.h"

namespace {
// AL state values as they stand in the AL control and status registers.
constexpr uint16_t kAlInit = 0x01;
constexpr uint16_t kAlPreOperational = 0x02;
constexpr uint16_t kAlBootstrap = 0x03;
constexpr uint16_t kAlSafeOperational = 0x04;
constexpr uint16_t kAlOperational = 0x08;
constexpr uint16_t kAlError = 0x10;
}  // namespace

uint16_t toEtherCatState(int stateCode)
{
    switch (stateCode) {
    case DeviceStateInit: return kAlInit;
    case DeviceStatePreOperational: return kAlPreOperational;
    case DeviceStateBootstrap: return kAlBootstrap;
    case DeviceStateSafeOperational: return kAlSafeOperational;
    case DeviceStateOperational: return kAlOperational;
    default: return kAlError;
    }
}

int toDeviceStateCode(uint16_t etherCatState)
{
    switch (etherCatState) {
    case kAlInit: return DeviceStateInit;
    case kAlPreOperational: return DeviceStatePreOperational;
    case kAlBootstrap: return DeviceStateBootstrap;
    case kAlSafeOperational: return DeviceStateSafeOperational;
    case kAlOperational: return DeviceStateOperational;
    case kAlError: return DeviceStateError;
    // Only exact values match: PRE-OP with the error flag set (0x12) and a state of 0 both give
    // DeviceStateOther.
    default: return DeviceStateOther;
    }
}
