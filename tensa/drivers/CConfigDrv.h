// The driver through which tensa reads the time base and registers interrupt sources. In this
// generation no source has an interrupt.
#pragma once

#include <cstdint>

#include "tensa/drivers/CDeviceDriver.h"
#include "vrm/pools/pooled.h"

namespace tensa {

class CConfigDrv : public CDeviceDriver {
 public:
  static constexpr uint32_t kSources = 256;
  static constexpr uint32_t kHandlers = 4;  // ours
  using Handler = int (*)(void* context);

  /// Makes the driver on first use, under `parent` or the root.
  static CConfigDrv* Instance(vrm::CObject* parent = nullptr);
  static inline CConfigDrv* instance = nullptr;

  ~CConfigDrv() override;

  int Reset() override { return 0; }
  int Standby(bool) override { return 1; }

  uint64_t ServiceRoutine(uint64_t value) { return value; }
  /// Source 0 only. The key, or 0 when refused or no record is free.
  uint32_t InterruptRegister(uint32_t source, Handler handler, void* context);
  /// False for a key that is not registered.
  bool InterruptUnregister(uint32_t key);
  void IRQSet(uint32_t source);
  void IRQEnable(uint32_t source, uint32_t bits);
  void IRQDisable(uint32_t source, uint32_t bits);
  void Mask(uint32_t source);
  void Unmask(uint32_t source);

  void TimeCodeGet(uint32_t* low, uint32_t* high) const;
  uint32_t IspTimerFrequency() const;
  uint32_t IspTimestampFrequency() const { return IspTimerFrequency(); }
  uint32_t ClockToMicroSecondConvert(uint32_t ticks) const;
  // The bus-error flags: none in this generation.
  uint32_t AXIRFEError() const { return 0; }
  uint32_t AXIRBEError() const { return 0; }
  uint32_t AXIWFEError() const { return 0; }
  uint32_t AXIWFEError2() const { return 0; }
  uint32_t AXIWBEError() const { return 0; }

 private:
  struct sSource {
    uint32_t interrupt;  // kNoInterrupt for none
    uint32_t setOffset;
    uint32_t enableOffset;
    uint32_t mask;
  };
  struct sHandler {
    uint32_t key;
    Handler handler;
    void* context;
    bool active;
  };
  static constexpr uint32_t kNoInterrupt = 0xFFFF;

  explicit CConfigDrv(vrm::CObject* parent);
  /// Null for a source out of range.
  const sSource* SourceGet(uint32_t source) const;

  vrm::CPooledResource lock_;
  sHandler handlers_[kHandlers] = {};
  uint32_t activeHandlers_ = 0;
  uint32_t useCounts_[kSources] = {};
};

}  // namespace tensa
