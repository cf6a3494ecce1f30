// "compass" on the magnetometer chip, whose FIFO the I2C sequencer reads by itself: the chip's
// data-ready line starts a burst of one watermark of 16-byte packets, and the driver takes the
// bursts on its run loop. Every packet is checked (marker, reserved bytes, rate, saturation, jumps
// and spikes) and counted; a good one is put through the chip's correction chain and handed to
// `Compass`. Ten bad packets in a row stop the firmware after a dump of the chip's registers.
#pragma once

#include <array>
#include <cstdint>

#include "lumo/kalp/RunLoop.h"
#include "lumo/sensors/bus/sequencer_device.h"
#include "lumo/sensors/compass/Compass.h"
#include "lumo/sensors/compass/hscdtd602a_registers.h"

namespace lumo {

class HSCDTD602A final : public Compass {
 public:
  /// Packets in one burst at most.
  static constexpr uint32_t kMaxWatermark = 32;
  static constexpr uint32_t kBadPacketLimit = 10;

  struct Quality {
    uint64_t mismatchedRate;
    uint64_t invalid;
    uint64_t jumps;
    uint64_t largestJump;  // Q16.16 µT
    uint64_t spikes;
    uint64_t saturated;
    uint64_t reservedBad;
  };

  explicit constexpr HSCDTD602A(SequencerDevice& bus) : bus_(bus) {}

  KalpStatus probe(RunLoop& loop, uint32_t& score) override;
  KalpStatus start(RunLoop& loop) override;
  KalpStatus getProperty(uint32_t id, Reply& out, KalpClient client) override;
  KalpStatus setProperty(uint32_t id, Bytes value, KalpClient client) override;

  const Quality& quality() const { return quality_; }
  uint32_t watermark() const { return watermark_; }
  float sensitivity() const { return sensitivity_; }

 protected:
  KalpStatus setHardwareEnabled(bool on) override;
  KalpStatus configure(uint32_t interval, uint32_t batch) override;
  void postCorrect(Vector& v) override;

 private:
  using Vector3 = std::array<float, 3>;
  using Matrix3 = std::array<Vector3, 3>;

  /// What the properties set; see hscdtd602a_properties.cpp.
  struct Compensation {
    uint8_t chargerVersion = 0;  // 2 turns the charger offset on
    float chargerCoefficient = 0;
    Vector3 chargerOffset{};
    uint8_t loadMode = 0;
    Vector3 loadA{}, loadB{};
    float loadScale = 0;
    uint32_t currentVersion = 0;  // 0: off
    Vector3 current{};            // 1/256 µT per unit of current
    bool currentEnabled = false;
    float currentPresent = 0, currentBaseline = 0;
    uint32_t temperatureMode = 0;  // 1 linear, 2 built in
    Vector3 temperature{};         // 1/256 µT per °C
    uint32_t biasEnabled = 0;
    Vector3 bias{};
  };
  struct PostCorrection {
    bool offsetEnabled = false;
    bool matrixEnabled = false;
    bool locked = false;
    Vector offset{};
    Matrix matrix{{{kQ16One, 0, 0}, {0, kQ16One, 0}, {0, 0, kQ16One}}};
  };

  KalpStatus read(uint8_t address, void* data, uint32_t length);
  KalpStatus write(uint8_t address, uint8_t value);
  KalpStatus readCrossAxis();
  KalpStatus enableFifo();
  KalpStatus flushFifo();
  KalpStatus startBursts();
  KalpStatus setWatermark(uint32_t watermark);
  void drain();
  void process(const hscdtd602a::FifoPacket& packet, uint64_t t);
  bool checkField(const hscdtd602a::FifoPacket& packet, const Vector3& field);
  void countBad();
  [[noreturn]] void stopOnBadData();
  Vector3 calibrate(Vector3 field, float temperatureWord) const;
  KalpStatus getCompensation(uint32_t id, Reply& out) const;
  KalpStatus setCompensation(uint32_t id, Bytes value);

  SequencerDevice& bus_;
  RunLoopEventSource dataReady_;
  uint8_t chipId_ = 0;
  uint8_t revision_ = 0;
  uint8_t control_ = hscdtd602a::kControlAtSetup;
  uint8_t rateCode_ = 3;
  uint32_t interval_ = 0;  // µs of the rate code; 0 while off
  uint32_t watermark_ = 1;
  float sensitivity_ = 0.15f;  // µT per count
  bool fineResolution_ = false;
  Matrix3 crossAxisInverse_{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  Vector3 previous_{};
  bool spike_ = true;            // nothing to compare the next sample with
  int16_t temperatureWord_ = 0;  // of the last packet that had one, 1/32 °C
  uint64_t settleUntil_ = 0;
  uint32_t badInARow_ = 0;
  Quality quality_{};
  Compensation compensation_{};
  PostCorrection post_{};
  std::array<hscdtd602a::FifoPacket, kMaxWatermark> burst_{};
};

}  // namespace lumo
