#include "lumo/kalp/GpioRunLoopEventSource.h"

#include "lumo/board.h"
#include "lumo/devices/devices.h"
#include "lumo/kalp/kalp.h"
#include "lumo/kalp/log.h"

namespace lumo {
namespace {

ULX_device* Controller(uint16_t pin) {
  return &devices::gpio[(pin & board::kSecondGpio) != 0 ? 1 : 0];
}

uint32_t PinNumber(uint16_t pin) { return pin & board::kPinNumberMask; }

void Mask(GpioRunLoopEventSource& source) {
  ULX_gpio_interrupt_mask(Controller(source.pin), PinNumber(source.pin), true);
  source.armed = false;
}

void Edge(void* user) {
  auto& source = *static_cast<GpioRunLoopEventSource*>(user);
  source.edgeTime = Kalp_get_current_timestamp();
  if (source.autoDisable) {
    Mask(source);
  }
  if (source.edge && !source.edge(source.argument)) {
    return;
  }
  RunLoopEventSource_signal(source);
}

}  // namespace

void GpioRunLoopEventSource_init(GpioRunLoopEventSource& source, Callback<void()> action,
                                 uint16_t pin, uint32_t configuration) {
  RunLoopEventSource_initCallback(source, action);
  source.pin = pin;
  source.configuration = configuration;
  source.armed = false;
  source.edgeTime = 0;
}

void GpioRunLoopEventSource_enable(GpioRunLoopEventSource& source) {
  RunLoopEventSource_enable(source);
  if (source.armed) {
    return;
  }
  source.armed = true;
  const ULX_gpio_interrupt_args handler{
      .caller_flag = source.interruptFlags, .callback = Edge, .user = &source};
  if (const ULX_status status = ULX_gpio_configure(Controller(source.pin), PinNumber(source.pin),
                                                   source.configuration, &handler);
      status != ULX_ST_OK) {
    Kalp_assert_fail(__FILE_NAME__, __LINE__, status);
  }
}

void GpioRunLoopEventSource_disable(GpioRunLoopEventSource& source) {
  if (source.armed) {
    Mask(source);
  }
}

}  // namespace lumo
