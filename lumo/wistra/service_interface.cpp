#include "lumo/wistra/compact_log.h"
#include "lumo/wistra/component.h"

namespace lumo::wistra {
namespace {

constexpr uint32_t kCompassType = 0xFF00;
constexpr uint32_t kCompassInstance = 10;
constexpr uint32_t kFineResolution = 216;
constexpr uint32_t kAuxiliary = 228;

}  // namespace

KalpServiceEntry* VorpelKalpServiceInterface::find(uint32_t type, uint32_t instance) const {
  KalpServiceEntry* entry = Kalp_service_find(type, instance);
  if (entry == nullptr) {
    VORPEL_LOG("Kalp_service_find(%u, %u) failed.", type, instance);
  }
  return entry;
}

KalpStatus VorpelKalpServiceInterface::setU32Property(KalpServiceEntry* service, uint32_t id,
                                                      uint32_t value) const {
  VORPEL_LOG_AT(2, "SENSOR,Generic,VorpelKalpServiceInterface{%x} setProperty %d = %d",
                LogAddress(service), id, value);
  if (service == nullptr) {
    return KALP_ST_BAD_ARGUMENT;
  }
  const KalpStatus status = Kalp_service_set_property(service, id, Bytes::Of(value), client_);
  if (status != KALP_ST_OK) {
    VORPEL_LOG("Kalp_service_set_property(%x, %d, ...) = %d.", LogAddress(service), id, status);
  }
  return status;
}

uint32_t VorpelKalpServiceInterface::getU32Property(KalpServiceEntry* service, uint32_t id) const {
  uint32_t value = 0;
  Reply reply = Reply::Into(value);
  const KalpStatus status = service != nullptr
                                ? Kalp_service_get_property(service, id, reply, client_)
                                : KALP_ST_BAD_ARGUMENT;
  if (status != KALP_ST_OK || reply.size() != sizeof value) {
    VORPEL_LOG("Kalp_service_get_property(%x, %d, ...) = %d.", LogAddress(service), id, status);
    return 0;
  }
  return value;
}

KalpStatus VorpelKalpServiceInterface::registerDataCallback(KalpServiceEntry* service,
                                                            DataCallback callback) const {
  const KalpStatus status = Kalp_service_register_data_callback(service, callback, client_);
  if (status != KALP_ST_OK) {
    VORPEL_LOG("Kalp_service_register_data_callback() = %d.", status);
  }
  return status;
}

const VorpelServiceFlags& Vorpel_service_flags() {
  static VorpelServiceFlags flags{};
  static bool read = false;
  if (read) {
    return flags;
  }
  read = true;
  static const int identity = 0;
  const VorpelKalpServiceInterface motion(&identity);
  KalpServiceEntry* compass = motion.find(kCompassType, kCompassInstance);
  const auto readFlag = [&](uint32_t id) {
    uint8_t value = 0;
    Reply reply = Reply::Into(value);
    const KalpStatus status = compass != nullptr
                                  ? Kalp_service_get_property(compass, id, reply, motion.client())
                                  : KALP_ST_BAD_ARGUMENT;
    if (status != KALP_ST_OK || reply.size() != sizeof value) {
      VORPEL_LOG("Kalp_service_get_property(%x, %d, ...) = %d.", LogAddress(compass), id, status);
      return false;
    }
    return value != 0;
  };
  flags.fineResolution = readFlag(kFineResolution);
  flags.auxiliary = readFlag(kAuxiliary);
  return flags;
}

}  // namespace lumo::wistra
