// Bracketing of several cameras: the unified plan of a preview master with its infrared or colour
// slave, the multi-channel plan whose entries name their cameras, and the frames of a colour camera
// with its infrared twin. Judged by the exposure product of each slot against its step.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "irisk/exposure/CAEAFE.h"
#include "irisk/exposure/ae_results.h"
#include "irisk/exposure/tests/ae_bench.h"
#include "irisk/records/ae_bracketing.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

constexpr uint64_t kMetered = 2'000'000;
constexpr uint32_t kInfraredExposure = 476280;

double Product(const EITUpdateParams& u) { return static_cast<double>(CAEAFE::ComputeEIT(u, 256)); }

class MultiCameraBracketing : public testing::Test {
 protected:
  vrm::CNativeRig rig;
  CAEAFE engine{"AEDev0", nullptr};
  std::unique_ptr<sMetaData> meta = NewFrameMeta();
  std::unique_ptr<sAEMetaDataExt> ext = std::make_unique<sAEMetaDataExt>();

  void SetUp() override {
    for (unsigned type = 0; type <= 13; ++type) {
      engine.ExposureGainTableSet(0, static_cast<eCAETableType>(type), 0, nullptr, 0);
    }
    engine.SetInitialEIT(kMetered);
    meta->sensorFrameLength = 1632;
  }
};

TEST_F(MultiCameraBracketing, UnifiedMasterWithItsInfraredSlave) {
  sAEUnifiedBracketingParams p{};
  p.mode = 15;
  p.multiCamera = 1;
  p.partnerIsInfrared = 1;
  p.count = 3;
  const int16_t steps[3] = {-256, 0, 256};
  for (unsigned i = 0; i < 3; ++i) {
    p.exposureTypes[i] = 0;  // the plain table, which follows the target
    p.exposureRatios[i] = steps[i];
    p.captureTypes[i] = static_cast<uint8_t>(5 + i);
    p.partnerCaptureTypes[i] = static_cast<uint8_t>(1 + i);
    p.partnerProjectorValues[i] = 0.5f * static_cast<float>(i + 1);
  }
  engine.GetMetaDataUnifiedBracketing(kMetered, 0, 3, &p, ext.get(), nullptr, nullptr, meta.get(),
                                      nullptr, nullptr);
  for (unsigned i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const EITUpdateParams& m = ext->primary[i];
    EXPECT_NEAR(Product(m) / kMetered, std::exp2(steps[i] / 256.0), 0.03);
    EXPECT_EQ(m.patternTag, 5 + i);  // kept: the capture reads it
    EXPECT_EQ(m.bracketIndex, i);
    EXPECT_EQ(m.bracketFirst, i == 0);
    EXPECT_EQ(m.bracketLast, i == 2);
    const EITUpdateParams& ir = ext->secondary[i];
    EXPECT_EQ(ir.exposure, kInfraredExposure);
    EXPECT_EQ(ir.updateMask, 1118);
    EXPECT_EQ(ir.analogGain, 256);
    EXPECT_EQ(ir.vFrameSize, 1u);
    EXPECT_EQ(ir.patternTag, 1 + i);
    EXPECT_FLOAT_EQ(ext->infraredValue[i], 0.5f * static_cast<float>(i + 1));
  }
  EXPECT_EQ(ext->primary[0].nextBracketRatio, ext->primary[1].bracketRatio);
  EXPECT_EQ(ext->ae.bracketing, 1);
  EXPECT_EQ(ext->ae.bracketMode, 15);
  EXPECT_EQ(ext->ae.eitEntryCount, 3);
  EXPECT_EQ(ext->tag, 1);
  EXPECT_EQ(ext->infraredExposure, kInfraredExposure);
}

