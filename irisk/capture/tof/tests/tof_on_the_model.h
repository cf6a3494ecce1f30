// The time-of-flight sensor's model on the ISP's SMBus master, the test driver of that sensor on
// the real bus controller, and a receiver that keeps each frame's bytes as the frame's raw buffer
// would hold them. Tests judge what the model saw: its banks, its register writes, its commits and
// the frames it made.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "irisk/abi/tof_records.h"
#include "irisk/capture/tof/testing/CTestTofSensorIMX590.h"
#include "irisk/capture/tof/tests/tof_doubles.h"
#include "irisk/drivers/buses/tests/on_the_models.h"
#include "sim/devices/sensor/virtual_sensor.h"
#include "sim/devices/tof_sensor/imx590.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/core/CRoot.h"
#include "vrm/port/kernel.h"

namespace irisk {

/// Keeps the pixels of every frame that has read out, 8 bits each, raw byte i being pixel
/// (i mod width, i / width), and the bank that the frame came from as the sensor held it then.
class CTofFrameCatcher final : public sim::FrameSink {
 public:
  explicit CTofFrameCatcher(const sim::Imx590& model) : model_(model) {}
  void FrameStart(const sim::SensorFrame&) override { ++starts; }
  void EmbeddedData(const sim::SensorFrame&) override {}
  void FrameEnd(const sim::SensorFrame& frame) override {
    std::vector<uint8_t> bytes(size_t{frame.mode.width} * frame.mode.height);
    for (size_t i = 0; i < bytes.size(); ++i) {
      bytes[i] = static_cast<uint8_t>(frame.Pixel(static_cast<uint32_t>(i % frame.mode.width),
                                                  static_cast<uint32_t>(i / frame.mode.width)));
    }
    frames.push_back(std::move(bytes));
    const auto bank = model_.Bank(model_.frames().back().bank);
    banks.emplace_back(bank.begin(), bank.end());
  }
  size_t starts = 0;
  std::vector<std::vector<uint8_t>> frames;
  std::vector<std::vector<uint8_t>> banks;

 private:
  const sim::Imx590& model_;
};

/// A frame configuration whose banks the sensor accepts: a grid of spots within its ranges, one
/// modulation entry of multiplier 48 (40 ns a unit), and values whose byte order shows.
inline sCIspTofFrameConfig TofModelFrame(uint32_t period, uint32_t exposure, uint8_t gridX = 10) {
  sCIspTofFrameConfig config = {};
  config.v = 5;
  for (uint32_t a = 0; a < kTofScanRows; ++a) {
    config.bank.spCfg.spx[a] = static_cast<uint8_t>(14 * (a % 12 / 2) + gridX);
    config.bank.spCfg.spy[a] = static_cast<uint8_t>(1 + 9 * (a / 12) + 5);
    config.bank.spCfg.reserved[a] = static_cast<uint8_t>(a * 7);
  }
  config.bank.spCfg.bytePair[0] = 12;
  config.bank.spCfg.bytePair[1] = 99;
  config.bank.masks[1][5] = 0x0A0B;
  config.bank.bankValue = 0x1122;
  config.bank.periodCount = period;
  config.bank.exposureCount = exposure;
  config.bank.bankValues[3] = 0x3344;
  config.bank.bankWords[2] = 0x55667788;
  config.global.modulation.entries[0].multiplier = 48;
  config.global.modulation.entries[0].count = 1;
  config.global.intensity = 100;
  return config;
}

// A built-in sequence's argument that keeps the template's value, and its choice of all banks.
inline constexpr uint32_t kTofKeep = 0xFFFFFFFF;
inline constexpr uint32_t kTofAllBanks = 4;

// A 30 ms frame at 40 ns a unit, with 1 ms of blanking.
inline constexpr uint32_t kModelPeriod = 750000;
inline constexpr uint32_t kModelExposure = 725000;

/// The bank window's bytes for a host frame configuration with frame id `id`: the host's bytes,
/// with the registers that the sensor takes most significant byte first written so.
inline std::vector<uint8_t> SensorBank(const sCIspTofFrameConfig& host, uint16_t id) {
  std::vector<uint8_t> bytes(sim::Imx590::kBankBytes);
  std::memcpy(bytes.data(), &host.bank, bytes.size());
  auto put = [&](size_t at, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) {
      bytes[at + i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
    }
  };
  put(0, id, 2);
  for (size_t table = 0; table < kTofMaskTables; ++table) {
    for (size_t row = 0; row < kTofScanRows; ++row) {
      put(438 + 2 * (table * kTofScanRows + row), host.bank.masks[table][row], 2);
    }
  }
  put(1590, host.bank.bankValue, 2);
  put(1592, host.bank.periodCount, 4);
  put(1596, host.bank.exposureCount, 4);
  for (size_t i = 0; i < 7; ++i) {
    put(1602 + 2 * i, host.bank.bankValues[i], 2);
  }
  for (size_t i = 0; i < 4; ++i) {
    put(1620 + 4 * i, host.bank.bankWords[i], 4);
  }
  return bytes;
}

class TofOnTheModel : public SmbOnTheModel {
 protected:
  static constexpr uint32_t kStreamMode = 4;  // a sequenced mode of the sensor

