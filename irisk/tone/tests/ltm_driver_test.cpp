// The local tone-mapping driver on synthetic colour-block statistics: its properties and update
// states, the statistics it derives, the temporal filter and the grid warp, the face and flash
// weight maps, and the output buffer's codes.

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "irisk/records/clr_hith_stats.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/ltm_metadata.h"
#include "irisk/services/CMotionService.h"
#include "irisk/services/CProcWindowService.h"
#include "irisk/tone/CLTMComputeLTM52.h"
#include "irisk/tone/CLTMDrvLTM52.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

// A 32 x 24 thumbnail, 64-bin local histograms of 4096 pixels a block and global histograms of a
// 1000 x 800 window, all of one grey level unless a test changes them.
struct sStats {
  // Five words a sample, in the order Set writes them: luma, red, green, blue, luma again. That
  // makes 3840 words for the plane.
  std::vector<uint16_t> thumbnail = std::vector<uint16_t>(32 * 24 * 5, 0);
  // 48 blocks (8 columns by 6 rows, row by row) of 64 bins each.
  std::vector<uint16_t> local = std::vector<uint16_t>(48 * 64, 0);
  // Four histograms of 256 bins, one after the other.
  std::vector<uint32_t> global = std::vector<uint32_t>(4 * 256, 0);
  sCLRProcHITHStat record = {};

  // A flat grey puts a whole histogram into one bin, so expected values can be worked out by hand.
  // The default 12000 falls in local bin 11 and global bin 46.
  explicit sStats(uint16_t luma = 12000) {
    for (unsigned i = 0; i < 32 * 24; ++i) {
      Set(i % 32, i / 32, luma, luma, luma, luma);
    }
    for (unsigned b = 0; b < 48; ++b) {
      // 64 bins over 16-bit codes are 1024 codes wide: 12000 / 1024 = 11.
      local[b * 64 + luma / 1024] = 2048;  // (64 x 64) >> 1 pixels
    }
    for (unsigned c = 0; c < 4; ++c) {
      // 256 bins are 256 codes wide: 12000 / 256 = 46.
      global[c * 256 + luma / 256] = 400000;  // (1000 x 800) >> 1
    }
    // The width sits in the high half and the height in the low half. globalSize below is packed
    // the other way round, with the height of 800 on top.
    record.thumbSize = (32u << 16) | 24u;
    record.thumbDecimationX = 1;
    record.thumbDecimationY = 1;
    record.thumbStride = 5;
    record.thumbBins = 64;
    record.localBlockWidth = 64;
    record.localBlockHeight = 64;
    record.localShift = 0;
    record.globalSize = (800u << 16) | 1000u;
    Attach();
  }
  // The record holds raw pointers into the vectors, and a copied record would still point into its
  // source. Call this again after assigning a whole sStats or resizing a vector. thumbnailWords is
  // the length the driver has to stay within.
  void Attach() {
    record.thumbnailWords = static_cast<uint32_t>(thumbnail.size());
    record.thumbnail = thumbnail.data();
    record.localHistogramData = local.data();
    record.globalHistogramData = global.data();
  }
  // Rows are fixed at 32 samples and nothing is range checked, so x must stay below 32 and y below
  // 24.
  void Set(unsigned x, unsigned y, uint16_t luma, uint16_t r, uint16_t g, uint16_t b) {
    uint16_t* s = &thumbnail[(y * 32 + x) * 5];
    s[0] = luma;
    s[1] = r;
    s[2] = g;
    s[3] = b;
    s[4] = luma;
  }
};

// A frame at unit gains: 10 ms at gains of 1.0.
std::unique_ptr<sMetaData> Frame(uint32_t number = 1) {
  auto md = std::make_unique<sMetaData>();
  // Everything not set below stays 0. That leaves the optional inputs off: HDR ratio, reference
  // exposure, still gain, extra gain, flash strength and focal length.
  std::memset(md.get(), 0, sizeof *md);
  md->frameCount = number;
  md->channel = 1;
  md->ae.exposureTimeUs = 10000;
  md->ae.luxLevel = 300;
  // These gains are 8.8 fixed point, so 256 is 1.0 and 512 would be 2.0.
  for (uint16_t& g : md->tone.exposureGain) {
    g = 256;
  }
  md->tone.toneGain = 256;
  md->tone.digitalGain = 256;
  md->tone.modeGain = 1.0f;
  md->tone.statsGain = 1.0f;
  md->tone.statsLumaGain = 1.0f;
  md->tone.temporalFilterFlag = 1;
  md->tone.brightnessValue = 5.0f;
  // White balance gains and matrix coefficients count in 1/4096, so 4096 is 1.0.
  md->wbGain[0] = 4096;
  md->wbGain[3] = 4096;
  // Only the diagonal is set, which makes the colour matrix the identity.
  md->toneColour.colourMatrix[0] = 4096;
  md->toneColour.colourMatrix[4] = 4096;
  md->toneColour.colourMatrix[8] = 4096;
  return md;
}

// Each test gets a fixture of its own, so the driver's filter history and property settings never
// leak from one test into the next. Within a test they do carry over from one Run to the next.
class LtmDriver : public testing::Test {
 protected:
  // The size fixes the block grid that the face and warp tests read back through BlockGrid().
  LtmDriver() { driver_.ResetParams(4032, 3024); }

  // Runs one frame and returns the shared output buffer. The next Run overwrites that buffer, so a
  // reference from an earlier call shows the newer frame. Copy whatever has to be compared across
  // frames.
  const sLTMMetaDataBuffer& Run(const sMetaData& md) {
    // The pattern makes a field the driver leaves unwritten stand out, where leftovers of the
    // previous frame could pass for a fresh result.
    std::memset(out_.get(), 0xA5, sizeof *out_);
    EXPECT_EQ(driver_.Process(&stats_.record, &md, out_.get()), 0);
    return *out_;
  }

  // Members are built in order of declaration and destroyed in reverse, so the rig exists before
  // the driver and outlives it.
  vrm::CNativeRig rig_;
  CLTMDrvLTM52 driver_{"LTM1Dev", nullptr};
  sStats stats_;
  std::unique_ptr<sLTMMetaDataBuffer> out_ = std::make_unique<sLTMMetaDataBuffer>();
};

