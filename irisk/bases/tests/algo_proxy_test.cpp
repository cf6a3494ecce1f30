// The exposure, focus and white-balance proxies, as a probe executor on the filter's own task
// receives them: code, channel, apply-now flag and each argument at the place its command gives,
// and the executor's answers back in the caller's variables.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "irisk/bases/tests/algo_probes.h"
#include "irisk/records/ae_bracketing.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/testing/CMultiFilterHarness.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::AddressOf;
using testing::Arg;
using testing::CAEProbe;
using testing::CAFProbe;
using testing::CAWBProbe;
using testing::ExpectRecords;
using testing::sProxyCase;

/// Spawns a probe and ends its task with the test.
template <typename Probe>
class CSpawned {
 public:
  // The task has to run before the first proxy call, because the probe's executor handles the
  // posted commands on it.
  CSpawned() { probe.Spawn(testing::kProbeStack); }
  // The destructor body runs before the members are destroyed, so the task has ended by the time
  // the probe and its log go away.
  ~CSpawned() { probe.CmdTaskDie(); }
  Probe probe;
};

// Each row names the call, then the expected command code, channel, apply-now flag and arguments.
// Arg gives an offset, a size and a value; offsets count from the first argument, which sits at
// byte 16 of the record, after the header that holds the apply-now flag at byte 8.
TEST(ExposureProxies, PostTheirRecords) {
  vrm::CNativeRig rig;
  CSpawned<CAEProbe> spawned;
  auto& probe = spawned.probe;

  // The three fields lie far apart, at argument bytes 8, 40 and 76, so a record copied short or
  // shifted would show. The word at 0 is the separate configuration argument.
  sEITParams eit{};
  eit.lineLength = 4000;
  eit.pixelClock = 240000000;
  eit.splitPDLineLength = 0x77;
  // The chosen fields include the first byte and the last word of the 32-byte record, at offset
  // 28.
  sAEMainFlashParams flash{};
  flash.preflashFrames[0] = 2;
  flash.level = 0x100;
  flash.maxDigitalGain = 0x3FF;
  const sLuxCalcParams lux{.calibration = 0x1111, .calibrationShift = 8};
  const sAEFlashManualExposure manualFlash{
      .enable = 1, .reserved = 0, .exposureTime = 33000, .analogGain = 0x200, .digitalGain = 0x140};
  // The scalars are repacked into the command: multiCamera and manual share the 0x0101 at 4, and
  // maxGain and bias form the word at 12, with 0x800 in its low half and 0x100 in its high half.
  sAEBracketingParams bracketing{};
  bracketing.mode = 9;
  bracketing.multiCamera = 1;
  bracketing.manual = 1;
  bracketing.flag = 0;
  bracketing.maxIntegrationTime = 50000;
  bracketing.maxGain = 0x800;
  bracketing.bias = 0x100;
  bracketing.count = 3;
  // The tables inside the record are not copied. The command carries addresses 20, 212 and 260
  // bytes into the caller's own record, so that record must outlive the executor's use of it,
  // which for a deferred command means past the return of the call.
  const auto bracketingAt = AddressOf(&bracketing);
  // Plain storage, aligned for the records it stands in for. Just its address travels in the
  // commands, so its contents do not matter.
  alignas(8) uint8_t table[64] = {};
  auto* entries = reinterpret_cast<sCAEExpGainEntry*>(table);
  auto* unified = reinterpret_cast<sAEUnifiedBracketingParams*>(table);
  auto* control = reinterpret_cast<sAEControlParam*>(table);
  // The session command has six one-byte camera slots, and unused ones are filled with 0xFF. Two
  // cameras give 3, 4 and four bytes of 0xFF; a null list gives six bytes of 0xFF, even with a
  // count of 4.
  const uint8_t cameras[2] = {3, 4};

  // Narrow and signed arguments are compared as raw bits: -2 in 16 bits is 0xFFFE, and -5 in 32
  // bits is 0xFFFFFFFB. Flags are normalised, so a StageDetectEnableSet of 7 arrives as 1.
  const std::vector<sProxyCase<CAEProbe>> cases = {
      {"Reset", [](auto& f) { return f.Reset(1, false); }, 0, 1, 0, {}},
      {"ProcessFreqSet",
       [](auto& f) { return f.ProcessFreqSet(1, 4, true); },
       5,
       1,
       1,
       {Arg(0, 2, 4)}},
      {"ConvergenceSpeedSet",
       [](auto& f) { return f.ConvergenceSpeedSet(1, 3, 4, false); },
       6,
       1,
       0,
       {Arg(0, 1, 3), Arg(1, 1, 4)}},
      {"ExposureBiasSet",
       [](auto& f) { return f.ExposureBiasSet(1, 0x180, 0xDEAD, true); },
       16,
       1,
       1,
       {Arg(0, 2, 0x180), Arg(4, 4, 0xDEAD)}},
      {"AGCSet", [](auto& f) { return f.AGCSet(1, 5, true); }, 24, 1, 1, {Arg(0, 4, 5)}},
      {"ConvSpeedSet",
       [](auto& f) { return f.ConvSpeedSet(0, 1, 2, 3, 4, true); },
       28,
       0,
       1,
       {Arg(0, 4, 1), Arg(4, 4, 2), Arg(8, 4, 3), Arg(12, 4, 4)}},
      {"MainFlashParamsSet",
       [&](auto& f) { return f.MainFlashParamsSet(0, &flash, false); },
       34,
       0,
       0,
       {Arg(0, 1, 2), Arg(4, 4, 0x100), Arg(28, 4, 0x3FF)}},
      {"Configure", [](auto& f) { return f.Configure(0, false); }, 35, 0, 0, {}},
      {"EITBoundariesSet",
       [&](auto& f) { return f.EITBoundariesSet(1, {}, &eit, true); },
       36,
       1,
       1,
       {Arg(0, 4, 0), Arg(8, 4, 4000), Arg(40, 4, 240000000), Arg(76, 4, 0x77)}},
      {"EITBoundariesUpdate",
       [](auto& f) { return f.EITBoundariesUpdate(1, eContextSwitchConfiguration{2}, false); },
       37,
       1,
       0,
       {Arg(0, 4, 2)}},
      {"ControlParamGet",
       [&](auto& f) { return f.ControlParamGet(1, control); },
       38,
       1,
       1,
       {Arg(0, 8, AddressOf(table))}},
      {"LuxCalcParamsSet",
       [&](auto& f) { return f.LuxCalcParamsSet(1, &lux, true); },
       39,
       1,
       1,
       {Arg(0, 4, 0x1111), Arg(4, 4, 8)}},
      {"BracketingParamsSet",
       [&](auto& f) { return f.BracketingParamsSet(1, &bracketing, false); },
       40,
       1,
       0,
       {Arg(0, 4, 9), Arg(4, 2, 0x0101), Arg(6, 1, 0), Arg(8, 4, 50000), Arg(12, 4, 0x01000800),
        Arg(16, 1, 3), Arg(24, 8, bracketingAt + 20), Arg(32, 8, bracketingAt + 212),
        Arg(40, 8, bracketingAt + 260)}},
      {"ManualFlashExposureSet",
       [&](auto& f) { return f.ManualFlashExposureSet(0, &manualFlash, true); },
       42,
       0,
       1,
       {Arg(0, 4, 1), Arg(8, 4, 33000), Arg(12, 2, 0x200), Arg(14, 2, 0x140)}},
      {"ConvergeAndSaveAEParams",
       [](auto& f) { return f.ConvergeAndSaveAEParams(1, true, false); },
       45,
       1,
       0,
       {Arg(0, 1, 1)}},
      {"GainSet", [](auto& f) { return f.GainSet(0, 0x1FF, true); }, 47, 0, 1, {Arg(0, 2, 0x1FF)}},
      {"OperationModeSet",
       [](auto& f) { return f.OperationModeSet(1, eAEMode{2}, true); },
       55,
       1,
       1,
       {Arg(0, 4, 2)}},
      {"PanoAELimitSet",
       [](auto& f) { return f.PanoAELimitSet(1, -2, 3, true); },
       57,
       1,
       1,
       {Arg(0, 2, 0xFFFE), Arg(2, 2, 3)}},
      {"ExpGainTableSet",
       [&](auto& f) { return f.ExpGainTableSet(0, eCAETableType{3}, 12, entries, 2, false); },
       60,
       0,
       0,
       {Arg(0, 4, 3), Arg(4, 2, 12), Arg(6, 1, 2), Arg(8, 8, AddressOf(table))}},
      {"QELTStart",
       [](auto& f) { return f.QELTStart(0, 3, 1, 2, 3); },
       62,
       0,
       1,
       {Arg(0, 1, 3), Arg(4, 4, 1), Arg(8, 4, 2), Arg(12, 4, 3)}},
      {"QELTStop", [](auto& f) { return f.QELTStop(0); }, 63, 0, 1, {}},
      {"SlowSyncFlashSet",
       [](auto& f) { return f.SlowSyncFlashSet(0, true, true); },
       67,
       0,
       1,
       {Arg(0, 1, 1)}},
      {"StageDetectEnableSet any non-zero",
       [](auto& f) { return f.StageDetectEnableSet(1, 7); },
       69,
       1,
       1,
       {Arg(0, 1, 1)}},
      {"StageDetectEnableSet 0",
       [](auto& f) { return f.StageDetectEnableSet(1, 0); },
       69,
       1,
       1,
       {Arg(0, 1, 0)}},
      {"FdaeWeightMultiplierSet",
       [](auto& f) { return f.FdaeWeightMultiplierSet(1, -5, true); },
       71,
       1,
       1,
       {Arg(0, 4, 0xFFFFFFFB)}},
      {"UnifiedBracketingParamsSet",
       [&](auto& f) { return f.UnifiedBracketingParamsSet(1, unified, false); },
       73,
       1,
       0,
       {Arg(0, 8, AddressOf(table))}},
      {"ConfigurationInfoSet",
       [](auto& f) { return f.ConfigurationInfoSet(0, 0x1234, true, false); },
       74,
       0,
       0,
       {Arg(0, 2, 0x1234), Arg(2, 1, 1)}},
      {"MultiCamSessionSet without a list",
       [](auto& f) { return f.MultiCamSessionSet(1, 4, nullptr); },
       75,
       1,
       1,
       {Arg(0, 6, 0xFFFFFFFFFFFF)}},
      {"MultiCamSessionSet of two",
       [&](auto& f) { return f.MultiCamSessionSet(1, 2, cameras); },
       75,
       1,
       1,
       {Arg(0, 1, 3), Arg(1, 1, 4), Arg(2, 4, 0xFFFFFFFF)}},
      {"UpdateSuspendAutoResume",
       [](auto& f) { return f.UpdateSuspendAutoResume(1, 0, 1, true); },
       77,
       1,
       1,
       {Arg(0, 8, 0), Arg(8, 8, 1)}},
      // The fifth parameter travels ahead of the fourth.
      {"ManualExposureGainSet",
       [](auto& f) {
         // Each argument repeats a digit of its own, so swapped fields show at once in the record.
         // The three 16-bit values end at byte 10, and the next 32-bit value starts at 12 for
         // alignment.
         return f.ManualExposureGainSet(1, 0x11111111, 0x2222, 0x3333, 0x4444, 0x55555555,
                                        0x66666666, false);
       },
       79,
       1,
       0,
       {Arg(0, 4, 0x11111111), Arg(4, 2, 0x2222), Arg(6, 2, 0x4444), Arg(8, 2, 0x3333),
        Arg(12, 4, 0x55555555), Arg(16, 4, 0x66666666)}},
  };
  // The probe logs a command on arrival, before it chooses between running and deferring it. Rows
  // with an apply-now flag of 0 can therefore be checked without a trigger.
  ExpectRecords(probe, probe.log, cases);

  // The log still holds the records of the whole table, so it is emptied first; otherwise the
  // check that CaptureStartInit posts nothing could not hold.
  probe.log.arrived.clear();
  probe.CaptureStartInit(0, 1);
  EXPECT_TRUE(probe.log.arrived.empty());
}

