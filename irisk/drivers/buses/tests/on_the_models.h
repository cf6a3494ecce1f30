// Test fixtures for drivers that run natively against the simulator's device models: the native
// machine, a 1 ms kernel tick from its clock, and the models' interrupt lines that a test routes to
// the chip's interrupt controller, as far as a few sources go; and on it the ISP's SMBus master
// with its controller.
#pragma once

#include <gmock/gmock.h>

#include <utility>
#include <vector>

#include "irisk/drivers/buses/CSMBusController.h"
#include "rtxc/native/interrupts.h"
#include "rtxc/rtxc.h"
#include "sim/core/clock.h"
#include "sim/devices/isp_smb/smb_master.h"
#include "sim/native/native_machine.h"
#include "vrm/core/CRoot.h"
#include "vrm/port/kernel.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {

class OnTheModels : public testing::Test {
 protected:
  OnTheModels() {
    fixture_ = this;
    rtxc::native::UseMachine(TakeIrq);
    tick_.Start(sim::kMillisecond);
  }
  ~OnTheModels() override {
    rtxc::native::UseMachine(nullptr);
    fixture_ = nullptr;
  }

  void Route(sim::Signal& line, int number) {
    routes_.push_back({&line, number});
    line.OnChange([this](bool) { UpdateIrq(); });
  }
  void UpdateIrq() {
    bool raised = tick_due_;
    for (const sRoute& route : routes_) {
      raised = raised || (delivering && route.line->IsRaised());
    }
    machine_.irq.Set(raised);
  }

  static void* TakeIrq(void* frame) {
    OnTheModels& test = *fixture_;
    if (std::exchange(test.tick_due_, false)) {
      KS_ISRtick();
    }
    for (const sRoute& route : test.routes_) {
      if (test.delivering && route.line->IsRaised() && test.rig_.IsUnmasked(route.number)) {
        test.rig_.Interrupt(route.number);
      }
    }
    test.UpdateIrq();
    return frame;
  }

  struct sRoute {
    sim::Signal* line;
    int number;
  };
  static inline OnTheModels* fixture_ = nullptr;
  sim::NativeMachine machine_;
  bool tick_due_ = false;
  sim::Timer tick_{machine_.clock, [this] {
                     tick_due_ = true;
                     UpdateIrq();
                     tick_.StartAt(tick_.deadline() + sim::kMillisecond);
                   }};
  std::vector<sRoute> routes_;
  /// While clear, the routed lines are held back, as with the controller masked.
  bool delivering = true;
  vrm::CNativeRig rig_;
};

/// The ISP's first SMBus master block on its model, and the controller that drives it, reset and
/// ready for transfers.
class SmbOnTheModel : public OnTheModels {
 protected:
  static constexpr uint64_t kSmb = 0x2'2BAF'0000;
  static constexpr int kSmbLine = 0;

  SmbOnTheModel() {
    machine_.bus.Map(kSmb, sim::SmbMaster::kBytes, master_);
    Route(master_.interrupt, kSmbLine);
    smb_ = new CSMBusController("Smb00", vrm::CRoot::Instance(), kSmb, kSmbLine, 20);
    smb_->SetSMBRegisters(0, 0);
    vrm::os::TaskDelay(2);  // the task resets the block and installs its handler
  }
  ~SmbOnTheModel() override { delete smb_; }

  sim::SmbMaster master_{machine_.clock, 0};
  CSMBusController* smb_ = nullptr;
};

}  // namespace irisk