TEST_F(LtmDriver, PropertiesWriteAndReadTheirSettings) {
  // The value written to a property, and what a read gives back after the driver has limited it.
  struct Case {
    uint32_t id;
    uint32_t value;
    uint32_t read;
  };
  // The strength 513 stops at 256, the switches 515 and 520 turn a nonzero value into 1, 516 keeps
  // all 32 bits, and 517 keeps the low 16 (0x12345 becomes 0x2345).
  for (const Case c : {Case{513, 200, 200}, Case{513, 300, 256}, Case{515, 7, 1},
                       Case{516, 0x12345678, 0x12345678}, Case{517, 0x12345, 0x2345},
                       Case{518, 4, 4}, Case{520, 2, 1}, Case{523, 1, 1}}) {
    driver_.PropertyWrite(c.id, c.value);
    // A start value that no case expects, so a read that writes nothing fails the comparison.
    uint32_t value = 0xDEAD;
    driver_.PropertyRead(c.id, &value);
    EXPECT_EQ(value, c.read) << c.id;
  }
  // Reads without a value leave the caller's word alone.
  for (const uint32_t id : {514u, 519u, 521u, 522u, 524u, 600u}) {
    uint32_t value = 0xDEAD;
    driver_.PropertyRead(id, &value);
    EXPECT_EQ(value, 0xDEADu) << id;
  }
}

TEST_F(LtmDriver, HoldRestoresTheStrengthBeforeIt) {
  EXPECT_EQ(driver_.GetIIRStrength(), 128);  // the generation's reset
  // Holding raises the strength to 256, the weight at which the filter keeps only the previous
  // result. Releasing brings back the 128 from before.
  driver_.PropertyWrite(512, 1);
  EXPECT_EQ(driver_.GetIIRStrength(), 256);
  driver_.PropertyWrite(512, 0);
  EXPECT_EQ(driver_.GetIIRStrength(), 128);
  // The setter has the same ceiling as property 513.
  driver_.SetIIRStrength(1000);
  EXPECT_EQ(driver_.GetIIRStrength(), 256);
}

TEST_F(LtmDriver, NShotOnlyWhileSuspended) {
  // Updates are not suspended yet, so the request is dropped instead of being kept for later.
  driver_.PropertyWrite(525, 3);
  EXPECT_EQ(driver_.NShotCount(), 0u);
  driver_.PropertyWrite(523, 1);
  // Only the low 16 bits count: 0x10003 asks for 3 frames.
  driver_.PropertyWrite(525, 0x10003);
  EXPECT_EQ(driver_.NShotCount(), 3u);
  // Stopping the updates also clears the pending N-shot count and the suspension, not just the
  // started state.
  driver_.PropertyWrite(522, 0);
  EXPECT_EQ(driver_.NShotCount(), 0u);
  EXPECT_FALSE(driver_.UpdateSuspended());
  EXPECT_FALSE(driver_.UpdateStarted());
}

TEST_F(LtmDriver, FirstFrameFillsTheBufferWithItsOwnTables) {
  auto md = Frame(0x1234);
  md->tone.passThroughBitA = 1;
  md->tone.passThroughFieldD = 5;
  const sLTMMetaDataBuffer& out = Run(*md);
  EXPECT_EQ(out.dataValid, 1);
  EXPECT_EQ(out.tablesReady, 1);
  EXPECT_EQ(out.headerValid, 1);
  EXPECT_EQ(out.tablesNew, 1);
  EXPECT_EQ(out.frameNumber, 0x1234u);
  // The low byte is the low byte of the frame number. The next byte holds bit A at bit 0 and field
  // D from bit 5: 1 + 5 x 32 = 0xA1, so the tag is 0xA134.
  EXPECT_EQ(out.frameTag, 0x34u | ((1u | (5u << 5)) << 8));
  // 544 words of two bytes. Eight curves of 65 entries fill only 520 words, so each row ends in 24
  // words of padding.
  EXPECT_EQ(out.rowPitchBytes, 1088u);
  EXPECT_EQ(out.gridColumns, 8);
  EXPECT_EQ(out.gridRows, 6);
  EXPECT_EQ(out.cameraIndex, 1);
  EXPECT_EQ(out.sceneLevel, 300);
  EXPECT_EQ(out.tableParameter, 1024);
  EXPECT_EQ(out.filterStrength, 128);
  EXPECT_EQ(out.spareTableAddress, nullptr);
  EXPECT_EQ(out.localTableAddress, out.localTable);
  EXPECT_EQ(out.globalCurveAddress, out.globalCurveTable);
  EXPECT_EQ(out.neutralTablePresent, 0);
  // 10000 us times the two first gains as their raw 8.8 words, and the curves carry the unit gain.
  EXPECT_EQ(out.exposureIndex, 10000u * 256 * 256);
  EXPECT_FLOAT_EQ(out.curveGain, 1.0f);
  // Every block's curve is a rising table from 0 to 65535, 65 entries apart.
  for (unsigned r = 0; r < 6; ++r) {
    for (unsigned c = 0; c < 8; ++c) {
      // Step by the padded row of 544 words, not by 8 x 65.
      const uint16_t* block = out.localTable + r * 544 + c * 65;
      EXPECT_EQ(block[0], 0);
      EXPECT_EQ(block[64], 65535);
      for (unsigned i = 0; i < 64; ++i) {
        ASSERT_LE(block[i], block[i + 1]);
      }
    }
  }
  // The first frame is its own history.
  EXPECT_EQ(driver_.FilteredInput().exposureIndex, 10000u * 256 * 256);
}

TEST_F(LtmDriver, AFrameWithoutStatisticsKeepsTheFilteredOnes) {
  auto md = Frame();
  Run(*md);
  // Bin 11 is the one that holds the grey level of 12000, so this is a nonzero value that would
  // show a loss.
  const float level = driver_.FilteredInput().localHistograms[0][11];
  // Cleared to 0, so a dataValid of 1 below can only come from the call without statistics.
  std::memset(out_.get(), 0, sizeof *out_);
  EXPECT_EQ(driver_.Process(nullptr, md.get(), out_.get()), 0);
  EXPECT_EQ(out_->dataValid, 1);
  EXPECT_EQ(driver_.FilteredInput().localHistograms[0][11], level);
  // Missing metadata is not an error either: the call still returns 0.
  EXPECT_EQ(driver_.Process(&stats_.record, nullptr, out_.get()), 0);
}