  TofOnTheModel() {
    master_.Attach(sim::Imx590::kAddress, model_);
    master_.Attach(sim::Imx590::kModuleMemoryAddress, model_.module_memory());
    model_.Connect(&catcher_);
    driver_ = std::make_unique<CTestTofSensorIMX590>("Tof", vrm::CRoot::Instance(), smb_);
    driver_->PowerOn();
    EXPECT_EQ(driver_->ConfigSet(kStreamMode), 0);
    vrm::os::TaskDelay(1);  // the bank defaults' last commit ends
    settled_ = model_.writes().size();
    busySettled_ = model_.writes_while_busy();
    raw_ = pool_.Get(vrm::kNoWait);
  }
  ~TofOnTheModel() override {
    raw_->Release();
    driver_.reset();
  }

  /// The host's frame `id`, kept for the judging: its own period, so that its bank shows.
  const sCIspTofFrameConfig* HostFrame(uint16_t id) {
    sent_[id] = TofModelFrame(kModelPeriod + 1000u * id, kModelExposure);
    return &sent_[id];
  }
  /// Runs the clock until `count` more frames than the capture code has taken have read out, at
  /// most `limitMs`.
  bool Frames(size_t count, int limitMs = 1000) {
    return Until([&] { return catcher_.frames.size() >= taken_ + count; }, limitMs);
  }
  /// Runs the clock until the next frame that the capture code has not taken has had its V-sync.
  bool NextFrameStarted(int limitMs = 1000) {
    return Until([&] { return catcher_.starts > taken_; }, limitMs);
  }
  /// Runs the clock, a tick at a time, until `done` holds; false when it still fails after
  /// `limitMs`.
  template <typename Done>
  static bool Until(Done done, int limitMs = 1000) {
    for (int ms = 0; ms < limitMs && !done(); ++ms) {
      vrm::os::TaskDelay(1);
    }
    return done();
  }
  /// The next frame's bytes into the raw buffer, as the front end would have written them, once
  /// it has read out; frames are taken in order, however late.
  void RawTake() {
    EXPECT_TRUE(Frames(1)) << "the sensor stopped making frames";
    const std::vector<uint8_t>& frame = catcher_.frames.at(taken_++);
    std::memcpy(raw_->Data<uint8_t>(), frame.data(), std::min<size_t>(frame.size(), raw_->Size()));
  }
  /// The next frame does not reach the capture code, as when the receiver loses it.
  void Lose() {
    EXPECT_TRUE(Frames(1));
    ++taken_;
  }
  /// The block that the capture code left in the raw buffer.
  const sTofFrameMetadata& Block() const {
    return *reinterpret_cast<const sTofFrameMetadata*>(raw_->Data<uint8_t>() + kMetadataOffset);
  }
  /// The frame last taken, as the sensor made it, and its bank as the sensor held it then.
  const sim::Imx590::Frame& LastFrame() const { return model_.frames().at(taken_ - 1); }
  const std::vector<uint8_t>& LastBank() const { return catcher_.banks.at(taken_ - 1); }
  /// Bank commands and window writes that reached the sensor while it was busy, since the mode.
  uint64_t WritesWhileBusy() const { return model_.writes_while_busy() - busySettled_; }
  /// The bytes written into the bank window since write `from` of the model's log, or since the
  /// mode was set.
  size_t WindowBytesWritten(size_t from = 0) const {
    from = std::max(from, settled_);
    size_t bytes = 0;
    const auto& writes = model_.writes();
    for (size_t i = from; i < writes.size(); ++i) {
      const uint16_t reg = writes[i].reg;
      bytes += reg >= sim::Imx590::kBankWindow &&
               reg < sim::Imx590::kBankWindow + sim::Imx590::kBankBytes;
    }
    return bytes;
  }
  /// With a four-frame cycle playing: four frames matched, one lost on its way, then two that the
  /// capture code finds one frame off. The first mismatch is tolerated; the second resynchronises
  /// the cycle (0x01C8 = 3 on the bank form) and sends its banks again. `frameDone` hands the
  /// next frame to the capture code and gives the block it left.
  template <typename FrameDone>
  void LostFrameResends(FrameDone frameDone) {
    for (int n = 0; n < 4; ++n) {
      ASSERT_EQ(frameDone().version, sTofFrameMetadata::kVersion);
    }
    Lose();
    const size_t before = model_.writes().size();
    EXPECT_EQ(frameDone().version, 0u) << "the first mismatch";
    EXPECT_TRUE(WritesOf(0x01C8, before).empty()) << "one mismatch is tolerated";
    const size_t second = model_.writes().size();
    EXPECT_EQ(frameDone().version, 0u) << "the second mismatch";
    EXPECT_EQ(WritesOf(0x01C8, second), std::vector<uint8_t>{3}) << "the cycle is resynchronised";
    EXPECT_EQ(WritesOf(0x01C9, second), std::vector<uint8_t>{0});
    EXPECT_FALSE(WritesOf(sim::Imx590::kTbcSequence + 4, second).empty())
        << "and its banks sent again";
  }
  /// Compliance mode 14 runs frames 100 to 103 from bank 0 alone: the frame done of each frame
  /// loads the one bank with the frame after next, so every frame must have taken the bank before
  /// the frame done of the one before it. Each frame comes in order and matched, 100 and 102 with
  /// a 100 ms exposure, 101 and 103 with 70 ms (in counts of 40 ns). The sensor's period count,
  /// window bytes 1592-1595, holds the frame's period count, so every frame lasts as many of one
  /// length as its count, whatever the sensor's clock. `frameDone` as above.
  template <typename FrameDone>
  void ComplianceFromOneBank(FrameDone frameDone) {
    std::vector<double> unit;  // each frame's length over its period count
    for (size_t n = 0; n < 8; ++n) {
      SCOPED_TRACE(n);
      const sTofFrameMetadata& block = frameDone();
      EXPECT_EQ(LastFrame().bank, 0);
      EXPECT_EQ(LastFrame().tag, 100 + n % 4);
      EXPECT_FALSE(LastFrame().cut_off);
      ASSERT_EQ(block.version, sTofFrameMetadata::kVersion);
      EXPECT_EQ(block.config.bank.exposureCount, n % 2 == 0 ? 2500000u : 1750000u);
      unit.push_back(static_cast<double>(LastFrame().period) / block.config.bank.periodCount);
    }
    for (const double each : unit) {
      EXPECT_NEAR(each, unit.front(), unit.front() * 1e-3);
    }
  }
  /// The built-in sequence 103 on bank 1: its four frames `first` to `first` + 3, each of two
  /// sub-frames, come in order from that bank alone, matched and none cut off. `frameDone` as
  /// above.
  template <typename FrameDone>
  void SubFramesFromOneBank(uint32_t first, FrameDone frameDone) {
    for (size_t n = 0; n < 8; ++n) {
      SCOPED_TRACE(n);
      const sTofFrameMetadata& block = frameDone();
      EXPECT_EQ(LastFrame().bank, 1);
      EXPECT_EQ(LastFrame().tag, first + n % 4);
      EXPECT_EQ(LastFrame().sub_frames, 2);
      EXPECT_FALSE(LastFrame().cut_off);
      EXPECT_EQ(block.version, sTofFrameMetadata::kVersion);
    }
  }
  /// The values that register `reg` was written with, in order.
  std::vector<uint8_t> WritesOf(uint16_t reg, size_t from = 0) const {
    std::vector<uint8_t> values;
    const auto& writes = model_.writes();
    for (size_t i = from; i < writes.size(); ++i) {
      if (writes[i].reg == reg) {
        values.push_back(writes[i].value);
      }
    }
    return values;
  }

  static constexpr size_t kMetadataOffset = 63088;  // the sensor's stream information says so
  static constexpr uint64_t kRawSizes[] = {sim::Imx590::kDefaultWidth *
                                           sim::Imx590::kDefaultHeight};
  static constexpr uint64_t kAlignments[] = {64};

  sim::Imx590 model_{machine_.clock, "Imx590"};
  CTofFrameCatcher catcher_{model_};
  std::unique_ptr<CTestTofSensorIMX590> driver_;
  testing::CMemoryModel nvm_{std::vector<uint8_t>(2048, 0)};  // the module's calibration memory
  vrm::CBufferPoolStatic pool_{"Raw", nullptr, 1, 1, kRawSizes, kAlignments};
  vrm::CBuffer* raw_ = nullptr;
  std::map<uint16_t, sCIspTofFrameConfig> sent_;  // the host's frames by id
  size_t taken_ = 0;                              // frames handed to the capture code
  size_t settled_ = 0;                            // the model's writes when the mode was set
  uint64_t busySettled_ = 0;
};

}  // namespace irisk
