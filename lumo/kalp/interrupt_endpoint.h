// An endpoint without a mailbox: its queues lie in rings that the host names to the link service
// that owns it, the peer rings an interrupt, and the firmware rings the peer's doorbell.
#pragma once

#include <cstdint>

#include "lumo/kalp/endpoint.h"

namespace lumo {

class InterruptSharedMemoryEndpoint final : public SharedMemoryEndpoint {
 public:
  /// Rings the peer.
  using Doorbell = Callback<void()>;

  InterruptSharedMemoryEndpoint(const char* name, uint32_t config, EndpointAdapter& listener);

  /// Once: a second call stops the firmware.
  void installInterrupt(uint32_t line, Doorbell doorbell);
  /// Either ring may be null. The rings must be set up before the endpoint attaches.
  void setUpRings(void* outgoing, uint32_t outgoingSize, void* incoming, uint32_t incomingSize);
  bool ringsSetUp() const { return reports_.isSetUp() || commands_.isSetUp(); }

  void attach(RunLoop& loop) override;
  bool attached() const { return attached_; }
  bool enqueueReport(uint32_t type, Pieces pieces, uint32_t flags, uint32_t code) override;
  void setPower(bool on) override;
  void notifyPeer(uint32_t code) override;

  /// Whether records go out and the doorbell rings.
  void setStreaming(bool on) { streaming_ = on; }
  bool streaming() const { return streaming_; }
  /// Empties both rings, as the peer starts again.
  void resetQueues();

 private:
  static void Interrupt(void* endpoint);

  RunLoopEventSource source_;
  uint32_t line_ = 0;
  bool interruptInstalled_ = false;
  bool attached_ = false;
  bool streaming_ = false;
  Doorbell doorbell_;
  void* rings_[2] = {};
  uint32_t sizes_[2] = {};
};

}  // namespace lumo
