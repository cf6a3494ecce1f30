/*
 * Attaches simulated SPI, SMBus, SPMI and audio chips to the board's peripherals and lets the
 * firmware's cases drive them. The chips answer from a small state of their own, such as a count
 * or a store, and the tests then compare that state and the port's figures with what a correct
 * driver leaves. A chip has to be attached before the run, because the run boots the image and
 * goes on to its finish. Tests that loop over a variant build a fresh Rig for each pass, so no
 * state carries over.
 */
#include "sim/devices/pmu/pmu_adc.h"
#include "tests/ulmex_drivers/drivers_test.h"

namespace ulmex_drivers {
namespace {

using sim::kMillisecond;

// Answers with a 16-bit number that grows by one per accepted transaction, so a lost or repeated
// record shows up as a jump or a repeat in the numbers.
class CounterChip final : public sim::SpiTarget, public sim::I2cTarget {
 public:
  void Select() override { Begin(-1); }  // the first byte is the command
  uint8_t Exchange(uint8_t) override { return ReadByte(); }

  bool Start(bool) override {
    // Erasing the entry makes a refusal happen once. The count stays as it is, so with 10 in the
    // set the Start after ten transactions fails, and the next one goes through as number 11
    // without a gap.
    if (refuse_at.erase(count_) != 0) {
      return false;
    }
    Begin(0);
    return true;
  }
  bool WriteByte(uint8_t) override { return true; }
  // Position 0 gives the high byte and other positions the low one. With a count of 0x0102, an SPI
  // transfer that starts at -1 reads 0x02 during the command, then 0x01 and 0x02; an I2C read
  // starts at 0 and gets 0x01, 0x02.
  uint8_t ReadByte() override { return position_++ == 0 ? count_ >> 8 : count_; }

  std::set<uint16_t> refuse_at;

 private:
  void Begin(int position) {
    ++count_;
    position_ = position;
  }

  uint16_t count_ = 0;
  int position_ = 0;
};

/// Checks the packet error code of every write, and adds one to every read.
class StoreChip final : public sim::I2cTarget {
 public:
  StoreChip(sim::Clock& clock, sim::SmbusBlock& bus)
      : bus_(bus), release_(clock, [&bus] { bus.stalled = false; }) {
    bus.Attach(kStoreAddress, *this);
  }

  bool Start(bool read) override {
    // A read keeps the packet of the write before it, since the error code covers both halves:
    // address, command, address again, then the data.
    if (!read) {
      packet_.clear();
    }
    is_read_ = read;
    position_ = 0;
    return WriteByte(kStoreAddress << 1 | read);
  }

  bool WriteByte(uint8_t byte) override {
    packet_.push_back(byte);
    // Two bytes in the packet mean that this one is the command. The bus then stalls until the
    // timer lets it go 70 ms later.
    if (packet_.size() == 2 && byte == kStallingCommand) {
      bus_.stalled = true;
      release_.Start(70 * kMillisecond);
    }
    return true;
  }

  uint8_t ReadByte() override {
    const std::vector<uint8_t>& stored = contents[packet_[1]];
    // Past the stored bytes comes the error code. It is not added to the packet, so reading on
    // repeats it; the bad-code command gets its lowest bit flipped.
    if (position_ == stored.size()) {
      return Crc8() ^ (packet_[1] == kBadPecCommand);
    }
    return packet_.emplace_back(stored[position_++]);
  }

  void Stop() override {
    // Only a write with something after its command is stored. The sum over a packet that ends in
    // its own correct code is 0, and the store keeps what lies between the command and that code.
    if (!is_read_ && packet_.size() > 2) {
      EXPECT_EQ(Crc8(), 0);
      contents[packet_[1]].assign(packet_.begin() + 2, packet_.end() - 1);
    }
    packet_.clear();
  }

  std::map<uint8_t, std::vector<uint8_t>> contents;

 private:
  uint8_t Crc8() const {
    unsigned remainder = 0;
    for (const uint8_t byte : packet_) {
      remainder ^= byte;
      for (int bit = 0; bit < 8; ++bit) {
        // When bit 7 is set the shift carries into bit 8, which the 0x100 of the polynomial
        // cancels, so the remainder stays within a byte. A lone 0x01 shifts up to 0x80 and ends as
        // 0x07.
        remainder = remainder << 1 ^ (remainder & 0x80 ? 0x107 : 0);
      }
    }
    return remainder;
  }

  sim::SmbusBlock& bus_;
  sim::Timer release_;
  std::vector<uint8_t> packet_;
  bool is_read_ = false;
  size_t position_ = 0;
};

class DoorbellSlave final : public sim::SpmiSlave {
 public:
  explicit DoorbellSlave(sim::SpmiBlock& block) : block_(block) { block.Attach(kSpmiSlave, *this); }

  void WriteRegister(uint16_t address, uint8_t value) override {
    registers[address] = value;
    // The value is stored before the interrupt is raised, so a handler that reads the register
    // finds it.
    if (address == kSpmiDoorbell) {
      block_.RaiseSlaveInterrupt(kSpmiVector);
    }
  }

