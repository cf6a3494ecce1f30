#include "lumo/wistra/dm_service.h"

#include <cstring>

#include "lumo/abi/device_motion.h"
#include "lumo/kalp/kalp.h"
#include "lumo/wistra/compact_log.h"
#include "lumo/wistra/device_motion.h"

namespace lumo::wistra {
namespace {

namespace dm = device_motion;

constexpr uint32_t kSensorPage = 0xFF00;
constexpr uint32_t kReportBytes = sizeof(dm::FullReport);
constexpr size_t kDescriptorBytes = 21;
constexpr size_t kStatusBytes = 21;

}  // namespace

void VorpelKalpDMService::systemReady(RunLoop& loop) {
  if (Kalp_service_find_by_name("wistra") == nullptr) {
    VORPEL_LOG("Kalp_service_find_by_name() failed.");
    return;
  }
  if (Kalp_service_find(kSensorPage, 3) == nullptr ||
      Kalp_service_find(kSensorPage, 9) == nullptr) {
    return;
  }
  TimerEventSource_init(releaseTimer, Bind<&VorpelKalpDMService::release>(this));
  RunLoop_addEventSource(loop, releaseTimer);
  ready_ = true;
}

KalpStatus VorpelKalpDMService::getProperty(uint32_t id, Reply& out, KalpClient client) {
  switch (id) {
    case dm::kReportInterval: {
      const uint32_t interval = activeIntervalUs != 0 ? decimation * kProviderIntervalUs : 0;
      return out.put(interval, KALP_ST_TOO_LARGE);
    }
    case dm::kReportLength:
      return out.put(kReportBytes, KALP_ST_TOO_LARGE);
    case dm::kStatus: {
      if (!ready_) {
        VORPEL_LOG("[VorpelKalpDMService-%u] getProperty() called when not ready.", instanceId);
        return KALP_ST_NOT_READY;
      }
      char text[kStatusBytes] = {2};
      const uint16_t mask = Vorpel_dm_provider().statusMask();
      for (int bit = 0; bit < 16; ++bit) {
        text[1 + bit] = (mask >> bit & 1) != 0 ? '1' : '0';
      }
      text[17] = '-';
      text[18] = static_cast<char>('0' + fastPathCount / 10 % 10);
      text[19] = static_cast<char>('0' + fastPathCount % 10);
      return out.append(Bytes(text, sizeof text), KALP_ST_TOO_LARGE);
    }
    default:
      return KalpService::getProperty(id, out, client);
  }
}

KalpStatus VorpelKalpDMService::setProperty(uint32_t id, Bytes value, KalpClient client) {
  if (!ready_) {
    VORPEL_LOG("[VorpelKalpDMService-%u] setProperty() called when not ready.", instanceId);
    return KALP_ST_NOT_READY;
  }
  if (id != dm::kReportInterval) {
    return KALP_ST_UNSUPPORTED;
  }
  if (value.size() != sizeof(uint32_t)) {
    return KALP_ST_BAD_ARGUMENT;
  }
  if (client && client.identity() != endpointClient) {
    return KALP_ST_UNSUPPORTED;
  }
  requestedIntervalUs = value.as<uint32_t>();
  if (requestedIntervalUs > kLongestIntervalUs) {
    requestedIntervalUs = 0;
    VORPEL_LOG("[VorpelKalpDMService-%u] Push suspended", instanceId);
  }
  applyConfiguration(false);
  return KALP_ST_OK;
}

KalpStatus VorpelKalpDMService::getInfo(Reply& out) {
  const uint8_t descriptor[kDescriptorBytes] = {0x06, 0x0C, 0xFF, 0x09, instanceId, 0xA1, 0x01,
                                                0x85, 0x00, 0x15, 0x00, 0x26,       0xFF, 0x00,
                                                0x75, 0x08, 0x95, 0x58, 0x81,       0x02, 0xC0};
  out.clear();
  return out.append(Bytes(descriptor, sizeof descriptor), KALP_ST_TOO_LARGE);
}

KalpStatus VorpelKalpDMService::processCommand(uint32_t op, Bytes in, Reply&) {
  if (op != dm::kCommandOperation) {
    return KALP_ST_UNSUPPORTED;
  }
  if (!ready_) {
    VORPEL_LOG("[VorpelKalpDMService-%u] processCommand() called when not ready.", instanceId);
    return KALP_ST_NOT_READY;
  }
  const bool accepted = (in.size() == 5 && in[0] == dm::kNoOperation) ||
                        (in.size() == sizeof(dm::ConfigureCommand) && in[0] == dm::kConfigure);
  if (!accepted) {
    VORPEL_LOG("[VorpelKalpDMService-%u] Processing command 0x%02x", instanceId, 0xff);
    VORPEL_LOG("[VorpelKalpDMService-%u] Unsupported command 0x%02x", instanceId, 0xff);
    return KALP_ST_UNSUPPORTED;
  }
  VORPEL_LOG("[VorpelKalpDMService-%u] Processing command 0x%02x", instanceId, in[0]);
  if (in[0] == dm::kNoOperation) {
    return KALP_ST_OK;
  }
  const auto command = in.as<dm::ConfigureCommand>();
  const bool alwaysOn = command.alwaysOn != 0;
  const bool useGyroController = command.useGyroController != 0;
  const bool localization = command.visualLocalization != 0;
  VORPEL_LOG(
      "[VorpelKalpDMService-%u] Received configuration,alwaysOn,%d->%d,useGyroController,%d->%d,"
      "VisualLocalization,%d->%d",
      instanceId, alwaysOnAP, alwaysOn, container_.useGyroController(), useGyroController,
      visualLocalization, localization);
  if (useGyroController != container_.useGyroController()) {
    container_.setUseGyroController(useGyroController);
    Vorpel_dm_provider().refreshGyroMode();
  }
  const bool reset = localization != visualLocalization;
  alwaysOnAP = alwaysOn;
  visualLocalization = localization;
  applyConfiguration(reset);
  return KALP_ST_OK;
}

KalpStatus VorpelKalpDMService::bufferAttached(KalpBufferNode& node) {
  if (node.kind != kBufferKindPingPong) {
    return KALP_ST_UNSUPPORTED;
  }
  if (fastPathCount == kFastPathSlots) {
    return KALP_ST_BUSY;
  }
  fastPath[fastPathCount++] = &node;
  VORPEL_LOG("[VorpelKalpDMService-%u] FastPath client open -> %u", instanceId, fastPathCount);
  applyConfiguration(false);
  return KALP_ST_OK;
}

void VorpelKalpDMService::bufferDetached(KalpBufferNode& node) {
  for (uint8_t i = 0; i < fastPathCount; ++i) {
    if (fastPath[i] == &node) {
      fastPath[i] = fastPath[--fastPathCount];
      fastPath[fastPathCount] = nullptr;
      VORPEL_LOG("[VorpelKalpDMService-%u] FastPath client close -> %u", instanceId, fastPathCount);
      applyConfiguration(false);
      return;
    }
  }
}

void VorpelKalpDMService::endpointNotificationCallback(Endpoint& endpoint, EndpointNotice type,
                                                       uint32_t value) {
  if (type == EndpointNotice::kAttach) {
    endpointClient = &endpoint;
  } else if (type == EndpointNotice::kState && value <= 1) {
    pushEnabled = value != 0;
  }
  KalpService::endpointNotificationCallback(endpoint, type, value);
}

void VorpelKalpDMService::setAlwaysOnKalp(bool on) {
  alwaysOnKalp = on;
  applyConfiguration(false);
}

void VorpelKalpDMService::setKalpClient(bool on) {
  kalpClient = on;
  applyConfiguration(false);
}

void VorpelKalpDMService::deliver(Bytes record, uint64_t timestamp) {
  if (!pushEnabled) {
    return;
  }
  for (KalpBufferNode* node : fastPath) {
    if (node == nullptr) {
      break;
    }
    PingPongBuffer_write(node, timestamp, record);
  }
  if (activeIntervalUs == 0) {
    return;
  }
  if (decimation != 0) {
    decimationCounter %= decimation;
  }
  // The low byte of the status flags holds events since the report before. Those of the reports
  // that the subscribers do not get are carried to the next one that they do.
  constexpr size_t kEventFlags = 2;
  pendingEvents |= record.size() > kEventFlags ? record[kEventFlags] : 0;
  if (decimationCounter == 0) {
    uint8_t copy[sizeof(device_motion::FullReport)];
    const size_t length = record.copyTo(copy, sizeof copy);
    if (length > kEventFlags) {
      copy[kEventFlags] |= pendingEvents;
    }
    pendingEvents = 0;
    Kalp_service_send_event(entry(), 0, timestamp, Bytes(copy, length));
  }
  ++decimationCounter;
}

void VorpelKalpDMService::applyConfiguration(bool reset) {
  if (!ready_) {
    return;
  }
  TimerEventSource_cancel(releaseTimer);
  if (reset && container_.client() != nullptr) {
    container_.detach();
  }
  const bool wanted = requestedIntervalUs != 0 || fastPathCount != 0 || kalpClient;
  const bool needed = alwaysOnKalp || alwaysOnAP || wanted;
  VORPEL_LOG(
      "[VorpelKalpDMService-%u] reportInterval,%u,fastPath,%u,alwaysOnAP,%d,alwaysOnKalp,%u,"
      "KalpClient,%d,enableVisualLocalization,%u,reset,%u",
      instanceId, requestedIntervalUs, fastPathCount, alwaysOnAP, alwaysOnKalp, kalpClient,
      visualLocalization, reset);
  if (needed) {
    container_.setActive(wanted);
    activeIntervalUs = requestedIntervalUs;
    decimation =
        activeIntervalUs < kProviderIntervalUs ? 1 : activeIntervalUs / kProviderIntervalUs;
    if (container_.client() == nullptr) {
      container_.attach(*this, visualLocalization);
    }
  } else if (container_.client() != nullptr) {
    TimerEventSource_start(releaseTimer, kReleaseDelayUs);
  }
}

void VorpelKalpDMService::release() {
  container_.setActive(false);
  container_.detach();
  activeIntervalUs = 0;
  decimation = 1;
  decimationCounter = 0;
}

}  // namespace lumo::wistra

namespace lumo::wistra {

void VorpelKalpDM6Service::systemReady(RunLoop& loop) {
  VorpelKalpDMService::systemReady(loop);
  Vorpel_add_watcher(alwaysOnDemand_, loop, Bind<&VorpelKalpDM6Service::onAlwaysOnDemand>(this));
  Vorpel_add_watcher(clientDemand_, loop, Bind<&VorpelKalpDM6Service::onClientDemand>(this));
}

void VorpelKalpDM6Service::onAlwaysOnDemand() {
  setAlwaysOnKalp(Vorpel_count_enabled(alwaysOnDemand_) != 0);
}

void VorpelKalpDM6Service::onClientDemand() {
  setKalpClient(Vorpel_count_enabled(clientDemand_) != 0);
}

}  // namespace lumo::wistra