TEST_F(MultiCameraBracketing, UnifiedColourSlaveAndUnknownModes) {
  SensorConfigParams a{};
  SensorConfigParams b{};
  a.effectiveRatio = 1.0f;
  b.effectiveRatio = 0.5f;  // the slave is half as sensitive
  sAEUnifiedBracketingParams p{};
  p.mode = 16;
  p.count = 2;
  for (unsigned i = 0; i < 2; ++i) {
    p.exposureTypes[i] = p.partnerExposureTypes[i] = 1;
    p.partnerCaptureTypes[i] = 9;
  }
  ext->primary[0].exposure = 4321;
  engine.GetMetaDataUnifiedBracketing(kMetered, 0, 2, &p, ext.get(), nullptr, nullptr, meta.get(),
                                      &a, &b);
  // Without the swap byte the slave's frames go to the secondary slots, both cameras with the
  // longer of their frame lengths.
  EXPECT_EQ(ext->primary[0].exposure, 4321u);
  const EITUpdateParams& slave = ext->secondary[1];
  EXPECT_GT(slave.exposure, 0u);
  EXPECT_EQ(slave.patternTag, 9);
  EXPECT_EQ(slave.vFrameSize, ext->primary[1].vFrameSize);
  EXPECT_GE(slave.analogGain, 256);  // a ratio below 1 moves into the integration time
  EXPECT_EQ(ext->infraredExposure, 0u);
  // The slave's exposure product is the metered one times the sensitivity ratio, once.
  for (unsigned i = 0; i < 2; ++i) {
    EXPECT_NEAR(Product(ext->secondary[i]) / kMetered, 0.5, 0.005) << i;
  }

  // With the swap byte this camera is the slave: its own slots take the slave's frames.
  meta->bracketSwap = 1;
  engine.GetMetaDataUnifiedBracketing(kMetered, 0, 2, &p, ext.get(), nullptr, nullptr, meta.get(),
                                      &a, &b);
  EXPECT_EQ(ext->primary[1].patternTag, 9);

  p.mode = 14;
  ext->primary[0].exposure = 4321;
  engine.GetMetaDataUnifiedBracketing(kMetered, 0, 2, &p, ext.get(), nullptr, nullptr, meta.get(),
                                      &a, &b);
  EXPECT_EQ(ext->primary[0].exposure, 4321u);
  EXPECT_EQ(ext->ae.eitEntryCount, 0);
  EXPECT_EQ(ext->ae.bracketing, 1);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("Wrong type of bracketing mode (14)"),
            std::string::npos);
}

TEST_F(MultiCameraBracketing, MultiChannelEntriesShareTheSlotsAndTheFrameTimes) {
  sAEChannelBracketBlock colour{};
  colour.channel = 0;
  colour.frames[0].offset = 0;
  colour.frames[1].offset = 256;
  colour.frames[1].settle = 1;
  colour.frames[1].patternTag = 4;
  colour.frames[0].gainLimit = 1.5f;
  sAEChannelBracketBlock infrared{};
  infrared.channel = 3;
  infrared.frames[0].offset = 5;
  infrared.frames[1].offset = 6;
  // The infrared entry first: its infrared exposure stays through the colour entry after it.
  engine.GetMetaDataMultiChUnifiedBracketing(2, 1, kMetered, 2, &infrared, 7, ext.get(), nullptr,
                                             nullptr, meta.get(), nullptr);
  engine.GetMetaDataMultiChUnifiedBracketing(2, 0, kMetered, 2, &colour, 7, ext.get(), nullptr,
                                             nullptr, meta.get(), nullptr);
  EXPECT_NEAR(Product(*ext->MultiChannelSlot(0, 0, 2)) / kMetered, 1.0, 0.03);
  EXPECT_NEAR(Product(*ext->MultiChannelSlot(0, 1, 2)) / kMetered, 2.0, 0.05);
  EXPECT_EQ(ext->MultiChannelSlot(0, 1, 2)->patternTag, 4);
  float limit = 0;
  std::memcpy(&limit, &ext->MultiChannelSlot(0, 0, 2)->bracketWords[0], sizeof limit);
  EXPECT_FLOAT_EQ(limit, 1.5f);
  const EITUpdateParams& ir = *ext->MultiChannelSlot(1, 1, 2);
  EXPECT_EQ(&ir, &ext->primary[3]);
  EXPECT_EQ(ir.exposure, kInfraredExposure);
  EXPECT_FLOAT_EQ(ext->infraredValue[1], 6.0f);
  EXPECT_EQ(ext->infraredExposure, kInfraredExposure);
  EXPECT_EQ(ext->multiChannelCount, 2u);
  EXPECT_EQ(ext->ae.bracketMode, 17);
  EXPECT_EQ(ext->tag, 7);

  // The settled frame is longer by 15 ms of lines; the infrared camera reads out with it.
  const uint32_t unsettled = ext->MultiChannelSlot(0, 0, 2)->vFrameSize;
  EXPECT_GE(ext->MultiChannelSlot(0, 1, 2)->vFrameSize, unsettled + 46'700'000 * 15 / 1000 / 2348);
  engine.MultiChBracketingSetFrameTime(ext.get());
  for (unsigned k = 0; k < 2; ++k) {
    EXPECT_EQ(ext->MultiChannelSlot(1, k, 2)->vFrameSize,
              ext->MultiChannelSlot(0, k, 2)->vFrameSize);
  }
  // Three cameras of twelve frames do not fit the slots.
  EXPECT_EQ(ext->MultiChannelSlot(2, 0, 12), nullptr);
}

