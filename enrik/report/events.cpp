/*
 * Routes an event by its code: from kSamplerRecord upwards it goes to the accessory while the dock
 * level is nonzero, otherwise to _ulx_ambrel_record.
 */
#include "enrik/report/events.h"

#include "enrik/report/accessory.h"
#include "enrik/settings.h"
#include "ulmex/ambrel/ambrel.h"

namespace enrik {

void enrik_event(uint32_t code, const std::array<uint32_t, 4>& values) {
  if (code >= abi::event::kSamplerRecord && settings.dock_level != 0) {
    SendAccessoryEvent(code, values);
  } else {
    _ulx_ambrel_record(code, values.size(), values[0], values[1], values[2], values[3]);
  }
}

}  // namespace enrik
