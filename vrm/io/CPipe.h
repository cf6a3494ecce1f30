// Carries messages from any number of tasks to one consumer. A buffer in a message has one more
// reference from the post on, which the consumer releases.

#pragma once

#include "vrm/core/CObject.h"
#include "vrm/io/vrmMsg.h"
#include "vrm/pools/pooled.h"

namespace vrm {

class CPipe : public CObject {
 public:
  CPipe(const char* name, CObject* parent, int depth);

  /// Without a consumer the pipe accepts and discards what is posted.
  void AttachFilter(CObject* consumer);
  /// `semaphore` (0: none) is signalled for as long as messages are waiting.
  void AttachSemaphore(Semaphore semaphore);

  /// Detaches consumer and semaphore; false while a producer is in the middle of a post.
  bool TryDetach();

  /// -1 for an unknown kind, or when there was no room in time.
  int Post(const vrmMsg* message, int timeout);
  int Post(const vrmMsg& message, int timeout = kForever) { return Post(&message, timeout); }
  /// Takes the oldest message; -1 when none came in time. For the consumer's task only.
  int Pend(vrmMsg* message, int timeout);

  void Info() const override;

 private:
  struct sTraffic {
    void Enter(uint64_t count);
    void Leave(uint64_t count);

    uint64_t posted = 0;
    uint64_t exchanged = 0;
    uint64_t inUse = 0;
    uint64_t watermark = 0;
  };

  bool Deliver(const vrmMsg& message, uint64_t bufferCount, int timeout);
  void TrafficInfo(const sTraffic& traffic) const;

  CPooledResource lock_;  // keeps a message from being queued for a consumer that is leaving
  CPooledQueue<vrmMsg> queue_;
  CObject* consumer_ = nullptr;
  Semaphore semaphore_ = 0;
  sTraffic messages_;
  sTraffic buffers_;
};

}  // namespace vrm