TEST_F(LtmDriver, SpatialColourMatrixWidensTheRows) {
  auto md = Frame();
  md->toneColour.spatialCcmEnable = 1;
  md->toneColour.ccmWhiteR = 4096;
  md->toneColour.ccmWhiteB = 4096;
  md->toneColour.spatialCcmStrength = 256;
  const sLTMMetaDataBuffer& out = Run(*md);
  // 736 words of two bytes. Each block now has 65 curve entries and 27 matrix entries, and 8 x 92
  // = 736 leaves no padding.
  EXPECT_EQ(out.rowPitchBytes, 1472u);
  // Matrix coefficients follow the curve, each stored three times running: entries 65 to 67 are
  // the first one and 68 starts the second.
  EXPECT_EQ(out.spatialCcmPresent, 1);
  // Without faces every weight is 0: each block carries the identity, 1.0 as 4096.
  const uint16_t* block = out.localTable + 736 + 3 * 92;  // row 1, column 3
  EXPECT_EQ(block[64], 65535);
  EXPECT_EQ(block[65], 4096);
  EXPECT_EQ(block[66], 4096);
  EXPECT_EQ(block[67], 4096);
  EXPECT_EQ(block[68], 0);
  EXPECT_EQ(block[65 + 12], 4096);  // the middle coefficient, three times from entry 12
}

TEST_F(LtmDriver, StoppedUpdatesSendIdentityTables) {
  // Property 522 stops the updates and 521, further down, starts them again.
  driver_.PropertyWrite(522, 0);
  auto md = Frame();
  // An HDR ratio of 4 and a brightness of 7 are set so that the neutral values of 1 in the output
  // must come from the stopped state, not from the frame.
  md->tone.hdrRatioValid = 1;
  md->tone.hdrExposureRatio = 4 * 4096;
  md->tone.brightnessValue = 7.0f;
  const sLTMMetaDataBuffer& out = Run(*md);
  for (unsigned i = 0; i < 65; ++i) {
    // The codes are truncated, not rounded: entry 1 is 1023.98 and becomes 1023, and entry 32 is
    // 32767.5 and becomes 32767.
    EXPECT_EQ(out.localTable[2 * 544 + 5 * 65 + i], static_cast<uint16_t>(i / 64.0f * 65535.0f));
  }
  EXPECT_FLOAT_EQ(out.hdrRatio, 1.0f);
  EXPECT_FLOAT_EQ(out.brightnessValue, 1.0f);
  EXPECT_EQ(out.exposureGainInt, 1);
  EXPECT_EQ(out.hdrRatioValid, 0);
  EXPECT_FLOAT_EQ(out.curveGain, 1.0f);
  // With updates running again the same frame delivers its own ratio: 4 x 4096 over 4096 is 4.
  driver_.PropertyWrite(521, 0);
  EXPECT_FLOAT_EQ(Run(*md).hdrRatio, 4.0f);
}

TEST_F(LtmDriver, SuspensionHoldsTablesAndNShotRefreshesThem) {
  auto md = Frame();
  Run(*md);
  // Property 523 suspends the updates, 525 asks for N refresh frames during the suspension, and
  // 524 ends it.
  driver_.PropertyWrite(523, 1);
  // The next frame captures the filtered tables; without an N-shot they go out as not new.
  const sLTMMetaDataBuffer& held = Run(*md);
  EXPECT_EQ(held.tablesNew, 0);
  EXPECT_EQ(held.updateSuspended, 1);
  // A copy, because the runs below reuse the buffer that held refers to.
  const std::vector<uint16_t> heldCurve(held.localTable, held.localTable + 65);
  driver_.PropertyWrite(525, 3);
  stats_ = sStats(40000);  // a much brighter scene
  stats_.Attach();
  // Each frame uses up one of the three requested shots, and its tables go out as new although
  // updates are still suspended.
  for (int frame = 0; frame < 3; ++frame) {
    EXPECT_EQ(Run(*md).tablesNew, 1) << frame;
  }
  // The shots are spent, so this frame falls back to held tables, now those the N-shot frames left
  // behind.
  const sLTMMetaDataBuffer& after = Run(*md);
  EXPECT_EQ(after.tablesNew, 0);
  EXPECT_EQ(after.updateSuspended, 1);
  EXPECT_NE(std::vector<uint16_t>(after.localTable, after.localTable + 65), heldCurve)
      << "the N-shot frames moved the held tables";
  // A further suspended frame must repeat these codes exactly, which shows that the filter no
  // longer moves them.
  const std::vector<uint16_t> frozen(after.localTable, after.localTable + 65);
  const uint16_t* again = Run(*md).localTable;
  EXPECT_EQ(std::vector<uint16_t>(again, again + 65), frozen);
  driver_.PropertyWrite(524, 0);
  const sLTMMetaDataBuffer& live = Run(*md);
  EXPECT_EQ(live.tablesNew, 1);
  EXPECT_EQ(live.updateSuspended, 0);
}

// Every case starts from a fresh unit frame and changes one setting or one group that works
// together, so the ratio shows that input alone.
TEST_F(LtmDriver, ExposureRatioOfTheFrame) {
  struct Case {
    const char* what;
    // Lambdas without captures convert to a plain function pointer, which keeps the table a simple
    // array.
    void (*set)(sMetaData&);
    float ratio;
  };
  const Case cases[] = {
      {"unit", [](sMetaData&) {}, 1.0f},
      {"digital gain 2", [](sMetaData& m) { m.tone.digitalGain = 512; }, 2.0f},
      {"gains 3, 4, 5", [](sMetaData& m) { m.tone.exposureGain[2] = 512; }, 2.0f},
      {"extra gain", [](sMetaData& m) { m.tone.extraGain = 384; }, 1.5f},
      {"reference at half the exposure",
       [](sMetaData& m) {
         m.tone.referenceExposureValid = 1;
         m.tone.referenceIntegrationTime = 5000;
         m.tone.referenceGain = 256;
       },
       2.0f},
      {"reference without exposure", [](sMetaData& m) { m.tone.referenceExposureValid = 1; }, 1.0f},
      {"still gain",
       [](sMetaData& m) {
         // The still gain needs both the single-frame flag and capture type 6: 768 / 256 is 3. The
         // next case differs only in the type and gets 1.
         m.tone.singleFrame = 1;
         m.tone.stillCaptureType = 6;
         m.tone.stillGain = 768;
       },
       3.0f},
      {"still gain of another capture",
       [](sMetaData& m) {
         m.tone.singleFrame = 1;
         m.tone.stillCaptureType = 2;
         m.tone.stillGain = 768;
       },
       1.0f},
      {"fixed mode",
       [](sMetaData& m) {
         // Mode 6 takes modeGain, a float, as it stands.
         m.tone.exposureMode = 6;
         m.tone.modeGain = 2.5f;
       },
       2.5f},
      {"HDR ratio held below 16",
       [](sMetaData& m) {
         m.tone.hdrRatioValid = 1;
         // In units of 1/4096 this is 15.9998, which agrees with the expected 15.999 within the
         // tolerance of 1e-3.
         m.tone.hdrExposureRatio = 65535;
       },
       15.999f},
  };
  for (const Case& c : cases) {
    auto md = Frame();
    c.set(*md);
    EXPECT_NEAR(CLTMDrvLTM52::computeExposureRatio(md.get()), c.ratio, 1e-3) << c.what;
  }
}

