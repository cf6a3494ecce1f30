// The task-manager driver of generation 11.
#pragma once

#include <cstdint>

#include "tensa/drivers/CPemvoTMDrv.h"

namespace tensa {

class CPemvoTMDrvVorn : public CPemvoTMDrv {
 public:
  CPemvoTMDrvVorn(const char* name, vrm::CObject* parent, uint64_t base);

  /// Each queue's priority, and the two set-up words.
  int Reset() override;
  int Standby(bool) override { return 1; }

  [[noreturn]] void StopTqEnable() override;
  void PrintTD(const tensa_TD_HEADER_t* /*header*/, const TENSARegs_t* /*image*/,
               const char* /*title*/) const override {}
  int ParseTD(const void* td, uint32_t size, TENSARegs_t* image, tensa_TD_HEADER_t* header,
              bool verbose) const override;
  int GenerateTD(void* buffer, uint32_t* capacity, const TENSARegs_t* image,
                 const tensa_TD_HEADER_t* header) const override;
  int WaitedOut(uint32_t queue, uint32_t tries) override;
  int ClearNID(uint32_t queue, uint32_t slot, uint32_t nid) override;
  int FlushQueue(uint32_t queue) override;
  uint32_t getTQCount(uint32_t queue) const override;
  int enqueueTM(const sTensaEngineRequest& entry, uint32_t queue, uint32_t slot,
                vrm::Semaphore semaphore, _ulx_timer_call* timer, bool flag) override;
};

}  // namespace tensa
