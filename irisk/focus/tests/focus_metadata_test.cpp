// The focus engine's results: the metadata sub-record, its host section fields, the history query
// and the debug sections.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "irisk/abi/host_metadata_focus.h"
#include "irisk/abi/host_metadata_frame.h"
#include "irisk/focus/CAFAFE.h"
#include "irisk/records/af_metadata.h"
#include "irisk/records/pdaf_result.h"

namespace irisk {
namespace {

TEST(FocusMetadata, AFinishedSearchIsReportedDoneOnceThenIdle) {
  CAFAFE engine("AF", nullptr);
  sAFMetaData m = {};
  engine.oneShotState = kOneShotReported;
  engine.bestScanPos = 117;
  engine.GetMetaData(&m, nullptr, false, false);
  EXPECT_EQ(m.afDone, 1);
  EXPECT_EQ(m.version, 3);
  EXPECT_EQ(m.afLensPosition, 117);
  EXPECT_EQ(engine.oneShotState, kOneShotIdle);
  engine.GetMetaData(&m, nullptr, false, false);
  EXPECT_EQ(m.afDone, 0);
  EXPECT_EQ(m.afOneShotState, kOneShotIdle);
  EXPECT_EQ(m.afPrevLensPosition, 117);
}

TEST(FocusMetadata, TheReportedLensPositionFollowsTheState) {
  struct Case {
    uint32_t state;
    uint8_t scanActive;
    uint16_t reportIndex;
    bool jitter;
    uint16_t expectedPosition;
    uint32_t expectedState;
  } cases[] = {
      {kOneShotScanning, 1, 0, false, 0, kOneShotRequested},  // at the first position
      {kOneShotScanning, 1, 2, false, 64, kOneShotScanning},
      {kOneShotScanning, 1, kFocusNoIndex, false, 0, kOneShotScanning},
      {kOneShotRequested, 0, kFocusNoIndex, false, 90, kOneShotRequested},
      {kOneShotDirectionFinding, 0, kFocusNoIndex, true, 33, kOneShotDirectionFinding},
      {kOneShotIdle, 0, kFocusNoIndex, false, 200, kOneShotIdle},  // the override
  };
  for (const Case& c : cases) {
    CAFAFE engine("AF", nullptr);
    engine.bestScanPos = 90;
    engine.jitterTargetPos = 33;
    engine.FocusPosOverride(200);
    engine.oneShotState = c.state;
    engine.scanActive = c.scanActive;
    engine.reportScanPositionIndex = c.reportIndex;
    sAFMetaData m = {};
    sCIspMetaDataSharedAF host = {};
    engine.GetMetaData(&m, &host, c.jitter, c.jitter);
    EXPECT_EQ(m.afLensPosition, c.expectedPosition) << c.state;
    EXPECT_EQ(m.afOneShotState, c.expectedState) << c.state;
    EXPECT_EQ(host.commonValid, 1);
  }
}

TEST(FocusMetadata, StatusAndMethodFollowTheModes) {
  struct Case {
    uint32_t oneShot, peak, type, pdaf;
    uint8_t focusing, continuous;
    uint32_t follow;
    uint32_t status, method;
    uint16_t waiting;
  } cases[] = {
      {0, 0, 0, 0, 0, 0, 0, 0, kFocusingNone, 0},
      {1, 0, 0, 0, 0, 0, 0, 2, kFocusingOneShot, 0},
      {0, 10, 0, 0, 0, 0, 0, 1, kFocusingPeakTracking, 0},
      {0, 4, 1, 0, 0, 0, 0, 2, kFocusingPeakTrackingOther, 0},
      {0, 0, 0, PDAF::kStatusTracking, 0, 1, 0, 2, kFocusingPdafWaiting, 1},
      {0, 0, 0, PDAF::kStatusTracking, 1, 1, 0, 0, kFocusingNone, 0},
      {0, 0, 0, PDAF::kStatusLocked, 0, 1, 2, 0, kFocusingFollow, 0},
  };
  for (const Case& c : cases) {
    CAFAFE engine("AF", nullptr);
    engine.oneShotState = c.oneShot;
    engine.peakTrackingState = c.peak;
    engine.peakTrackingType = c.type;
    engine.pdafState = c.pdaf;
    engine.pdafFocusing = c.focusing;
    engine.continuousFocusEnabled = c.continuous;
    engine.followState = c.follow;
    sAFMetaData m = {};
    sCIspMetaDataSharedAF host = {};
    engine.GetMetaDataCommon(&m, &host);
    EXPECT_EQ(m.afStatus, c.status);
    EXPECT_EQ(m.afFocusingMethod, c.method);
    EXPECT_EQ(m.afPdafWaiting, c.waiting);
    EXPECT_EQ(host.focusStatus, c.status);
    EXPECT_EQ(host.focusingMethod, c.method);
  }
}

TEST(FocusMetadata, AfterPeakTrackingEndsItStaysTheReportedMethod) {
  CAFAFE engine("AF", nullptr);
  sAFMetaData m = {};
  engine.peakTrackingType = kPeakTrackingType1;
  engine.peakTrackingState = kPeakTrackingClimbing;
  engine.GetPeakTrackingMetaData(&m, nullptr);
  engine.GetPeakTrackingMetaData(&m, nullptr);
  engine.peakTrackingState = kPeakTrackingIdle;
  for (int frame = 0; frame < 3; ++frame) {
    engine.GetMetaData(&m, nullptr, false, false);
    EXPECT_EQ(m.afFocusingMethod, kFocusingNone);
    EXPECT_EQ(m.afLastFocusingMethod, kFocusingPeakTrackingOther);
  }
  engine.oneShotState = kOneShotScanning;
  engine.GetMetaData(&m, nullptr, false, false);
  EXPECT_EQ(m.afFocusingMethod, kFocusingOneShot);
}

TEST(FocusMetadata, ModeReportsRecordTheirPositions) {
  CAFAFE engine("AF", nullptr);
  sAFMetaData m = {};
  sCIspMetaDataSharedAF host = {};
  engine.peakTrackingState = kPeakTrackingSweeping;
  engine.sweepMeasuredIndex = 1;
  engine.jitterTargetPos = 140;
  engine.historyCount = 4;
  engine.GetPeakTrackingMetaData(&m, &host);
  EXPECT_EQ(m.afLensPosition, 140);
  EXPECT_EQ(host.measurementPosition, 140);
  EXPECT_EQ(engine.historyPos[4], 140);
  engine.peakTrackingState = kPeakTrackingFinished;
  engine.GetPeakTrackingMetaData(&m, &host);
  EXPECT_EQ(m.afDone, 1);

  engine.pdafState = PDAF::kStatusPending;
  engine.pdafFocusing = 1;
  engine.pdafStartPos = 77;
  engine.GetPDAFMetaData(&m, &host);
  EXPECT_EQ(m.afDone, 1);
  EXPECT_EQ(host.measurementPosition, 77);
  EXPECT_EQ(engine.historyPos[4], 77);

  engine.ManualPositionSet(9, 50, false);
  engine.ProcessManualPosition(false);
  engine.GetManualPositionMetaData(&m, &host);
  EXPECT_EQ(m.afDone, 1);
  EXPECT_EQ(m.afManualRequestId, 9u);
  EXPECT_EQ(host.measurementPosition, 50);
}

TEST(FocusMetadata, TheHistoryQueryStopsAt256Entries) {
  CAFAFE engine("AF", nullptr);
  engine.numValidWindows = 2;
  engine.windowValid[1] = engine.windowValid[4] = 1;
  for (uint32_t p = 0; p < 256; ++p) {
    engine.historyPos[p] = static_cast<uint16_t>(p);
    engine.windowScoreHistory[2 * p] = 1000 + p;
    engine.windowScoreHistory[2 * p + 1] = 2000 + p;
  }
  engine.historyCount = 300;
  uint32_t count = 0;
  uint16_t positions[256];
  auto history = std::make_unique<sCIspAFScoreHistory[]>(16);
  engine.ScanHistoryGet(&count, positions, history.get());
  EXPECT_EQ(count, 256u);
  EXPECT_EQ(history[1].valid, 1);
  EXPECT_EQ(history[4].valid, 1);
  EXPECT_EQ(history[0].valid, 0);
  EXPECT_EQ(history[1].score[255].Get(), 1255u);
  EXPECT_EQ(history[4].score[7].Get(), 2007u);
}

TEST(FocusMetadata, TheHostHistoryHoldsTheFirstEntriesThenZeros) {
  CAFAFE engine("AF", nullptr);
  engine.numValidWindows = 1;
  engine.windowValid[2] = 1;
  engine.historyCount = 3;
  for (uint32_t p = 0; p < 16; ++p) {
    engine.windowScoreHistory[p] = 10 + p;
    engine.weightedScoreHistory[p] = 50 + p;
  }
  sCIspMetaDataSharedAF host = {};
  host.windowHistory[0][0].Set(99);
  engine.GetScanHistoryMetaData(&host);
  EXPECT_EQ(host.historyCount, 3u);
  EXPECT_EQ(host.windowHistory[2][2].Get(), 12u);
  EXPECT_EQ(host.windowHistory[2][3].Get(), 0u);
  EXPECT_EQ(host.windowHistory[0][0].Get(), 0u);  // not valid
  EXPECT_EQ(host.weightedScoreHistory[2].Get(), 52u);
  EXPECT_EQ(host.weightedScoreHistory[3].Get(), 0u);
}

TEST(FocusMetadata, GravityAngles) {
  const float x[] = {0, 0, 0};
  const float y[] = {0, 1, 0};
  const float z[] = {1, 0, 0};
  EXPECT_NEAR(CAFAFE::GetMaxGravityAngle(x, y, z, 2), M_PI / 2, 1e-6);
  EXPECT_EQ(CAFAFE::GetMaxGravityAngle(x, y, z, 1), 0.0f);
  EXPECT_NEAR(CAFAFE::GetMaxGravityAngle(x, y, z, 3), M_PI / 2, 1e-6);  // a zero vector is skipped
  const float same[] = {0.5f, 0.5f};
  const float zero[] = {0, 0};
  EXPECT_NEAR(CAFAFE::GetMaxGravityAngle(same, same, zero, 2), 0.0f, 1e-3);  // single precision
}

TEST(FocusMetadata, TheDebugSectionsStayUntouchedWithoutHistoryBuffers) {
  CAFAFE engine("AF", nullptr);
  auto cb = std::make_unique<sCIspMetaDataSharedCBAFDebug>();
  auto bl = std::make_unique<sCIspMetaDataSharedBlurAFDebug>();
  std::memset(cb.get(), 0xA5, sizeof *cb);
  sCIspMetaDataSharedAF host = {};
  engine.historyCount = 2;
  engine.GetNewStatsScanHistoryMetaData(&host, cb.get(), bl.get(), nullptr, true, false, false,
                                        true, true);
  EXPECT_EQ(cb->historyCount, 0xA5A5A5A5u);

  engine.AllocateAFHistoryBuffers(1);
  engine.numValidWindows = 2;
  engine.windowValid[3] = engine.windowValid[9] = 1;
  for (unsigned k = 0; k < 2; ++k) {
    engine.filterWindowScoreHistory.filter[5][2 * k + 1] = 700 + k;  // window 9 of entries 0, 1
  }
  engine.filterWeightedScoreHistory[1][1] = 44;
  engine.GetNewStatsScanHistoryMetaData(&host, cb.get(), bl.get(), nullptr, true, false, false,
                                        false, true);
  EXPECT_EQ(cb->historyCount, 2u);
  EXPECT_EQ(cb->filterWindowHistory[5][9][1].Get(), 701u);
  EXPECT_EQ(cb->filterWindowHistory[5][9][2].Get(), 0u);
  EXPECT_EQ(cb->filterWindowHistory[5][0][0].Get(), 0u);
  EXPECT_EQ(cb->filterWeightedScoreHistory[1][1].Get(), 44u);
  EXPECT_EQ(cb->flag, 1);
  EXPECT_EQ(cb->overrideDefaultPosition, -1);
  EXPECT_EQ(bl->blurMUnusable, 0u);
}

}  // namespace
}  // namespace irisk