TEST_F(LtmDriver, ZeroGainsStillGiveFiniteTables) {
  auto md = Frame();
  // Gains, statistics gain and exposure time all go to 0 together, so each division by an exposure
  // level meets a zero divisor.
  for (uint16_t& g : md->tone.exposureGain) {
    g = 0;
  }
  md->tone.statsGain = 0.0f;
  md->ae.exposureTimeUs = 0;
  md->tone.ltmProcessingMode = 1;  // HDR divides by the exposure levels too
  const sLTMMetaDataBuffer& out = Run(*md);
  EXPECT_TRUE(std::isfinite(out.curveGain));
  EXPECT_TRUE(std::isfinite(out.residualGain));
  EXPECT_FLOAT_EQ(out.curveGain, 0.25f);  // a ratio of 1 in HDR
  EXPECT_EQ(out.localTable[64], 65535);
  EXPECT_EQ(out.globalCurveTable[0], 0);
}

TEST_F(LtmDriver, HistogramsAreNormalisedWhateverTheLastBinHolds) {
  sLtmComputeInput in = {};
  // Block 5 loses its usual peak and gets half its pixels in bin 10 instead.
  stats_.local[5 * 64 + 12000 / 1024] = 0;
  stats_.local[5 * 64 + 10] = 1024;
  stats_.local[5 * 64 + 63] = 60000;  // garbage
  driver_.computeLocalHistograms(&stats_.record, &in);
  float sum = 0.0f;
  for (float v : in.localHistograms[5]) {
    sum += v;
  }
  EXPECT_FLOAT_EQ(sum, 1.0f);
  // 1024 of the block's 2048 counted pixels. The divisor comes from the block area, not from
  // summing the bins, which would include the 60000 and give about 0.017.
  EXPECT_FLOAT_EQ(in.localHistograms[5][10], 0.5f);
  driver_.computeGlobalHistogram(&stats_.record, &in);
  EXPECT_FLOAT_EQ(in.globalHistograms[2][12000 / 256], 1.0f);
  EXPECT_FLOAT_EQ(in.globalHistograms[2][255], 0.0f);
  // An empty window keeps what the filter had.
  stats_.record.localBlockWidth = 0;
  stats_.record.globalSize = 0;
  sLtmComputeInput kept = {};
  driver_.computeLocalHistograms(&stats_.record, &kept);
  driver_.computeGlobalHistogram(&stats_.record, &kept);
  EXPECT_EQ(kept.localHistograms[5][10], driver_.FilteredInput().localHistograms[5][10]);
  EXPECT_TRUE(std::isfinite(kept.globalHistograms[0][0]));
}

TEST_F(LtmDriver, ThumbnailHistogramAndItsClippedShare) {
  sLtmComputeInput in = {};
  // 12000 of 65536 at 64 bins is bin 11; with a ratio of 8 every sample clips in bin 63.
  driver_.computeThumbnailHistogram(&stats_.record, false, 1.0f, 8.0f, &in);
  const float N = 32 * 24;
  // All 768 samples share bin 11, and the count is normalised by the number of samples.
  EXPECT_FLOAT_EQ(in.thumbnailHistogram[11], 1.0f);
  // The bin sum is normalised too: 768 samples of 12000 give 12000, not their total.
  EXPECT_FLOAT_EQ(in.thumbnailBinSum[11], 12000.0f);
  EXPECT_FLOAT_EQ(in.clippedFraction, 1.0f / N);
  // 12000 x 8 = 96000 lies beyond the 16-bit range, so the scaled histogram has its samples in the
  // last bin.
  EXPECT_FLOAT_EQ(in.thumbnailHistogramScaled[63], 2.0f / (N + 1.0f));
  // At a ratio of 1 both histograms count the same bins; bin 0 then gives a dark ratio of 1.
  stats_.Set(0, 0, 100, 100, 100, 100);
  sLtmComputeInput same = {};
  driver_.computeThumbnailHistogram(&stats_.record, false, 1.0f, 1.0f, &same);
  EXPECT_FLOAT_EQ(same.darkBinRatio, 1.0f);
  EXPECT_FLOAT_EQ(same.thumbnailHistogram[0], 1.0f / N);
  // Bin counts outside 1-64, and a plane too short for any sample, keep the filtered values.
  for (const uint16_t bins : {uint16_t{0}, uint16_t{65}}) {
    stats_.record.thumbBins = bins;
    sLtmComputeInput skipped = {};
    // The -1 tells a field that was filled from the filter apart from one the call left untouched.
    skipped.clippedFraction = -1.0f;
    driver_.computeThumbnailHistogram(&stats_.record, false, 1.0f, 1.0f, &skipped);
    EXPECT_EQ(skipped.clippedFraction, driver_.FilteredInput().clippedFraction) << bins;
  }
  // The bin count is made valid again, so the short plane is the only reason for the next call to
  // keep the old value.
  stats_.record.thumbBins = 64;
  // One word less than the five a single sample takes.
  stats_.record.thumbnailWords = 4;
  sLtmComputeInput empty = {};
  empty.clippedFraction = -1.0f;
  driver_.computeThumbnailHistogram(&stats_.record, false, 1.0f, 1.0f, &empty);
  EXPECT_EQ(empty.clippedFraction, driver_.FilteredInput().clippedFraction);
}

