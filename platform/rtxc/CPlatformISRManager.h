// Drives the interrupt controller: masks, and the loop that turns its events into the numbers of
// "platform/rtxc/interrupts.h". Masking is a single register write and needs no lock.

#pragma once

#include <optional>

#include "platform/rtxc/interrupts.h"
#include "platform/rtxc/registers/interrupt_controller.h"
#include "vrm/hw/CISRManager.h"

namespace vrm {

class CPlatformISRManager : public CISRManager {
 public:
  CPlatformISRManager(const char* name, CObject* parent);
  ~CPlatformISRManager() override;

  /// Sets the controller up with everything masked. Then, with `restore`, unmasks the hardware
  /// lines that were unmasked at SaveIntMask; without, registers the core-dump handler and returns
  /// its handle.
  int Init(bool restore);
  void SaveIntMask();

  /// A number that has no mask is ignored.
  void Mask(int interrupt) override { MaskWrite(interrupt, true); }
  void Unmask(int interrupt) override { MaskWrite(interrupt, false); }

  /// One pin can be the source of kExternalPinInterrupt. The others do nothing until it is chosen.
  void SetExtIntSource(int pin) override { externalPin_ = pin_configuration::kPin[pin]; }
  void SetExtIntMode(int interrupt, eExternalInterruptTriggerMode mode) override;
  void ExtIntMask(int interrupt) override;
  void ExtIntUnmask(int interrupt) override;

  void ServiceRoutine() override;
  void Info() const override;

 private:
  void MaskAll();
  void MaskWrite(int interrupt, bool masked);
  void HandleInterruptTimer(uint32_t event);
  void HandleInterruptMailbox(uint32_t event);
  void HandleInterruptExternal(uint32_t event);
  void HandleDoorbells();
  void HandleIspTimers();
  void UnmaskEach(int first, uint32_t lines);

  base::RegisterBlock controller_;
  base::RegisterBlock mailbox_;
  base::RegisterBlock pins_;
  std::optional<base::Register32> externalPin_;
  uint32_t savedMasks_[interrupt_controller::kGroups] = {};
};

}  // namespace vrm
