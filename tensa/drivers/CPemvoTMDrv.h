// The task-manager driver: it puts TD lists on the engine's eight task queues, flushes and aborts
// them and reads their state. The execution loop is its only user, from its own task; the driver
// keeps no lock. Each engine generation has its own class behind this one; what is written here
// holds for all of them.
#pragma once

#include <cstdint>

#include "tensa/abi/engine_registers.h"
#include "tensa/drivers/CDeviceDriver.h"
#include "tensa/drivers/CPemvoTDDrv.h"
#include "tensa/drivers/system.h"
#include "tensa/engine/engine_request.h"
#include "vrm/port/kernel.h"

struct _ulx_timer_call;

namespace tensa {

class CPemvoTMDrv : public CDeviceDriver {
 public:
  static inline CPemvoTMDrv* pInstance = nullptr;
  /// How long the caller's watchdog waits for a request, in microseconds.
  static constexpr uint64_t kWatchdogUs = 2'000'000;
  /// A scheduler pause while waiting on the hardware, in microseconds.
  static constexpr int64_t kPauseUs = 1000;

  /// Makes this generation's driver and resets the task manager.
  static CPemvoTMDrv* createCPemvoTMDrv(const char* name, vrm::CObject* parent, uint64_t base);
  ~CPemvoTMDrv() override;

  /// Not supported: stops the firmware.
  [[noreturn]] virtual void StopTqEnable() = 0;
  virtual void PrintTD(const tensa_TD_HEADER_t* header, const TENSARegs_t* image,
                       const char* title) const = 0;
  // The TD format, as the TD driver has it: the parse logs nothing, and a generated TD is cleaned
  // from the data cache.
  virtual int ParseTD(const void* td, uint32_t size, TENSARegs_t* image, tensa_TD_HEADER_t* header,
                      bool verbose) const = 0;
  virtual int GenerateTD(void* buffer, uint32_t* capacity, const TENSARegs_t* image,
                         const tensa_TD_HEADER_t* header) const = 0;
  /// Waits up to `tries` pauses for the queue to empty; 1 when it did.
  virtual int WaitedOut(uint32_t queue, uint32_t tries) = 0;
  virtual int ClearNID(uint32_t queue, uint32_t slot, uint32_t nid) = 0;
  virtual int FlushQueue(uint32_t queue) = 0;
  virtual uint32_t getTQCount(uint32_t queue) const = 0;
  virtual void AbortTQ(uint32_t queue);
  /// Puts the request's TD list on `queue` through `slot`. With a timer, it is started to signal
  /// `semaphore` after kWatchdogUs. 0, or -1 when a precondition fails and nothing was touched.
  virtual int enqueueTM(const sTensaEngineRequest& entry, uint32_t queue, uint32_t slot,
                        vrm::Semaphore semaphore, _ulx_timer_call* timer, bool flag) = 0;

  static uint32_t GetMaxTDSize() { return td::kMaxBytes; }
  void RaiseQueuePriorityForFlush(uint32_t queue);
  bool isQueueFlushing(uint32_t queue) const;
  void RestoreQueuePriorityFromFlush(uint32_t queue);
  void waitTMIdle();
  void DisableTQs();
  void EnableTQs();
  void GetLastCommittedTDInfo(uint32_t* nid, uint32_t* task) const;

 protected:
  /// Becomes the instance; a second driver stops the firmware.
  CPemvoTMDrv(const char* name, vrm::CObject* parent, uint64_t base);
  base::RegisterBlock QueueBlock(uint32_t queue) const { return engine::Queue(registers(), queue); }
  uint32_t QueuePriority(uint32_t queue) const;
};

/// The engine's cores: their reset, and whether they keep their kernels between tasks.
class CPemvoNEDrv : public CDeviceDriver {
 public:
  CPemvoNEDrv(const char* name, vrm::CObject* parent, uint64_t base);

  int Reset() override;
  int Standby(bool) override { return 1; }
  /// 0 on the first chip revision; otherwise the kernel configuration's keep-kernel bit, which
  /// a descriptor left in the engine's registers.
  uint32_t isRewindMode() const;

 private:
  eChipRevision chipRevision_;
};

}  // namespace tensa
