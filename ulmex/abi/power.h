// The power states of a coprocessor and of the application processor (AP), and their wire codes.
#pragma once

#include <cstdint>

/// A higher number is more awake.
enum : uint32_t {
  ULX_POWER_INVALID = 0,
  ULX_POWER_OFF = 1,  // nothing is kept; also the state before the first start
  ULX_POWER_SUSPEND = 3,
  ULX_POWER_HIBERNATE = 4,
  ULX_POWER_HIBERNATE_SHARED = 5,  // as 4, but the host's buffers stay
  ULX_POWER_SLEEP = 8,             // the core loses its registers; the host's buffers stay
  ULX_POWER_NAP = 16,              // idle, entered without the host
  ULX_POWER_QUIESCED = 32,         // running, with the host's services withdrawn
  ULX_POWER_ON = 33,
};

namespace ulmex {

struct PowerCode {
  uint32_t state;
  uint16_t code;
};

/// Set in a code when the host's buffers outlive the state.
inline constexpr uint16_t kPowerCodeKeepsBuffers = 0x200;

inline constexpr PowerCode kPowerCodes[] = {
    {ULX_POWER_OFF, 0},
    {ULX_POWER_SUSPEND, 1},
    {ULX_POWER_SLEEP, 1 | kPowerCodeKeepsBuffers},
    {ULX_POWER_SUSPEND, 2},
    {ULX_POWER_SLEEP, 2 | kPowerCodeKeepsBuffers},
    {ULX_POWER_HIBERNATE, 3},
    {ULX_POWER_HIBERNATE_SHARED, 3 | kPowerCodeKeepsBuffers},
    {ULX_POWER_QUIESCED, 16},
    {ULX_POWER_ON, 32},
};

}  // namespace ulmex
