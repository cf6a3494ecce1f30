// "pressure": the barometer on the SPI sequencer. The chip converts on its own at the standby time
// of the interval that the clients ask for; a periodic sequencer program reads its six data bytes
// at that interval, and each reading is compensated with the chip's trimming block (in one of two
// formats) into kPa and degrees Celsius, both Q16.16.
//
// Runs on "main", as the other sensors do.
#pragma once

#include <cstdint>

#include "lumo/sensors/bus/sequencer_device.h"
#include "lumo/sensors/pressure/compensation.h"
#include "lumo/sensors/sensor/MirskSensor.h"

namespace lumo {

class PressureSensor final : public MirskSensor {
 public:
  /// Raw ADC values, or compensated ones (1 and 2 both).
  enum PressureOutput : uint32_t { kPressureRaw = 0, kPressureCompensated = 2 };

  explicit constexpr PressureSensor(SequencerDevice& bus) : bus_(bus) {}

  KalpStatus probe(RunLoop& loop, uint32_t& score) override;
  KalpStatus start(RunLoop& loop) override;
  KalpStatus getInfo(Reply& out) override;
  bool matches(uint32_t type, uint32_t instance) const override;
  KalpStatus getProperty(uint32_t id, Reply& out, KalpClient client) override;
  KalpStatus setProperty(uint32_t id, Bytes value, KalpClient client) override;

  uint32_t zeroRecords() const { return zeroRecords_; }

 protected:
  KalpStatus setHardwareEnabled(bool on) override;
  KalpStatus configure(uint32_t interval, uint32_t batch) override;

 private:
  KalpStatus read(uint8_t address, void* data, uint32_t length);
  KalpStatus write(uint8_t address, uint8_t value);
  KalpStatus readTrimming();
  void drain();
  void output(uint64_t t, const uint8_t* data);

  SequencerDevice& bus_;
  RunLoopEventSource dataReady_;
  uint8_t format_ = 0;
  bmp284::Trimming0 trimming0_ = {};
  bmp284::Trimming1 trimming1_ = {};
  bmp284::Coefficients1 coefficients_ = {};
  uint8_t control_ = 0x54;  // image of kControl: oversampling ×2 and ×16, sleeping
  uint32_t pressureOutput_ = kPressureCompensated;
  int32_t offsetPascals256_ = 0;  // subtracted, in 1/256 Pa
  uint32_t reads_ = 0;
  uint32_t zeroRecords_ = 0;
};

}  // namespace lumo
