// The FIFO block and its channels, which carry byte streams to and from an accessory.
#pragma once

#include "ulmex/kernel/device.h"
#include "ulmex/kernel/semaphore.h"

namespace enrik {

enum FifoOperation : uint32_t {
  kFifoSetNotification = 100,   // argument: the callback, or null; out: its argument
  kFifoGetRoom = 101,           // out: a uint32_t
  kFifoGetCapacity = 102,       // likewise
  kFifoMaskNotification = 103,  // argument: on; for the block, `out` is the channel
  kFifoFirstRefused = 104,
  kFifoLastRefused = 105,
  kFifoEnableReadInterrupt = 106,  // argument: on
};

/// For ULX_dev_transfer, or-ed with the direction. By default a transfer is all or nothing and does
/// not wait: it gives ULX_ST_FULL or ULX_ST_EMPTY, and a length of 0.
enum FifoFlags : uint32_t { kFifoPartial = 1 << 3, kFifoPoll = 1 << 14, kFifoWait = 1 << 15 };

struct FifoChannelMethods {
  decltype(ULX_device_methods::control) control;
  decltype(ULX_device_methods::transfer) transfer;
  /// Threads only. ULX_ST_TIMEOUT when the time runs out.
  ULX_method<ULX_status(ULX_device*, uint32_t direction, void* buffer, size_t* length,
                        int64_t timeout_us)>
      transfer_within;
};

extern const ULX_device_methods kFifoBlockMethods;
extern const FifoChannelMethods kFifoChannelMethods;

struct FifoChannel;

/// ULX_DEV_INIT takes the interrupt controller, or null for the processor's.
struct FifoBlock : ULX_device {
  static constexpr unsigned kMaxChannels = 8;

  constexpr FifoBlock(uint64_t base, size_t size, uint32_t instance, uint32_t line)
      : ULX_device{&kFifoBlockMethods, base, size}, instance(instance), line(line) {}

  uint32_t instance;
  uint32_t line;
  uint32_t channel_count = 0;  // 0 until open
  FifoChannel* channels[kMaxChannels] = {};
};

/// ULX_DEV_INIT takes the block.
struct FifoChannel : ULX_device {
  FifoChannel(uint64_t base, size_t size, uint32_t configuration)
      : ULX_device{reinterpret_cast<const ULX_device_methods*>(&kFifoChannelMethods), base, size},
        configuration(configuration) {}

  uint8_t index = 0;
  uint32_t configuration;
  FifoBlock* block = nullptr;
  ULX_semaphore readable;
  ULX_semaphore writable;
  uint32_t capacity = 0;
  void (*on_notification)(void* argument, uint32_t count) = nullptr;
  void* notification_argument = nullptr;
};

}  // namespace enrik
