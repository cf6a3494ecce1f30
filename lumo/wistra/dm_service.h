// A device-motion service: the host's, and other services', way to the fused device motion of its
// container. It keeps the container running while anybody needs it and releases it 10 s after
// the last need, writes every report into the attached fast-path buffers, and sends every n-th to
// its data callbacks for the requested report interval.
#pragma once

#include <cstdint>

#include "lumo/kalp/KalpService.h"
#include "lumo/kalp/RunLoop.h"
#include "lumo/wistra/channels.h"

namespace lumo::wistra {

class VorpelKalpDMContainer;

class VorpelKalpDMService : public KalpService {
 public:
  static constexpr size_t kFastPathSlots = 16;

  VorpelKalpDMService(uint8_t instanceId, VorpelKalpDMContainer& container)
      : instanceId(instanceId), container_(container) {}

  void systemReady(RunLoop& loop) override;
  KalpStatus getProperty(uint32_t id, Reply& out, KalpClient client) override;
  KalpStatus setProperty(uint32_t id, Bytes value, KalpClient client) override;
  KalpStatus getInfo(Reply& out) override;
  KalpStatus processCommand(uint32_t op, Bytes in, Reply& out) override;
  KalpStatus bufferAttached(KalpBufferNode& node) override;
  void bufferDetached(KalpBufferNode& node) override;
  void endpointNotificationCallback(Endpoint& endpoint, EndpointNotice type,
                                    uint32_t value) override;

  /// One report of the container, on the motion run loop.
  void deliver(Bytes record, uint64_t timestamp);

 protected:
  /// For an internal consumer ("devmotion6"): it needs reports whatever the host wants.
  void setAlwaysOnKalp(bool on);
  void setKalpClient(bool on);

 private:
  static constexpr uint32_t kProviderIntervalUs = 5000;
  static constexpr uint64_t kReleaseDelayUs = 10'000'000;
  static constexpr uint32_t kLongestIntervalUs = 3'600'000'000;

  void applyConfiguration(bool reset);
  void release();

  bool alwaysOnKalp = false;
  bool kalpClient = false;
  uint8_t instanceId;
  bool alwaysOnAP = false;
  bool visualLocalization = false;
  volatile bool pushEnabled = true;
  bool ready_ = false;
  // An hour at 5 ms is 720 000 samples: more than a byte holds.
  uint32_t decimation = 1;
  uint32_t decimationCounter = 0;
  uint8_t pendingEvents = 0;  // status events of reports not sent since the last that was
  uint8_t fastPathCount = 0;
  uint32_t requestedIntervalUs = 0;
  uint32_t activeIntervalUs = 0;
  KalpBufferNode* fastPath[kFastPathSlots] = {};
  Endpoint* endpointClient = nullptr;
  VorpelKalpDMContainer& container_;
  TimerEventSource releaseTimer;
};

/// "devmotion6", which also serves the motion components: the motion service's demand keeps it on,
/// and the activity engine's makes it a client.
class VorpelKalpDM6Service final : public VorpelKalpDMService {
 public:
  using VorpelKalpDMService::VorpelKalpDMService;

  void systemReady(RunLoop& loop) override;

 private:
  void onAlwaysOnDemand();
  void onClientDemand();

  ChannelWatcher alwaysOnDemand_{kDeviceMotionDemand};
  ChannelWatcher clientDemand_{kDeviceMotionClients};
};

}  // namespace lumo::wistra
