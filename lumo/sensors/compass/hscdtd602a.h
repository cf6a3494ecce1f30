// "compass" on the magnetometer chip. The driver sets the chip up through its registers and takes
// its FIFO in batches of one watermark of 16-byte packets. Every packet is checked (marker,
// reserved bytes, rate, saturation, jumps and spikes) and counted; a good one is put through the
// chip's correction chain and handed to `Compass`. Ten bad packets in a row stop the firmware
// after a dump of the chip's registers. The counters are in the host's I/O report.
//
// How the FIFO is read is the variant's: `HSCDTD602A_scm` has the I2C sequencer read it by itself
// whenever the chip's data-ready line pulses, and takes the bursts on its run loop.
#pragma once

#include <array>
#include <cstdint>

#include "lumo/kalp/RunLoop.h"
#include "lumo/sensors/bus/sequencer_device.h"
#include "lumo/sensors/compass/Compass.h"
#include "lumo/sensors/compass/hscdtd602a_registers.h"
#include "lumo/sensors/values/reported_counters.h"
#include "ulmex/abi/zorvik.h"

namespace lumo {

class HSCDTD602A : public Compass {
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

  /// The self-test request: the test mode, then whether to use the alternate pattern.
  static constexpr uint32_t kSelfTestRecordBytes = 73;
  static constexpr size_t kSelfTestPatternAt = 4;

  explicit HSCDTD602A(SequencerDevice& bus) : bus_(bus) {}

  KalpStatus probe(RunLoop& loop, uint32_t& score) override;
  KalpStatus start(RunLoop& loop) override;
  KalpStatus getProperty(uint32_t id, Reply& out, KalpClient client) override;
  KalpStatus setProperty(uint32_t id, Bytes value, KalpClient client) override;

  const Quality& quality() const { return quality_; }
  bool selfTesting() const { return selfTesting_; }
  uint32_t watermark() const { return watermark_; }
  float sensitivity() const { return sensitivity_; }

 protected:
  ~HSCDTD602A() = default;

  KalpStatus setHardwareEnabled(bool on) override;
  KalpStatus configure(uint32_t interval, uint32_t batch) override;
  KalpStatus checkTestMode(uint32_t current, uint32_t requested, Bytes data) override;
  std::span<const uint8_t> getRegisterList() const override;
  KalpStatus readRegisters(uint16_t address, uint8_t* data, uint32_t length) override;
  void postCorrect(Vector& v) override;

  // The FIFO's reading, by the variant: (re)started for the present watermark, stopped, and the
  // oldest batch that has been read, stamped when it was read.
  virtual KalpStatus startReading() = 0;
  virtual void stopReading() = 0;
  virtual bool takeBatch(uint64_t& t, uint8_t* data, uint32_t bytes) = 0;
  virtual void rearmReading() {}

  /// Takes every batch that has been read.
  void drain();

  SequencerDevice& bus_;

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
  KalpStatus setWatermark(uint32_t watermark);
  void process(const hscdtd602a::FifoPacket& packet, uint64_t t);
  bool checkField(const hscdtd602a::FifoPacket& packet, const Vector3& field);
  void countBad();
  [[noreturn]] void stopOnBadData();
  Vector3 calibrate(Vector3 field, float temperatureWord) const;
  KalpStatus getCompensation(uint32_t id, Reply& out) const;
  KalpStatus setCompensation(uint32_t id, Bytes value);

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
  const ReportedCounters::Counter counterTable_[7] = {
      {ULX_zorvik_pack_name("CmpODR"), "Mismatch_ODR_Packet_Count", &quality_.mismatchedRate},
      {ULX_zorvik_pack_name("CmpInval"), "Invalid_Packet_Count", &quality_.invalid},
      {ULX_zorvik_pack_name("CmpJump"), "Sample_Value_Jump", &quality_.jumps},
      {ULX_zorvik_pack_name("CmpJmpMx"), "Jump_Max_AxisVal", &quality_.largestJump},
      {ULX_zorvik_pack_name("CmpSpike"), "Sample_Spikes", &quality_.spikes},
      {ULX_zorvik_pack_name("CmpSatur"), "Sample_Saturation", &quality_.saturated},
      {ULX_zorvik_pack_name("CmpRsvd"), "Rsvd_Bad_Bytes", &quality_.reservedBad},
  };
  ReportedCounters counters_{counterTable_};
  char tag_[16] = {};  // of the counters: the part and its bus address
  bool selfTesting_ = false;
  Compensation compensation_{};
  PostCorrection post_{};
  std::array<hscdtd602a::FifoPacket, kMaxWatermark> burst_{};
};

class HSCDTD602A_scm final : public HSCDTD602A {
 public:
  explicit HSCDTD602A_scm(SequencerDevice& bus) : HSCDTD602A(bus) {}

  KalpStatus probe(RunLoop& loop, uint32_t& score) override;
  KalpStatus start(RunLoop& loop) override;

 protected:
  KalpStatus startReading() override;
  void stopReading() override;
  bool takeBatch(uint64_t& t, uint8_t* data, uint32_t bytes) override;
  void rearmReading() override;

 private:
  RunLoopEventSource dataReady_;
};

}  // namespace lumo
