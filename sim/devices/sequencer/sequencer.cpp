/*
 * Runs channels' command programs one at a time over SPI or I2C and stores the answers as records
 * in rings in memory. A period, an external trigger or a register write marks a channel as wanting
 * a run; StartNextRun picks one and run_timer_ waits out its duration. FinishRun then does the bus
 * traffic, writes the record, updates the interrupts and looks for the next run. The channels
 * share running_ and halted_, either of which holds back new runs. Given an SmbusBlock, the
 * sequencer speaks I2C, otherwise SPI.
 */
#include "sim/devices/sequencer/sequencer.h"

#include <bit>
#include <utility>

#include "sim/core/error.h"
#include "ulmex/drivers/scm/scm_registers.h"
#include "ulmex/drivers/spi/spi_registers.h"

namespace sim {

using namespace ulmex::scm;
using namespace ulmex::scm::channel;

namespace {

constexpr uint64_t kWordBytes = sizeof(uint32_t);
constexpr Time kRunOverhead = kMicrosecond;

unsigned SpiWordBytes(const ULX_spi_transfer_config& config) {
  // The field is a power of two: 0 means 1 byte, 1 means 2, 2 means 4.
  return 1 << ulmex::spi::configuration::kWordSize.Get(config.configuration);
}

}  // namespace

Sequencer::Channel::Channel(Sequencer& owner, unsigned index)
    : index(index), period(owner.clock_, [this, &owner] { owner.OnPeriod(*this); }) {}

base::Register32 Sequencer::Channel::At(base::Register32 reg) const {
  return {ChannelBlock(index) + reg.offset};
}

Sequencer::Sequencer(Clock& clock, Bus& bus, unsigned channels, SmbusBlock* engine)
    : clock_(clock), bus_(bus), engine_(engine), run_timer_(clock, [this] { FinishRun(); }) {
  // The idle bit is worked out at each read and masked from what WriteControl stores.
  OnRead(kControl, [this] { return Get(kControl) | (running_ == nullptr ? control::kIdle : 0); });
  OnWrite(kControl, [this](uint64_t value) { WriteControl(value); });
  for (unsigned index = 0; index < channels; ++index) {
    WireChannel(channels_.emplace_back(*this, index));
  }
}

void Sequencer::WireChannel(Channel& channel) {
  OnRead(channel.At(kConfig0), [&] { return ReadConfig0(channel); });
  OnWrite(channel.At(kConfig0), [&](uint64_t value) { WriteConfig0(channel, value); });
  AfterWrite(channel.At(kPeriod), [&](uint64_t value) {
    // Each write restarts the period from now, or leaves it off. The field holds one less than the
    // count, so 999 gives 1000 ticks.
    channel.period.Cancel();
    if ((value & period::kOn) != 0) {
      channel.period.Start((period::kCyclesLessOne.Get(value) + 1) * kTick);
    }
  });
  // Any write here empties the ring: the next record goes to its base and unread words are
  // forgotten. The request bit is not stored, so it reads back as 0.
  OnWrite(channel.At(kRingLoad), [&](uint64_t value) {
    Set(channel.At(kRingLoad), value & ~kLoadRequest);
    channel.write_index = channel.unread_words = 0;
    UpdateInterrupts();
  });
  const auto write_pointer = [&] {
    return Address(channel, kRing) + channel.write_index * kWordBytes;
  };
  // These handlers copy write_pointer because the local lambda is gone when WireChannel returns.
  OnRead(channel.At(kWritePointer[0]), [=] { return base::Low32(write_pointer()); });
  OnRead(channel.At(kWritePointer[1]), [=] { return base::High32(write_pointer()); });
  // The pointer takes effect with its upper half, so software writes the lower half first.
  AfterWrite(channel.At(kReadPointer[1]), [&](uint64_t) { MoveReadPointer(channel); });
}

uint64_t Sequencer::Address(const Channel& channel, base::Register32 pair) const {
  return Get(base::Register64{channel.At(pair).offset});
}

bool Sequencer::Has(const Channel& channel, uint32_t config0_bits) const {
  return (Get(channel, kConfig0) & config0_bits) == config0_bits;
}

uint32_t Sequencer::RecordWords(const Channel& channel) const {
  const bool timestamps = (Get(channel, kConfig1) & config1::kTimestamps) != 0;
  return kWordCount.Get(Get(channel, kRingLoad)) + (timestamps ? kTimestampWords : 0);
}

bool Sequencer::IsAtThreshold(const Channel& channel) const {
  // The threshold counts records: 4 records of 8 words need 32 unread words. The test for 0 keeps
  // an empty ring from meeting a threshold of 0.
  return channel.unread_words != 0 &&
         channel.unread_words >=
             config0::kThreshold.Get(Get(channel, kConfig0)) * RecordWords(channel);
}

uint32_t Sequencer::ReadConfig0(const Channel& channel) const {
  // Disabling the trigger does not stop a run under way, so the channel counts as stopped only
  // once that run has ended.
  const bool is_stopped = !Has(channel, config0::TRIGGER_ENABLE) && running_ != &channel;
  const bool is_full =
      channel.unread_words != 0 && channel.unread_words == Get(channel, kRingWords);
  return Get(channel, kConfig0) | (is_stopped ? config0::kStopped : 0) |
         (channel.run_wanted ? config0::kRun : 0) | (channel.overflowed ? config0::kOverflow : 0) |
         (is_full ? config0::kRingFull : 0);
}

void Sequencer::WriteConfig0(Channel& channel, uint32_t value) {
  // The live state bits are kept out of the register, as ReadConfig0 adds them from the channel.
  Set(channel.At(kConfig0),
      value & ~(config0::kStopped | config0::kRun | config0::kOverflow | config0::kRingFull));
  // Writing 1 to the run bit requests a run, and 0 does not withdraw it. Writing 1 to the overflow
  // bit clears it. A pending event is dropped when its interrupt is written as disabled.
  channel.run_wanted |= (value & config0::kRun) != 0;
  channel.overflowed &= (value & config0::kOverflow) == 0;
  channel.event_pending &= (value & config0::kEventInterrupt) != 0;
  UpdateInterrupts();
  StartNextRun();
}

void Sequencer::WriteControl(uint32_t value) {
  Set(kControl, value & ~control::kIdle);
  // Soft reset abandons the run in progress and lifts a halt, but run_wanted stays set, so an
  // interrupted channel can start again below.
  if ((value & control::kSoftReset) != 0) {
    run_timer_.Cancel();
    running_ = nullptr;
    halted_ = false;
    Set(kErrorChannel, 0);
    Set(base::Register64{kErrorStatus.offset}, 0);
    error_interrupt.Lower();
  }
  StartNextRun();
}

void Sequencer::OnPeriod(Channel& channel) {
  const Time interval = (period::kCyclesLessOne.Get(Get(channel, kPeriod)) + 1) * kTick;
  // Counting from the last deadline keeps the period exact. Requests do not pile up: one that
  // arrives during the channel's own run is absorbed when FinishRun clears run_wanted.
  channel.period.StartAt(channel.period.deadline() + interval);
  Request(channel);
}

void Sequencer::Trigger(unsigned index) {
  if (Channel& channel = channels_.at(index); Has(channel, config0::kExternalStart)) {
    Request(channel);
  }
}

// The status and the interrupt stay until a soft reset clears them. Runs are not halted by it.
void Sequencer::ReportError(uint64_t status) {
  Set(base::Register64{kErrorStatus.offset}, status);
  error_interrupt.Raise();
}

// A pointer that has not moved can only mean that a whole ring was read.
void Sequencer::MoveReadPointer(Channel& channel) {
  const uint64_t pointer = Address(channel, kReadPointer);
  if (const int64_t size = Get(channel, kRingWords); size != 0) {
    // The distance is in words, modulo the ring. In a ring of 64, going from word 60 to word 4
    // gives -56, and so 8 words consumed.
    const int64_t moved = static_cast<int64_t>(pointer - channel.read_pointer) / 4 % size;
    const uint32_t consumed =
        moved == 0 && channel.unread_words == size ? size : (moved + size) % size;
    // The limit keeps the unsigned count from wrapping when the pointer passes the written data.
    channel.unread_words -= std::min(consumed, channel.unread_words);
  }
  channel.read_pointer = pointer;
  UpdateInterrupts();
}

void Sequencer::Request(Channel& channel) {
  // A request to a channel whose trigger is disabled is dropped, not queued.
  if (Has(channel, config0::TRIGGER_ENABLE)) {
    channel.run_wanted = true;
    StartNextRun();
  }
}

// Called wherever a run may have become possible; it does nothing while one is under way, after a
// failure or with the sequencer disabled. Channels are tried in index order, so the lowest waiting
// one goes first.
void Sequencer::StartNextRun() {
  if (running_ != nullptr || halted_ || (Get(kControl) & control::kEnable) == 0) {
    return;
  }
  for (Channel& channel : channels_) {
    if (channel.run_wanted && Has(channel, config0::TRIGGER_ENABLE)) {
      running_ = &channel;
      // WriteRecord takes the record's timestamp from here.
      Set(base::Register64{channel.At(kLastStart).offset}, clock_.Ticks());
      run_timer_.Start(Duration(channel));
      return;
    }
  }
}

std::vector<uint32_t> Sequencer::Program(const Channel& channel) {
  std::vector<uint32_t> words(kWordCount.Get(Get(channel, kSequenceLength)));
  for (uint64_t address = Address(channel, kSequence); uint32_t & word : words) {
    word = bus_.Load<uint32_t>(address);
    address += kWordBytes;
  }
  return words;
}

Time Sequencer::Duration(const Channel& channel) {
  // The overhead gives even an empty program some duration.
  Time time = kRunOverhead;
  for (const uint32_t word : Program(channel)) {
    if (engine_ != nullptr) {
      time += SmbusBlock::Duration(word);
    } else {
      const auto config = bus_.Load<ULX_spi_transfer_config>(Address(channel, kSpiConfig));
      // Two-byte words at a divider of 4 take 8 x 2 x 4 = 64 ticks each; a divider of 0 counts as
      // 1.
      time += 8 * SpiWordBytes(config) * std::max(config.clock_divider, 1u) * kTick;
    }
  }
  return time;
}

void Sequencer::FinishRun() {
  // running_ stays set, so no channel can start until a soft reset.
  if (hung || (engine_ != nullptr && engine_->stalled)) {
    return;
  }
  Channel& channel = *std::exchange(running_, nullptr);
  const auto received = engine_ != nullptr ? RunOnI2c(channel) : RunOnSpi(channel);
  // Only I2C can fail here; an empty SPI answer still counts as received. The channel keeps
  // run_wanted, and the halt lasts until a soft reset.
  if (!received) {
    halted_ = true;
    Set(kErrorChannel, error_channel::kValid | channel.index);
    return;
  }
  ++channel.runs;
  channel.run_wanted = false;
  // Has to come before StartNextRun, which may start this channel again and overwrite its start
  // time. The event below is raised even if the record did not fit.
  WriteRecord(channel, *received);
  channel.event_pending = Has(channel, config0::kEventInterrupt);
  UpdateInterrupts();
  StartNextRun();
}

std::vector<uint32_t> Sequencer::RunOnSpi(const Channel& channel) {
  std::vector<uint32_t> words = Program(channel);
  if (words.empty()) {
    return words;
  }
  // The lowest set bit picks the chip: 0b0100 selects chip 2.
  const unsigned chip_select = std::countr_zero(Get(channel, kSources));
  if (!spi_targets_.contains(chip_select)) {
    Fail("sequencer channel {} selects SPI chip {}, which is not fitted", channel.index,
         chip_select);
  }
  SpiTarget& target = *spi_targets_[chip_select];
  const unsigned bytes =
      SpiWordBytes(bus_.Load<ULX_spi_transfer_config>(Address(channel, kSpiConfig)));
  // The chip stays selected across all the words, so it sees the program as one transaction.
  target.Select();
  for (uint32_t& word : words) {
    uint32_t answer = 0;
    // Most significant byte first, both ways: 0x1234 goes out as 0x12 then 0x34, and answers 0xAB
    // and 0xCD become 0xABCD.
    for (unsigned byte = bytes; byte-- > 0;) {
      answer = answer << 8 | target.Exchange(word >> 8 * byte);
    }
    word = answer;
  }
  target.Deselect();
  return words;
}

std::optional<std::vector<uint32_t>> Sequencer::RunOnI2c(const Channel& channel) {
  std::deque<uint8_t> received;
  for (const uint32_t word : Program(channel)) {
    // The first command that fails ends the program, and the bytes received so far are discarded.
    if (!engine_->Execute(word, received)) {
      return std::nullopt;
    }
  }
  // Each received byte takes a whole word of the record.
  return std::vector<uint32_t>(received.begin(), received.end());
}

void Sequencer::WriteRecord(Channel& channel, const std::vector<uint32_t>& received) {
  const uint32_t ring_words = Get(channel, kRingWords);
  const uint32_t data_words = kWordCount.Get(Get(channel, kRingLoad));
  // A record goes in whole or not at all. In a ring of 16 words a third record of 6 would need 18,
  // so it is dropped and what is unread stays intact.
  if (channel.unread_words + RecordWords(channel) > ring_words) {
    channel.overflowed = true;
    ++dropped_records_;
    return;
  }
  const auto put = [&](uint32_t word) {
    bus_.Store(Address(channel, kRing) + channel.write_index * kWordBytes, word);
    // The index wraps word by word, so a record may straddle the ring's end. A ring of 0 words
    // never gets here, which keeps the divisor nonzero.
    channel.write_index = (channel.write_index + 1) % ring_words;
    ++channel.unread_words;
  };
  if (RecordWords(channel) > data_words) {
    const uint64_t ticks = Address(channel, kLastStart);
    put(kTimestampHigh(base::High32(ticks)));
    put(base::Low32(ticks));
  }
  // Keeps the last data_words answers and pads with zeros, so the record has its fixed length. Of
  // 5 answers for 3 words, the first 2 are skipped; 2 answers are followed by one 0.
  const size_t skipped = received.size() - std::min<size_t>(received.size(), data_words);
  for (size_t i = skipped; i < skipped + data_words; ++i) {
    put(i < received.size() ? received[i] : 0);
  }
}

// Rebuilds both status registers and lines from the channels' state, so whatever changes
// unread_words or event_pending must call it afterwards. A threshold interrupt falls once enough
// words have been read, an event only when software disables it or a later run replaces it.
void Sequencer::UpdateInterrupts() {
  uint32_t events = 0;
  uint32_t thresholds = 0;
  for (const Channel& channel : channels_) {
    events |= channel.event_pending ? ChannelBit(channel.index) : 0;
    thresholds |= Has(channel, config0::kThresholdInterrupt) && IsAtThreshold(channel)
                      ? ChannelBit(channel.index)
                      : 0;
  }
  Set(kEventStatus, events);
  Set(kThresholdStatus, thresholds);
  event_interrupt.Set(events != 0);
  threshold_interrupt.Set(thresholds != 0);
}

}  // namespace sim
