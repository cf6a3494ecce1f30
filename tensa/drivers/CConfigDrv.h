// The driver through which tensa reads the time base and registers interrupt sources. The base
// keeps the handler registrations; this generation's driver has the time base and a table of
// sources, none of which has an interrupt here.
#pragma once

#include <cstdint>

#include "tensa/drivers/CDeviceDriver.h"
#include "vrm/pools/pooled.h"

namespace tensa {

/// The interrupt sources, by number; this generation knows only the first.
enum eHemrikInterruptSource : uint32_t {
  eHemrikInterruptSource_0 = 0,
  eHemrikInterruptSource_max = 256,
};

class CConfigDrv : public CDeviceDriver {
 public:
  static constexpr uint32_t kSources = eHemrikInterruptSource_max;
  static constexpr uint32_t kHandlers = 4;  // ours
  using Handler = int (*)(void* context);

  /// Makes this generation's driver on first use, under `parent` or the root.
  static CConfigDrv* Instance(vrm::CObject* parent = nullptr);
  static inline CConfigDrv* instance = nullptr;

  ~CConfigDrv() override;

  int Reset() override { return 0; }
  int Standby(bool) override { return 1; }

  uint64_t ServiceRoutine(uint64_t value) { return value; }
  /// Source 0 only. The key, or 0 when refused or no record is free.
  virtual uint32_t InterruptRegister(uint32_t source, Handler handler, void* context);
  /// False for a key that is not registered.
  virtual bool InterruptUnregister(uint32_t key);
  virtual void IRQSet(uint32_t source) = 0;
  virtual void IRQEnable(uint32_t source, uint32_t bits) = 0;
  virtual void IRQDisable(uint32_t source, uint32_t bits) = 0;
  virtual void TimeCodeGet(uint32_t* low, uint32_t* high) const = 0;
  virtual uint32_t AXIRFEError() const = 0;
  virtual uint32_t AXIRBEError() const = 0;
  virtual uint32_t AXIWFEError() const = 0;
  virtual uint32_t AXIWFEError2() const = 0;
  virtual uint32_t AXIWBEError() const = 0;
  virtual void Mask(uint32_t source) = 0;
  virtual void Unmask(uint32_t source) = 0;
  virtual uint32_t IspTimestampFrequency() const = 0;
  virtual uint32_t ClockToMicroSecondConvert(uint32_t ticks) const = 0;
  virtual uint32_t IspTimerFrequency() const = 0;

 protected:
  CConfigDrv(const char* name, vrm::CObject* parent, uint64_t base);

  vrm::CPooledResource lock_{"mutex != (VRMMUTEX) 0"};
  uint32_t activeHandlers_ = 0;

 private:
  struct sHandler {
    uint32_t key;
    Handler handler;
    void* context;
    bool active;
  };

  sHandler handlers_[kHandlers] = {};
};

/// This generation's driver: "VornConfigDrv" over the engine block.
CConfigDrv* CConfigDrvHxInit(vrm::CObject* parent);

class CConfigDrvVorn final : public CConfigDrv {
 public:
  CConfigDrvVorn(const char* name, vrm::CObject* parent, uint64_t base);

  uint32_t InterruptRegister(uint32_t source, Handler handler, void* context) override;
  bool InterruptUnregister(uint32_t key) override;
  void IRQSet(uint32_t source) override;
  void IRQEnable(uint32_t source, uint32_t bits) override;
  void IRQDisable(uint32_t source, uint32_t bits) override;
  void TimeCodeGet(uint32_t* low, uint32_t* high) const override;
  // The bus-error flags: none in this generation.
  uint32_t AXIRFEError() const override { return 0; }
  uint32_t AXIRBEError() const override { return 0; }
  uint32_t AXIWFEError() const override { return 0; }
  uint32_t AXIWFEError2() const override { return 0; }
  uint32_t AXIWBEError() const override { return 0; }
  void Mask(uint32_t source) override;
  void Unmask(uint32_t source) override;
  uint32_t IspTimestampFrequency() const override { return IspTimerFrequency(); }
  uint32_t ClockToMicroSecondConvert(uint32_t ticks) const override;
  uint32_t IspTimerFrequency() const override;

 private:
  struct sSource {
    uint32_t interrupt;  // kNoInterrupt for none
    uint32_t setOffset;
    uint32_t enableOffset;
    uint32_t mask;
  };
  static constexpr uint32_t kNoInterrupt = 0xFFFF;

  /// Null for a source out of range.
  const sSource* SourceGet(uint32_t source) const;

  uint32_t useCounts_[kSources] = {};
};

}  // namespace tensa
