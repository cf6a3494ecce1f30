#pragma once

#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "sim/core/bus.h"
#include "sim/devices/smbus/smbus_block.h"

namespace sim {

/// A bus sequencer, on SPI or with an I2C master as its engine.
///
/// A channel whose trigger is enabled runs when asked to, at its period, or on its outside trigger;
/// runs take turns on the bus, lowest channel first. A run leaves one record: the time of its
/// start, if wanted, and the last so many words that came in. A record that finds no room is
/// dropped. After an I2C error the block stands still until it is reset.
class Sequencer : public RegisterFile {
 public:
  /// `engine` is null for SPI.
  Sequencer(Clock& clock, Bus& bus, unsigned channels, SmbusBlock* engine = nullptr);

  void Attach(unsigned chip_select, SpiTarget& target) { spi_targets_[chip_select] = &target; }

  /// A pulse on the channel's outside trigger, such as a chip's data-ready pin.
  void Trigger(unsigned channel);

  /// Raises the error interrupt.
  void ReportError(uint64_t status);

  uint64_t runs(unsigned channel) const { return channels_[channel].runs; }
  uint64_t dropped_records() const { return dropped_records_; }

  Signal event_interrupt;
  Signal threshold_interrupt;
  Signal error_interrupt;

  /// A run that has begun never ends.
  bool hung = false;

 private:
  struct Channel {
    Channel(Sequencer& owner, unsigned index);

    base::Register32 At(base::Register32 reg) const;

    unsigned index;
    Timer period;
    bool run_wanted = false;
    bool event_pending = false;
    bool overflowed = false;
    uint32_t write_index = 0;
    uint32_t unread_words = 0;
    uint64_t read_pointer = 0;
    uint64_t runs = 0;
  };

  void WireChannel(Channel& channel);
  uint32_t Get(const Channel& channel, base::Register32 reg) const { return Get(channel.At(reg)); }
  using RegisterFile::Get;
  uint64_t Address(const Channel& channel, base::Register32 pair) const;
  bool Has(const Channel& channel, uint32_t config0_bits) const;
  uint32_t RecordWords(const Channel& channel) const;
  bool IsAtThreshold(const Channel& channel) const;

  uint32_t ReadConfig0(const Channel& channel) const;
  void WriteConfig0(Channel& channel, uint32_t value);
  void WriteControl(uint32_t value);
  void OnPeriod(Channel& channel);
  void MoveReadPointer(Channel& channel);

  void Request(Channel& channel);
  void StartNextRun();
  void FinishRun();
  std::vector<uint32_t> Program(const Channel& channel);
  Time Duration(const Channel& channel);
  std::vector<uint32_t> RunOnSpi(const Channel& channel);
  std::optional<std::vector<uint32_t>> RunOnI2c(const Channel& channel);
  void WriteRecord(Channel& channel, const std::vector<uint32_t>& received);
  void UpdateInterrupts();

  Clock& clock_;
  Bus& bus_;
  SmbusBlock* engine_;
  std::map<unsigned, SpiTarget*> spi_targets_;
  std::deque<Channel> channels_;
  Channel* running_ = nullptr;
  Timer run_timer_;
  bool halted_ = false;
  uint64_t dropped_records_ = 0;
};

}  // namespace sim
