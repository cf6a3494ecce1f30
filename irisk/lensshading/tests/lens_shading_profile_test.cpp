// Calibration acceptance, profile generation, normalisation and the block's table format.

#include <gtest/gtest.h>

#include <memory>

#include "irisk/lensshading/CLensShadingQuil.h"
#include "irisk/lensshading/lsc_calibration.h"
#include "irisk/lensshading/tests/lsc_fixture.h"

namespace irisk {
namespace {

using testing::CalibrationMessage;
using testing::WholeFrame;

// A gain that says which channel, column and row it came from.
uint16_t Tagged(unsigned k, uint32_t c, uint32_t r) {
  return static_cast<uint16_t>(8192 + 1000 * k + 40 * r + c);
}

TEST(LensShadingCalibration, GridsAreAcceptedByTheBytesTheyNeed) {
  struct Case {
    uint16_t columns;
    uint16_t rows;
    eLSCCalibrationCheck expected;
  } cases[] = {
      {17, 13, kLSCAccepted},
      {64, 72, kLSCAccepted},       // 72 rows x 2 x 256 bytes: exactly the table
      {72, 64, kLSCTableTooLarge},  // 4608 points, but 64 x 2 x 320 = 40,960 bytes
      {72, 65, kLSCTooManyPoints},
      {0, 13, kLSCEmptyGrid},
  };
  for (const Case& c : cases) {
    const auto message = CalibrationMessage(c.columns, c.rows, 32, 1024, 768, Tagged);
    EXPECT_EQ(LSCCalibrationCheck(message), c.expected) << c.columns << " x " << c.rows;
  }
}

TEST(LensShadingCalibration, TablesBeyondTheMessageAreRefusedAndTheCopyKept) {
  auto calibration = std::make_unique<CLSCCalibration>();
  auto message = CalibrationMessage(17, 13, 32, 1024, 768, Tagged);
  ASSERT_EQ(calibration->Set(message), kLSCAccepted);
  // The copy does not follow the host's message once the command is answered.
  message[kLSCTableOffset] ^= 0xFF;
  EXPECT_EQ(LSCTableOf(calibration->Config())[0], Tagged(0, 0, 0));

  auto shortened = CalibrationMessage(17, 13, 32, 1024, 768, Tagged);
  shortened.resize(shortened.size() - 2);
  EXPECT_EQ(calibration->Set(shortened), kLSCEntryOutside);
  auto farOffset = CalibrationMessage(17, 13, 32, 1024, 768, Tagged);
  farOffset[18 + 18 * 3 + 6] = 0xFF;  // channel 3's tableOffset, low byte
  EXPECT_EQ(calibration->Set(farOffset), kLSCEntryOutside);
  auto noWidth = CalibrationMessage(17, 13, 32, 1024, 768, Tagged);
  noWidth[14] = noWidth[15] = 0;
  EXPECT_EQ(calibration->Set(noWidth), kLSCEmptyGrid);
  EXPECT_EQ(calibration->Set({message.data(), 40}), kLSCShortMessage);
  EXPECT_EQ(LSCTableOf(calibration->Config())[0], Tagged(0, 0, 0));
}

class LensShadingProfile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(calibration_->Set(CalibrationMessage(17, 13, 32, 1024, 768, Tagged)), kLSCAccepted);
  }
  const sCIspCmdOrvakChLSCConfigure* Config() const { return calibration_->Config(); }

  std::unique_ptr<CLSCCalibration> calibration_ = std::make_unique<CLSCCalibration>();
  std::unique_ptr<CLensShadingQuil> shading_ = std::make_unique<CLensShadingQuil>();
  std::unique_ptr<sLensShadingProfile> profile_ = std::make_unique<sLensShadingProfile>();
};