TEST_F(MultiCameraBracketing, AnEntryWithItsOwnTimeIsAlignedToTheLight) {
  engine.SetFlickerDetectionData(60u << 16, 46'700'000);
  ASSERT_EQ(engine.flickerFreq, 60u << 16);
  // A period of 8333 µs: 20 ms becomes two periods, 22 ms three, whose gain would fall below 1,
  // so two.
  const struct {
    uint32_t time;
    float gain;
    uint32_t align;
    double alignedUs;
    double gainOut;
  } cases[] = {
      {20'000, 1.0f, 1, 2 * 8333.33, 1.2},
      {22'000, 0.85f, 1, 2 * 8333.33, 0.85 * 22'000 / (2 * 8333.33)},
      {20'000, 1.0f, 0, 20'000, 1.0},
      {4'000, 2.0f, 1, 4'000, 2.0},  // shorter than a period: kept
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time);
    sAEChannelBracketBlock block{};
    block.channel = 0;
    block.frames[0] = {
        .tableKind = 2, .gain = c.gain, .exposureTime = c.time, .alignToFlicker = c.align};
    engine.GetMetaDataMultiChUnifiedBracketing(1, 0, kMetered, 1, &block, 0, ext.get(), nullptr,
                                               nullptr, meta.get(), nullptr);
    const EITUpdateParams& u = ext->primary[0];
    EXPECT_NEAR(u.exposure, c.alignedUs * 46.7, 2.0);
    EXPECT_NEAR(u.analogGain, c.gainOut * 256, 1.0);
    EXPECT_GE(u.vFrameSize, 1632u);
  }
}

TEST_F(MultiCameraBracketing, ColourFramesWithTheirInfraredTwin) {
  sAEBracketingParams p{};
  p.mode = 5;
  p.flag = 1;
  p.count = 2;
  p.perBracket.offsets.first[1] = 256;
  p.projection.infraredValues[0] = 0.25f;
  p.projection.infraredValues[1] = 0.75f;
  engine.GetMetaDataRGBIRBracketing(kMetered, 0, 2, &p, ext.get(), nullptr, nullptr, meta.get());
  EXPECT_NEAR(Product(ext->primary[0]) / kMetered, 1.0, 0.03);
  EXPECT_NEAR(Product(ext->primary[1]) / kMetered, 2.0, 0.05);
  for (unsigned i = 0; i < 2; ++i) {
    const EITUpdateParams& ir = ext->secondary[i];
    EXPECT_EQ(ir.exposure, kInfraredExposure);
    EXPECT_EQ(ir.sensorMode, 348);
    EXPECT_EQ(ir.bracketIndex, i);
    EXPECT_EQ(ext->primary[i].sifrSkip, 0u);
  }
  EXPECT_FLOAT_EQ(ext->infraredValue[1], 0.75f);
  EXPECT_EQ(ext->infraredField, -1);
  EXPECT_EQ(ext->ae.eitEntryCount, 2);

  p.mode = 3;
  engine.GetMetaDataRGBIRBracketing(kMetered, 0, 2, &p, ext.get(), nullptr, nullptr, meta.get());
  EXPECT_EQ(ext->ae.eitEntryCount, 0);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("Wrong type of bracketing mode (3) go to RGB+IR"),
            std::string::npos);
}

}  // namespace
}  // namespace irisk
