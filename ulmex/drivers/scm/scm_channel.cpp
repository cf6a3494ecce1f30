// A sequencer channel: its configuration, its program and its starts.

#include "ulmex/drivers/scm/scm_common.h"
#include "ulmex/drivers/scm/scm_internal.h"
#include "ulmex/kernel/cache.h"
#include "ulmex/kernel/timebase.h"

namespace ulmex::scm {
namespace {

constexpr uint32_t kI2cWordBits = 8;
// For source 3, mode 0 selects bit 19 of the source mode register and any other mode selects bit
// 3.
constexpr unsigned kInvertedSourceShift = 16;

uint64_t cycles(const ULX_dev_scm& scm, uint32_t microseconds) {
  // At 24 MHz, 10 microseconds give 240 cycles. The product is 64 bits wide because 32 would
  // overflow from 179 microseconds on; fractions are rounded down.
  return uint64_t{scm.config.clock_hz} * microseconds / 1'000'000;
}

ULX_status configure_spi(ULX_dev_scm& scm, const ULX_scm_channel_config& config) {
  const ChannelRegisters registers(&scm, config.channel);
  ULX_scm_channel_state& state = *scm.channels[config.channel];
  // The companion translates the settings into the form that the hardware reads. They are built in
  // the channel's state, which is never freed, so the address written below stays good.
  const ULX_status status =
      ULX_dev_control(scm.config.companion, ULX_SPI_BUILD_CONFIG, &config.spi, &state.spi);
  if (ULX_ST_IS_ERROR(status)) {
    return status;
  }
  // The hardware reads memory and not the cache, so the finished block has to be written out
  // before its address is handed over.
  ULX_cache_clean(&state.spi, sizeof state.spi);
  registers.write_address(channel::kSpiConfig, physical_address(&state.spi));
  state.word_bits = config.spi.word_bits;

  uint32_t sources = 0;
  for (uint32_t i = 0; i < config.trigger_count; ++i) {
    const ULX_scm_trigger& trigger = config.triggers[i];
    const unsigned shift = trigger.mode != 0 ? 0 : kInvertedSourceShift;
    ulx_registers(&scm).Write(kSourceMode, base::Bit((trigger.source + shift) % 32));
    // Collects one bit for each trigger: sources 1 and 3 give 0xa.
    sources |= base::Bit(trigger.source);
  }
  registers.Write(channel::kSources, sources);
  // A channel has one timing register, which takes its delays from the first trigger.
  registers.Write(channel::kTiming,
                  timing::kFirstCycles(cycles(scm, config.triggers[0].first_us)) |
                      timing::kSecondCycles(cycles(scm, config.triggers[0].second_us)));
  return ULX_ST_OK;
}

ULX_status configure_options(const ChannelRegisters& registers,
                             const ULX_scm_channel_config& config) {
  uint32_t options = config.timestamps ? config1::kTimestamps : 0;
  if (config.extra_word != 0) {
    // The word is in place before the flag that declares it valid is written. An extra word of 0
    // means that there is none.
    registers.Write(channel::kExtra, config.extra_word);
    options |= config1::kExtraValid;
  }
  if (config.link_enable) {
    options |= config1::kLinkEnable | config1::kLinkMode(config.link_mode) |
               config1::kLinkChannel(config.link_channel);
  }
  // Writes the whole register, so a start option chosen earlier by ULX_scm_set_start_mode is
  // dropped.
  registers.Write(channel::kConfig1, options | config1::kThresholdAcknowledge);
  if (config.value != 0) {
    registers.Update(channel::kRepeat, repeat::kValue, config.value);
  }
  // The repeat count has a meaning only for a channel that is linked to itself; otherwise it is
  // neither checked nor written.
  if (config.link_enable && config.link_channel == config.channel) {
    if (config.repeat_count > repeat::kCount.Max()) {
      return ULX_ST_INVALID_PARAMETER;
    }
    registers.Update(channel::kRepeat, repeat::kCount, config.repeat_count);
  }
  return ULX_ST_OK;
}

}  // namespace

// Expects the channel's state to exist and the sequencer to have power, both of which
// channel_power_on arranges. It takes the threshold and event callbacks away, so clients set
// theirs afterwards.
ULX_status configure_channel(ULX_dev_scm& scm, const ULX_scm_channel_config& config) {
  const ChannelRegisters registers(&scm, config.channel);
  ULX_scm_channel_state& state = *scm.channels[config.channel];
  state.handlers[ULX_SCM_CALLBACK_THRESHOLD] = {};
  state.handlers[ULX_SCM_CALLBACK_EVENT] = {};
  // A plain write, not an update: the trigger enable, external start and run bits all go to 0.
  registers.Write(channel::kConfig0, config0::kOverflow);

  if (scm.config.bus == ULX_scm_bus::i2c) {
    state.word_bits = kI2cWordBits;
    registers.Write(channel::kSources, 0);
    // I2C has no chip select to time, so no source is chosen and both delays get one cycle.
    registers.Write(channel::kTiming, timing::kFirstCycles(1) | timing::kSecondCycles(1));
  } else if (const ULX_status status = configure_spi(scm, config); status != ULX_ST_OK) {
    return status;
  }
  state.timestamps = config.timestamps;
  const ULX_status status = configure_options(registers, config);
  if (status == ULX_ST_OK) {
    // Reached only on success, so a first attempt that fails leaves the channel unconfigured. From
    // here the pointers come from the registers again.
    state.pointers_captured = false;
    state.configured = true;
  }
  return status;
}

// Returns the earlier setting so that a caller can stop the channel, change it and restore it, as
// ULX_scm_set_sequence does. Turning the trigger off returns only once the channel has stopped; if
// it was off already, there is no wait.
bool ChannelRegisters::set_trigger(bool on) const {
  const bool was_on = has(config0::TRIGGER_ENABLE);
  if (on != was_on) {
    change_config0(config0::TRIGGER_ENABLE, on ? config0::TRIGGER_ENABLE : 0);
    if (!on) {
      wait_until_stopped();
    }
  }
  return was_on;
}

// Running out of time stops the firmware, so the configured stop timeout has to exceed the longest
// run that may be in progress.
void ChannelRegisters::wait_until_stopped() const {
  const uint64_t deadline = ulx_timebase_get_ticks() + sequencer(device_).stop_timeout_ticks;
  while (!has(config0::kStopped)) {
    // Look once more, in case this thread was away for the whole time.
    if (ulx_timebase_get_ticks() > deadline && !has(config0::kStopped)) {
      ULX_abort("SCMto:%u", index_);
    }
  }
}

}  // namespace ulmex::scm