TEST_F(LensShadingProfile, FullStrengthReproducesTheCalibrationInPlaneOrder) {
  const sLSParamsCropped crop = WholeFrame(1024, 768);
  shading_->GenerateLSProfile(Config(), &crop, false, 1.0f, 256, false, profile_.get());
  const sLensShadingProfile& p = *profile_;
  EXPECT_EQ(p.columns, 17);
  EXPECT_EQ(p.rows, 13);
  EXPECT_EQ(p.usedColumns, 17);
  EXPECT_EQ(p.usedRows, 13);
  EXPECT_EQ(p.hwStepXMinus1, 31);
  EXPECT_EQ(p.normalizer, 8192u);
  EXPECT_EQ(p.normalized, 0);
  EXPECT_EQ(p.plane[2], p.gain[2]);
  for (uint32_t r : {0u, 6u, 12u}) {
    for (uint32_t c : {0u, 9u, 16u}) {
      const uint32_t i = r * 17 + c;
      EXPECT_EQ(p.gain[kLSPlaneGreen0][i], Tagged(0, c, r));
      EXPECT_EQ(p.gain[kLSPlaneGreen1][i], Tagged(3, c, r));
      EXPECT_EQ(p.gain[kLSPlaneColour1][i], Tagged(1, c, r));
      EXPECT_EQ(p.gain[kLSPlaneColour2][i], Tagged(2, c, r));
    }
  }
  // Channel 1 over green, (9192 + x) / (9692 + x), is smallest where x is: the first point.
  const uint32_t green = (Tagged(0, 0, 0) + Tagged(3, 0, 0)) / 2;
  EXPECT_EQ(p.minRatio[kLSRatioC1OverGreen], ((1u << 29) / green) * Tagged(1, 0, 0));
}

TEST_F(LensShadingProfile, StrengthZeroLeavesOnlyTheRatiosToChannelZero) {
  const sLSParamsCropped crop = WholeFrame(1024, 768);
  shading_->GenerateLSProfile(Config(), &crop, false, 1.0f, 0, false, profile_.get());
  const uint32_t g0 = Tagged(0, 5, 5);
  const uint32_t m = ((1u << 25) / g0 * 256) >> 8;
  const uint32_t i = 5 * 17 + 5;
  EXPECT_EQ(profile_->gain[kLSPlaneGreen0][i], (m * g0) >> 12);
  EXPECT_LE(profile_->gain[kLSPlaneGreen0][i], 8192);
  EXPECT_GE(profile_->gain[kLSPlaneGreen0][i], 8190);
  EXPECT_EQ(profile_->gain[kLSPlaneColour1][i], (m * Tagged(1, 5, 5)) >> 12);
}

TEST_F(LensShadingProfile, GainsSaturateRatherThanWrap) {
  auto calibration = std::make_unique<CLSCCalibration>();
  // Channel 0 at 1/8 makes m = 2 at strength 0, so a colour gain of 40000 would pass 16 bits.
  ASSERT_EQ(calibration->Set(CalibrationMessage(
                17, 13, 32, 1024, 768,
                [](unsigned k, uint32_t, uint32_t) { return uint16_t(k == 0 ? 4096 : 40000); })),
            kLSCAccepted);
  const sLSParamsCropped crop = WholeFrame(1024, 768);
  shading_->GenerateLSProfile(calibration->Config(), &crop, false, 1.0f, 0, false, profile_.get());
  EXPECT_EQ(profile_->gain[kLSPlaneColour1][0], 65535);
}

TEST_F(LensShadingProfile, SubsamplingOnlyForAdjustedProfiles) {
  sLSParamsCropped crop = WholeFrame(1024, 768);
  crop.subsampleColumns = 1;
  shading_->GenerateLSProfile(Config(), &crop, false, 1.0f, 256, false, profile_.get());
  EXPECT_EQ(profile_->columns, 17);
  shading_->GenerateLSProfile(Config(), &crop, false, 1.0f, 256, true, profile_.get());
  EXPECT_EQ(profile_->columns, 9);
  EXPECT_EQ(profile_->gain[kLSPlaneGreen0][3], Tagged(0, 6, 0));
  EXPECT_EQ(profile_->gain[kLSPlaneGreen0][8], Tagged(0, 16, 0));
}

