// Bracketed captures: the slots of a run, judged by the exposure product that each slot carries
// against the step it was asked for.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "irisk/exposure/CAEAFE.h"
#include "irisk/exposure/ae_results.h"
#include "irisk/exposure/tests/ae_bench.h"
#include "irisk/records/ae_bracketing.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

// Runs a native engine's bracketing computation on hand-filled capture requests and checks the
// exposure slots it writes. The fixture meters 2,000,000 clocks of exposure product, and a test
// fills the request and calls the run helper, which fills the result's primary slots and, with two
// cameras, the secondary ones. Gains, exposure steps and ratios are fixed point in 1/256. Times
// become pixel clocks at 46.7 MHz and lines of 2348 clocks. The later tests call the engine
// directly for capture limits, lens movement, table-driven targets, exposure bias and manual
// exposure, using the same fixture state.
constexpr uint64_t kMetered = 2'000'000;

class Bracketing : public testing::Test {
 protected:
  vrm::CNativeRig rig;
  CAEAFE engine{"AEDev0", nullptr};
  std::unique_ptr<sMetaData> meta = NewFrameMeta();
  std::unique_ptr<sAEMetaDataExt> ext = std::make_unique<sAEMetaDataExt>();
  std::unique_ptr<sAEBracketingParams> request = std::make_unique<sAEBracketingParams>();

  void SetUp() override {
    // A count of zero with a null table makes the engine install its built-in entries.
    // UnifiedTargetFollowsTheChannelsTable reads table 10 without setting it, so it depends on
    // this loop.
    for (unsigned type = 0; type <= 13; ++type) {
      engine.ExposureGainTableSet(0, static_cast<eCAETableType>(type), 0, nullptr, 0);
    }
    engine.SetInitialEIT(kMetered);
    // The sensor's frame length is the floor for the slots' vFrameSize: a 10 ms exposure needs
    // about 199 lines but still gets 1632.
    meta->sensorFrameLength = 1632;
  }
  // `end` is exclusive, so (0, 2) computes slots 0 and 1 and (2, 2) computes none. `a` and `b`
  // describe the two sensors and matter where the cameras differ in sensitivity.
  void Run(uint8_t first, uint8_t end, const SensorConfigParams* a = nullptr,
           const SensorConfigParams* b = nullptr) {
    engine.GetMetaDataBracketing(kMetered, first, end, request.get(), ext.get(), nullptr, nullptr,
                                 meta.get(), a, b);
  }
};

// Integration time multiplied by the gains, in clocks at unit gain: 467,000 clocks at an analog
// gain of 512 give 934,000.
double Product(const EITUpdateParams& u) { return static_cast<double>(CAEAFE::ComputeEIT(u, 256)); }

TEST_F(Bracketing, StepsOfExposureValue) {
  // Offsets in 1/256 EV: whole and fractional stops, either side of the metered exposure.
  const std::vector<std::vector<int16_t>> runs = {
      {-512, 0, 512}, {-256, 256}, {-768, -256, 0, 256, 768}, {-128, 384}, {0}};
  for (const std::vector<int16_t>& steps : runs) {
    SCOPED_TRACE(testing::PrintToString(steps));
    *request = {};
    request->mode = 0;
    request->count = static_cast<uint8_t>(steps.size());
    request->multiCamera = 1;
    std::copy(steps.begin(), steps.end(), request->perBracket.offsets.first);
    *ext = {};
    Run(0, request->count);
    // Every list of steps above has at least one entry; a count of zero would wrap this unsigned
    // subtraction.
    const unsigned last = request->count - 1u;
    for (unsigned i = 0; i <= last; ++i) {
      SCOPED_TRACE(i);
      const EITUpdateParams& slot = ext->primary[i];
      // A step of -512 is two stops down, a quarter of the metered product, and 512 is four times
      // it. The tolerance is absolute, so it is tightest in relative terms on the brightest slots.
      EXPECT_NEAR(Product(slot) / kMetered, std::exp2(steps[i] / 256.0), 0.02);
      EXPECT_EQ(slot.bracketEV, steps[i]);
      EXPECT_EQ(slot.bracketIndex, i);
      EXPECT_EQ(slot.bracketFirst, i == 0);
      EXPECT_EQ(slot.bracketLast, i == last);
      EXPECT_EQ(slot.updateMask, ae_update::kFull);
      // Close to unity for every step, even at a quarter or eight times the metered exposure, so
      // here the ratio is not taken against the metered exposure itself. The margin of 5 leaves
      // about 2 % for rounding.
      EXPECT_NEAR(slot.bracketRatio, 256, 5);
    }
    // A run of one slot has no following slot to compare with.
    if (last > 0) {
      EXPECT_EQ(ext->primary[0].nextBracketRatio, ext->primary[1].bracketRatio);
    }
    EXPECT_EQ(ext->ae.bracketing, 1);
    EXPECT_EQ(ext->ae.eitEntryCount, request->count);
    EXPECT_EQ(ext->tag, 1);
  }
}