TEST(ExposureProxies, GettersReturnTheExecutorsValues) {
  vrm::CNativeRig rig;
  CSpawned<CAEProbe> spawned;
  auto& probe = spawned.probe;
  // Answers are keyed by command code and list the bytes the executor puts into the record. A
  // getter then has to copy them from the record to the caller's variables.
  auto& answers = probe.log.answers;
  answers[7] = {Arg(0, 1, 5), Arg(1, 1, 9)};
  answers[17] = {Arg(0, 2, 0x1C0)};
  // The first word is four one-byte frame counts in little-endian order: 0x04030201 reads back as
  // 1, 2, 3, 4.
  answers[43] = {Arg(0, 4, 0x04030201), Arg(4, 4, 77), Arg(28, 4, 0xABCD)};
  answers[56] = {Arg(0, 4, 3)};
  answers[59] = {Arg(0, 2, 10), Arg(2, 2, 20)};
  // The answer starts at offset 4 because the request itself occupies the rest: the table type at
  // 0 and the address of the caller's table at 8.
  answers[61] = {Arg(4, 2, 11), Arg(6, 1, 1)};
  answers[66] = {Arg(0, 1, 1), Arg(1, 1, 0), Arg(2, 1, 1)};
  answers[78] = {Arg(0, 1, 0x2A)};

  // The variables start at values that differ from the answers, so a getter that returns 0 without
  // copying anything fails the checks.
  uint8_t speed1 = 0;
  uint8_t speed2 = 0;
  EXPECT_EQ(probe.ConvergenceSpeedGet(0, &speed1, &speed2), 0);
  EXPECT_EQ(speed1, 5);
  EXPECT_EQ(speed2, 9);
  uint16_t bias = 0;
  EXPECT_EQ(probe.ExposureBiasGet(1, &bias), 0);
  EXPECT_EQ(bias, 0x1C0);
  sAEMainFlashParams flash;
  // The fill pattern separates bytes that were copied from bytes left alone. minExposure has no
  // answer, so it must change from 0xEE bytes to the record's zero.
  std::memset(&flash, 0xEE, sizeof flash);
  EXPECT_EQ(probe.MainFlashParamsGet(1, &flash), 0);
  EXPECT_EQ(flash.preflashFrames[0], 1);
  EXPECT_EQ(flash.preflashFrames[3], 4);
  EXPECT_EQ(flash.level, 77u);
  EXPECT_EQ(flash.minExposure, 0u);  // all 32 bytes come back
  EXPECT_EQ(flash.maxDigitalGain, 0xABCDu);
  eAEMode mode{};
  EXPECT_EQ(probe.OperationModeGet(1, &mode), 0);
  EXPECT_EQ(mode, eAEMode{3});
  uint16_t minimum = 0;
  uint16_t maximum = 0;
  EXPECT_EQ(probe.EVMinusMinMaxGet(1, &minimum, &maximum), 0);
  EXPECT_EQ(minimum, 10);
  EXPECT_EQ(maximum, 20);
  alignas(8) uint8_t table[16] = {};
  uint16_t count = 0;
  uint8_t source = 0;
  // Count and source come back in the record, while the entries would be written through the table
  // pointer, so the pointer has to arrive unchanged.
  EXPECT_EQ(probe.ExpGainTableGet(0, eCAETableType{4}, &count,
                                  reinterpret_cast<sCAEExpGainEntry*>(table), &source),
            0);
  EXPECT_EQ(count, 11);
  EXPECT_EQ(source, 1);
  // The last entry of the log belongs to the getter just called, so these two checks must come
  // before the next proxy call.
  EXPECT_EQ(probe.log.arrived.back().Field(16, 4), 4u);
  EXPECT_EQ(probe.log.arrived.back().Field(24, 8), AddressOf(table));
  // Starts at 9 because one of the expected answers is 0, which a zeroed array would match without
  // any copy.
  uint8_t stable[3] = {9, 9, 9};
  EXPECT_EQ(probe.StableGet(0, &stable[0], &stable[1], &stable[2]), 0);
  EXPECT_EQ(stable[0], 1);
  EXPECT_EQ(stable[1], 0);
  EXPECT_EQ(stable[2], 1);
  uint8_t mask = 0;
  EXPECT_EQ(probe.suspendMaskGet(1, &mask), 0);
  EXPECT_EQ(mask, 0x2A);
  // The getters take no apply-now argument and must set the flag themselves. A deferred command
  // waits for the next trigger, and its answer would not be there when the getter returns.
  for (const auto& seen : probe.log.arrived) {
    EXPECT_EQ(seen.ApplyNow(), 1) << seen.type;
  }
}