using namespace ulmex::scm;

ULX_status ULX_scm_set_sequence(ULX_device* scm, uint32_t index, uint64_t physical_address,
                                uint32_t words, uint32_t flags) {
  if ((flags & ULX_SCM_SEQUENCE_UNSUPPORTED) != 0) {
    return ULX_ST_NOT_SUPPORTED;
  }
  const ChannelRegisters registers(scm, index);
  ULX_scm_channel_state& state = *ULX_scm_channel(scm, index);
  // The channel has to be stopped before its old program is released, or the hardware could still
  // be fetching from it.
  const bool was_triggered = registers.set_trigger(false);
  // Comes before the new flags are stored, while the state still describes the old buffer.
  ULX_scm_free_buffer(scm, index);
  state.sequence_owned = (flags & ULX_SCM_BUFFER_OWNED) != 0;
  state.sequence_fixed = (flags & ULX_SCM_BUFFER_FIXED) != 0;
  state.sequence_set = true;
  registers.write_address(channel::kSequence, physical_address);
  registers.Write(channel::kSequenceLength,
                  kWordCount(words) | kSequenceFlag((flags & ULX_SCM_SEQUENCE_FLAG) != 0));
  // Restarts the channel only if it was enabled on entry.
  registers.set_trigger(was_triggered);
  return ULX_ST_OK;
}

ULX_status ULX_scm_set_period(ULX_device* scm, uint32_t index, bool on, uint32_t cycles) {
  // Keeps the count inside its field; a larger one would spill into other bits of the register,
  // where it is combined with kOn. The check applies when switching off too.
  if (cycles > period::kCyclesLessOne.Max()) {
    return ULX_ST_INVALID_PARAMETER;
  }
  const ChannelRegisters registers(scm, index);
  if (on) {
    ULX_scm_channel_state& state = *ULX_scm_channel(scm, index);
    // The client's request is used up here: it goes into the register once and is then cleared.
    // Switching off leaves it pending.
    registers.Update(channel::kRepeat, repeat::kRestartPeriod, state.restart_period);
    state.restart_period = false;
  }
  registers.Write(channel::kPeriod, on ? period::kOn | cycles : 0);
  return ULX_ST_OK;
}

ULX_status ULX_scm_set_trigger(ULX_device* scm, uint32_t index, bool on) {
  ChannelRegisters(scm, index).set_trigger(on);
  return ULX_ST_OK;
}

ULX_status ULX_scm_set_start_mode(ULX_device* scm, uint32_t index, bool on, bool option) {
  const ChannelRegisters registers(scm, index);
  // The first argument names bits to clear, the second bits to set. External start is off while
  // the option changes, so no trigger can start a run halfway through.
  registers.change_config0(config0::kExternalStart, 0);
  if (on) {
    registers.Update(channel::kConfig1, config1::kStartOption, option);
    registers.change_config0(0, config0::kExternalStart);
  }
  return ULX_ST_OK;
}

ULX_status ULX_scm_start_once(ULX_device* scm, uint32_t index) {
  const ChannelRegisters registers(scm, index);
  // Waits for the previous request to be taken. Setting the bit while it is still set would change
  // nothing, and two starts would become one.
  while (registers.has(config0::kRun)) {
  }
  registers.change_config0(0, config0::kRun);
  return ULX_ST_OK;
}
