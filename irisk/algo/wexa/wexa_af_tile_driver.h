// The dense AF tile grid programs its grid through the AF-tile operations of a statistics block
// driver; this hands them to the generation-12 front-end statistics driver of the frame's block.
#pragma once

#include "irisk/drivers/festats/CAFTileDriver.h"
#include "irisk/engine/blocks/CISPFEStatsDrv.h"

namespace irisk {

class CWexaAFTileDriver final : public CAFTileDriver {
 public:
  void Bind(CISPFEStatsDrv* driver) { driver_ = driver; }

  void AFTileRegisonSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) override {
    if (driver_ != nullptr) {
      driver_->AFTileRegisonSet(x0, y0, x1, y1);
    }
  }
  void AFTileIntervalSet(uint16_t height, uint16_t width) override {
    if (driver_ != nullptr) {
      driver_->AFTileIntervalSet(height, width);
    }
  }
  void AFTileOutSelectSet(eAFTileOutSelMode mode) override {
    if (driver_ != nullptr) {
      driver_->AFTileOutSelectSet(mode);
    }
  }
  void AFTileIntegralModeSet(eAFTileOutSelMode mode, bool enable) override {
    if (driver_ != nullptr) {
      driver_->AFTileIntegralModeSet(mode, enable);
    }
  }

 private:
  CISPFEStatsDrv* driver_ = nullptr;
};

}  // namespace irisk