TEST(FocusProxies, PostTheirRecordsAndReturnTheExecutorsValues) {
  vrm::CNativeRig rig;
  CSpawned<CAFProbe> spawned;
  auto& probe = spawned.probe;
  uint8_t weights[kAFWindows];
  for (unsigned i = 0; i < kAFWindows; ++i) {
    // Numbering the windows from 1 gives each byte its own non-zero value, so a lost or shifted
    // weight is visible in the two little-endian words 0x0807060504030201 and 0x100F0E0D0C0B0A09.
    weights[i] = static_cast<uint8_t>(i + 1);
  }
  uint8_t lensPositions[4] = {};
  // The two search commands treat this record differently: the setter sends the positions pointer
  // and the count, the getter sends the address of the record itself. Both the record and the
  // array must stay alive while a command can still use them.
  sAFSearchPos search{.positions = lensPositions, .count = 4};
  const sAFEarlyOutParams earlyOut{{1, 2, 3, 4}};
  // The five flags travel as single bytes: 1, 0, 1, 1 read as the word 0x01010001, and the last
  // one follows at offset 4.
  const sAFNewCBAFSearchParams newSearch{1, 0, 1, 1, 0};
  const sAFFocusRangeRestrictionModeParams range{2};

  // PropertyWrite has no apply-now parameter, yet its row expects the flag to be 1. Its last
  // argument, vrm::kForever, is not among the expected arguments.
  const std::vector<sProxyCase<CAFProbe>> cases = {
      {"Reset", [](auto& f) { return f.Reset(1, true); }, 0, 1, 1, {}},
      {"PropertyWrite",
       [](auto& f) { return f.PropertyWrite(1, 1793, 2, vrm::kForever); },
       3,
       1,
       1,
       {Arg(0, 4, 1793), Arg(4, 4, 2)}},
      {"WindowWeightSet",
       [&](auto& f) { return f.WindowWeightSet(1, weights, false); },
       5,
       1,
       0,
       {Arg(0, 8, 0x0807060504030201), Arg(8, 8, 0x100F0E0D0C0B0A09)}},
      {"SearchPositionSet",
       [&](auto& f) { return f.SearchPositionSet(0, &search, true); },
       7,
       0,
       1,
       {Arg(0, 8, AddressOf(lensPositions)), Arg(8, 2, 4)}},
      {"SearchPositionGet",
       [&](auto& f) { return f.SearchPositionGet(0, &search); },
       8,
       0,
       1,
       {Arg(0, 8, AddressOf(&search))}},
      {"EarlyOutParamSet",
       [&](auto& f) { return f.EarlyOutParamSet(1, &earlyOut, false); },
       9,
       1,
       0,
       {Arg(0, 4, 0x04030201)}},
      {"OneShot", [](auto& f) { return f.OneShot(0, false); }, 11, 0, 0, {}},
      {"PeakPredictEnable",
       [](auto& f) { return f.PeakPredictEnable(0, true, false); },
       12,
       0,
       0,
       {Arg(0, 1, 1)}},
      // The u16 travels ahead of the u32.
      {"ManualPositionSet",
       [](auto& f) { return f.ManualPositionSet(1, 0x12345678, 0x9ABC, true); },
       13,
       1,
       1,
       {Arg(0, 2, 0x9ABC), Arg(4, 4, 0x12345678)}},
      {"NewCBAFSearchParamsSet",
       [&](auto& f) { return f.NewCBAFSearchParamsSet(1, &newSearch, true); },
       18,
       1,
       1,
       {Arg(0, 4, 0x01010001), Arg(4, 1, 0)}},
      {"FocusRangeRestrictionModeSet",
       [&](auto& f) { return f.FocusRangeRestrictionModeSet(0, &range, false); },
       22,
       0,
       0,
       {Arg(0, 1, 2)}},
      {"AllocateAFHistoryBuffers",
       [](auto& f) { return f.AllocateAFHistoryBuffers(1, 6, true); },
       25,
       1,
       1,
       {Arg(0, 4, 6)}},
  };
  ExpectRecords(probe, probe.log, cases);

  // Sixteen weights come back as two 8-byte words with different fill, so checking elements 0 and
  // 15 covers both halves of the copy.
  probe.log.answers[6] = {Arg(0, 8, 0x1111111111111111), Arg(8, 8, 0x2222222222222222)};
  probe.log.answers[10] = {Arg(0, 4, 0x0A0B0C0D)};
  probe.log.answers[24] = {Arg(0, 1, 1)};
  uint8_t got[kAFWindows] = {};
  EXPECT_EQ(probe.WindowWeightGet(1, got), 0);
  EXPECT_EQ(got[0], 0x11);
  EXPECT_EQ(got[15], 0x22);
  sAFEarlyOutParams early{{5, 6, 7, 8}};
  // This getter passes the caller's values in as well: 5, 6, 7, 8 arrive as 0x08070605. The answer
  // 0x0A0B0C0D then replaces them, its low byte first.
  EXPECT_EQ(probe.EarlyOutParamGet(1, &early), 0);
  EXPECT_EQ(probe.log.arrived.back().Field(16, 4), 0x08070605u);  // copied in
  EXPECT_EQ(early.values[0], 0x0D);                               // and back
  // The executor answers just byte 0. multiCameraFlash, sent as byte 1 of the arguments, has to
  // survive the round trip and still be 1 afterwards.
  sAFFocusNowHintPreFlashFWParams hint{.hint = 0, .multiCameraFlash = 1};
  EXPECT_EQ(probe.FocusNowHintPreFlashFWGet(0, &hint), 0);
  EXPECT_EQ(probe.log.arrived.back().Field(17, 1), 1u);
  EXPECT_EQ(hint.hint, 1);
  EXPECT_EQ(hint.multiCameraFlash, 1);
}

