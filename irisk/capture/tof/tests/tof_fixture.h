// A sequencer on the sensor, laser and supply models, and host records to feed it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "irisk/capture/tof/CTofSequencer.h"
#include "irisk/capture/tof/tests/tof_doubles.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk::testing {

/// A single-exposure frame: one modulation entry of `multiplier` (40 ns a unit at 48), P and E.
inline sCIspTofFrameConfig TofFrame(uint32_t period, uint32_t exposure, uint16_t intensity = 100,
                                    uint8_t multiplier = 48) {
  sCIspTofFrameConfig config = {};
  config.v = 5;
  config.bank.periodCount = period;
  config.bank.exposureCount = exposure;
  config.global.modulation.entries[0].multiplier = multiplier;
  config.global.modulation.entries[0].count = 1;
  config.global.intensity = intensity;
  // Values whose byte order shows.
  config.bank.masks[1][5] = 0x0A0B;
  config.bank.bankValue = 0x1122;
  config.bank.bankValues[3] = 0x3344;
  config.bank.bankWords[2] = 0x55667788;
  config.bank.spCfg.spx[0] = 7;
  config.global.reservedWord = 0x99AA;
  return config;
}

inline sCIspTofBankCommandParams TofBank(uint8_t bank) {
  sCIspTofBankCommandParams params = {};
  params.bank = bank;
  return params;
}

inline sCIspTofFrameSequences TofSequences(std::initializer_list<sCIspTofFrameSequence> runs,
                                           uint8_t tbc = 4) {
  sCIspTofFrameSequences table = {};
  table.tbc = tbc;
  for (const sCIspTofFrameSequence& run : runs) {
    table.sequences[table.count++] = run;
  }
  return table;
}

class TofTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sTofLinks links;
    links.name = "IC4";
    links.sensor = &sensor_;
    links.projector = &laser_;
    links.projectorUsed = true;
    links.supply = &supply_;
    links.nvm = nvm_.get();
    tof_ = Make(links);
    ASSERT_EQ(tof_->TofFrameSeqInit(), 0);
    vrm::CNativeRig::LogTake();
  }
  void TearDown() override { tof_.reset(); }
  /// The sequencer under test.
  virtual std::unique_ptr<CTofSequencer> Make(const sTofLinks& links) {
    return std::make_unique<CTofSequencer>(links);
  }

  /// Frames `first` to `last`, frame i on bank i mod 4, with period 50000 + i.
  void AddFrames(uint32_t first, uint32_t last) {
    for (uint32_t id = first; id <= last; ++id) {
      const sCIspTofBankCommandParams bank = TofBank(static_cast<uint8_t>(id % 4));
      const sCIspTofFrameConfig frame = TofFrame(50000 + id, 25000);
      ASSERT_EQ(tof_->TofFrameSeqAddFrame(&bank, &frame, id, false), 0);
    }
  }
  /// A sequence configured while stopped, then the sensor streaming.
  void Stream(const sCIspTofFrameSequences& table) {
    ASSERT_EQ(tof_->TofFrameSeqCreateSequence(&table), 0);
    ASSERT_EQ(tof_->TofFrameSeqConfigureHW(), 0);
    sensor_.streaming = 1;
    sensor_.powered = 1;
  }
  /// One frame from the sensor model through frame done; the id it carried.
  uint16_t FrameDone() {
    std::fill(raw_.begin(), raw_.end(), 0);
    sensor_.Capture(raw_.data());
    tof_->TofFrameSeqOnFrameDone(raw_.data(), raw_.size());
    uint16_t id = 0;
    std::memcpy(&id, raw_.data() + 4, 2);
    return id;
  }
  const sTofFrameMetadata& Block() const {
    return *reinterpret_cast<const sTofFrameMetadata*>(raw_.data() + sensor_.metadataOffset);
  }

  vrm::CNativeRig rig_;
  CTofSensorModel sensor_;
  CTofLaserModel laser_;
  CSupplyModel supply_;
  std::unique_ptr<CMemoryModel> nvm_;
  std::unique_ptr<CTofSequencer> tof_;
  std::vector<uint8_t> raw_ = std::vector<uint8_t>(4096);
};

}  // namespace irisk::testing
