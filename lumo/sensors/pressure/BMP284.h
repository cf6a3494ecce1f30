// The barometer's driver, under "pressure". It identifies the part, reads its trimming block in
// one of two formats, and runs its power through a small state machine: the part must rest at
// least 50 ms between sleep and normal mode, and its standby time (which sets the rate) may only
// change while it sleeps, so a new rate takes it to sleep, waits, and wakes it with the new code.
//
// `BMP284` has no register access of its own; `BMP284_scm` reaches the part through the SPI
// sequencer and has the sequencer read its data at the sample rate. Runs on the sensor's run loop.
#pragma once

#include <cstdint>

#include "lumo/kalp/RunLoop.h"
#include "lumo/sensors/bus/sequencer_device.h"
#include "lumo/sensors/pressure/Pressure.h"
#include "lumo/sensors/pressure/compensation.h"
#include "lumo/sensors/values/reported_counters.h"
#include "ulmex/abi/zorvik.h"

namespace lumo {

class BMP284 : public Pressure {
 public:
  enum PowerState : uint32_t { kPowerOff = 0, kPowerOn = 1, kPowerTransition = 2 };
  /// The least time between two power transitions.
  static constexpr uint64_t kTransitionSpacingUs = 50'000;

  KalpStatus probe(RunLoop& loop, uint32_t& score) override;
  KalpStatus start(RunLoop& loop) override;
  KalpStatus setProperty(uint32_t id, Bytes value, KalpClient client) override;

  uint32_t powerState() const { return state_; }
  uint64_t zeroRecords() const { return zeroRecords_; }
  uint32_t reads() const { return reads_; }
  /// µs between the samples of one read.
  uint32_t samplePeriod() const { return samplePeriod_; }

 protected:
  ~BMP284() = default;

  // The part's registers. Block.
  virtual KalpStatus read(uint8_t address, void* data, uint32_t length) = 0;
  virtual KalpStatus write(uint8_t address, uint8_t value) = 0;

  KalpStatus setHardwareEnabled(bool on) override;
  KalpStatus configure(uint32_t interval, uint32_t batch) override;
  KalpStatus getHardwareRate(uint32_t& interval) override;
  std::span<const uint8_t> getRegisterList() const override;
  KalpStatus readRegisters(uint16_t address, uint8_t* data, uint32_t length) override;
  void outputChanged() override;

  /// A completed read of `records` 6-byte records, stamped when the read ended.
  void dataReady(uint64_t t, const uint8_t* data, uint32_t records);
  uint8_t samplesPerRead() const { return samplesPerRead_; }

 private:
  KalpStatus readTrimming();
  /// State kPowerTransition, and `next` after `delayUs`.
  void schedule(PowerState next, uint64_t delayUs);
  /// The rest of the spacing since the last transition.
  uint64_t spacingLeft() const;
  void transition();
  void enterOff();
  void enterOn();
  void restartSampling();
  void output(uint64_t t, const uint8_t* data);

  uint8_t id_[2] = {};
  uint8_t format_ = 0;
  bmp284::Trimming0 trimming0_ = {};
  bmp284::Trimming1 trimming1_ = {};
  bmp284::Coefficients1 coefficients_ = {};
  int32_t offset256_ = 0;  // subtracted from the pressure, 1/256 Pa

  // Images of the registers that are written piecewise.
  uint8_t control_ = bmp284::kControlAtStart;
  uint8_t config_ = 0;
  uint8_t samplesPerRead_ = 1;

  uint32_t state_ = kPowerOff;
  uint32_t next_ = kPowerOff;
  uint64_t lastTransition_ = 0;  // µs
  uint64_t deadline_ = 0;
  TimerEventSource timer_;
  bool pending_ = false;
  uint16_t pendingCode_ = 0;  // high byte for the control register, low byte for the configuration

  uint32_t samplePeriod_ = 0;
  uint32_t reads_ = 0;
  uint64_t zeroRecords_ = 0;  // reads that found neither a pressure nor a temperature
  const ReportedCounters::Counter counterTable_[1] = {
      {ULX_zorvik_pack_name("BmpSpur"), "Spurious_ints", &zeroRecords_}};
  ReportedCounters counters_{counterTable_};
};

class BMP284_scm final : public BMP284 {
 public:
  explicit constexpr BMP284_scm(SequencerDevice& bus) : bus_(bus) {}

  KalpStatus probe(RunLoop& loop, uint32_t& score) override;
  KalpStatus start(RunLoop& loop) override;

 protected:
  KalpStatus read(uint8_t address, void* data, uint32_t length) override;
  KalpStatus write(uint8_t address, uint8_t value) override;
  KalpStatus setHardwareEnabled(bool on) override;
  KalpStatus configure(uint32_t interval, uint32_t batch) override;

 private:
  void drain();

  SequencerDevice& bus_;
  RunLoopEventSource dataReady_;
};

}  // namespace lumo
