// One direction of a shim channel: its FIFO, its interrupts and its data port.

#include <algorithm>

#include "base/bytes.h"
#include "ulmex/drivers/driver.h"
#include "ulmex/drivers/shim/dev_shim.h"

using namespace ulmex::shim;
using namespace ulmex::shim::channel;
using Channel = ULX_dev_shim_channel;

namespace {

// Transmit control registers start at offset 0 of the channel's window and receive ones at 0x800.
// The data ports lie outside this block, so transfer() addresses the whole window instead.
base::RegisterBlock controls(const Channel& channel) {
  return ulx_registers(&channel).SubBlock(ControlBlock(channel.config.direction));
}

uint32_t fifo_level(const Channel& channel) { return controls(channel).Read(kLevel, kLevelBytes); }

// The shim's enable and disable registers are separate, so writing this channel's bit to one of
// them needs no read first. It uses the parent, which start() must have set and which must be
// mapped.
void set_interrupt(const Channel& channel, Interrupt interrupt, bool on) {
  ULX_ASSERT_TEXT(channel.parent->rdi_mapped, "((instance->parent))->rdi_mapped");
  const unsigned bank = channel.parent->config.bank;
  const Direction direction = channel.config.direction;
  channel.parent->registers().Write(
      on ? interrupt.enable(bank, direction) : interrupt.disable(bank, direction),
      base::Bit(channel.config.index));
}

// Two gates must both be open for a data interrupt: the shim's bit for this channel and the
// channel's own enable register. transfer() and reset() work only the first, set_watermark() only
// the second.
void set_data_interrupt(const Channel& channel, bool on) {
  set_interrupt(channel, kData, on);
  controls(channel).Write(kInterruptEnable, on);
}

// The hook is read again before the second call, so an owner that clears it during the first is
// not called through null.
void tell_owner(const Channel& channel) {
  // Owners count on hearing of it twice.
  for (int call = 0; call < 2 && channel.owner_hook != nullptr; ++call) {
    channel.owner_hook(channel.owner_user);
  }
}

// Programs the channel entirely from its saved fields, so start() and ULX_DEV_WAKE share it. The
// watermark comes from the channel, not from its configuration, so one set later survives an idle
// and wake. Interrupts come back only for callbacks that are set.
ULX_status wake(Channel& channel) {
  const ULX_shim_channel_config& config = channel.config;
  const base::RegisterBlock registers = controls(channel);
  registers.Write(kCount, channel.encoded_count);
  registers.Write(kFifo, kFifoStartWords(channel.fifo_start_words) |
                             kFifoSizeWords(config.fifo_bytes / sizeof(uint32_t)));
  registers.Write(kConfiguration,
                  config.configuration_value | kConfigurationField(config.configuration_field));
  registers.Write(kWatermark, channel.watermark);
  registers.Write(kEnable, 1);
  if (channel.timeout_callback != nullptr) {
    set_interrupt(channel, kTimeout, true);
  }
  if (channel.callback != nullptr) {
    set_data_interrupt(channel, true);
  }
  return ULX_ST_OK;
}

// Divides by 4, rounding down, until the value fits four bits. A count of 100 goes to 25 and then
// 6, with exponent 2, so it stands for 96. A count of 1024 would need exponent 4, which two bits
// cannot hold, and the result is false.
bool encode_count(Channel& channel) {
  uint32_t mantissa = channel.config.count;
  uint32_t exponent = 0;
  for (; mantissa > kCountMantissa.Max(); mantissa /= 4) {
    ++exponent;
  }
  channel.encoded_count = kCountMantissa(mantissa) | kCountExponent(exponent);
  return exponent <= kCountExponent.Max();
}

/// FIFOs are handed out from the top of the pool down, and never returned.
ULX_status take_fifo(Channel& channel) {
  const ULX_shim_channel_config& config = channel.config;
  if (config.pool >= channel.parent->pools.size()) {
    return ULX_ST_INVALID_PARAMETER;
  }
  ULX_shim_pool& pool = channel.parent->pools[config.pool];
  uint32_t& remaining = config.direction == kTransmit ? pool.transmit : pool.receive;
  // Comparing first keeps the unsigned subtraction below from wrapping, and a refused channel
  // leaves the pool as it was.
  if (remaining < config.fifo_bytes) {
    return ULX_ST_NO_MEMORY;
  }
  remaining -= config.fifo_bytes;
  // What remains after the subtraction is also where this FIFO starts: taking 0x1000 bytes from
  // 0x2000 leaves 0x1000, so it starts at word 0x400.
  channel.fifo_start_words = remaining / sizeof(uint32_t);
  return ULX_ST_OK;
}

ULX_status start(Channel& channel, ULX_dev_shim* shim) {
  const ULX_shim_channel_config& config = channel.config;
  // Set before anything else, because take_fifo() and set_interrupt() reach the shim through it.
  channel.parent = shim;
  ULX_REQUIRE_TEXT(config.index < shim->config.channels, "instance->index < shim->n_channels",
                   config.index, shim->config.channels);
  if (config.watermark > config.fifo_bytes || !encode_count(channel)) {
    return ULX_ST_INVALID_PARAMETER;
  }
  channel.watermark = config.watermark;
  // FIFO memory is taken only after the checks and the mapping have succeeded. It cannot be given
  // back, so an earlier failure must not cost any.
  ULX_status status = ULX_dev_map_registers(&channel);
  if (ULX_ST_IS_SUCCESS(status)) {
    status = take_fifo(channel);
  }
  if (ULX_ST_IS_ERROR(status)) {
    return status;
  }
  // Last, or the shim's next wake would enable a channel that was refused.
  shim->channels[config.direction][config.index] = &channel;
  return wake(channel);
}

// The owner hears of the reset while the channel is off. The callback is dropped after the hook
// has run, so one installed by the hook does not last. The watermark and the timeout callback
// stay. Without an owner the work is still done, but the answer is ULX_ST_NOT_SUPPORTED.
ULX_status reset(Channel& channel) {
  controls(channel).Write(kEnable, 0);
  tell_owner(channel);
  // Repeated in case the hook enabled the channel, so that the next write always turns it on from
  // off.
  controls(channel).Write(kEnable, 0);
  controls(channel).Write(kEnable, 1);
  set_interrupt(channel, kData, false);
  channel.callback = nullptr;
  channel.user = nullptr;
  return channel.owner_hook != nullptr ? ULX_ST_OK : ULX_ST_NOT_SUPPORTED;
}

ULX_status enable(Channel& channel, ULX_shim_callback callback, void* user) {
  if (callback == nullptr) {
    return ULX_ST_INVALID_PARAMETER;
  }
  channel.callback = callback;
  channel.user = user;
  // Comes after both fields are stored, since the interrupt may fire at once.
  set_data_interrupt(channel, true);
  return ULX_ST_OK;
}

// Clears the callback before telling the owner, the reverse of reset(), so a callback installed by
// the hook stays. The channel itself remains enabled.
ULX_status disable(Channel& channel) {
  set_data_interrupt(channel, false);
  channel.callback = nullptr;
  channel.user = nullptr;
  tell_owner(channel);
  return ULX_ST_OK;
}

// The guard keeps the callback and its user word changing as a pair. A null callback also turns
// the timeout interrupt off.
ULX_status set_timeout_callback(Channel& channel, ULX_shim_callback callback, void* user) {
  const ULX_interrupt_guard guard;
  channel.timeout_callback = callback;
  channel.timeout_user = user;
  set_interrupt(channel, kTimeout, callback != nullptr);
  return ULX_ST_OK;
}

ULX_status set_watermark(Channel& channel, uintptr_t bytes) {
  if (bytes > channel.config.fifo_bytes) {
    return ULX_ST_INVALID_PARAMETER;
  }
  const base::RegisterBlock registers = controls(channel);
  // The old setting is put back afterwards, so a channel whose interrupt was off does not gain one
  // by changing its watermark.
  const uint32_t interrupt_enable = registers.Read(kInterruptEnable);
  registers.Write(kInterruptEnable, 0);
  channel.watermark = bytes;
  registers.Write(kWatermark, channel.watermark);
  registers.Write(kInterruptEnable, interrupt_enable);
  return ULX_ST_OK;
}

ULX_status control(ULX_device* device, uint32_t operation, uintptr_t argument, void* out) {
  Channel& channel = *static_cast<Channel*>(device);
  // Meaningful only for the operations that take a callback. For the others the same argument is a
  // shim pointer or a byte count.
  const auto callback = reinterpret_cast<ULX_shim_callback>(argument);
  switch (operation) {
    case ULX_DEV_INIT:
      return start(channel, ulx_argument_as<ULX_dev_shim>(argument));
    case ULX_DEV_RESET:
      return reset(channel);
    case ULX_DEV_IDLE:
      controls(channel).Write(kEnable, 0);
      return ULX_ST_OK;
    case ULX_DEV_WAKE:
      return wake(channel);
    case ULX_SHIM_ENABLE:
      return enable(channel, callback, out);
    case ULX_SHIM_DISABLE:
      return disable(channel);
    case ULX_SHIM_SET_TIMEOUT_CALLBACK:
      return callback != nullptr ? set_timeout_callback(channel, callback, out)
                                 : ULX_ST_INVALID_PARAMETER;
    case ULX_SHIM_CLEAR_TIMEOUT_CALLBACK:
      return set_timeout_callback(channel, nullptr, nullptr);
    case ULX_SHIM_SET_WATERMARK:
      return set_watermark(channel, argument);
    case ULX_SHIM_GET_FIFO_LEVEL:
      // A null `out` is accepted and simply gets no level.
      if (out != nullptr) {
        *static_cast<uint32_t*>(out) = fifo_level(channel);
      }
      return ULX_ST_OK;
    default:
      return ulx_dev_control_default<ULX_device_methods>(device, operation, argument, out);
  }
}

/// Calls `move(unit, offset)` for `count` bytes at `address`: in words, with bytes and halfwords
/// before and after as the alignment needs. The type of `unit` gives the width.
template <class Move>
void for_each_unit(uintptr_t address, size_t count, Move move) {
  size_t done = 0;
  const auto step = [&](auto unit, bool wanted = true) {
    // A unit moves only if it fits in what is left, so `done` never passes `count` and the
    // subtraction cannot wrap.
    const bool moves = wanted && count - done >= sizeof unit;
    if (moves) {
      move(unit, done);
      done += sizeof unit;
    }
    return moves;
  };
  // For an address ending in 1 and 8 bytes, the steps move a byte, a halfword, a word and a last
  // byte, at offsets 0, 1, 3 and 7.
  step(uint8_t{}, address % 2 != 0);
  step(uint16_t{}, (address + done) % 4 != 0);
  while (step(uint32_t{})) {
  }
  // Fewer than four bytes are left here, so one halfword and one byte finish the job.
  step(uint16_t{});
  step(uint8_t{});
}

// Clips `*count` to the FIFO's level and leaves the clipped value there, so the caller must read
// it back to learn how much moved. It may be 0.
ULX_status transfer(ULX_device* device, uint32_t kind, void* buffer, size_t* count) {
  Channel& channel = *static_cast<Channel*>(device);
  const bool transmits = kind == ULX_XFER_MEM_TO_DEV || kind == ULX_XFER_FILL;
  if (channel.config.direction == kTransmit ? !transmits : kind != ULX_XFER_DEV_TO_MEM) {
    return ULX_ST_INVALID_PARAMETER;
  }
  *count = std::min<size_t>(*count, fifo_level(channel));

  const base::RegisterBlock window = ulx_registers(device);
  auto* bytes = static_cast<uint8_t*>(buffer);
  const auto address = reinterpret_cast<uintptr_t>(buffer);
  if (kind == ULX_XFER_DEV_TO_MEM) {
    for_each_unit(address, *count, [&]<class Unit>(Unit, size_t at) {
      base::StoreUnaligned(bytes + at, window.Read(base::Register<Unit>{kReceivePort}));
    });
  } else if (kind == ULX_XFER_MEM_TO_DEV) {
    for_each_unit(address, *count, [&]<class Unit>(Unit, size_t at) {
      window.Write(base::Register<Unit>{kTransmitPort}, base::LoadUnaligned<Unit>(bytes + at));
    });
  } else {
    // A fill has no source to align with, so address 0 makes it start with whole words.
    for_each_unit(0, *count, [&]<class Unit>(Unit, size_t) {
      // The product repeats the byte in all four lanes, 0xAB giving 0xABABABAB, and the cast keeps
      // as many as the unit holds.
      window.Write(base::Register<Unit>{kTransmitPort}, static_cast<Unit>(bytes[0] * 0x0101'0101u));
    });
  }
  // Reached even when nothing moved, so an empty transfer re-arms the callback too. Without a
  // callback the interrupt is turned off.
  set_interrupt(channel, kData, channel.callback != nullptr);
  return ULX_ST_OK;
}

}  // namespace

ULX_METHOD_TABLE ULX_device_methods ULX_dev_shim_channel_dispatch{control, transfer};
