// The top-level ISP driver: the one object through which drivers and filters register handlers
// for the ISP's interrupt sources, route data sources to destinations, start sources and read the
// ISP's time code. One exists while the ISP is up; the generation-12 driver runs the dispatch on
// the handler table kept here.

#pragma once

#include <cstdint>

#include "irisk/bases/CDeviceDriver.h"
#include "irisk/bases/frontend_types.h"
#include "vrm/pools/pooled.h"

namespace irisk {

class CConfigDrv : public CDeviceDriver {
 public:
  /// Runs in interrupt context with the source's pending bits.
  using Callback = int (*)(void* context, uint32_t status, eHemrikInterruptSource source);

  static constexpr int kHandlersPerSource = 16;

  static inline CConfigDrv* instance = nullptr;

  CConfigDrv(const char* name, vrm::CObject* parent, uint64_t registerBase);
  ~CConfigDrv() override;

  /// The driver, made as the generation-12 one under `parent` (or the root) on first use.
  static CConfigDrv* Instance(vrm::CObject* parent);
  /// What the interrupt manager calls for every ISP line: ServiceRoutine of `context`. Returns 1.
  static int ISRCallbackWithSource(void* context, int irq);

  virtual void ServiceRoutine(int irq) = 0;
  /// A key for InterruptUnregister, never 0; 0 when the source has 16 handlers already. A source
  /// beyond the table stops the firmware.
  virtual int InterruptRegister(eHemrikInterruptSource source, Callback callback, void* context);
  /// An unknown key, 0 included, changes nothing.
  virtual void InterruptUnregister(int key);
  virtual void IRQSet(eHemrikInterruptSource source) = 0;
  virtual void IRQClearAll(eHemrikInterruptSource) {}
  virtual void IRQEnable(eHemrikInterruptSource source, uint32_t bits) = 0;
  virtual void IRQDisable(eHemrikInterruptSource source, uint32_t bits) = 0;
  /// The go bit as read back: 0 once the block took the go, 1 when it would not start.
  virtual int SourceGo(eDataSource source, eRegisterBank bank, eRegisterBank secondBank) = 0;
  virtual void SpareConfigOpA() {}
  virtual void SpareConfigOpB() {}
  virtual void DataDestinationSet(eDataSource, eDataDestination, bool) {}
  virtual int DataDestinationConfig(eDataSource source, eDataDestination destination,
                                    eRegisterBank bank) = 0;
  virtual int InSel(eInSel selector, eDataDestination destination) = 0;
  virtual void TimerConfig(bool enable, uint8_t divider) = 0;
  virtual void TimeCodeGet(uint32_t* low, uint32_t* high) const = 0;
  virtual uint32_t AXIRFEError() const = 0;
  virtual uint32_t AXIRBEError() const = 0;
  virtual uint32_t AXIWFEError() const = 0;
  virtual uint32_t AXIWFEError2() const = 0;
  virtual uint32_t AXIWBEError() const = 0;
  virtual void Mask(eHemrikInterruptSource source) = 0;
  virtual void Unmask(eHemrikInterruptSource source) = 0;
  virtual int SensorReset(uint32_t channel, bool assert) = 0;
  virtual int SensorShutdown(uint32_t channel, bool assert) = 0;
  virtual int SensorMIPICSIClockGating(uint32_t channel, bool gate) = 0;
  virtual int SensorClockEnable(uint32_t channel, bool enable, uint32_t frequency) = 0;
  virtual int BEIFConfig(uint32_t channel, eHemrikBEIFChromaAlignment alignment,
                         eHemrikBEIFPixFormat format, int value, eHemrikBEIFConfigInSel input) = 0;
  virtual int CheckProcessingDestinations(uint32_t destinations) = 0;
  virtual uint32_t IspTimestampFrequency() = 0;
  virtual void IspClockOff() = 0;
  /// Saturates at 0xFFFFFFFF.
  virtual uint32_t ClockToMicroSecondConvert(uint32_t ticks) = 0;
  virtual uint32_t IspTimerFrequency() = 0;
  virtual uint32_t IspSMBFrequency() = 0;
  virtual void SensorInterfaceQChainSet(uint32_t, eRegisterBank, uint64_t) {}
  virtual void SispBWROverride(bool, uint8_t, bool, uint8_t) {}
  virtual void SispLTROverride(bool, uint8_t, bool, uint8_t) {}
  virtual void SIFLatencyToleranceFactorSet(uint32_t, eRegisterBank, uint64_t) {}

 protected:
  struct sHandlerNode {
    uint32_t key;
    sHandlerNode* next;
    Callback callback;
    void* context;
  };
  struct sSourceHandlers {
    sHandlerNode nodes[kHandlersPerSource];
    sHandlerNode* free;
    sHandlerNode* used;
    uint64_t usedCount;
  };

  /// Walked by the interrupt service routine without the lock; changed only under it.
  vrm::CPooledResource lock_;
  sSourceHandlers handlers_[kInterruptSourceCount];
  uint32_t unmaskCount_[kInterruptSourceCount] = {};
  uint32_t destinations_[kDataSourceCount] = {};
};

}  // namespace irisk