TEST_F(LtmDriver, BlockPeaksComeFromTheirThumbnailWindows) {
  // Blocks are 4 samples wide and high, so row 9 belongs to block row 2. Block row 1 sees the
  // sample as well because the windows overlap.
  stats_.Set(13, 9, 30000, 50000, 20000, 10000);  // in the window of block (1, 3) and (2, 3)
  sLtmComputeInput in = {};
  driver_.computeLumaFromThumbnail(&stats_.record, false, 1.0f, 1.0f, &in);
  // The level is the largest of red, green and blue, here the 50000, while the peak luma comes
  // from the luma word. Blocks are numbered row by row, so row 1, column 3 is 8 + 3.
  EXPECT_FLOAT_EQ(in.blockPeakLevel[8 + 3], 50000.0f / 65535.0f);
  EXPECT_FLOAT_EQ(in.blockPeakLuma[8 + 3], 30000.0f / 65535.0f);
  EXPECT_FLOAT_EQ(in.blockPeakLevel[16 + 3], 50000.0f / 65535.0f);
  EXPECT_FLOAT_EQ(in.blockPeakLevel[0], 12000.0f / 65535.0f);
  // Half range doubles the level, the gain scales it, and the level stops at 1.
  driver_.computeLumaFromThumbnail(&stats_.record, true, 1.0f, 1.0f, &in);
  EXPECT_FLOAT_EQ(in.blockPeakLevel[0], 24000.0f / 65535.0f);
  // 12000 x 10 = 120000 is over the full scale of 65535 and is held at 1.
  driver_.computeLumaFromThumbnail(&stats_.record, false, 10.0f, 1.0f, &in);
  EXPECT_FLOAT_EQ(in.blockPeakLevel[0], 1.0f);
  // A record that claims more rows than the plane holds is read only as far as the plane.
  stats_.record.thumbSize = (32u << 16) | 200u;
  stats_.record.thumbnailWords = 32 * 5 * 4;  // four rows
  driver_.computeLumaFromThumbnail(&stats_.record, false, 1.0f, 1.0f, &in);
  // The call before left 1.0 here, so the 0 shows that the block was written anew and not skipped.
  EXPECT_EQ(in.blockPeakLevel[0], 0.0f);
}

TEST_F(LtmDriver, GamutRatioCountsOnlyColoursOutsideTheStandardGamut) {
  // The default grey is neutral and lies inside the gamut, which gives the baseline of 0.
  EXPECT_EQ(CLTMDrvLTM52::gamutBoundaryRatio(&stats_.record, false), 0);
  // Saturated wide-gamut red all over: far outside.
  for (unsigned i = 0; i < 32 * 24; ++i) {
    stats_.Set(i % 32, i / 32, 20000, 65535, 0, 0);
  }
  const uint16_t ratio = CLTMDrvLTM52::gamutBoundaryRatio(&stats_.record, false);
  EXPECT_GT(ratio, 0);
  EXPECT_LE(ratio, 9);
  // A neutral grey above half range is out of range only for the half-range threshold.
  for (unsigned i = 0; i < 32 * 24; ++i) {
    stats_.Set(i % 32, i / 32, 40000, 40000, 40000, 40000);
  }
  EXPECT_EQ(CLTMDrvLTM52::gamutBoundaryRatio(&stats_.record, false), 0);
}

TEST_F(LtmDriver, FaceWeightsFallOffFromTheFace) {
  sLtmComputeInput in = {};
  fdLTMMetaData faces = {};
  int32_t count = 1;
  // The face count is a 32-bit value at byte 24 of the raw descriptor, so it goes in and out
  // through memcpy.
  std::memcpy(faces.descriptor + 24, &count, 4);
  const sLtmBlockGrid& g = driver_.BlockGrid();
  // A face is x, y, width, height in pixels, and 8000 is larger than the 4032 x 3024 picture in
  // both directions.
  faces.faces[0] = {0, 0, 8000, 8000};  // covers the whole grid
  driver_.computeSpatialCCMWeightMap(&faces, &in);
  for (float w : in.spatialCcmWeights) {
    EXPECT_FLOAT_EQ(w, 1.0f);
  }
  // A small face at the centre: the blocks under it weigh most, the corners nothing.
  sLtmComputeInput small = {};
  // The face is half a block wide and starts a quarter block before the corner shared by the four
  // middle blocks, so its centre lies on the middle of the grid and the falloff is symmetric.
  faces.faces[0] = {static_cast<int32_t>(g.gridStartX + 4 * g.blockWidth - g.blockWidth / 4),
                    static_cast<int32_t>(g.gridStartY + 3 * g.blockHeight - g.blockHeight / 4),
                    g.blockWidth / 2, g.blockHeight / 2};
  driver_.computeSpatialCCMWeightMap(&faces, &small);
  EXPECT_FLOAT_EQ(
      *std::max_element(std::begin(small.spatialCcmWeights), std::end(small.spatialCcmWeights)),
      1.0f);
  EXPECT_EQ(small.spatialCcmWeights[0], 0.0f);
  EXPECT_EQ(small.spatialCcmWeights[47], 0.0f);
  // Row 2, column 3 touches the centre, while row 1, column 1 is further out.
  EXPECT_GT(small.spatialCcmWeights[2 * 8 + 3], small.spatialCcmWeights[1 * 8 + 1]);
  // No face, no weight.
  count = 0;
  std::memcpy(faces.descriptor + 24, &count, 4);
  sLtmComputeInput none = {};
  driver_.computeSpatialCCMWeightMap(&faces, &none);
  EXPECT_EQ(none.spatialCcmWeights[20], 0.0f);
}

TEST_F(LtmDriver, FaceDataKeepsTenFaces) {
  // Both records are built as raw bytes, 52 for the descriptor and 104 for each face, with just
  // the fields this test needs.
  std::vector<uint8_t> descriptor(52, 0);
  const int32_t count = 12;
  // The high half is filled to show that only the low 16 bits are taken as the width.
  const uint32_t width = 0x12340FC0;  // 4032 in the low half
  std::memcpy(&descriptor[16], &width, 4);
  std::memcpy(&descriptor[24], &count, 4);
  std::vector<uint8_t> faces(12 * 104, 0);
  for (int i = 0; i < 12; ++i) {
    // The x position doubles as a label: the tenth and last face kept has to be the one at 900.
    const int32_t x = 100 * i;
    std::memcpy(&faces[i * 104], &x, 4);
  }
  driver_.SetFaceData(reinterpret_cast<const sCIspFDProcDescr*>(descriptor.data()),
                      reinterpret_cast<const sCIspFDProcFaceDescr*>(faces.data()));
  EXPECT_EQ(driver_.FaceData().imageWidth, 0x0FC0);
  EXPECT_EQ(driver_.FaceData().faces[9].x, 900);
  int32_t stored;
  std::memcpy(&stored, driver_.FaceData().descriptor + 24, 4);
  // Code that loops over the stored faces by this count has to limit it to ten itself.
  EXPECT_EQ(stored, 12);  // the count stays as the descriptor had it
}

