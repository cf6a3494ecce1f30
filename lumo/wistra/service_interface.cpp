#include "lumo/wistra/compact_log.h"
#include "lumo/wistra/component.h"

namespace lumo::wistra {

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

}  // namespace lumo::wistra
