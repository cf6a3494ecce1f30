// An endpoint signalled with 64-bit mailbox words (abi/mailbox.h). At attach it agrees with the
// host on the shared memory, in the set-up steps below; afterwards it follows the host into sleep.
#pragma once

#include <cstdint>

#include "lumo/kalp/endpoint.h"
#include "lumo/kalp/turns/turns.h"
#include "ulmex/kernel/mc.h"

namespace lumo {

class MailboxSharedMemoryEndpoint final : public SharedMemoryEndpoint {
 public:
  enum Step : uint32_t {
    kGreet = 0,
    kAwaitGreetingAck = 1,
    kAskForMemory = 2,
    kAwaitMemory = 3,
    kOfferMemory = 4,  // for an allocator; no endpoint of this image has one
    kPlaceQueues = 5,
    kAskToStart = 6,
    kAwaitStart = 7,
    kStarted = 8,
  };

  MailboxSharedMemoryEndpoint(const char* name, uint32_t config, EndpointAdapter& listener,
                              HistoricalStore* historical = nullptr);

  void start(RunLoop& loop) override;
  void attach(RunLoop& loop) override;
  void wakeHost(uint32_t code) override;
  void notifyPeer(uint32_t code) override;

  uint32_t handle() const { return handle_; }
  uint64_t totalSize() const { return totalSize_; }
  uint8_t clientId() const { return clientId_; }

 private:
  static constexpr uint8_t kNoClient = 255;

  static bool Receive(void* user, uint64_t word);
  void serve();
  /// `serve`, but never while another endpoint with kEndpointSerialised serves.
  void serveInTurn();
  void handle(uint64_t word);
  void runSetUp(uint64_t word);
  void placeQueues();
  void hostAwake();
  void send(uint8_t type, uint64_t payload);

  RunLoopEventSource source_;
  uint32_t handle_ = 0;
  Step step_ = kGreet;
  uint64_t totalSize_ = 0;
  uint64_t hostAddress_ = 0;
  uint8_t* mapped_ = nullptr;
  ULX_mc_cookie cookie_ = nullptr;
  ULX_lock powerLock_;
  uint8_t clientId_ = kNoClient;
  bool powerHeld_ = false;
  bool draining_ = false;
  bool doorbellPending_ = false;
  Turns::Place turn_{.owner = this};  // for kEndpointSerialised
};

}  // namespace lumo
