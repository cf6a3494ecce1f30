// Shared by the sequencer driver's source files.
#pragma once

#include "ulmex/drivers/driver.h"
#include "ulmex/drivers/scm/dev_scm.h"

namespace ulmex::scm {

inline ULX_dev_scm& sequencer(ULX_device* device) { return *static_cast<ULX_dev_scm*>(device); }

inline uint64_t read_pair(base::RegisterBlock registers, base::Register32 pair) {
  const uint32_t low = registers.Read(pair[0]);
  return base::Join32(registers.Read(pair[1]), low);
}

uint64_t physical_address(const void* pointer);

/// One channel's registers.
class ChannelRegisters : public base::RegisterBlock {
 public:
  ChannelRegisters(ULX_device* device, uint32_t index)
      : RegisterBlock(ulx_registers(device).SubBlock(ChannelBlock(index))),
        device_(device),
        index_(index) {}

  void write_address(base::Register32 pair, uint64_t address) const {
    Write(pair[0], base::Low32(address));
    Write(pair[1], base::High32(address));
  }

  bool has(uint32_t config0_bit) const { return (Read(channel::kConfig0) & config0_bit) != 0; }

  /// Writing back the run and overflow bits would start a run and forget an overflow. The handlers
  /// change this register too, hence the guard.
  void change_config0(uint32_t clear, uint32_t set) const {
    const ULX_interrupt_guard guard;
    Modify(channel::kConfig0, clear | config0::kRun | config0::kOverflow, set);
  }

  /// Returns what it was. Turning it off waits for the channel to stop.
  bool set_trigger(bool on) const;
  void wait_until_stopped() const;
  void load_ring(uint32_t data_words) const;

 private:
  ULX_device* device_;
  uint32_t index_;
};

// scm_channel.cpp
ULX_status configure_channel(ULX_dev_scm& scm, const ULX_scm_channel_config& config);

// dev_scm.cpp
void soft_reset(ULX_dev_scm& scm, bool with_companion);

// scm_interrupts.cpp
void event_interrupt(void* device);
void threshold_interrupt(void* device);
void error_interrupt(void* device);

}  // namespace ulmex::scm

/// The SMBus controller's error callback.
void ULX_scm_i2c_recovery(void* device, ULX_status status);
