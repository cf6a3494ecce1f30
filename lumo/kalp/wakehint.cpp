#include "lumo/kalp/wakehint.h"

#include <cstring>

#include "lumo/kalp/kalp.h"

namespace lumo {
namespace {

/// One vendor byte of input: the form in which the host learns what the dictionary reports.
constexpr uint8_t kReportDescriptor[] = {
    0x06, 0x00, 0xFF,  // usage page: vendor
    0x0A, 0xFF, 0x00,  // usage
    0xA1, 0x01,        // collection: application
    0x15, 0x00,        // logical minimum 0
    0x26, 0xFF, 0x00,  // logical maximum 255
    0x75, 0x08,        // report size 8
    0x95, 0x01,        // report count 1
    0x81, 0x02,        // input: data, variable, absolute
    0xC0,              // end of collection
};
static_assert(sizeof kReportDescriptor == 20);

}  // namespace

KalpStatus WakeHintService::valueHandler(uint32_t reason) {
  const uint32_t flags = kReportMayHold | kReportWake | kReportWakeCode(reason);
  Kalp_service_send_event(entry(), flags, Kalp_get_current_timestamp(), Bytes::Of(reason));
  return KALP_ST_OK;
}

KalpStatus WakeHintService::getPropertyByName(const char* name, Reply& out, KalpClient client) {
  if (std::strcmp(name, aggregate::kSupportProperty) == 0) {
    return out.put(uint8_t{1}, KALP_ST_NO_MEMORY);
  }
  return KalpService::getPropertyByName(name, out, client);
}

KalpStatus WakeHintService::getInfo(Reply& out) {
  return out.append(Bytes(kReportDescriptor, sizeof kReportDescriptor), KALP_ST_NO_MEMORY);
}

}  // namespace lumo