TEST(FocusProxies, TheOutputBufferComesFromTheBoundPoolAndGoesBack) {
  vrm::CNativeRig rig;
  // One buffer is enough to tell whether the probe holds it: the pool's count is 0 while it does
  // and 1 once it is back.
  const uint64_t sizes[] = {2048};
  const uint64_t alignments[] = {64};
  vrm::CBufferPoolStatic pool("AFResults", nullptr, 1, 1, sizes, alignments);
  {
    // The inner scope ends the probe and its task before the pool is destroyed, as the probe may
    // still hold a buffer from it.
    CSpawned<CAFProbe> spawned;
    auto& probe = spawned.probe;
    // Without a bound pool a request fails cleanly by returning false, and no buffer is held
    // afterwards.
    EXPECT_FALSE(probe.RequestOutputBuffer());
    probe.ReleaseOutputBuffer();  // nothing held: nothing happens

    ASSERT_EQ(probe.BindBufferPool(0, 0, 0, &pool), 0);
    ASSERT_TRUE(probe.RequestOutputBuffer());
    EXPECT_EQ(probe.outputBuffer_->Payload(), CAFBase::kOutputPayload);
    // The payload pointer is kept beside the buffer and must match its data, since a stale one
    // would send results into memory the probe no longer holds.
    EXPECT_EQ(probe.outputPayload_, probe.outputBuffer_->Data());
    EXPECT_EQ(pool.BufferInPoolGet(), 0u);
    probe.ReleaseOutputBuffer();
    EXPECT_EQ(probe.outputBuffer_, nullptr);
    EXPECT_EQ(pool.BufferInPoolGet(), 1u);
    // With the pool's one buffer taken elsewhere, a request finds none.
    vrm::CBuffer* elsewhere = pool.Get(vrm::kNoWait);
    // The request returns false at once when the pool is empty; it does not wait for a buffer to
    // come back.
    EXPECT_FALSE(probe.RequestOutputBuffer());
    // The buffer goes back to the pool here, or the next request would fail too.
    elsewhere->Release();

    ASSERT_TRUE(probe.RequestOutputBuffer());
    // Unbound, the buffer still held is kept and sized again.
    ASSERT_EQ(probe.BindBufferPool(0, 0, 0, nullptr), 0);
    // Clearing the payload size makes the next check meaningful: it can pass only if the request
    // sets the size again on the buffer already held.
    probe.outputBuffer_->PayloadSet(uint32_t{0});
    EXPECT_TRUE(probe.RequestOutputBuffer());
    EXPECT_EQ(probe.outputBuffer_->Payload(), CAFBase::kOutputPayload);
    // A stop gives it back.
    probe.Start();
    // The probe is unbound by now, yet the buffer still reaches its pool, so giving it back does
    // not depend on the current binding.
    probe.Stop();
    EXPECT_EQ(probe.outputBuffer_, nullptr);
    EXPECT_EQ(pool.BufferInPoolGet(), 1u);
  }
}