 private:
  sim::SpmiBlock& block_;
};

TEST_P(UlmexDrivers, SequencerFillsAWrappingRingWithoutAGap) {
  CounterChip sensor;
  peripherals.spi_sequencer.Attach(kCounterChipSelect, sensor);
  RunCase(kSequencerRing);
}

TEST_P(UlmexDrivers, SequencerKeepsItsRecordsThroughBusErrors) {
  CounterChip sensor;
  sensor.refuse_at = {10, 23};
  peripherals.smbus[0].Attach(kCounterAddress, sensor);
  RunCase(kSequencerRecovery);
  EXPECT_EQ(port.Figure("errors"), 2u);
}

/// Fails the sequencer at its first transfer.
class FailingChip final : public sim::SpiTarget {
 public:
  explicit FailingChip(sim::Sequencer& sequencer) : sequencer_(sequencer) {}

  void Select() override {
    // Just the first selection reports the error; later ones exchange zeros.
    if (!failed_) {
      failed_ = true;
      sequencer_.ReportError(kSequencerErrorStatus);
    }
  }
  uint8_t Exchange(uint8_t) override { return 0; }

 private:
  sim::Sequencer& sequencer_;
  bool failed_ = false;
};

TEST_P(UlmexDrivers, SequencerErrorGoesToItsRecorderWhichMayLetItStopTheFirmware) {
  FailingChip sensor(peripherals.spi_sequencer);
  peripherals.spi_sequencer.Attach(kCounterChipSelect, sensor);
  RunCase(kSequencerError);

  // This run ends in a crash, so it boots by hand instead of through RunCase, which waits for the
  // case to finish.
  Rig rig(GetParam());
  FailingChip unclaimed(rig.peripherals.spi_sequencer);
  rig.peripherals.spi_sequencer.Attach(kCounterChipSelect, unclaimed);
  rig.port.Select(kSequencerError, 1);
  rig.host.Boot();
  EXPECT_TRUE(rig.host.WaitForCrash().Says("SCMErr:0x1233,2"));
}

TEST_P(UlmexDrivers, SmbusSurvivesBadPecNakAndTimeOutPolledOrNot) {
  for (const uint64_t poll_interval_us : {0, 50}) {
    Rig rig(GetParam());
    StoreChip store(rig.chip.clock(), rig.peripherals.smbus[0]);
    rig.RunCase(kSmbus, poll_interval_us);
    EXPECT_THAT(store.contents[1], testing::ElementsAre('s', 'i', 'x', 't', 'e'));
  }
}

TEST_P(UlmexDrivers, SpmiDataAndInterruptsArrivePolledOrNot) {
  for (const bool interrupts : {false, true}) {
    Rig rig(GetParam());
    DoorbellSlave slave(rig.peripherals.spmi);
    rig.RunCase(kSpmi, interrupts);
    // The seven letters fill registers 0x701 to 0x707, and the comparison also needs the zero in
    // 0x708.
    EXPECT_STREQ(reinterpret_cast<const char*>(&slave.registers[0x701]), "sixteen");
  }
}

TEST_P(UlmexDrivers, OrvakAdcSumsItsChannelsInBothVariants) {
  for (const unsigned variant : {0, 1}) {
    Rig rig(GetParam());
    sim::OrvakPmu pmu(rig.chip.clock(), variant);
    pmu.inputs[4] = 1000;
    pmu.inputs[9] = 77;
    // The converter has no line of its own to the core: its interrupt travels as one from an SPMI
    // slave.
    pmu.on_interrupt = [&](unsigned) { rig.peripherals.spmi.RaiseSlaveInterrupt(kPmuVector); };
    rig.peripherals.spmi.Attach(kPmuSlave, pmu);
    rig.RunCase(kPmuAdc, variant);
    EXPECT_EQ(rig.port.Figure("samples"), 5u);
    // Five samples are summed per channel: 5 * 1000 here and 5 * 77 = 385 for the second.
    EXPECT_EQ(rig.port.Figure("first"), 5000u);
    EXPECT_EQ(rig.port.Figure("second"), 385u);
    EXPECT_FALSE(pmu.IsRunning(0));
  }
}

TEST_P(UlmexDrivers, ShimCarriesAStreamIntact) {
  sim::AudioShimChannel& channel = peripherals.duplex_channel;
  // The timer loops the channel's output back into its input and starts itself again every 100
  // microseconds, so the wire already runs when the firmware boots.
  sim::Timer wire(chip.clock(), [&] {
    channel.Receive(channel.Transmit(16));
    wire.Start(100 * sim::kMicrosecond);
  });
  wire.Start(0);
  RunCase(kShim);
  EXPECT_EQ(channel.overruns(), 0u);
  EXPECT_FALSE(peripherals.low_power_channel.IsEnabled(sim::AudioShimChannel::Direction::kReceive));
}

}  // namespace
}  // namespace ulmex_drivers
