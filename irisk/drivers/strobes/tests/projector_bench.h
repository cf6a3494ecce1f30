// The projector driver on the module bench: probed on the emitter's model, fired as the capture
// core fires it, and judged by the board's emission log: what the module emitted, not what the
// driver says.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "irisk/drivers/strobes/CStrobeFenn.h"
#include "irisk/drivers/strobes/tests/module_bench.h"

namespace irisk {

class ProjectorBench : public ModuleBench {
 protected:
  ~ProjectorBench() override { driver_.reset(); }

  /// The driver on the bus, as the strobe table's probe makes it.
  void Probe() {
    driver_.reset(CStrobeFenn::IsAttached(smb_, "Projector", nullptr, 0));
    ASSERT_NE(driver_, nullptr);
  }

  /// Allowed, with a watchdog of `watchdogMs` fed now, a dot mode of `iout1` mA programmed, its
  /// channels armed and the chip out of standby.
  void Fire(uint32_t iout1 = 1000, uint32_t watchdogMs = 1000) {
    driver_->AllowOn();
    driver_->SetWDTInterval(watchdogMs);
    Program(Dot(iout1));
  }
  /// A mode armed and fired, as the capture core does it.
  void Program(const ProjectorMode* mode) { Program(*driver_, mode); }
  static void Program(CStrobeFenn& driver, const ProjectorMode* mode) {
    driver.ProjectorModeControl(mode);
    driver.LEDTorchControl(1);
    driver.LEDTorchControl(0);
  }
  static const ProjectorMode* Dot(uint32_t iout1, uint32_t width = kPulseUs) {
    static ProjectorMode mode;
    mode = {};
    mode.groups[0] = {iout1, 0, width};
    return &mode;
  }

  /// Frames with the capture core's per-frame call in each.
  void Frames(int count) {
    for (int i = 0; i < count; ++i) {
      vrm::os::TaskDelay(kFrameMs);
      driver_->LEDTorchControl(3);
    }
  }
  bool Emitting() const { return log_.Emitting(); }
  /// Emissions that were lit at some moment from `from` on.
  std::vector<sim::Emission> Since(sim::Time from) const { return log_.During(from, sim::kNever); }

  std::unique_ptr<CStrobeFenn> driver_;
};

}  // namespace irisk
