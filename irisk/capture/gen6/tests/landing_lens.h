// A focus actuator whose lens lands where it is told at once and which notes every move.
#pragma once

#include <cstdint>
#include <vector>

#include "irisk/bases/CAutoFocusDevice.h"

namespace irisk {

class CLandingLens : public CAutoFocusDevice {
 public:
  CLandingLens() : CAutoFocusDevice("Lens", nullptr, nullptr, 0x0C) {}
  int MoveToPosition(uint16_t position) override {
    currentPosition = position;
    moves.push_back(position);
    return 0;
  }
  void At(uint16_t position) { currentPosition = position; }
  std::vector<uint16_t> moves;
};

}  // namespace irisk
