#include "enrik/devices/fifo.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "enrik/hardware/fifo_registers.h"
#include "ulmex/kernel/interrupt_controller.h"
#include "ulmex/kernel/timebase.h"

namespace enrik {
namespace {

using namespace fifo;
using namespace fifo::channel;

constexpr uint32_t kDirectionBits = ULX_XFER_DEV_TO_MEM | ULX_XFER_MEM_TO_DEV;

base::RegisterBlock OwnRegisters(const FifoBlock& block) {
  return block.registers().SubBlock(Instance(block.instance));
}

void ChangeBits(base::RegisterBlock registers, base::Register32 reg, uint32_t bits, bool on) {
  const ULX_interrupt_guard guard;
  registers.Modify(reg, bits, on ? bits : 0);
}

// The block.

void Serve(void* argument) {
  FifoBlock& block = *static_cast<FifoBlock*>(argument);
  const base::RegisterBlock registers = OwnRegisters(block);
  const uint32_t pending = registers.Read(kPending);
  const uint32_t notifications = registers.Read(kNotificationPending);
  registers.ClearBits(kInterruptEnable, pending);
  for (FifoChannel* channel : block.channels) {
    if (channel == nullptr) {
      continue;
    }
    if ((pending & ReadableBit(channel->index)) != 0) {
      ULX_semaphore_signal(&channel->readable);
    }
    if ((pending & WritableBit(channel->index)) != 0) {
      ULX_semaphore_signal(&channel->writable);
    }
    if ((notifications & NotificationBit(channel->index)) != 0 &&
        channel->on_notification != nullptr) {
      channel->on_notification(channel->notification_argument, 1);
    }
  }
  registers.Write(kPending, pending);
  registers.Write(kNotificationPending, notifications);
}

ULX_status OpenBlock(FifoBlock& block, ULX_device* interrupts) {
  if (block.channel_count != 0) {
    return ULX_ST_ALREADY_INITIALIZED;
  }
  if (const ULX_status status = ULX_dev_map_registers(&block); ULX_ST_IS_ERROR(status)) {
    return status;
  }
  const uint32_t information = block.registers().Read(kInformation);
  if (kInstances.Get(information) == 0 || kChannels.Get(information) == 0) {
    return ULX_ST_IO_ERROR;
  }
  if (block.instance == 0 || block.instance >= kInstances.Get(information)) {
    return ULX_ST_INVALID_PARAMETER;
  }
  block.channel_count = std::min(kChannels.Get(information), FifoBlock::kMaxChannels);

  const base::RegisterBlock registers = OwnRegisters(block);
  registers.Write(kInterruptEnable, 0);
  registers.Write(kPending, ~0u);
  registers.Write(kNotificationEnable, 0);
  registers.Write(kNotificationPending, ~0u);
  interrupts = interrupts != nullptr ? interrupts : ulx_interrupt_controller;
  const ULX_status status =
      ulx_icu_methods(interrupts).attach(interrupts, block.line, Serve, &block);
  ulx_icu_methods(interrupts).enable(interrupts, block.line, true);
  return status;
}

ULX_status BlockControl(ULX_device* device, uint32_t operation, uintptr_t argument, void* out) {
  switch (operation) {
    case ULX_DEV_INIT:
      return OpenBlock(*static_cast<FifoBlock*>(device), reinterpret_cast<ULX_device*>(argument));
    case kFifoMaskNotification:
      ChangeBits(device->registers(), kNotificationMask,
                 NotificationMaskBit(static_cast<FifoChannel*>(out)->index), argument != 0);
      return ULX_ST_OK;
    default:
      return ulx_dev_control_default<ULX_device_methods>(device, operation, argument, out);
  }
}

// A channel.

void ResetChannel(FifoChannel& channel) {
  channel.registers().Write(kReset, 1);
  channel.registers().Write(kSecondReset, 1);
}

ULX_status OpenChannel(FifoChannel& channel, FifoBlock& block) {
  if (channel.index >= block.channel_count) {
    return ULX_ST_INVALID_PARAMETER;
  }
  if (block.channels[channel.index] != nullptr) {
    return ULX_ST_IN_USE;
  }
  if (const ULX_status status = ULX_dev_map_registers(&channel); ULX_ST_IS_ERROR(status)) {
    return status;
  }
  channel.block = &block;
  block.channels[channel.index] = &channel;
  ULX_semaphore_init(&channel.readable);
  ULX_semaphore_init(&channel.writable);
  ResetChannel(channel);
  channel.capacity = channel.registers().Read(kRoom, kBytes);
  channel.registers().Write(kConfiguration, channel.configuration);
  return ULX_ST_OK;
}

void SetNotification(FifoChannel& channel, uintptr_t callback, void* argument) {
  const ULX_interrupt_guard guard;
  channel.on_notification = reinterpret_cast<decltype(channel.on_notification)>(callback);
  channel.notification_argument = argument;
  const bool on = callback != 0 && channel.configuration != 0;
  channel.registers().Update(kControl, kNotify, on);
  ChangeBits(OwnRegisters(*channel.block), kNotificationEnable, NotificationBit(channel.index), on);
}

ULX_status ChannelControl(ULX_device* device, uint32_t operation, uintptr_t argument, void* out) {
  FifoChannel& channel = *static_cast<FifoChannel*>(device);
  switch (operation) {
    case ULX_DEV_INIT:
      return OpenChannel(channel, *reinterpret_cast<FifoBlock*>(argument));
    case ULX_DEV_RESET:
      ResetChannel(channel);
      return ULX_ST_OK;
    case ULX_DEV_GET_METHOD:
      return ulx_dev_get_method<ULX_device_methods>(device, argument, out);
    case kFifoSetNotification:
      SetNotification(channel, argument, out);
      return ULX_ST_OK;
    case kFifoGetRoom:
    case kFifoGetCapacity:
      *static_cast<uint32_t*>(out) =
          operation == kFifoGetRoom ? channel.registers().Read(kRoom, kBytes) : channel.capacity;
      return ULX_ST_OK;
    case kFifoMaskNotification:
      return ULX_dev_control(channel.block, operation, argument, &channel);
    case kFifoEnableReadInterrupt:
      ChangeBits(OwnRegisters(*channel.block), kInterruptEnable, ReadableBit(channel.index),
                 argument != 0);
      return ULX_ST_OK;
    case kFifoFirstRefused ... kFifoLastRefused:
      return ULX_ST_INVALID_PARAMETER;
    default:
      return ULX_ST_FAILED;
  }
}

void Move(FifoChannel& channel, bool writes, uint8_t* bytes, size_t length) {
  for (size_t done = 0; done < length; done += sizeof(uint32_t)) {
    const unsigned count = std::min(length - done, sizeof(uint32_t));
    uint32_t word = writes ? 0 : channel.registers().Read(ReadPort(count));
    if (writes) {
      memcpy(&word, bytes + done, count);
      channel.registers().Write(WritePort(count), word);
    } else {
      memcpy(bytes + done, &word, count);
    }
  }
}

/// Returns when `wanted` bytes may be ready, or false once the deadline has passed.
bool Await(FifoChannel& channel, bool writes, size_t wanted, std::optional<int64_t> deadline) {
  const int64_t time_left = deadline ? *deadline - ULX_timebase_get_time() : 1;
  if (time_left <= 0) {
    return false;
  }
  channel.registers().Write(writes ? kWriteThreshold : kReadThreshold, wanted);
  ChangeBits(OwnRegisters(*channel.block), kInterruptEnable,
             writes ? WritableBit(channel.index) : ReadableBit(channel.index), true);
  ULX_semaphore* ready = writes ? &channel.writable : &channel.readable;
  deadline ? ULX_semaphore_wait_timeout(ready, time_left) : ULX_semaphore_wait(ready);
  return true;
}

ULX_status Transfer(FifoChannel& channel, uint32_t flags, void* buffer, size_t* length,
                    std::optional<int64_t> deadline) {
  if (length == nullptr) {
    return ULX_ST_INVALID_PARAMETER;
  }
  const size_t wanted = *length;
  *length = 0;
  const bool writes = (flags & kDirectionBits) == ULX_XFER_MEM_TO_DEV;
  if (buffer == nullptr || wanted > channel.capacity ||
      (!writes && (flags & kDirectionBits) != ULX_XFER_DEV_TO_MEM)) {
    return ULX_ST_INVALID_PARAMETER;
  }
  const size_t least = (flags & kFifoPartial) != 0 ? std::min<size_t>(wanted, 1) : wanted;
  for (;;) {
    if (const size_t ready = channel.registers().Read(writes ? kRoom : kHeld, kBytes);
        ready >= least) {
      *length = std::min(ready, wanted);
      Move(channel, writes, static_cast<uint8_t*>(buffer), *length);
      return ULX_ST_OK;
    }
    if ((flags & kFifoPoll) != 0) {
      continue;
    }
    if ((flags & kFifoWait) == 0) {
      return writes ? ULX_ST_FULL : ULX_ST_EMPTY;
    }
    if (!Await(channel, writes, least, deadline)) {
      return ULX_ST_TIMEOUT;
    }
  }
}

ULX_status TransferWithFlags(ULX_device* device, uint32_t flags, void* buffer, size_t* length) {
  return Transfer(*static_cast<FifoChannel*>(device), flags, buffer, length, std::nullopt);
}

ULX_status TransferWithin(ULX_device* device, uint32_t direction, void* buffer, size_t* length,
                          int64_t timeout_us) {
  const uint32_t flags = timeout_us >= 0 ? (direction & kDirectionBits) | kFifoWait : 0;
  return Transfer(*static_cast<FifoChannel*>(device), flags, buffer, length,
                  ULX_timebase_get_time() + timeout_us);
}

}  // namespace

ULX_METHOD_TABLE ULX_device_methods kFifoBlockMethods{BlockControl};
ULX_METHOD_TABLE FifoChannelMethods kFifoChannelMethods{ChannelControl, TransferWithFlags,
                                                        TransferWithin};

}  // namespace enrik