TEST_F(LtmDriver, FlashWeightsAverageTheMapUnderEachBlock) {
  auto md = Frame();
  md->toneColour.flashStrength = 0.75f;
  sLtmComputeInput in = {};
  CLTMDrvLTM52::calculateSpatialCCMWeightMapForSlowSyncFlash(md.get(), &in);
  // A map of zeros gives a weight of 0 whatever the strength.
  EXPECT_EQ(in.spatialCcmWeights[17], 0.0f);
  // The map has 16 x 16 cells. A uniform 700 here gives the full strength, and the lone 1000 below
  // gives a ninth of it, so the weights follow the map's distribution and not its absolute level.
  std::fill(md->ae.flashTileGain, md->ae.flashTileGain + 256, 700);
  CLTMDrvLTM52::calculateSpatialCCMWeightMapForSlowSyncFlash(md.get(), &in);
  for (float w : in.spatialCcmWeights) {
    EXPECT_FLOAT_EQ(w, 0.75f);
  }
  // One lit cell (row 6, column 4) lies under block rows 2 (cells 5-7) and columns 2 (cells 3-5).
  std::fill(md->ae.flashTileGain, md->ae.flashTileGain + 256, 0);
  md->ae.flashTileGain[6 * 16 + 4] = 1000;
  CLTMDrvLTM52::calculateSpatialCCMWeightMapForSlowSyncFlash(md.get(), &in);
  // Nine cells lie under this block and one of them is lit. Neighbouring blocks share a line of
  // cells, as columns 3-5 and 5-7 share column 5.
  EXPECT_FLOAT_EQ(in.spatialCcmWeights[2 * 8 + 2], 0.75f / 9.0f);
  EXPECT_EQ(in.spatialCcmWeights[2 * 8 + 3], 0.0f);  // columns 5-7
  EXPECT_EQ(in.spatialCcmWeights[1 * 8 + 2], 0.0f);  // rows 2-5
}

TEST_F(LtmDriver, OutputFilterRemapsThePreviousCurvesByTheExposureRatio) {
  auto filtered = std::make_unique<sLtmComputeOutput>();
  auto current = std::make_unique<sLtmComputeOutput>();
  for (unsigned k = 0; k < 48; ++k) {
    for (unsigned j = 0; j < 65; ++j) {
      const float x = j / 64.0f;
      // The previous curve is a square and the current one a straight line, so the result shows
      // which of them was read and at which position.
      filtered->localCurves[k][j] = x * x;
      current->localCurves[k][j] = x;
    }
  }
  // The exposure doubled: G = 0.5, and a frozen filter keeps the previous curve read at x/2.
  filtered->exposureIndex = 1000;
  current->exposureIndex = 2000;
  filtered->residualGain = 2.0f;
  current->residualGain = 1.0f;
  // The filter keeps 0.25 scaled by the old residual gain over the new one, 2 / 1, which is the
  // 0.5 expected below.
  filtered->globalCurve[100] = 0.25f;
  current->globalCurve[100] = 0.9f;
  // The two extra bits show how the flags merge: the current curve flag is taken over, its 0x20 is
  // dropped, and the previous 0x40 survives.
  current->validFlags = kLtmValidLocalCurves | 0x20;
  filtered->validFlags = 0x40;
  // 256 is the full weight of the previous result, so nothing of the current curve is mixed in.
  const sIIRFilterBank frozen = {256};
  CLTMDrvLTM52::applyIIRFilter(filtered.get(), current.get(), &frozen);
  // Only even nodes are checked: half of an even node falls on a node of the previous curve, while
  // an odd one would add interpolation error. Node 64 is left out because it is pinned.
  for (unsigned j = 2; j < 64; j += 2) {
    const float half = j / 128.0f;
    EXPECT_FLOAT_EQ(filtered->localCurves[7][j], half * half) << j;
  }
  EXPECT_EQ(filtered->localCurves[7][0], 0.0f);
  // Read at half its position the last node would be 0.25, but the end nodes stay at 0 and 1 so
  // that the curve always covers the full range.
  EXPECT_EQ(filtered->localCurves[7][64], 1.0f);
  EXPECT_FLOAT_EQ(filtered->globalCurve[100], 0.5f);  // rescaled by the residual gains
  EXPECT_EQ(filtered->exposureIndex, 2000u);
  EXPECT_EQ(filtered->validFlags, kLtmValidLocalCurves | 0x40);
  EXPECT_FLOAT_EQ(filtered->meanLocalCurve[32], filtered->localCurves[0][32]);
  // No bank: the current curves, with the end nodes pinned.
  current->localCurves[3][64] = 0.9f;
  CLTMDrvLTM52::applyIIRFilter(filtered.get(), current.get(), nullptr);
  EXPECT_FLOAT_EQ(filtered->localCurves[3][20], 20 / 64.0f);
  // The 0.9 in the current curve is replaced by the pinned 1.
  EXPECT_EQ(filtered->localCurves[3][64], 1.0f);
  // An output without exposure is taken as the same exposure.
  current->exposureIndex = 0;
  CLTMDrvLTM52::applyIIRFilter(filtered.get(), current.get(), &frozen);
  EXPECT_FLOAT_EQ(filtered->localCurves[3][20], 20 / 64.0f);
}

TEST_F(LtmDriver, InputFilterBlendsTheSlowValuesAndCopiesTheRest) {
  sLtmComputeInput filtered = {};
  sLtmComputeInput current = {};
  filtered.sceneLevel = 100.0f;
  current.sceneLevel = 300.0f;
  filtered.gainC = 1.0f;
  current.gainC = 2.0f;
  filtered.gamutBoundaryRatio = 2;
  current.gamutBoundaryRatio = 9;
  current.exposureRatio = 3.0f;
  current.localHistograms[4][4] = 0.5f;
  // 192 / 256 is a weight of 0.75 for the previous value: 0.75 x 100 + 0.25 x 300 = 150.
  const sIIRFilterBank bank = {192};
  CLTMDrvLTM52::applyIIRFilter(&filtered, &current, &bank);
  EXPECT_FLOAT_EQ(filtered.sceneLevel, 150.0f);
  // This gain has a fixed rate of its own, 11/256 of the step from 1 to 2. The bank's weight would
  // have given 1.25.
  EXPECT_FLOAT_EQ(filtered.gainC, 1.0f + 11.0f / 256.0f);
  // The ratio is an integer and the blend is cut off, not rounded.
  EXPECT_EQ(filtered.gamutBoundaryRatio, 3);  // 0.75 x 2 + 0.25 x 9 = 3.75
  EXPECT_EQ(filtered.exposureRatio, 3.0f);
  EXPECT_EQ(filtered.localHistograms[4][4], 0.5f);
}