TEST(WhiteBalanceProxies, PostTheirRecordsAndReturnTheExecutorsValues) {
  vrm::CNativeRig rig;
  CSpawned<CAWBProbe> spawned;
  auto& probe = spawned.probe;
  const sCAWBManualCCT cct{.kelvin = 5000, .tag = 7};
  const sCAWBManualWBGain gain{.r = 0x180, .g = 0x100, .b = 0x200, .extra = 9};
  const sCAWBManualColorCalGain calGain{.r = 0x101, .b = 0x102};
  const sCAWBManual2ndGain second{.enable = 1, .gains = {2, 3, 4}};
  sAWBBracketingParams bracketing{};
  bracketing.count = 2;
  // The count takes the first four bytes and the values are 4 bytes each, so element 7 lies at 4 +
  // 7 x 4 = 32, the offset its row checks.
  bracketing.values[7] = 0x55;
  // The host's record at an odd address.
  alignas(8) uint8_t odd[8] = {0, 0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0};
  // Offset 1 in an 8-byte-aligned array is certain to be odd. The proxy must deliver the three
  // 16-bit gains intact from there: bytes 0x34, 0x12 arrive as 0x1234.
  const auto* unaligned = reinterpret_cast<const sBTRGB16*>(odd + 1);
  // A single camera fills the first of the six session slots and leaves five bytes of 0xFF.
  const uint8_t camera[1] = {5};
  // An int is enough here, because HRParamSet sends the address and the test does not look behind
  // it.
  int hrParams = 0;

  const std::vector<sProxyCase<CAWBProbe>> cases = {
      {"UpdateSuspend", [](auto& f) { return f.UpdateSuspend(0, false); }, 1, 0, 0, {}},
      {"ManualCCTSet",
       [&](auto& f) { return f.ManualCCTSet(1, &cct, false); },
       6,
       1,
       0,
       {Arg(0, 4, 5000), Arg(4, 4, 7)}},
      {"ManualWBGainSet",
       [&](auto& f) { return f.ManualWBGainSet(1, &gain, true); },
       9,
       1,
       1,
       {Arg(0, 4, 0x180), Arg(4, 4, 0x100), Arg(8, 4, 0x200), Arg(12, 4, 9)}},
      {"ManualColorCalGainSet",
       [&](auto& f) { return f.ManualColorCalGainSet(0, &calGain, true); },
       10,
       0,
       1,
       {Arg(0, 4, 0x101), Arg(4, 4, 0x102)}},
      {"PreflashRunCntSet",
       [](auto& f) { return f.PreflashRunCntSet(1, 2, 3, false); },
       19,
       1,
       0,
       {Arg(0, 1, 2), Arg(1, 1, 3)}},
      {"GainsUnderFlashSet",
       [&](auto& f) { return f.GainsUnderFlashSet(1, unaligned, true); },
       20,
       1,
       1,
       {Arg(0, 2, 0x1234), Arg(2, 2, 0x5678), Arg(4, 2, 0x9ABC)}},
      {"BracketingParamsSet",
       [&](auto& f) { return f.BracketingParamsSet(0, &bracketing, true); },
       22,
       0,
       1,
       {Arg(0, 4, 2), Arg(32, 4, 0x55)}},
      {"Manual2ndGainSet",
       [&](auto& f) { return f.Manual2ndGainSet(1, &second, false); },
       24,
       1,
       0,
       {Arg(0, 4, 1), Arg(4, 4, 2), Arg(12, 4, 4)}},
      {"HRUpdateSuspend", [](auto& f) { return f.HRUpdateSuspend(0, false); }, 26, 0, 0, {}},
      {"HRUpdateResume", [](auto& f) { return f.HRUpdateResume(0, true); }, 27, 0, 1, {}},
      {"HRParamSet",
       [&](auto& f) { return f.HRParamSet(1, &hrParams, true); },
       28,
       1,
       1,
       {Arg(0, 8, AddressOf(&hrParams))}},
      {"MultiCamSessionSet",
       [&](auto& f) { return f.MultiCamSessionSet(1, 1, camera); },
       29,
       1,
       1,
       {Arg(0, 1, 5), Arg(1, 5, 0xFFFFFFFFFF)}},
  };
  ExpectRecords(probe, probe.log, cases);

  // These codes belong to getters and are absent from the table above, so the answers cannot
  // disturb its rows.
  probe.log.answers[7] = {Arg(0, 4, 6500)};
  probe.log.answers[8] = {Arg(0, 4, 2000), Arg(4, 4, 9000)};
  probe.log.answers[25] = {Arg(0, 4, 1), Arg(4, 4, 2), Arg(8, 4, 3)};
  uint32_t kelvin = 0;
  EXPECT_EQ(probe.CurrentCCTGet(1, &kelvin), 0);
  EXPECT_EQ(kelvin, 6500u);
  uint32_t low = 0;
  uint32_t high = 0;
  // The two limits sit next to each other in the answer, and different values show that they are
  // not swapped.
  EXPECT_EQ(probe.ManualCCTRangeGet(1, &low, &high), 0);
  EXPECT_EQ(low, 2000u);
  EXPECT_EQ(high, 9000u);
  uint32_t gains[3] = {};
  // Element 2 comes from the last word of the answer, at offset 8.
  EXPECT_EQ(probe.Current2ndGainGet(0, &gains[0], &gains[1], &gains[2]), 0);
  EXPECT_EQ(gains[2], 3u);
}

