// The shim as a block: its three interrupts, and its channels' power states.

#include "ulmex/drivers/shim/dev_shim.h"

#include <bit>

#include "ulmex/drivers/driver.h"
#include "ulmex/kernel/heap.h"

using namespace ulmex::shim;

namespace {

constexpr Direction kDirections[] = {kReceive, kTransmit};

/// Turns each pending channel's interrupt off and tells its client, until none is pending.
void serve(void* device, Interrupt interrupt, void (*notify)(ULX_dev_shim_channel*)) {
  ULX_dev_shim& shim = *static_cast<ULX_dev_shim*>(device);
  const base::RegisterBlock registers = ulx_registers(&shim);
  const unsigned bank = shim.config.bank;
  for (;;) {
    const uint32_t pending[] = {registers.Read(interrupt.status(bank, kReceive)),
                                registers.Read(interrupt.status(bank, kTransmit))};
    if (((pending[kReceive] | pending[kTransmit]) & base::LowBits(shim.config.channels)) == 0) {
      return;
    }
    for (uint32_t index = 0; index < shim.config.channels; ++index) {
      for (const Direction direction : kDirections) {
        if ((pending[direction] & base::Bit(index)) != 0) {
          registers.Write(interrupt.disable(bank, direction), base::Bit(index));
          notify(shim.channels[direction][index]);
        }
      }
    }
  }
}

void data_interrupt(void* device) {
  serve(device, kData, [](ULX_dev_shim_channel* channel) {
    ULX_ASSERT(channel->callback != NULL);
    channel->callback(channel->user);
  });
}

void timeout_interrupt(void* device) {
  serve(device, kTimeout, [](ULX_dev_shim_channel* channel) {
    ULX_ASSERT(channel->timeout_callback != NULL);
    channel->timeout_callback(channel->timeout_user);
  });
}

void unavailable_interrupt(void* device) {
  ULX_dev_shim& shim = *static_cast<ULX_dev_shim*>(device);
  const uint32_t transmit =
      ulx_registers(&shim).Read(kUnavailable.status(shim.config.bank, kTransmit));
  const uint32_t receive =
      ulx_registers(&shim).Read(kUnavailable.status(shim.config.bank, kReceive));
  const char* direction = transmit != 0 ? "tx" : receive != 0 ? "rx" : "unknown";
  const int channel = static_cast<int>(std::bit_width(transmit != 0 ? transmit : receive)) - 1;
  ULX_abort("ShimUnavl:%d,%s,%d", static_cast<int>(shim.config.number), direction, channel);
}

/// Sets the three lines, and passes the operation on to every channel.
ULX_status change_power(ULX_dev_shim& shim, ULX_device_operation operation) {
  const ULX_shim_config& config = shim.config;
  for (const uint32_t line : {config.data_line, config.timeout_line, config.unavailable_line}) {
    operation == ULX_DEV_WAKE ? ULX_interrupt_enable(line) : ULX_interrupt_disable(line);
  }
  for (const Direction direction : {kTransmit, kReceive}) {
    for (ULX_dev_shim_channel* channel : std::span(shim.channels[direction], config.channels)) {
      if (channel != nullptr) {
        ULX_dev_control(channel, operation);
      }
    }
  }
  return ULX_ST_OK;
}

ULX_status wake(ULX_dev_shim& shim) {
  for (uint32_t banks = shim.config.other_banks | base::Bit(shim.config.bank); banks != 0;
       banks &= banks - 1) {
    for (const Interrupt interrupt : {kData, kUnavailable, kTimeout}) {
      for (const Direction direction : {kTransmit, kReceive}) {
        ulx_registers(&shim).Write(interrupt.disable(std::countr_zero(banks), direction),
                                   kAllChannels);
      }
    }
  }
  return change_power(shim, ULX_DEV_WAKE);
}

ULX_status start(ULX_dev_shim& shim) {
  if (const ULX_status status = ULX_dev_map_registers(&shim); ULX_ST_IS_ERROR(status)) {
    return status;
  }
  for (ULX_dev_shim_channel**& table : shim.channels) {
    if (table == nullptr) {
      table = static_cast<ULX_dev_shim_channel**>(ulx_calloc(shim.config.channels, sizeof *table));
    }
    if (table == nullptr) {
      return ULX_ST_NO_MEMORY;
    }
  }
  ULX_interrupt_attach(shim.config.data_line, data_interrupt, &shim);
  ULX_interrupt_attach(shim.config.timeout_line, timeout_interrupt, &shim);
  ULX_interrupt_attach(shim.config.unavailable_line, unavailable_interrupt, &shim);
  return wake(shim);
}

ULX_status control(ULX_device* device, uint32_t operation, uintptr_t argument, void* out) {
  ULX_dev_shim& shim = *static_cast<ULX_dev_shim*>(device);
  switch (operation) {
    case ULX_DEV_INIT:
      return start(shim);
    case ULX_DEV_WAKE:
      return wake(shim);
    case ULX_DEV_IDLE:
      return change_power(shim, ULX_DEV_IDLE);
    default:
      return ulx_dev_control_default<ULX_device_methods>(device, operation, argument, out);
  }
}

}  // namespace

ULX_METHOD_TABLE ULX_device_methods ULX_dev_shim_dispatch{control};