TEST_F(LtmDriver, SpatialFilterWithTheBlocksInPlaceKeepsThePreviousCurves) {
  auto filtered = std::make_unique<sLtmComputeOutput>();
  auto current = std::make_unique<sLtmComputeOutput>();
  ltmGridpoint points[48];
  float weights[48] = {};
  for (unsigned k = 0; k < 48; ++k) {
    // A grid point is row then column, counted in blocks, and here each block maps onto itself.
    points[k] = {static_cast<float>(k / 8), static_cast<float>(k % 8)};
    for (unsigned j = 0; j < 65; ++j) {
      // Each block gets its own offset of k / 100, so a mix-up or blend of neighbours shows in the
      // value.
      filtered->localCurves[k][j] = static_cast<float>(k) / 100.0f + j / 200.0f;
      current->localCurves[k][j] = 0.9f;
    }
  }
  // Equal exposures keep the curves from being remapped, which leaves the warp as the only
  // influence.
  filtered->exposureIndex = current->exposureIndex = 500;
  // The filter writes into its first argument, so the starting state is saved for comparison and
  // for the second round.
  auto before = std::make_unique<sLtmComputeOutput>(*filtered);
  driver_.applySpatialFilter(filtered.get(), current.get(), points, weights);
  for (unsigned k = 0; k < 48; ++k) {
    for (unsigned j = 0; j < 65; ++j) {
      ASSERT_FLOAT_EQ(filtered->localCurves[k][j], before->localCurves[k][j]);
    }
  }
  // Half a block to the right: the mean of the two neighbours; a weight of 1 takes the current.
  points[9].column = 1.5f;
  weights[10] = 1.0f;
  *filtered = *before;
  driver_.applySpatialFilter(filtered.get(), current.get(), points, weights);
  EXPECT_FLOAT_EQ(filtered->localCurves[9][0], (0.09f + 0.10f) / 2.0f);
  EXPECT_FLOAT_EQ(filtered->localCurves[10][5], 0.9f);
}

TEST_F(LtmDriver, HomographyOfAPureRotation) {
  auto md = Frame();
  float h[9];
  const sQuaternion still = kQuaternionIdentity;
  // A focal length of 0 makes the call fail, but it still writes the identity, so the caller has a
  // usable matrix either way.
  EXPECT_EQ(CLTMDrvLTM52::computeHomography(&still, md.get(), h), -1) << "no intrinsics";
  EXPECT_EQ(std::vector<float>(h, h + 9), std::vector<float>({1, 0, 0, 0, 1, 0, 0, 0, 1}));
  md->tone.focalLength = 3000.0f;
  // The principal point is the middle of the 4032 x 3024 picture.
  md->centre2Adj[0] = 2016.0f;
  md->centre2Adj[1] = 1512.0f;
  const Eigen::Quaterniond q(Eigen::AngleAxisd(0.02, Eigen::Vector3d(0.3, 1.0, 0.1).normalized()));
  // The order is w, x, y, z.
  const sQuaternion turn = {q.w(), q.x(), q.y(), q.z()};
  ASSERT_EQ(CLTMDrvLTM52::computeHomography(&turn, md.get(), h), 0);
  Eigen::Matrix3d K;
  K << 3000, 0, 2016, 0, 3000, 1512, 0, 0, 1;
  Eigen::Matrix3d A;
  // The change between motion and camera axes: it swaps x and y with a sign change and negates z.
  // It is its own inverse, so the same matrix stands on both sides of the rotation below.
  A << 0, -1, 0, -1, 0, 0, 0, 0, -1;
  // The motion's rotation matrix is that of the inverse rotation.
  const Eigen::Matrix3d expected = K * A * q.toRotationMatrix().transpose() * A * K.inverse();
  for (int i = 0; i < 9; ++i) {
    // The tolerance is relative for large entries, such as the translations in pixels, and
    // absolute for those below 1.
    EXPECT_NEAR(h[i], expected(i / 3, i % 3),
                1e-3 * std::max(1.0, std::fabs(expected(i / 3, i % 3))))
        << i;
  }
}

TEST_F(LtmDriver, InterpolateOnUniformAndIrregularNodes) {
  const float xs[5] = {0, 10, 20, 30, 40};
  const float ys[5] = {1, 3, 7, 8, 20};
  // The first and last queries lie outside the nodes and take the end values 1 and 20, so nothing
  // is extrapolated.
  const float onNodes[7] = {-5, 0, 10, 20, 30, 40, 45};
  float out[7];
  CLTMDrvLTM52::interpolate(xs, ys, 5, onNodes, out, 7, true, 1.0f);
  EXPECT_EQ(std::vector<float>(out, out + 7), std::vector<float>({1, 1, 3, 7, 8, 20, 20}));
  // Queries scaled by 2 on nodes that are not evenly spaced.
  const float irregular[4] = {0, 1, 4, 9};
  const float squares[4] = {0, 1, 16, 81};
  // The scale of 2 turns these into 0.5, 2, 6 and 10. The last is past the final node at 9 and
  // takes its value of 81.
  const float q[4] = {0.25f, 1.0f, 3.0f, 5.0f};
  CLTMDrvLTM52::interpolate(irregular, squares, 4, q, out, 4, false, 2.0f);
  EXPECT_FLOAT_EQ(out[0], 0.5f);
  EXPECT_FLOAT_EQ(out[1], 6.0f);  // 2 lies a third of the way from 1 to 4
  // 6 lies two fifths of the way from 4 to 9, and 16 + 0.4 x 65 is 42.
  EXPECT_FLOAT_EQ(out[2], 16.0f + 2.0f / 5.0f * 65.0f);
  EXPECT_FLOAT_EQ(out[3], 81.0f);
}

TEST_F(LtmDriver, CodesOfTheOutputBuffer) {
  auto out = std::make_unique<sLtmComputeOutput>();
  auto in = std::make_unique<sLtmComputeInput>();
  sLtmDriverMetaData dm = {};
  dm.flags = kLtmFlagSpatialCcm | kLtmFlagUniformCurves | (3 << kLtmFlagCameraShift);
  for (unsigned k = 0; k < 48; ++k) {
    // One block differs at node 1, so the test can tell the mean curve apart from the blocks' own
    // ones.
    out->localCurves[k][1] = k == 17 ? 0.3f : 0.1f;
    out->localCurves[k][64] = 1.0f;
  }
  out->meanLocalCurve[1] = 0.2f;
  out->meanLocalCurve[64] = 2.0f;  // held at the top code
  // A negative coefficient is not plain two's complement: -1/4096 comes out as 65534, where a
  // signed 16-bit -1 would be 65535.
  out->spatialCcm[5][0] = -1.0f / 4096.0f;
  out->spatialCcm[5][1] = 2.0f;
  // 16 x 4096 = 65536 is one more than 16 bits hold, so it ends at 65535.
  out->spatialCcm[5][2] = 16.0f;
  out->referenceLevel = 5.0f;
  out->validFlags = kLtmValidNeutralTable;
  std::fill(std::begin(out->neutralTable), std::end(out->neutralTable), 0.5f);
  driver_.assembleOutputBuffer(out.get(), in.get(), &dm, out_.get());
  // With the spatial matrix present a block takes 92 words, and block 5 is in the first row.
  const uint16_t* block5 = out_->localTable + 5 * 92;
  EXPECT_EQ(block5[1], static_cast<uint16_t>(0.2f * 65535.0f));  // the mean curve in every block
  EXPECT_EQ(block5[64], 65535);
  EXPECT_EQ(block5[65], 65534);
  EXPECT_EQ(block5[66], 8192);
  EXPECT_EQ(block5[67], 65535);
  EXPECT_FLOAT_EQ(out_->maxShadowNode, 0.3f);  // from the blocks' own curves
  EXPECT_EQ(out_->referenceLevelCode, 65535);
  EXPECT_EQ(out_->neutralTablePresent, 1);
  // The neutral table has a scale of its own: 0.5 is 16384, so 1.0 counts as 32768 and not as
  // 65535 as in the curves.
  EXPECT_EQ(out_->neutralTableCode[7], 16384);
  EXPECT_EQ(out_->cameraIndex, 3);
  EXPECT_EQ(out_->tablesNew, 1);
}

