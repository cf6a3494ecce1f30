// The two coexistence lines, on the first GPIO controller.

#include "lumo/kalp/radio.h"

#include "lumo/board.h"
#include "lumo/devices/devices.h"
#include "lumo/kalp/log.h"

namespace lumo {
namespace {

struct RadioLine {
  uint16_t pin;
  uint32_t bit;
  bool enabled;
  int line;  // for the assertion log
};
constexpr RadioLine kLines[] = {{board::kRadioLineA, 1u << 0, true, 33},
                                {board::kRadioLineB, 1u << 1, true, 38}};

constinit bool configured = false;

}  // namespace

KalpStatus radio_set_state(uint32_t flags) {
  ULX_device* pins = &devices::gpio[0];
  for (const RadioLine& line : kLines) {
    if (!line.enabled) {
      continue;
    }
    ULX_status status = ULX_ST_OK;
    if (!configured) {
      status = ULX_gpio_configure(pins, line.pin, devices::kDrivenPin, nullptr);
    }
    if (status == ULX_ST_OK) {
      status = ULX_gpio_set_level(pins, line.pin, (flags & line.bit) != 0);
    }
    if (status != ULX_ST_OK) {
      return Kalp_assert_log("radio", line.line, KALP_ST_ERROR);
    }
  }
  configured = true;
  return KALP_ST_OK;
}

}  // namespace lumo
