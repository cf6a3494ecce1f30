// A periodic hardware timer. One of them drives the kernel's tick; the others call a client back.
// The platform's subclass supplies the hardware, and calls Stop in its destructor while it still
// can.

#pragma once

#include "vrm/core/CObject.h"

namespace vrm {

class CTimerManager : public CObject {
 public:
  /// Runs in interrupt context; iterations count from 1.
  using Callback = void (*)(uint64_t iteration, void* data);

  static constexpr int kUntilStopped = -1;
  static inline CTimerManager* rtosInstance = nullptr;

  CTimerManager(const char* name, CObject* parent, uint32_t minimumPeriodNs,
                uint32_t maximumPeriodNs, int line, bool rtosTick);
  ~CTimerManager() override;

  /// These return -1 while the timer runs and for a period outside the limits.
  int PeriodSet(uint32_t periodNs);
  int Start(uint32_t periodNs, int iterations, Callback callback, void* data);
  /// Starts with the period that is set, and with what Pause has kept.
  int Start();

  void Stop();
  /// Stops but keeps the callback, its data and the iterations to go, for a later Start().
  void Pause();
  bool IsStarted() const { return started_; }

  virtual uint64_t CountInISRGet() = 0;
  virtual uint64_t CountGet() = 0;
  virtual uint64_t CountsToMs(uint64_t counts) = 0;
  static uint64_t RTOSCountInISRTimestamp() { return rtosInstance->CountInISRGet(); }

  void Info() const override;

 protected:
  /// Programs the current period.
  virtual void HWReset() = 0;
  virtual void HWStart() = 0;
  virtual void HWStop() = 0;
  virtual void HWClearIRQ() = 0;

  uint32_t PeriodNs() const { return periodNs_; }

  uint64_t accumulatedCount_ = 0;  // the subclass's; every stop clears it

 private:
  static int ServiceRoutine(void* timer);
  static int TimerIteration(void* timer);
  bool PeriodAllowed(uint32_t periodNs) const;

  uint32_t minimumPeriodNs_;
  uint32_t maximumPeriodNs_;
  uint32_t periodNs_ = 0;
  int line_;
  int interruptHandle_ = 0;
  int iterationsToGo_ = 0;
  uint64_t iteration_ = 0;
  Callback callback_ = nullptr;
  void* callbackData_ = nullptr;
  bool started_ = false;
};

}  // namespace vrm