TEST_F(LensShadingProfile, WindowBelowTheGridHasNoRatios) {
  sLSParamsCropped crop = WholeFrame(1024, 768);
  crop.regionHeight = 0;
  crop.offsetY = 5000;  // first row beyond the last
  shading_->GenerateLSProfile(Config(), &crop, false, 1.0f, 256, false, profile_.get());
  for (uint32_t r : profile_->minRatio) {
    EXPECT_EQ(r, 0xFFFFFFFFu);
  }
}

TEST_F(LensShadingProfile, NormalisationByTheLargestGainWithHeadroom) {
  const sLSParamsCropped crop = WholeFrame(1024, 768);
  shading_->GenerateLSProfile(Config(), &crop, false, 1.1f, 256, false, profile_.get());
  EXPECT_EQ(profile_->normalizer, 8192u);  // not normalising: whatever the headroom
  shading_->GenerateLSProfile(Config(), &crop, true, 1.1f, 256, false, profile_.get());
  const uint32_t largest = Tagged(3, 16, 12);
  const uint32_t n = static_cast<uint32_t>(largest * 1.1f + 0.5f);
  EXPECT_EQ(profile_->normalized, 1);
  EXPECT_EQ(profile_->normalizer, n);
  EXPECT_EQ(profile_->gain[kLSPlaneGreen1][12 * 17 + 16], (((1u << 29) / n) * largest) >> 16);
  EXPECT_NEAR(profile_->gain[kLSPlaneGreen1][12 * 17 + 16], 8192 / 1.1, 2);
}

TEST_F(LensShadingProfile, NormaliseAdjustedBySelect) {
  const sLSParamsCropped crop = WholeFrame(1024, 768);
  struct Case {
    eLSNormSelect select;
    bool perPoint;
    bool useMax;
    eLSCNormalizationType type;
    uint32_t divisor;  // at point 0; 0 = gains stay
  } cases[] = {
      {kLSNormPerPointSwitch, false, true, kLSCNormInGeneration, 0},
      {kLSNormPerPointSwitch, false, false, kLSCNormNone, 0},
      {kLSNormPerPointSwitch, true, false, kLSCNormPointMin, Tagged(0, 0, 0)},
      {kLSNormPerPointSwitch, true, true, kLSCNormPointMax, Tagged(3, 0, 0)},
      {kLSNormPointMax, false, false, kLSCNormPointMax, Tagged(3, 0, 0)},
      {kLSNormPointMin, false, false, kLSCNormPointMin, Tagged(0, 0, 0)},
      {kLSNormProfileMax, false, false, kLSCNormInGeneration, Tagged(3, 16, 12)},
      {eLSNormSelect{7}, true, true, kLSCNormNone, 0},
  };
  uint16_t map[kLSGridPoints];
  for (const Case& c : cases) {
    shading_->GenerateLSProfile(Config(), &crop, false, 1.0f, 256, false, profile_.get());
    eLSCNormalizationType type{99};
    shading_->NormalizeAdjustedProfile(profile_.get(), c.perPoint, c.select, c.useMax, map, &type);
    EXPECT_EQ(type, c.type) << c.select;
    const uint32_t g = Tagged(1, 0, 0);
    EXPECT_EQ(profile_->gain[kLSPlaneColour1][0], c.divisor == 0 ? g : g * 8192 / c.divisor);
    EXPECT_EQ(map[0], c.divisor == 0 ? 8192 : c.divisor);
  }
}

TEST_F(LensShadingProfile, FlashBlendByWeight) {
  auto flash = std::make_unique<CLSCCalibration>();
  ASSERT_EQ(flash->Set(CalibrationMessage(17, 13, 32, 1024, 768,
                                          [](unsigned, uint32_t, uint32_t) { return 6144; }),
                       true),
            kLSCAccepted);
  const sLSParamsCropped crop = WholeFrame(1024, 768);
  for (uint16_t weight : {0, 512, 1024}) {
    shading_->GenerateLSProfile_flash(Config(), flash->FlashConfig(), &crop, false, 1.0f, 256, true,
                                      weight, false, profile_.get());
    const int64_t g = Tagged(1, 2, 3);
    const int64_t f = g * 6144 >> 13;
    EXPECT_EQ(profile_->gain[kLSPlaneColour1][3 * 17 + 2], g + (((f - g) * weight) >> 10))
        << weight;
  }
  // Switched off, or not valid: the ambient gains.
  shading_->FlashLSCEnable(false);
  shading_->GenerateLSProfile_flash(Config(), flash->FlashConfig(), &crop, false, 1.0f, 256, true,
                                    1024, false, profile_.get());
  EXPECT_EQ(profile_->gain[kLSPlaneColour1][3 * 17 + 2], Tagged(1, 2, 3));
}

