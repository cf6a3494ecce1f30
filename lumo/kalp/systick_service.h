// The "systick" service object. Clients use systick.h.
#pragma once

#include "lumo/kalp/KalpService.h"
#include "lumo/kalp/systick.h"
#include "ulmex/kernel/lock.h"

namespace lumo {

class SystickService final : public KalpService {
 public:
  SystickService();

  void systemReady(RunLoop& loop) override;
  void broadcast(const KalpBroadcast& event, KalpClient sender) override;
  void broadcastHook(uint32_t code, Bytes data, KalpClient sender) override;

  void add(SystickClient& client, RunLoop& loop);
  void suspend(uint32_t reason, bool set);
  void activate(SystickClient& client, uint64_t period, bool periodic);
  void deactivate(SystickClient& client);
  void ownTimerFired(SystickClient& client);

 private:
  void startSources(SystickClient& client);

  ULX_lock lock_;
  uint32_t suspendReasons_ = 0;
  RunLoop* loop_ = nullptr;
  ulx_tailq<SystickClient, &SystickClient::link> clients_;
};

}  // namespace lumo