TEST_F(LtmDriver, GridWarpFollowsTheCameraRotationThroughTheProcessingWindows) {
  // The sensor and the grid's domain are the same 4032 x 3024 picture.
  CProcWindowService windows("ProcWin", nullptr, 6, [] { return 10u; });
  sProcWindowRect crops[kProcWindowCrops] = {};
  sProcWindowSize sizes[kProcWindowSizes] = {};
  // With every crop and size equal to the full picture the window mapping changes nothing, and
  // only the homography moves the points.
  for (sProcWindowRect& c : crops) {
    c = {0, 0, 4032, 3024};
  }
  for (sProcWindowSize& s : sizes) {
    s = {4032, 3024};
  }
  // Registered for channel 1 and frame 1, the values Frame() puts into the metadata.
  windows.ProcWindowSet(1, 1, crops, sizes, false, 0xFFFF, 0x3FFF, eVisionPipe0Config{},
                        ePDEPipelineConfig{}, false, false, false, false);
  auto md = Frame();
  const sLtmBlockGrid& g = driver_.BlockGrid();
  // A shift of half a block to the right, as a homography.
  const float h[9] = {1, 0, g.blockWidth / 2.0f, 0, 1, 0, 0, 0, 1};
  ltmGridpoint points[48];
  float weights[48];
  ASSERT_EQ(driver_.mapCurrentLTMGridToPreviousLTMGrid(h, md.get(), points, weights), 0);
  EXPECT_NEAR(points[2 * 8 + 3].column, 3.5f, 0.01f);
  EXPECT_NEAR(points[2 * 8 + 3].row, 2.0f, 0.01f);
  // Half a block past the right edge: 0.5 - 0.02 inside the grid, 1 on its edge rows.
  EXPECT_NEAR(weights[2 * 8 + 7], 0.48f, 0.01f);
  EXPECT_EQ(weights[0 * 8 + 7], 1.0f);
  EXPECT_EQ(weights[2 * 8 + 3], 0.0f);
  // A point turned behind the camera has no place in the grid.
  const float behind[9] = {1, 0, 0, 0, 1, 0, 0, 0, -1};
  EXPECT_EQ(driver_.mapCurrentLTMGridToPreviousLTMGrid(behind, md.get(), points, weights), -1);
}

TEST_F(LtmDriver, FramesWarpOnlyWithTheSwitchAWarpAllowingFrameTheAttitudeAndTheIntrinsics) {
  CProcWindowService windows("ProcWin", nullptr, 6, [] { return 10u; });
  sProcWindowRect crops[kProcWindowCrops] = {};
  sProcWindowSize sizes[kProcWindowSizes] = {};
  for (sProcWindowRect& c : crops) {
    c = {0, 0, 4032, 3024};
  }
  for (sProcWindowSize& s : sizes) {
    s = {4032, 3024};
  }
  CMotionService motion("Motion", nullptr, 64, 0);
  // The camera turns a little about its vertical axis between the samples.
  for (int i = 0; i < 8; ++i) {
    sMotionDataMeta sample = {};
    sample.ispTime = 1000 + 1000 * static_cast<uint64_t>(i);
    sample.kind = kMotionSampleConverted;
    // A quaternion holds half the angle, so the camera turns by 0.001 radians from one sample to
    // the next.
    const double half = 0.0005 * i;
    sample.attitude = {std::cos(half), 0.0, std::sin(half), 0.0};
    ASSERT_EQ(motion.AddMotionData(&sample), 0);
  }
  auto md = Frame();
  md->tone.focalLength = 3000.0f;
  md->centre2Adj[0] = 2016.0f;
  md->centre2Adj[1] = 1512.0f;
  // The settings for one frame, and whether that frame is expected to be warped.
  struct Step {
    const char* what;
    bool warpSwitch;
    uint8_t warpAllow;
    bool intrinsics;
    bool warped;
  };
  // The order matters: all steps run on one driver, and each frame is the history of the next. The
  // fourth step also relies on an earlier frame having allowed the warp.
  const Step steps[] = {
      {"the first frame has no history", true, 1, true, false},
      {"a turn with everything in place", true, 1, true, true},
      {"the switch off", false, 1, true, false},
      {"the warp once allowed stays allowed", true, 0, true, true},
      {"no intrinsics", true, 0, false, false},
  };
  uint32_t frame = 1;
  for (const Step& step : steps) {
    // The windows are stored under the frame number, so they have to be set before the frame that
    // looks them up is processed.
    windows.ProcWindowSet(1, frame, crops, sizes, false, 0xFFFF, 0x3FFF, eVisionPipe0Config{},
                          ePDEPipelineConfig{}, false, false, false, false);
    driver_.PropertyWrite(515, step.warpSwitch ? 1 : 0);
    md->frameCount = frame;
    // The timestamp advances by one motion sample a frame, so there is a small turn between any
    // two frames.
    md->timestamp = 1000 + 1000 * frame;
    md->tone.warpAllowFlag = step.warpAllow;
    // Without a focal length no homography can be computed, and the frame is filtered without a
    // warp.
    md->tone.focalLength = step.intrinsics ? 3000.0f : 0.0f;
    const sLTMMetaDataBuffer& out = Run(*md);
    EXPECT_EQ(driver_.MotionMapValid(), step.warped) << step.what;
    // The end of the curve stays at full scale whether or not the curves were warped.
    EXPECT_EQ(out.localTable[64], 65535) << step.what;
    ++frame;
  }
}

}  // namespace
}  // namespace irisk