TEST_F(LensShadingProfile, StoredProfilesPointAtTheirOwnPlanes) {
  const sLSParamsCropped crop = WholeFrame(1024, 768);
  shading_->GenerateLSProfile(Config(), &crop, false, 1.0f, 256, false, profile_.get());
  shading_->SetAdjustedProfile(profile_.get());
  auto back = std::make_unique<sLensShadingProfile>();
  shading_->GetAdjustedProfile(back.get());
  EXPECT_EQ(back->plane[3], back->gain[3]);
  EXPECT_EQ(back->gain[3][40], profile_->gain[3][40]);
}

TEST(LensShadingQuil, BlockTablePitchAndLines) {
  EXPECT_EQ(LSBlockTablePitch(17), 128u);
  EXPECT_EQ(LSBlockTablePitch(16), 64u);
  auto calibration = std::make_unique<CLSCCalibration>();
  ASSERT_EQ(calibration->Set(CalibrationMessage(17, 13, 32, 1024, 768, Tagged)), kLSCAccepted);
  auto shading = std::make_unique<CLensShadingQuil>();
  shading->SetLSParamFullImage(calibration->Config(), false);
  const uint8_t* t = shading->FullImageTable();
  auto at = [&](uint32_t byte) {
    uint16_t v;
    std::memcpy(&v, t + byte, 2);
    return v;
  };
  // Row 2, column 5: (channel 1, channel 0) on the first line, (3, 2) on the second.
  const uint32_t line = 2 * 2 * 128 + 5 * 4;
  EXPECT_EQ(at(line), Tagged(1, 5, 2));
  EXPECT_EQ(at(line + 2), Tagged(0, 5, 2));
  EXPECT_EQ(at(line + 128), Tagged(3, 5, 2));
  EXPECT_EQ(at(line + 130), Tagged(2, 5, 2));
  EXPECT_EQ(shading->FullImageColumns(), 17);

  // Normalised: by the largest maxGain with 10 % headroom, rounded.
  shading->SetLSParamFullImage(calibration->Config(), true);
  const uint32_t d = static_cast<uint32_t>(Tagged(3, 16, 12) * 1.1f);
  EXPECT_EQ(at(line), (d / 2 + Tagged(1, 5, 2) * 8192u) / d);

  sLSParamsCropped crop = WholeFrame(1024, 768);
  crop.offsetX = 64;
  crop.shiftX = 1;
  uLensShadingConfiguration cfg = {};
  shading->GetLSParamsCroppedImage(calibration->Config(), &crop, false, &cfg);
  EXPECT_EQ(cfg.stepXMinus1, 15);
  EXPECT_EQ(cfg.stepYMinus1, 31);
  EXPECT_EQ(cfg.gridOffsetX, 32);
  EXPECT_EQ(cfg.cellReciprocal, (1ull << 32) / (16 * 32));
  EXPECT_EQ(cfg.tablePitch, 128u);
}

