// A shim, and one direction of one of its channels.
//
// Start the shim, then each channel with the shim as the argument, and move data with
// ULX_dev_transfer, which never waits. The data callback fires once, and each transfer re-arms it.
// Callbacks run in interrupt context, and may transfer. There is no lock: a channel has one client.
#pragma once

#include <span>

#include "ulmex/drivers/shim/shim_registers.h"
#include "ulmex/kernel/device.h"

/// A channel's operations. Those that set a callback take it as the argument and its user word as
/// `out`.
enum ULX_shim_operation : uint32_t {
  ULX_SHIM_ENABLE = 20,
  ULX_SHIM_DISABLE = 21,
  ULX_SHIM_SET_TIMEOUT_CALLBACK = 22,
  ULX_SHIM_CLEAR_TIMEOUT_CALLBACK = 23,
  ULX_SHIM_SET_WATERMARK = 24,   // argument: bytes
  ULX_SHIM_GET_FIFO_LEVEL = 25,  // out: a uint32_t
};

using ULX_shim_callback = void (*)(void* user);

extern const ULX_device_methods ULX_dev_shim_dispatch;
extern const ULX_device_methods ULX_dev_shim_channel_dispatch;

/// Bytes of FIFO memory that channels have yet to take.
struct ULX_shim_pool {
  uint32_t transmit;
  uint32_t receive;
};

struct ULX_shim_config {
  uint64_t base;
  size_t size;
  uint32_t number;
  uint32_t channels;
  uint32_t bank;
  uint32_t other_banks;  // a mask of those whose interrupts are also turned off at wake
  uint32_t data_line;
  uint32_t timeout_line;
  uint32_t unavailable_line;
};

struct ULX_dev_shim_channel;

struct ULX_dev_shim : ULX_device {
  constexpr ULX_dev_shim(const ULX_shim_config& config, std::span<ULX_shim_pool> pools)
      : ULX_device{&ULX_dev_shim_dispatch, config.base, config.size},
        config(config),
        pools(pools) {}

  ULX_shim_config config;
  std::span<ULX_shim_pool> pools;
  ULX_dev_shim_channel** channels[2] = {};  // by direction, then by index
};

struct ULX_shim_channel_config {
  uint64_t base;
  size_t size;
  uint32_t index;
  ulmex::shim::Direction direction;
  uint32_t watermark;  // bytes
  uint32_t fifo_bytes;
  uint32_t pool = 0;
  uint32_t configuration_value = 0;
  uint32_t configuration_field = 0;
  uint32_t count = 0;  // below 1024; the hardware keeps its top four bits or so
};

struct ULX_dev_shim_channel : ULX_device {
  constexpr explicit ULX_dev_shim_channel(const ULX_shim_channel_config& config)
      : ULX_device{&ULX_dev_shim_channel_dispatch, config.base, config.size}, config(config) {}

  ULX_shim_channel_config config;
  ULX_dev_shim* parent = nullptr;

  /// The owner may set this, to be told of a reset and of ULX_SHIM_DISABLE.
  ULX_shim_callback owner_hook = nullptr;
  void* owner_user = nullptr;

  ULX_shim_callback callback = nullptr;
  void* user = nullptr;
  ULX_shim_callback timeout_callback = nullptr;
  void* timeout_user = nullptr;

  uint32_t watermark = 0;
  uint32_t encoded_count = 0;
  uint32_t fifo_start_words = 0;
};
