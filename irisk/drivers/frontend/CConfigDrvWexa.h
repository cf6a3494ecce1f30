// The generation-12 top-level ISP driver: its 63 interrupt lines (32 to 94), each dispatched to
// the handlers of its one or two sources; the per-source unmask counts; routing of the 36 data
// sources and starting them; input selectors, the time-stamp timer, queue chains, latency
// tolerances, bandwidth overrides and the AXI error registers.

#pragma once

#include <cstdint>

#include "base/registers.h"
#include "irisk/drivers/frontend/CConfigDrv.h"

namespace irisk {

class CConfigDrvWexa : public CConfigDrv {
 public:
  static constexpr uint64_t kRegisterBase = 0x2'2B80'0000;
  static constexpr uint32_t kLines = 63;
  static constexpr int kFirstLine = 32;
  static constexpr uint32_t kSources = 77;

  /// Where a source's pending bits are: (status & mask); writing them to the status clears them.
  struct sSourceDescriptor {
    uint32_t irq;
    uint32_t statusOffset;
    uint32_t enableOffset;
    uint32_t mask;
  };

  /// The engine's check of the DMA channels that a source start activates, run just before the go
  /// word is written; its result is the engine's to report. Null until the engine installs it.
  using DmaSanityCheck = int (*)(eDataSource source, eRegisterBank bank, eRegisterBank secondBank,
                                 uint32_t goWord, uint64_t registers);
  static inline DmaSanityCheck dmaSanityCheck = nullptr;

  /// A second bank of this value means the same bank as the first.
  static constexpr uint32_t kSameBank = 0xFF;

  /// Registers a handler on every line and runs Reset. Not from an interrupt handler.
  CConfigDrvWexa(const char* name, vrm::CObject* parent, uint64_t registerBase);
  /// Puts the ISP's blocks through reset; waits 4 kernel ticks.
  ~CConfigDrvWexa() override;

  int Reset() override;
  int Standby(bool enter) override;
  /// Interrupt context: hands each of the line's sources its pending bits, then clears them.
  void ServiceRoutine(int irq) override;
  int InterruptRegister(eHemrikInterruptSource source, Callback callback, void* context) override;
  void InterruptUnregister(int key) override;
  void IRQSet(eHemrikInterruptSource source) override;
  void IRQClearAll(eHemrikInterruptSource source) override;
  void IRQEnable(eHemrikInterruptSource source, uint32_t bits) override;
  void IRQDisable(eHemrikInterruptSource source, uint32_t bits) override;
  int SourceGo(eDataSource source, eRegisterBank bank, eRegisterBank secondBank) override;
  void DataDestinationSet(eDataSource source, eDataDestination destination, bool on) override;
  int DataDestinationConfig(eDataSource source, eDataDestination destination,
                            eRegisterBank bank) override;
  int InSel(eInSel selector, eDataDestination destination) override;
  void TimerConfig(bool enable, uint8_t divider) override;
  void TimeCodeGet(uint32_t* low, uint32_t* high) const override;
  uint32_t AXIRFEError() const override;
  uint32_t AXIRBEError() const override;
  uint32_t AXIWFEError() const override;
  uint32_t AXIWFEError2() const override;
  uint32_t AXIWBEError() const override;
  void Mask(eHemrikInterruptSource source) override;
  void Unmask(eHemrikInterruptSource source) override;
  int SensorReset(uint32_t channel, bool assert) override;
  int SensorShutdown(uint32_t channel, bool assert) override;
  int SensorMIPICSIClockGating(uint32_t channel, bool gate) override;
  int SensorClockEnable(uint32_t channel, bool enable, uint32_t frequency) override;
  int BEIFConfig(uint32_t channel, eHemrikBEIFChromaAlignment alignment,
                 eHemrikBEIFPixFormat format, int value, eHemrikBEIFConfigInSel input) override;
  int CheckProcessingDestinations(uint32_t destinations) override;
  uint32_t IspTimestampFrequency() override;
  void IspClockOff() override;
  uint32_t ClockToMicroSecondConvert(uint32_t ticks) override;
  uint32_t IspTimerFrequency() override { return 24000000; }
  uint32_t IspSMBFrequency() override { return 24000000; }
  void SensorInterfaceQChainSet(uint32_t channel, eRegisterBank bank, uint64_t chain) override;
  void SispBWROverride(bool lowOn, uint8_t low, bool highOn, uint8_t high) override;
  void SispLTROverride(bool lowOn, uint8_t low, bool highOn, uint8_t high) override;
  void SIFLatencyToleranceFactorSet(uint32_t channel, eRegisterBank bank, uint64_t factor) override;

 protected:
  base::RegisterBlock Registers() const { return base::RegisterBlock(registerBase_); }
  const sSourceDescriptor& SourceAt(eHemrikInterruptSource source) const;
  /// Programs the routing register of the destinations that have one, with the value for `source`.
  void RoutingSet(eDataSource source, eDataDestination destination) const;

  uint32_t lineCount_ = kLines;
  uint32_t lineHandles_[kLines] = {};
  uint32_t extendedDestinations_[kDataSourceCount] = {};
  const sSourceDescriptor* sources_[kSources] = {};
};

/// Makes the driver "WexaConfigDrv" under `parent` at the ISP's register base.
CConfigDrv* CConfigDrvHxInit(vrm::CObject* parent);

}  // namespace irisk