TEST(LensShadingQuil, CroppedTableResamplesTheCalibration) {
  // A calibration that is linear in x and y resamples exactly; a grid line (fx = 0) takes its
  // own column.
  auto calibration = std::make_unique<CLSCCalibration>();
  ASSERT_EQ(calibration->Set(CalibrationMessage(17, 13, 32, 1024, 768,
                                                [](unsigned k, uint32_t c, uint32_t r) {
                                                  return uint16_t(8192 + 64 * c + 8 * r + k);
                                                })),
            kLSCAccepted);
  auto shading = std::make_unique<CLensShadingQuil>();
  sLSParamsCropped crop = WholeFrame(1024, 768);
  crop.outWidth = 512;  // a 2x crop of the centre, processed at 512 x 384
  crop.outHeight = 384;
  crop.cropX = 256;
  crop.cropY = 192;
  crop.cropWidth = 512;
  crop.cropHeight = 384;
  shading->GenerateLSParamFESCroppedImage(calibration->Config(), &crop, false);
  EXPECT_EQ(shading->CroppedStepX(), 512 / 32 + 1);
  EXPECT_EQ(shading->CroppedStepY(), 384 / 24 + 1);
  // The new grid's point (0, 0) is at calibration (128, 96) in grid-step units of 32: column 4,
  // row 3; its gains are those of that point.
  const sLSParamsCropped whole = WholeFrame(512, 384);
  auto profile = std::make_unique<sLensShadingProfile>();
  shading->GenerateLSProfile(calibration->Config(), &crop, false, 1.0f, 256, false, profile.get());
  EXPECT_EQ(profile->gridStepX, 17);
  EXPECT_EQ(profile->gain[kLSPlaneGreen0][0], 8192 + 64 * 4 + 8 * 3);
  // Column j lies at 128 + 17 j: between calibration columns, linearly.
  const double x = 128 + 17.0 * 3;
  EXPECT_NEAR(profile->gain[kLSPlaneGreen0][3], 8192 + 64 * x / 32 + 8 * 3, 1.0);
  (void)whole;

  // An uncropped frame leaves the cropped tables and steps as they were.
  const sLSParamsCropped uncropped = WholeFrame(1024, 768);
  shading->GenerateLSParamFESCroppedImage(calibration->Config(), &uncropped, false);
  EXPECT_EQ(shading->CroppedStepX(), 17);

  // One grid column: the new step is 1 << shiftX.
  auto one = std::make_unique<CLSCCalibration>();
  ASSERT_EQ(one->Set(CalibrationMessage(1, 13, 32, 1024, 768, Tagged)), kLSCAccepted);
  crop.shiftX = 2;
  shading->GenerateLSParamFESCroppedImage(one->Config(), &crop, false);
  EXPECT_EQ(shading->CroppedStepX(), 4);
}

TEST(LensShadingQuil, MetadataRecordCarriesBothTables) {
  auto calibration = std::make_unique<CLSCCalibration>();
  ASSERT_EQ(calibration->Set(CalibrationMessage(17, 13, 32, 1024, 768, Tagged)), kLSCAccepted);
  auto shading = std::make_unique<CLensShadingQuil>();
  shading->SetLSParamFullImage(calibration->Config(), false);
  auto meta = std::make_unique<sLensShadingMeta>();
  const sLSParamsCropped crop = WholeFrame(1024, 768);
  shading->GenerateLSProfile(calibration->Config(), &crop, false, 1.0f, 256, false,
                             &meta->baseProfile);
  shading->GenerateLSProfile(calibration->Config(), &crop, false, 1.0f, 128, true,
                             &meta->adjustedProfile);
  shading->GetLSConfigsFromProfiles(meta.get());
  EXPECT_EQ(meta->baseConfig.tableAddress, reinterpret_cast<uintptr_t>(meta->baseTable));
  EXPECT_EQ(meta->adjustedConfig.tableAddress, reinterpret_cast<uintptr_t>(meta->adjustedTable));
  EXPECT_EQ(meta->adjustedConfig.tableColumns, 17);
  EXPECT_EQ(meta->adjustedConfig.stepXMinus1, 31);
  uint16_t base;
  uint16_t adjusted;
  // Row 12, column 16, channel 0: half the fall-off correction at strength 128.
  const uint32_t at = 12 * 2 * 128 + 16 * 4 + 2;
  std::memcpy(&base, meta->baseTable + at, 2);
  std::memcpy(&adjusted, meta->adjustedTable + at, 2);
  EXPECT_EQ(base, Tagged(0, 16, 12));
  EXPECT_EQ(adjusted, meta->adjustedProfile.gain[kLSPlaneGreen0][12 * 17 + 16]);
  EXPECT_LT(adjusted, base);
}

}  // namespace
}  // namespace irisk
