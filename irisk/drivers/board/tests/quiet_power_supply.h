// A power supply for tests that switches nothing: every operation that a board's supply must
// give answers at once, and a test overrides only what it watches.

#pragma once

#include <cstdint>

#include "irisk/drivers/board/CPowerSupply.h"

namespace irisk::testing {

class CQuietPowerSupply : public CPowerSupply {
 public:
  explicit CQuietPowerSupply(const char* name) : CPowerSupply(name, nullptr, 0) {}
  bool CmdTurnOffDevicePower(uint32_t) override { return true; }
  uint32_t ConvertPowerRailBitfields(uint32_t, ePowerRail) override { return 0; }
  int Reset() override { return 0; }
  int Standby(bool) override { return 0; }
  bool MiscOutputSet(ePowerOutputSrc, float, int, uint32_t) override { return true; }
  bool MiscOutputParamGet(ePowerOutputParam, unsigned*) override { return false; }
};

}  // namespace irisk::testing
