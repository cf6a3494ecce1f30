// One of the ISP's hardware timers: it counts the time-stamp clock and interrupts on reaching its
// target, optionally started by a sensor's or strobe's signal and reloaded automatically. A period
// is given in nanoseconds; the callback runs on every expiry, for a fixed number of them or
// without end.

#pragma once

#include <cstdint>

#include "base/registers.h"
#include "irisk/bases/CDeviceDriver.h"

namespace irisk {

enum eTrigger : uint32_t { kTriggerFree = 0, kTriggerTriggered = 1 };
enum eAutoReload : uint32_t { kAutoReloadOff = 0, kAutoReloadOn = 1 };
/// In register position; generation 12 also takes 0x300001 and 0x300002.
enum eExternalTriggerSource : uint32_t {
  kTriggerSource0 = 0x000000,
  kTriggerSource1 = 0x100000,
  kTriggerSource2 = 0x200000,
  kTriggerSource3 = 0x300000,
  kTriggerSource4 = 0x300001,
  kTriggerSource5 = 0x300002,
};
enum eExternalTriggerEdge : uint32_t { kTriggerEdge0 = 0, kTriggerEdge1 = 1 };
enum eTimerInterruptSource : uint32_t {
  kTimerInterruptA = 0x001,
  kTimerInterruptB = 0x010,
  kTimerInterruptC = 0x100,
  kTimerInterruptAll = 0x111,
  kTimerInterruptD = 0x112,  // generation 12's fourth source
};

namespace isp_timer {
inline constexpr uint64_t kBase = 0x2'2BAE'4000;
inline constexpr uint64_t kStride = 0x20;
inline constexpr int kFirstInterrupt = 8;

inline constexpr uint32_t kTimers = 6;

inline constexpr base::Register32 kConfig{0x00};
inline constexpr base::Field kDivider{.shift = 0, .width = 4};
inline constexpr base::Field kDividerWexa{.shift = 0, .width = 8};
inline constexpr uint32_t kAutoReloadBit = 1u << 8;
inline constexpr uint32_t kTriggeredBit = 1u << 16;
inline constexpr base::Field kTriggerSourceField{.shift = 20, .width = 2};
inline constexpr base::Field kTriggerSourceFieldWexa{.shift = 20, .width = 5};
inline constexpr uint32_t kEdgeBit = 1u << 24;
inline constexpr uint32_t kEdgeBitWexa = 1u << 25;
inline constexpr base::Register32 kControl{0x04};
inline constexpr uint32_t kEnableBit = 1u << 0;
/// Restarts the count.
inline constexpr uint32_t kClearBit = 1u << 4;
inline constexpr base::Register32 kValue{0x08};
inline constexpr base::Register32 kTarget{0x0C};
inline constexpr base::Register32 kInterruptEnable{0x10};
inline constexpr base::Register32 kInterruptStatus{0x14};
inline constexpr uint32_t kAllInterrupts = 0x111;
inline constexpr uint32_t kAllInterruptsWexa = 0x1111;
}  // namespace isp_timer

class CISPTimer : public CDeviceDriver {
 public:
  /// Runs in interrupt context with the number of the expiry.
  using Callback = void (*)(uint64_t expiry, void* argument);

  /// Registers the interrupt handler and leaves the timer stopped, with its interrupts off.
  CISPTimer(const char* name, vrm::CObject* parent, uint64_t registers, int interrupt,
            uint32_t clockHz);
  ~CISPTimer() override;

  void Info() const override;
  int Reset() override { return 0; }
  int Standby(bool) override { return 0; }

  virtual void Clear();
  virtual void Enable(bool on);
  virtual void ModeConfig(eTrigger trigger, eAutoReload reload);
  virtual void TriggerSelect(eExternalTriggerSource source, eExternalTriggerEdge edge);
  virtual void ClockDivisorSet(uint8_t divisor);
  virtual uint32_t TickGet();
  virtual void SetTarget(uint32_t ticks);
  virtual void InterruptEnable(eTimerInterruptSource source);
  virtual void InterruptDisable(eTimerInterruptSource source);
  virtual void ClearInt();
  virtual void ClearAllInt();

  /// Runs `callback` in interrupt context on each of `expiries` expiries, `periodNs` apart (held
  /// to the timer's range); fewer than 0 run until Stop. -1, changing nothing, when running
  /// already or for 0 expiries.
  int Start(uint32_t periodNs, int expiries, Callback callback, void* argument, eTrigger trigger,
            eExternalTriggerSource source, eExternalTriggerEdge edge);
  /// Also safe in the timer's callback.
  void Stop();
  bool IsRunning() const { return running_ != 0; }

  static int ISR(void* timer);

 protected:
  /// For the generation's own variant: constructs without touching the registers, which it then
  /// sets up with its own operations through Initialise.
  struct sDeferInitialise {};
  CISPTimer(const char* name, vrm::CObject* parent, uint64_t registers, int interrupt,
            uint32_t clockHz, sDeferInitialise);
  /// Stops the count and clears and disables the interrupts.
  void Initialise();

  /// The interrupt-enable bits of `source`, as this generation places them.
  virtual uint32_t InterruptBits(eTimerInterruptSource source) const;
  virtual uint32_t AllInterruptBits() const { return isp_timer::kAllInterrupts; }
  /// Writes `source` into the trigger-source field; false for a value it does not take.
  virtual bool TriggerSourceSet(eExternalTriggerSource source);
  virtual uint32_t EdgeBit() const { return isp_timer::kEdgeBit; }

  base::RegisterBlock Registers() const { return base::RegisterBlock(registerBase_); }

  uint32_t interrupt_;
  uint32_t handle_ = 0;
  Callback callback_ = nullptr;
  void* argument_ = nullptr;
  uint32_t minPeriodNs_ = 0;
  uint32_t maxPeriodNs_ = 0;
  uint32_t periodNs_ = 0;
  int32_t expiriesToGo_ = 0;
  uint64_t expiries_ = 0;
  uint8_t running_ = 0;
  uint32_t clockHz_;
  uint32_t interruptCount_ = 0;
};

/// The generation-12 timer: a wider divider and other encodings of trigger sources, edges and
/// interrupt bits.
class CISPTimerWexa : public CISPTimer {
 public:
  CISPTimerWexa(const char* name, vrm::CObject* parent, uint64_t registers, int interrupt,
                uint32_t clockHz);

  void Info() const override;
  void ClockDivisorSet(uint8_t divisor) override;

 protected:
  uint32_t InterruptBits(eTimerInterruptSource source) const override;
  uint32_t AllInterruptBits() const override { return isp_timer::kAllInterruptsWexa; }
  bool TriggerSourceSet(eExternalTriggerSource source) override;
  uint32_t EdgeBit() const override { return isp_timer::kEdgeBitWexa; }
};

}  // namespace irisk
