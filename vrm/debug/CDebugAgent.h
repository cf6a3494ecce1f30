// The task that answers the host's requests on "DEBUG": see "vrm/abi/debug_requests.h".

#pragma once

#include "vrm/abi/debug_requests.h"
#include "vrm/core/CObject.h"
#include "vrm/pools/pooled.h"

namespace vrm {

class CChannelManager;
struct sIOProcessorChannel;

class CDebugAgent : public CObject {
 public:
  CDebugAgent(const char* name, CObject* parent, int priority, CChannelManager* manager,
              uint64_t index);
  ~CDebugAgent() override;

  /// Appends to the report of the request being served, as far as there is room.
  static int Print(const char* format, ...) VRM_PRINTF(1, 2);
  static void Signal(void* semaphore) { SemaphoreCallback(semaphore); }

 protected:
  /// Serves a request code that the base does not know; returns its status.
  virtual uint16_t CustomCmdProcess(sCDebugAgentCmdHdr* /*header*/, uint32_t /*length*/,
                                    uint32_t /*replyLength*/) {
    return kDebugNotAccepted;
  }

 private:
  /// One request, from its slot to its reply.
  class CRequest;

  void Run();

  static inline char* debugBuffer = nullptr;
  static inline int32_t debugBufferAvailable = 0;
  static inline int32_t debugBufferFilled = 0;

  CChannelManager* manager_;
  uint64_t index_;
  sIOProcessorChannel* ring_ = nullptr;
  CPooledSemaphore requests_;
  CPooledSemaphore stop_;
  Task task_ = 0;
};

}  // namespace vrm
