// Test fixtures for drivers that run natively against the simulator's device models: the native
// machine, a 1 ms kernel tick from its clock, and the models' interrupt lines that a test routes to
// the chip's interrupt controller, as far as a few sources go; and on it the ISP's SMBus master
// with its controller. With the rig's fake channels, the host's end of a channel can be played
// beside the models.
#pragma once

#include <gmock/gmock.h>

#include <optional>
#include <utility>
#include <vector>

#include "base/native/bus.h"
#include "irisk/bases/CSMBusController.h"
#include "rtxc/native/interrupts.h"
#include "rtxc/rtxc.h"
#include "sim/core/clock.h"
#include "sim/devices/isp_smb/smb_master.h"
#include "sim/native/native_machine.h"
#include "vrm/core/CRoot.h"
#include "vrm/port/kernel.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {

class OnTheModels : public ::testing::Test {
 protected:
  explicit OnTheModels(vrm::sRigOptions options = {}) : rig_(options) {
    fixture_ = this;
    if (options.channels) {
      bridge_.emplace(machineBus_);
    }
    rtxc::native::UseMachine(TakeIrq);
    tick_.Start(sim::kMillisecond);
  }
  ~OnTheModels() override {
    rtxc::native::UseMachine(nullptr);
    bridge_.reset();
    fixture_ = nullptr;
  }

  /// The rig's channels take over the conversion of addresses for their shared memory; register
  /// accesses still go to the machine's models.
  class CChannelsBeside final : base::port::Bus {
   public:
    explicit CChannelsBeside(base::port::Bus& registers)
        : registers_(registers), addresses_(base::port::AttachedBus()) {
      base::port::AttachBus(this);
    }
    ~CChannelsBeside() { base::port::AttachBus(&addresses_); }

   private:
    uint64_t Load(uint64_t address, unsigned bytes) override {
      return registers_.Load(address, bytes);
    }
    void Store(uint64_t address, unsigned bytes, uint64_t value) override {
      registers_.Store(address, bytes, value);
    }
    void* ToPointer(uint64_t address) override { return addresses_.ToPointer(address); }
    uint64_t ToAddress(const void* pointer) override { return addresses_.ToAddress(pointer); }

    base::port::Bus& registers_;
    base::port::Bus& addresses_;
  };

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
  base::port::Bus& machineBus_ = base::port::AttachedBus();
  vrm::CNativeRig rig_;
  std::optional<CChannelsBeside> bridge_;
};

/// The ISP's first SMBus master block on its model, and the controller that drives it, reset and
/// ready for transfers.
class SmbOnTheModel : public OnTheModels {
 protected:
  static constexpr uint64_t kSmb = 0x2'2BAF'0000;
  static constexpr int kSmbLine = 0;

  explicit SmbOnTheModel(vrm::sRigOptions options = {}) : OnTheModels(std::move(options)) {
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
