// The Torvi link to the camera firmware: "torvi", a link service on an interrupt endpoint, and
// "torvicontrol", through which the host reaches the link services by index.
#pragma once

#include <cstdint>

#include "lumo/abi/torvi.h"
#include "lumo/kalp/KalpService.h"
#include "lumo/kalp/interrupt_endpoint.h"
#include "ulmex/kernel/device.h"
#include "ulmex/kernel/mc.h"

namespace lumo {

class Torvi : public KalpService {
 public:
  void systemReady(RunLoop& loop) override;
  KalpStatus getProperty(uint32_t id, Reply& out, KalpClient client) override;
  KalpStatus setProperty(uint32_t id, Bytes value, KalpClient client) override;
  KalpStatus processCommand(uint32_t op, Bytes in, Reply& out) override;
  KalpStatus stream(uint32_t argument, Bytes buffer, KalpClient client,
                    const StreamCompletion* completion) override;
  void endpointNotificationCallback(Endpoint& endpoint, EndpointNotice type,
                                    uint32_t value) override;

 protected:
  virtual KalpStatus extraGet(uint32_t, Reply&, KalpClient) { return KALP_ST_UNSUPPORTED; }
  virtual KalpStatus extraSet(uint32_t, Bytes, KalpClient) { return KALP_ST_UNSUPPORTED; }

 private:
  KalpStatus sendRecord(uint16_t type, RecordKind kind, uint16_t sequence, Bytes data);
  KalpStatus setUp(const torvi::SharedMemorySetup& setup);
  KalpStatus mapRings(const torvi::SharedMemorySetup& setup);
  KalpStatus setStreaming(Bytes value);
  void ringDoorbell();
  void reply(Bytes payload);

  InterruptSharedMemoryEndpoint* endpoint_ = nullptr;
  RunLoop* loop_ = nullptr;
  ULX_device window_ = {};
  bool streaming_ = false;
  bool suspended_ = false;
  bool doorbellConfigured_ = false;
  uint32_t doorbellOffset_ = 0;
  uint32_t doorbellValue_ = 0;
  uint16_t dataSequence_ = 0;
  uint16_t commandSequence_ = 0;
  torvi::LatencyStatistics latency_ = {};
  torvi::StatusBlock status_ = {};
  uint64_t requestTime_ = 0;
  ULX_mc_cookie mappings_[2] = {};
};

/// The registered "torvi", which also relays two properties of the motion service.
class VerIzired final : public Torvi {
 public:
  void systemReady(RunLoop& loop) override;

 protected:
  KalpStatus extraGet(uint32_t id, Reply& out, KalpClient client) override;
  KalpStatus extraSet(uint32_t id, Bytes value, KalpClient client) override;

 private:
  KalpServiceEntry* wistra_ = nullptr;
};

class TorviControl final : public KalpService {
 public:
  static constexpr size_t kLinks = 4;

  void systemReady(RunLoop& loop) override;
  KalpStatus getProperty(uint32_t id, Reply& out, KalpClient client) override;
  KalpStatus setProperty(uint32_t id, Bytes value, KalpClient client) override;
  KalpStatus processCommand(uint32_t op, Bytes in, Reply& out) override;

 private:
  KalpServiceEntry* link(uint32_t index) const { return index < kLinks ? links_[index] : nullptr; }

  KalpServiceEntry* links_[kLinks] = {};
};

}  // namespace lumo