TEST_F(Bracketing, ManualFramesKeepTheirTimeAndGain) {
  request->mode = 0;
  request->manual = 1;
  request->count = 2;
  request->perBracket.integrationTimes[0] = 10'000;
  request->perBracket.integrationTimes[1] = 100'000;
  request->gains[0] = 512;
  request->gains[1] = 256;
  Run(0, 2);
  EXPECT_EQ(ext->primary[0].exposure, 467'000u);  // 10 ms at 46.7 MHz
  EXPECT_EQ(ext->primary[0].analogGain, 512);
  EXPECT_EQ(ext->primary[1].exposure, 4'670'000u);
  EXPECT_EQ(ext->primary[1].vFrameSize, 4'670'000u / 2348);  // longer than the sensor's frame
  EXPECT_EQ(ext->primary[0].vFrameSize, 1632u);
  // For manual frames the ratio is the metered product over the frame's own: 467,000 clocks at 2x
  // are 934,000, and 2,000,000 * 256 / 934,000 truncates to 548.
  EXPECT_EQ(ext->primary[0].bracketRatio, static_cast<uint32_t>(kMetered * 256 / 934'000));
}

TEST_F(Bracketing, TwoCamerasWithTheirOwnTimesShareTheLongerFrame) {
  request->mode = 9;
  request->count = 2;
  // The first camera's times and gains, then the second's.
  request->partnerIntegrationTimes[0] = 100'000;
  // In this mode the partner arrays feed the first camera and the plain arrays the second, the
  // reverse of what the names suggest.
  request->partnerIntegrationTimes[1] = 10'000;
  request->partnerGains[0] = 512;
  request->partnerGains[1] = 256;
  request->perBracket.integrationTimes[0] = 50'000;
  request->perBracket.integrationTimes[1] = 20'000;
  request->gains[0] = 256;
  request->gains[1] = 1024;
  for (const bool swap : {false, true}) {
    SCOPED_TRACE(swap);
    // The swap changes which output array receives which camera. The exposures and the shared
    // frame lengths must come out the same either way.
    meta->bracketSwap = swap;
    *ext = {};
    Run(0, 2);
    const EITUpdateParams* first = swap ? ext->secondary : ext->primary;
    const EITUpdateParams* second = swap ? ext->primary : ext->secondary;
    EXPECT_EQ(first[0].exposure, 4'670'000u);  // 100 ms at 46.7 MHz
    EXPECT_EQ(first[0].analogGain, 512);
    EXPECT_EQ(second[0].exposure, 2'335'000u);
    EXPECT_EQ(second[1].analogGain, 1024);
    // The longer exposure's lines, or the sensor's frame when that is longer.
    for (const EITUpdateParams* slots : {first, second}) {
      // The second camera's 50 ms would fit in about 995 lines, yet it takes the 1988 of the first
      // camera's 100 ms so that both frames last equally long. In slot 1, 10 ms and 20 ms both fit
      // within the sensor's 1632 lines.
      EXPECT_EQ(slots[0].vFrameSize, 4'670'000u / 2348);
      EXPECT_EQ(slots[1].vFrameSize, 1632u);
      EXPECT_EQ(slots[1].bracketLast, 1);
    }
  }
}

TEST_F(Bracketing, LowLightFramesOfTwoCamerasMayPassTheUsualGainCap) {
  // The long-exposure table ends at 33 ms and 120x; the low-light frame asks for more light than
  // that.
  const sCAEExpGainEntry table[] = {{10'000'000, 256, 0}, {33'000'000, 30720, 0}};
  // Times are in nanoseconds and gains in 1/256, so the last entry is 33 ms at 30720 / 256 = 120x,
  // far above the usual cap of 4096, or 16x.
  engine.ExposureGainTableSet(0, static_cast<eCAETableType>(0), 2, table, 1);
  engine.curSceneBrightnessEstimate = 5;
  request->mode = 8;
  request->count = 1;
  request->perBracket.offsets.first[0] = 2;
  request->perBracket.offsets.partner[0] = 2;
  meta->cameraKind = 0;
  // Which cameras may exceed the cap depends on the board number: both at 196, the second alone at
  // 195, neither at 100.
  const struct {
    uint32_t board;
    bool firstRaised, secondRaised;
  } rows[] = {{196, true, true}, {195, false, true}, {100, false, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.board);
    engine.boardId = row.board;
    *ext = {};
    Run(0, 1);
    EXPECT_EQ(ext->primary[0].analogGain > 4096, row.firstRaised) << ext->primary[0].analogGain;
    EXPECT_EQ(ext->secondary[0].analogGain > 4096, row.secondRaised)
        << ext->secondary[0].analogGain;
    EXPECT_EQ(engine.analogGainCap, 0u);  // only while the frame is computed
  }
}

TEST_F(Bracketing, EmptyRunsAndModeFour) {
  request->mode = 4;
  request->count = 2;
  // A marker value: if mode 4 computed slots, it would be overwritten. The entry count is still
  // written, so the header alone does not show that the slots were filled.
  ext->primary[0].exposure = 1234;
  Run(0, 2);
  EXPECT_EQ(ext->primary[0].exposure, 1234u);  // untouched
  EXPECT_EQ(ext->ae.eitEntryCount, 2);
  request->mode = 0;
  // The count is the length of the range, not the request's count, which is still 2 here. The
  // result is not cleared between runs, so the 0 must replace the 2 left by the previous one.
  Run(2, 2);  // nothing to compute, but the header is written
  EXPECT_EQ(ext->ae.eitEntryCount, 0);
  EXPECT_EQ(ext->ae.bracketing, 1);
  request->mode = 12;  // an infrared mode: no colour frames
  request->count = 2;
  ext->primary[1].exposure = 99;
  Run(0, 2);
  EXPECT_EQ(ext->primary[1].exposure, 99u);
  request->mode = 0;
  request->count = 1;
  Run(0, 1);
  EXPECT_EQ(ext->primary[0].bracketFirst, 1);
  EXPECT_EQ(ext->primary[0].bracketLast, 1);
}

TEST_F(Bracketing, TwoCamerasByTheirSensitivities) {
  SensorConfigParams a = {};
  SensorConfigParams b = {};
  a.effectiveRatio = 1.0f;
  b.effectiveRatio = 2.0f;  // the second camera needs twice the exposure
  request->mode = 5;
  request->count = 2;
  request->perBracket.offsets.partner[0] = 0;    // the first camera's steps
  request->perBracket.offsets.partner[1] = 256;  // +1 EV
  request->perBracket.offsets.first[0] = 0;
  request->perBracket.offsets.first[1] = -256;
  Run(0, 2, &a, &b);
  EXPECT_NEAR(Product(ext->primary[1]) / kMetered, 2.0, 0.04);
  // The second camera's doubled need and its step of -1 EV cancel, which leaves the metered
  // product. The first camera's slot is at twice that, yet both must have the same frame length.
  EXPECT_NEAR(Product(ext->secondary[1]) / kMetered, 2.0 * 0.5, 0.02);
  EXPECT_NEAR(Product(ext->secondary[0]) / kMetered, 2.0, 0.04);
  EXPECT_EQ(ext->primary[1].vFrameSize, ext->secondary[1].vFrameSize);
}

TEST_F(Bracketing, LimitsOfACaptureAndTheirRestore) {
  const uint64_t longest = engine.maxExposureLongFrame;
  engine.SetBracketingConstraints(10, 1024);
  EXPECT_EQ(engine.maxExposureLongFrame, 467'000u);
  EXPECT_EQ(engine.maxHighAGC, 1024u);
  // The product limit follows from the other two: 467,000 clocks at 4x are 1,868,000, less than
  // the metered 2,000,000.
  EXPECT_EQ(engine.maxEIT, 467'000u * 1024 / 256);
  // Stands for an exposure computed during the capture. The restore must bring back the one from
  // before it and force an update, so that the sensor leaves the capture's settings.
  engine.currentUpdate.eit = 77;
  engine.RestoreBracketingConstraints();
  EXPECT_EQ(engine.maxExposureLongFrame, longest);
  EXPECT_EQ(engine.maxHighAGC, 4096u);
  EXPECT_EQ(engine.currentUpdate.eit, kMetered);
  EXPECT_EQ(engine.forceUpdate, 1);
}

TEST_F(Bracketing, FramesStretchForTheLensToMove) {
  request->mode = 0;
  request->count = 3;
  Run(0, 3);
  // The adjustment lengthens the slots in place, so their lengths have to be saved first.
  const uint32_t before[3] = {ext->primary[0].vFrameSize, ext->primary[1].vFrameSize,
                              ext->primary[2].vFrameSize};
  const int16_t codes[3] = {0, 50, 50};
  std::copy(codes, codes + 3, request->partnerFocusDeltas);  // the first camera's codes
  meta->exposure.lensSettleTime = 2348 * 10;                 // ten lines
  engine.AdjustBracketingVsizeForFocus(0, 3, request.get(), ext.get(), meta.get());
  // 747,200 clocks are 318.2 lines, so 319; rounding down would cut the lens's time short.
  const uint32_t move = (46'700'000 * 16 / 1000 + 2347) / 2348;  // 16 ms in lines, rounded up
  const uint32_t next = (ext->primary[1].exposure + 2347) / 2348;
  // The code changes from 0 to 50 between slots 0 and 1, so slot 0 is stretched by the lens's time
  // plus the lines that slot 1 exposes. Slots 1 and 2 share a code, so slot 1 keeps its length.
  EXPECT_EQ(ext->primary[0].vFrameSize, before[0] + next + move);
  EXPECT_EQ(ext->primary[1].vFrameSize, before[1]);
  // The last slot has no successor whose exposure could be counted; the settle time's ten lines
  // take that place.
  EXPECT_EQ(ext->primary[2].vFrameSize, before[2] + 10 + move);
  EXPECT_EQ(ext->primary[1].updateMask & 0x100, 0x100);  // the lens moves on this frame
  EXPECT_EQ(ext->primary[2].updateMask & 0x100, 0);
  EXPECT_EQ(ext->primary[1].focusCode, 50);
}

TEST_F(Bracketing, UnifiedTargetFollowsTheChannelsTable) {
  // Channel 0's table: 8.33 ms at 4x, then 33.3 ms at 1x.
  const uint64_t knee = engine.exposureGainTables[10].entries[0].ticks;
  // Below the first knot the gain stays at that knot's 4x. Halving before multiplying repeats the
  // truncation of the argument, so the comparison can be exact.
  EXPECT_EQ(engine.UBTargetEIT(0, 0, 1, knee / 2), knee / 2 * 4);
  EXPECT_EQ(engine.UBTargetEIT(0, 0, 0, 1'000'000), 1'000'000u);  // no table
  // The second argument is a step in 1/256 EV, so 256 doubles the target even without the table.
  EXPECT_EQ(engine.UBTargetEIT(0, 256, 0, 1'000'000), 2'000'000u);
  // Halfway on the logarithmic scale between the knots, halfway in log gain: 2x.
  const double mid =
      std::sqrt(static_cast<double>(knee) * engine.exposureGainTables[10].entries[1].ticks);
  EXPECT_NEAR(static_cast<double>(engine.UBTargetEIT(0, 0, 1, static_cast<uint64_t>(mid))), 2 * mid,
              mid * 0.01);
}

TEST_F(Bracketing, BiasWhileHeldReexpressesTheExposure) {
  engine.PropertyWrite(0x116, 1);
  engine.SetExposureBias(512, 0, true);  // twice the reference bias
  engine.GetMetaDataExpBias(meta.get(), kMetered, ext.get(), nullptr, nullptr, true);
  EXPECT_NEAR(static_cast<double>(engine.currentUpdate.eit) / kMetered, 2.0, 0.02);
  EXPECT_EQ(ext->ae.flags, ae_update::kFull);
  EXPECT_EQ(engine.holdTarget, 1);
  // A full mask is left pending on purpose: without the hold, the call must not pass it on to the
  // result's flags, and it must release the held target.
  engine.currentUpdate.updateMask = ae_update::kFull;
  sAEMetaDataExt quiet = {};
  engine.GetMetaDataExpBias(meta.get(), kMetered, &quiet, nullptr, nullptr, false);
  EXPECT_EQ(quiet.ae.flags, 0);
  EXPECT_EQ(engine.holdTarget, 0);
}

TEST_F(Bracketing, ManualExposureWhileHeld) {
  sEITParams config = {};
  config.lineLength = 4000;
  config.frameLength = 2000;
  config.maxFrameLength = 4000;
  config.minIntegrationTime = 100;
  config.maxAGC = 2048;
  config.maxHighAGC = 4096;
  config.pixelClock = 240'000'000;
  config.binningFactor = 256;
  engine.SetEITBoundaries(0, &config);
  // The boundaries set above take effect through this call, and the expected limits below rest on
  // them.
  ASSERT_TRUE(engine.UpdateEITBoundaries(0));
  SensorConfigParams sensor = {};
  sensor.pixelClock = 240'000'000;
  sensor.lineLength = 4000;
  sensor.frameLength = 2000;
  sensor.lineTimeUs = 4000 / 240.0f;
  sensor.frameTimeUs = sensor.lineTimeUs * 2000;  // 30 fps at the shortest

  // A line lasts 4000 / 240 = 16.67 us, so 2000 lines give 30 fps and 4000 give 15 fps. The 100 ms
  // request would need 24,000,000 clocks and is cut to 4000 lines of 4000 clocks, 16,000,000.
  struct sCase {
    uint32_t time;      // us
    uint32_t rate;      // 1/256 fps, 0 free
    uint32_t keptRate;  // after the sensor's limits
    uint32_t exposure;  // pixel clocks
    uint32_t lines;
  } cases[] = {
      {10'000, 0, 0, 2'400'000, 2000},
      {10'000, 60 * 256, 30 * 256, 2'400'000, 2000},    // faster than the sensor can
      {100'000, 10 * 256, 15 * 256, 16'000'000, 4000},  // slower than the longest frame
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.rate);
    CAEManualExposureGainSet manual = {};
    manual.exposureTime = c.time;
    manual.analogGain = 512;
    manual.digitalGain = 256;
    manual.frameRate = c.rate;
    manual.extra = 7;
    sAEMetaDataExt out = {};
    engine.GetMetaDataExpManual(meta.get(), &out, &manual, nullptr, nullptr, &sensor);
    // The engine writes the rate it could keep back into the request, which is why the request is
    // built anew for each case.
    EXPECT_EQ(manual.frameRate, c.keptRate);
    EXPECT_NEAR(out.ae.exposureClocks, c.exposure, 300);
    EXPECT_EQ(out.ae.analogGain, 512);
    EXPECT_EQ(out.ae.frameLengthLines, c.lines);
    EXPECT_EQ(out.ae.flags, ae_update::kFull);
    EXPECT_EQ(out.ae.aeControlMode, 258);
    EXPECT_EQ(out.manualExtra, 7u);
    // An analog gain of 512 at unit digital gain doubles the clocks; the margin of 2 covers
    // rounding.
    EXPECT_NEAR(static_cast<double>(out.ae.eit), 2.0 * out.ae.exposureClocks, 2);
  }
}

}  // namespace
}  // namespace irisk