TEST(WhiteBalanceProxies, OutputDataPostsOnTheChannelsOutput) {
  vrm::CNativeRig rig;
  CAWBProbe probe;
  {
    // Two channels with two outputs each leave room for a wrong choice: a result posted to another
    // channel or output would not be found where the test looks.
    vrm::CMultiFilterHarness harness(probe, {.inChannels = 2,
                                             .inPorts = 1,
                                             .inputsPerPort = 2,
                                             .outChannels = 2,
                                             .outPorts = 1,
                                             .outputsPerPort = 2});
    const uint32_t result = 0xC0FFEE;
    // The probe's output message is filled by hand, in place of a result from a real algorithm
    // run.
    probe.outputMessage_ = vrm::vrmMsg::Data(&result, sizeof result);
    // Channel 1 and the second output correspond to the harness indexes 1, 0, 1: channel, port and
    // output, all counted from 0.
    EXPECT_EQ(probe.OutputData(1, kAWBOutputSecond), 0);
    EXPECT_EQ(harness.Take<uint32_t>(1, 0, 1), 0xC0FFEEu);
  }
  // This test does not use CSpawned, so it ends the task itself. The harness is already gone by
  // then, while the probe it was attached to still exists.
  probe.CmdTaskDie();
}

}  // namespace
}  // namespace irisk
