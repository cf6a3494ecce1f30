// The IMX403's link (frequencies, overrides, output level and training), readout window and quiet
// time, thumbnails, flash strobe, temperature, defect table, lens-shading grid, phase-detection
// geometry and information record.

#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/arithmetic.h"
#include "irisk/abi/sensor_imx343.h"
#include "irisk/abi/sensor_imx403.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/nvm/CNVMParserDualCamera.h"
#include "irisk/drivers/nvm/CNVMParserV4.h"
#include "irisk/drivers/sensors/CImageSensorIMX403.h"
#include "irisk/drivers/sensors/CImageSensorIMX403Tables.h"
#include "irisk/drivers/sensors/CStaticDefectTable.h"
#include "irisk/drivers/sensors/lpdp_link.h"
#include "irisk/records/pdaf/sensor_descr.h"
#include "irisk/records/pdaf_geometry.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

// Setters here record a choice in members, and most of them then queue register writes that one
// trigger sends. A link frequency is queued only while the sensor streams, and an output level
// waits until link training programs it. A new readout window marks the quiet time as stale, and
// UpdateQuietTime later recomputes it from the stored heights, so the whole-mode window has to be
// set before a narrower one. The geometry, defect and thumbnail answers are derived from the mode
// records and readout positions, while lens shading comes from the calibration parsers.
constexpr uint32_t kTimeout = CIOController::kDefaultTimeout;
constexpr uint32_t kLinkRateUnitHz = 200000;
// Half the link-rate unit. The largest table entry, 39240, gives 3,924,000,000 Hz, which still
// fits the 32 bits MipiFreqGet returns.
constexpr uint32_t kMipiUnitHz = 100000;
constexpr uint8_t kLaneSettingNone = 0x80;
constexpr uint32_t kLaneSettings = 4;
constexpr int kTrainingSettleTicks = 2;
constexpr uint32_t kAuxReadyPolls = 5;
constexpr uint8_t kTrainingGood = 0x4D;
constexpr int kTemperatureTicks = 2;

// The lens-shading grids: 15 x 11 for the older layout, 17 x 13 for the newer.
constexpr float kGridX15[] = {0.01f, 0.04f, 0.12f, 0.20f, 0.28f, 0.36f, 0.43f, 0.50f,
                              0.57f, 0.64f, 0.72f, 0.80f, 0.88f, 0.96f, 0.99f};
constexpr float kGridY11[] = {0.01f, 0.05f, 0.17f, 0.28f, 0.40f, 0.50f,
                              0.60f, 0.72f, 0.83f, 0.95f, 0.99f};
constexpr float kGridX17[] = {0.01f, 0.03f, 0.05f, 0.10f, 0.18f, 0.26f, 0.34f, 0.42f, 0.50f,
                              0.58f, 0.66f, 0.74f, 0.82f, 0.90f, 0.95f, 0.97f, 0.99f};
constexpr float kGridY13[] = {0.01f, 0.04f, 0.07f, 0.14f, 0.26f, 0.38f, 0.50f,
                              0.62f, 0.74f, 0.86f, 0.93f, 0.96f, 0.99f};

}  // namespace

// Link frequencies.

const uint16_t* CImageSensorIMX403::FrequencyArray() const {
  // Index and array belong together: entry 0 is 37550 in the first array and 20730 in the second.
  // FrequencyCount must choose by the same test, or the bounds checks would not match the array
  // that is read.
  return agileFreqIndex == 1 ? _IMX403_Narvo_Freq2 : _IMX403_Narvo_Freq;
}

uint32_t CImageSensorIMX403::FrequencyCount() const {
  return agileFreqIndex == 1 ? kFrequenciesSecond : kFrequenciesFirst;
}

int CImageSensorIMX403::MipiFreqConfigSet(uint32_t selection) {
  const uint32_t index = selection & 0xFFFF;
  // The same index alone does not prove that nothing changed, because after an array switch it
  // names another frequency. Both conditions must hold before the request is skipped.
  if (index == mipiFreqIndex && agileFreqIndex == agileFreqPrevious) {
    return 0;
  }
  // Tested before the ranges below, since 0xFFFF is also above kFrequencyCodeFloor and would
  // otherwise be programmed as a link-rate code.
  if (index == kFrequencyReset) {
    mipiFreqIndex = kFrequencyReset;
    overrideEnable = 0;
    overrideCode = 0;
    linkControl = 1;
    vrm::CLogger::Print("%s: DEBUG Override: off, the sensor's own link rate\n",
                        "MipiFreqConfigSet");
  } else {
    uint32_t code = 0;
    // In the first array, selection 2 gives code 38200, or 7.64 GHz, and selection 5000 is itself
    // a code, for 1 GHz. Selection 6 is refused there but valid in the second array. 4096 itself
    // is refused too.
    if (index < FrequencyCount()) {
      code = FrequencyArray()[index];
    } else if (index > kFrequencyCodeFloor) {
      code = index;
    } else {
      // Refused before any member is written, so the earlier selection stays in force.
      return 1;
    }
    overrideEnable = 1;
    mipiFreqIndex = index;
    overrideCode = code;
    linkControl = 1;
    vrm::CLogger::Print("%s: DEBUG Override: frequency (Hz): %llu\n", "MipiFreqConfigSet",
                        static_cast<unsigned long long>(uint64_t{code} * kLinkRateUnitHz));
  }
  // With the sensor not streaming, the choice stays in the members and no register is touched
  // here.
  if (streaming != 0) {
    // Code 0 means no override, so after a reset the rate register keeps its value and only the
    // control and enable registers are rewritten.
    if (overrideCode != 0) {
      Queue(imx403::kLinkRate, 2, overrideCode & 0xFFFF);
    }
    Queue(imx403::kLinkControl, 2, linkControl * 0x0101u);
    Queue(imx403::kLinkOverride, 1, overrideEnable);
    Trigger(false, kI2CUpdateNone);
  }
  return 0;
}

int CImageSensorIMX403::CurrAgileFreqArraySet(uint32_t array, uint32_t*, uint32_t) {
  if (array >= kLinkArrays) {
    return 1;
  }
  if (array != agileFreqIndex) {
    // Both indices must be updated before MipiFreqConfigSet runs: it looks up entry 0 in the new
    // array, and the differing indices keep it from skipping the request when entry 0 was already
    // selected. A switch therefore always drops the earlier frequency choice, including a reset to
    // the sensor's own rate. Asking for the current array again keeps the choice.
    agileFreqPrevious = agileFreqIndex;
    agileFreqIndex = array;
    MipiFreqConfigSet(0);
  }
  mipiFreqCount = FrequencyCount();
  return 0;
}

// The product needs 64 bits: 37550 * 200000 is 7,510,000,000.
uint64_t CImageSensorIMX403::LpdpFreqGet(uint32_t entry) {
  // The host asks by index: one past the array has no rate.
  return entry < FrequencyCount() ? uint64_t{FrequencyArray()[entry]} * kLinkRateUnitHz : 0;
}

uint32_t CImageSensorIMX403::MipiFreqGet(uint32_t entry) {
  return entry < FrequencyCount() ? uint32_t{FrequencyArray()[entry]} * kMipiUnitHz : 0;
}

uint32_t CImageSensorIMX403::PixFreqGet(uint32_t) {
  // The entry argument plays no part: the answer is twice the current mode's pixel rate, whichever
  // link frequency is selected.
  const sCImageSensorConfig* record = CurrentModeGet();
  return record != nullptr ? 2 * record->pixelRate : 0;
}

// Output level and training.

void CImageSensorIMX403::SetHSOutputReg(int millivolts) {
  // A negative level becomes 0 first, because the cast to unsigned would turn it into a huge one.
  HsOutputLevelWrite(*this, static_cast<uint32_t>(std::max(millivolts, 0)), imx403::kHsLevel, 2,
                     true);
  RegOneByteUpdate(imx403::kHsEmphasis, 2, kTimeout);
  RegOneByteUpdate(imx403::kHsEmphasis + 1, 2, kTimeout);
}

int CImageSensorIMX403::SensorHsOutputLevelSet(uint16_t millivolts) {
  // The default marker has to be caught before the step check, as it is not a level. The board's
  // entry for this camera channel supplies the value, and without an entry the stored level stays.
  // No register is written here; SetHSOutputReg does that during training.
  if (millivolts == kHsOutputDefault) {
    const connectivity* board =
        CSystemConfigurator::ConnectivitiesGet(static_cast<uint32_t>(CameraChannelGet()));
    if (board != nullptr) {
      outputLevel = static_cast<uint16_t>(board->hsOutputLevel);
    }
    vrm::CLogger::Print("LPDP output level == 0xFFFF: using default: %d mV.\n", int{outputLevel});
    return 0;
  }
  if (!HsOutputLevelOnStep(millivolts)) {
    vrm::CLogger::Print("%s ERROR: LPDP Illegal Set Output Level: %d mV\n", Name(),
                        int{millivolts});
    return 1;
  }
  outputLevel = millivolts;
  return 0;
}

// Answers 0 when the lanes lock and the result bytes are good, else 1. Lane setting, polarity and
// output level are programmed before the training list is sent, so the training runs with them.
int CImageSensorIMX403::FullLinkTraining() {
  const sCImageSensorConfig* record = CurrentModeGet();
  // Without a current mode the count becomes 4, which the next step maps to the plain 0x80. A
  // lanes value of 1 gives 0x82 and 3 gives 0x84.
  const uint32_t lanes = record != nullptr ? record->lanes : kLaneSettings;
  const uint8_t laneCode =
      lanes < kLaneSettings ? static_cast<uint8_t>(kLaneSettingNone + lanes + 1) : kLaneSettingNone;
  const connectivity* board =
      CSystemConfigurator::ConnectivitiesGet(static_cast<uint32_t>(CameraChannelGet()));
  const uint32_t swap = board != nullptr ? board->polaritySwapMask : 0;
  if (swap != 0) {
    vrm::CLogger::Print("%s: Swap Pol: 0x%x,  Line: %d\n", "FullLinkTraining", swap, 1922);
    RegOneByteUpdate(imx403::kPolaritySwap, static_cast<uint8_t>(swap), kTimeout);
  }
  vrm::CLogger::Print("%s IMX403 LT: Lane: %x swap %d\n", Name(), unsigned{laneCode},
                      static_cast<int>(swap));
  RegOneByteUpdate(imx403::kLaneSetting, laneCode, kTimeout);
  SetHSOutputReg(outputLevel);
  sendInit(linkTrainingCount, linkTrainingList);
  vrm::os::TaskDelay(kTrainingSettleTicks);
  // Asks up to five times with a tick between attempts and none after the last, so at most four
  // ticks pass. Running out of polls is not an error here: the lane status below decides.
  for (uint32_t poll = 0; poll < kAuxReadyPolls && isLPDPAuxReady() == 0; ++poll) {
    if (poll + 1 < kAuxReadyPolls) {
      vrm::os::TaskDelay(1);
    }
  }
  CLpdpAux aux(*this, kLpdpAuxBridge05E0);
  uint8_t status[kDpcdLaneStatusBytes] = {};
  const bool locked = aux.LaneStatusWait(kLaneStatusPolls, kLaneZeroLocked, status);
  // Zeros at the start, so bytes that a read does not fill cannot pass for the good value 0x4D.
  uint8_t result[4] = {};
  // Read before the lock is judged, because the failure message prints these bytes as well.
  ReadBytes(imx403::kTrainingResult, result, sizeof result);
  if (!locked) {
    vrm::CLogger::Print(
        "ERR: %s LPDP full link training had failed: 0x%02x, 0x05C4 = {%02x %02x %02x %02x}\n",
        Name(), status[0], result[0], result[1], result[2], result[3]);
    return 1;  // the lanes never locked: no link
  }
  if (result[0] == kTrainingGood && result[2] == 0 && result[3] == 0) {
    vrm::CLogger::Print("LPDP full link training passed!: 0x%02x%02x  0x%02X\n", 0, 0,
                        kTrainingGood);
    return 0;
  }
  vrm::CLogger::Print("LPDP full link training error: 0x%02x%02x  0x%02X\n", result[2], result[3],
                      result[0]);
  return 1;
}

// Readout window and quiet time.

uint32_t CImageSensorIMX403::FrameSizeQuery(uint32_t rows, bool roundUp) {
  // Both directions give a multiple of 4: 1001 rows become 1004 rounded up and 1000 rounded down.
  // Rounding down also drops bits above 0x7FFFC, which rounding up does not.
  return roundUp ? (rows + 3) & ~3u : rows & kExposureMaskBinnedBoth;
}

// With `window` set, the caller's rows are used; otherwise the rows come from the current mode's
// record. The column arguments are unused.
void CImageSensorIMX403::ReadOutSizeSet(bool window, uint16_t, uint16_t, uint16_t firstRow,
                                        uint16_t lastRow, uint16_t outputRows, bool) {
  const sCImageSensorConfig* record = CurrentModeGet();
  if (record == nullptr) {
    return;
  }
  uint32_t start = 0;
  uint32_t end = 0;
  uint32_t rows = 0;
  if (window) {
    // A binned mode takes no row window: the call ends with registers and stored heights
    // untouched.
    if (record->binH != 0 || record->binV != 0) {
      return;
    }
    // The start goes down to a multiple of 16 and the end up to the next 16n + 7, so the requested
    // rows stay inside. Rows 100 to 1000 become 96 to 1015, a readout of 920 rows.
    start = firstRow & 0xFFF0u;
    end = ((lastRow + 8u) & 0x1FFF0u) | 7u;
    rows = outputRows;
  } else {
    const uint32_t sifr = IsSifrOnGet(CurrentMode()) != 0 ? 1 : 0;
    // `m` is the number of sensor rows in one readout. Vertical binning needs two sensor rows per
    // output row, and an unbinned SIFR mode's height holds two stacked readouts, so 6000 becomes
    // 3000.
    const uint32_t m = record->binV != 0 ? record->height * 2u : uint32_t{record->height} >> sifr;
    const uint32_t o = record->yOffset;
    // With offset 20 and 3000 unbinned rows, the start is 16, the end 3031 and the crop 4: the
    // crop skips the rows that rounding the start down added.
    start = o & 0xFFF0u;
    end = ((m + o + 7u) & 0x7FFF0u) | 7u;
    // The crop is counted in output rows, so binning halves it: offset 20 leaves 4 sensor rows,
    // which is a crop of 2.
    const uint32_t crop = record->binV != 0 ? (o & 0x0Fu) >> 1 : o & 0x0Fu;
    rows = record->binV != 0 ? record->height : m;
    if (CSMBusController* bus = Bus(); bus != nullptr) {
      bus->EnqueueQuickWrite(deviceAddress, imx403::kYStart, 2, start, 2, kTimeout);
      bus->EnqueueQuickWrite(deviceAddress, imx403::kYEnd, 2, end, 2, kTimeout);
      bus->EnqueueQuickWrite(deviceAddress, imx403::kCropRows, 2, crop, 2, kTimeout);
    }
    // Set for the whole mode only. It is the reference that ComputeQuietTime subtracts a smaller
    // window from, so a caller's window must not overwrite it.
    readoutHeight = end - start + 1;
    EventLog(kEvtI2CWrite, imx403::kWindowStart, start);
    EventLog(kEvtI2CWrite, imx403::kWindowEnd, end);
    EventLog(kEvtI2CWrite, imx403::kCropRows, crop);
    EventLog(kEvtI2CWrite, imx403::kOutputHeight, rows);
  }
  // Rounding makes nearby requests equal: last rows 1000 and 1010 both end at 1015. Such a repeat
  // sends no window and leaves the quiet time as it is.
  if (start == lastWindowStart && end == lastWindowEnd) {
    return;
  }
  Queue(imx403::kWindowStart, 2, start);
  Queue(imx403::kWindowEnd, 2, end);
  Queue(imx403::kOutputHeight, 2, rows & 0xFFFF);
  windowReadoutHeight = end - start + 1;
  // UpdateQuietTime picks this up and recomputes from windowReadoutHeight, which must therefore be
  // stored by then.
  quietTimeRefresh = 1;
  // A refused batch never reached the sensor: the same window must be written next time.
  if (Trigger(true, kI2CUpdateNone) == 0) {
    lastWindowStart = static_cast<uint16_t>(start);
    lastWindowEnd = static_cast<uint16_t>(end);
  }
}

// Fills quietTime and marks it for sending, but writes no register. Without a bus, or with a dummy
// one, the earlier values stay. The answer is 0 in every case.
uint32_t CImageSensorIMX403::ComputeQuietTime(uint32_t rows, bool) {
  CSMBusController* bus = Bus();
  if (bus == nullptr || bus->IsDummy()) {
    return 0;
  }
  // A window taller than the full readout (its end rounds up) has no difference left: signed.
  const int64_t d = std::max<int64_t>(int64_t{readoutHeight} - int64_t{rows}, 0);
  // `half` is half the rows that the window leaves out of the full readout. With a full readout of
  // 3016 and a window of 920, `d` is 2096 and `half` 1048.
  const int64_t half = d / 2;
  uint32_t support = 0;
  BinningModeSupportGet(CurrentMode(), &support);
  int64_t q1 = 0;
  int64_t q2 = 0;
  int64_t r = 0;
  if (support != 0) {
    // Here the positions run at half the row count. For 3016 and 920 rows, q2 is 1076 / 2 = 538,
    // cut to 536, and `r` is 984, which makes quietTime[3] 1192.
    q1 = 184;
    q2 = d < 330 ? 4 : static_cast<int64_t>((half + 28) * 0.5) & ~int64_t{3};
    r = static_cast<int64_t>((half + rows) * 0.5);
  } else {
    // The same 3016 and 920 rows give q2 = 1048 + 8 = 1056 and `r` = 1968, so quietTime[3] is 2179
    // cut to a multiple of 4, 2176.
    q1 = 164;
    q2 = d <= 289 ? 4 : (half & ~int64_t{3}) + 8;
    r = half + rows;
  }
  // UpdateQuietTime writes these as 3-byte registers, so values are held within 24 bits and a
  // negative one becomes 0.
  const auto field = [](int64_t value) {
    return static_cast<uint32_t>(std::clamp<int64_t>(value, 0, 0xFFFFFF));
  };
  quietTime[0] = 8;
  quietTime[1] = field(q1);
  quietTime[2] = field(q2);
  quietTime[3] = field((r + 211) & ~int64_t{3});
  // The second readout of a SIFR frame gets its own four values, moved by sifrReadoutOffset: with
  // an offset of 3000 and q1 at 164, entries 4 and 5 are 3008 and 3164. Otherwise the four take
  // fixed values.
  if (IsSifrOnGet(CurrentMode()) != 0 && sifrEnabled != 0) {
    const int64_t b = sifrReadoutOffset;
    quietTime[4] = field(b + 8);
    quietTime[5] = field(b + q1);
    quietTime[6] = field(b + q2);
    quietTime[7] = field(b + ((half + rows + 211) & ~int64_t{3}));
  } else {
    quietTime[4] = 8;
    quietTime[5] = 8;
    quietTime[6] = 4;
    quietTime[7] = 4;
  }
  quietTimeRefresh = 1;
  return 0;
}

void CImageSensorIMX403::UpdateQuietTime() {
  if (quietTimeRefresh == 0) {
    return;
  }
  ComputeQuietTime(windowReadoutHeight, false);
  for (size_t i = 0; i < std::size(imx403::kQuietTime); ++i) {
    Queue(imx403::kQuietTime[i], 3, quietTime[i]);
  }
  Trigger(true, kI2CUpdateNone);
  // Must come after ComputeQuietTime, which raises the flag again. Cleared earlier, it would stay
  // set and every call would resend the registers.
  quietTimeRefresh = 0;
}

// Thumbnails.

void CImageSensorIMX403::ThumbnailSet(uint64_t hDivisor, uint64_t vDivisor) {
  thumbnailDivisorH = static_cast<uint8_t>(hDivisor);
  thumbnailDivisorV = static_cast<uint8_t>(vDivisor);
  const sCImageSensorConfig* mode = CurrentModeGet();
  const uint32_t e =
      mode != nullptr ? base::DivideOrZero(uint32_t{mode->width}, uint32_t{thumbnailDivisorH}) : 0;
  const uint32_t g =
      mode != nullptr ? base::DivideOrZero(uint32_t{mode->height}, uint32_t{thumbnailDivisorV}) : 0;
  // A 4224 x 3176 mode with divisors of 8 gives 528 x 397, stored as 264 x 198. Clearing the low
  // bit in the byte count drops the same odd row or column that halving drops: 2 * 528 * 396 =
  // 418176 bytes, 8 for each stored cell.
  for (eImageSensorDataType type : {kSensorDataThumbnail, kSensorDataEmbedded}) {
    streamInfo[type].width = e / 2;
    streamInfo[type].height = g / 2;
    streamInfo[type].bytes = uint64_t{2} * (e & 0xFFFE) * (g & 0xFFFE);
  }
  if (streamInfo[kSensorDataThumbnail].enabled != 0) {
    // One register holds both divisors, the horizontal one in the high byte: 8 and 4 make 0x0804.
    const uint32_t divisors = uint32_t{thumbnailDivisorH} << 8 | thumbnailDivisorV;
    Queue(imx343::kThumbnailADivisors, 2, divisors);
    Queue(imx343::kThumbnailBDivisors, 2, divisors);
    Trigger(true, kI2CUpdateNone);
  }
}

// Applies the divisors last set to any mode, not just the current one. The size is the plain
// quotient, not halved as in streamInfo, and is given only when both size pointers are present.
void CImageSensorIMX403::ThumbnailGet(uint32_t mode, uint32_t* hDivisor, uint32_t* vDivisor,
                                      uint64_t* width, uint64_t* height) {
  if (hDivisor != nullptr) {
    *hDivisor = thumbnailDivisorH;
  }
  if (vDivisor != nullptr) {
    *vDivisor = thumbnailDivisorV;
  }
  if (width == nullptr || height == nullptr) {
    return;
  }
  const sCImageSensorConfig* record = ConfigGet(mode);
  *width = record != nullptr
               ? base::DivideOrZero(uint32_t{record->width}, uint32_t{thumbnailDivisorH})
               : 0;
  *height = record != nullptr
                ? base::DivideOrZero(uint32_t{record->height}, uint32_t{thumbnailDivisorV})
                : 0;
}

// Flash strobe.

int CImageSensorIMX403::FlashOutPulseConfig(float delay, float width) {
  // The times come from the host's flash commands: a line time of 0 or a huge value must not
  // reach a register as an undefined conversion.
  const float lines = std::max(width / lineTime, 2.0f);
  Queue(imx403::kFlashLine, 1, 0);
  // The width is programmed in lines: with a 10 us line, 500 us become 50 lines. Shorter pulses
  // are raised to 2 lines.
  Queue(imx403::kFlashWidth, 3, base::ClampedCast<uint32_t>(lines, 0, 0xFFFFFF, 0));
  Queue(imx403::kFlashPulse, 1, 1);
  const auto delayLines = base::SaturatingCast<int32_t>(delay / lineTime);
  // A delay that reaches the frame length is logged and still queued, and the answer comes from
  // the trigger.
  if (int64_t{frameLength} <= int64_t{delayLines}) {
    VRM_ERROR("%s: Delay time too long %d > %d", Name(), delayLines, static_cast<int>(frameLength));
  }
  Queue(imx403::kFlashArm, 1, 1);
  Queue(imx403::kFlashEnable, 1, 1);
  Queue(imx403::kFlashDelay, 3, static_cast<uint32_t>(delayLines) & 0x1FFFFF);
  return static_cast<int>(Trigger(false, kI2CUpdateNone));
}

// Temperature.

float CImageSensorIMX403::SensorTemperatureReadGet() {
  uint8_t raw[2] = {};
  uint32_t status = 0;
  // An idle sensor needs its link enable and thermal control switched on and two ticks of waiting
  // before the read, and the link enable is switched off again afterwards. While streaming, the
  // link enable must not be touched, so the register is read directly.
  if (streaming == 0) {
    RegOneByteUpdate(imx343::kLinkEnableB, 1, kTimeout);
    RegOneByteUpdate(imx403::kThermalControl, 1, kTimeout);
    vrm::os::TaskDelay(kTemperatureTicks);
    status = ReadBytes(imx403::kTemperature, raw, sizeof raw);
    RegOneByteUpdate(imx343::kLinkEnableB, 0, kTimeout);
  } else {
    status = ReadBytes(imx403::kTemperature, raw, sizeof raw);
  }
  RegOneByteUpdate(imx403::kThermalControl, 1, kTimeout);
  if (status == 0) {
    // The high byte comes first. A raw 0 is -10 degrees, 512 is about 16.3 and 2047 is 95. The
    // integer copy drops the fraction.
    lastTemperature = static_cast<float>((raw[0] << 8 | raw[1]) * 105 / 2047.0 - 10.0);
    temperature = static_cast<int16_t>(lastTemperature);
  }
  // Without a reading the last temperature stands.
  return lastTemperature;
}

// Defects.

void CImageSensorIMX403::StaticDefectTableGet(uint32_t mode,
                                              sCImageSensorStaticDefecTableInfo* table,
                                              uint32_t* count, sCIspStaticDPCData* dpc) {
  const sCImageSensorConfig* record = ConfigGet(mode);
  // The defect list is in mode 0's output coordinates, so that mode's position is needed to
  // convert a pixel for any other mode.
  const sReadoutPosition* full = ReadoutPositionFor(0);
  const sReadoutPosition* position = ReadoutPositionFor(mode);
  // Without a table object the caller still gets a defined empty answer in count and table; dpc is
  // not written.
  if (defectTable == nullptr) {
    if (count != nullptr) {
      *count = 0;
    }
    if (table != nullptr) {
      *table = {.table = nullptr, .bytes = 0, .count = 0};
    }
    return;
  }
  defectTable->Begin();
  if (defectList != nullptr && record != nullptr && full != nullptr && position != nullptr) {
    for (uint32_t i = 0; i < defectList->Count(); ++i) {
      const sDefectPixel& pixel = (*defectList)[i];
      // From mode 0's readout into the mode's.
      int32_t row = full->firstRow + full->cropRows + pixel.row - position->firstRow;
      // If mode 0 starts at column 0 with a crop of 8, pixel 100 is sensor column 108. A mode
      // starting at column 20 sees it at 88. Pixels before the mode's first row or column are
      // dropped.
      int32_t column = full->firstColumn + full->cropColumns + pixel.column - position->firstColumn;
      if (row < 0 || column < 0) {
        continue;
      }
      if (record->binV != 0) {
        row = DefectBinnedCoordinate(row);
      }
      if (record->binH != 0) {
        column = DefectBinnedCoordinate(column);
      }
      // The crop is subtracted after binning because it is counted in the mode's output pixels.
      defectTable->Emit(row - position->cropRows, column - position->cropColumns, record->width,
                        record->height);
    }
  }
  // Runs even when no pixel was emitted, so the outputs are filled from the table started by
  // Begin.
  defectTable->Finish(table, count, dpc);
}

// Lens shading.

void CImageSensorIMX403::LscGridSizeGet(bool fine, uint8_t* columns, uint8_t* rows,
                                        uint16_t* bytes) {
  if (columns != nullptr) {
    *columns = fine ? 17 : 15;
  }
  if (rows != nullptr) {
    *rows = fine ? 13 : 11;
  }
  // Four bytes per grid point: 17 * 13 * 4 = 884 and 15 * 11 * 4 = 660.
  if (bytes != nullptr) {
    *bytes = fine ? 884 : 660;
  }
}

// Copies whole arrays without a length, so the caller's buffers must hold 17 and 13 floats for the
// fine grid, or 15 and 11 for the other. With one pointer null, neither is filled.
void CImageSensorIMX403::LscGridCopy(bool fine, float* xGrid, float* yGrid) {
  if (xGrid == nullptr || yGrid == nullptr) {
    return;
  }
  if (fine) {
    std::copy(std::begin(kGridX17), std::end(kGridX17), xGrid);
    std::copy(std::begin(kGridY13), std::end(kGridY13), yGrid);
  } else {
    std::copy(std::begin(kGridX15), std::end(kGridX15), xGrid);
    std::copy(std::begin(kGridY11), std::end(kGridY11), yGrid);
  }
}

bool CImageSensorIMX403::LscGridFine() {
  // A dual-camera parser's shading format chooses the coarser grid unless one of its bits 1 to 4
  // is set; a parser without a shading section has no format to choose by.
  if (newLayout == 0) {
    return false;
  }
  uint8_t format = 0;
  if (dualCameraParser == nullptr || dualCameraParser->GetLSCRevision(&format) != 0) {
    return true;
  }
  // Format 0x02 selects the fine grid, while 0x01 or 0x20 selects the coarser one.
  return (format & 0x1E) != 0;
}

void CImageSensorIMX403::PerModuleLSCInfoGet(uint8_t* columns, uint8_t* rows, uint16_t* bytes) {
  // PerModuleLSCGet makes the same LscGridFine choice, so a buffer sized from this answer fits
  // what it delivers.
  LscGridSizeGet(LscGridFine(), columns, rows, bytes);
}

void CImageSensorIMX403::PerModuleLSCGet(uint8_t* valid, uint8_t* data, float* xGrid,
                                         float* yGrid) {
  const bool fine = LscGridFine();
  // Filled before the early returns below, so a caller gets the grid positions even when there are
  // no gains.
  LscGridCopy(fine, xGrid, yGrid);
  // The old layout has no gains; the new layout's come from the dual-camera parser when it has a
  // shading section, else from the calibration parser.
  if (valid == nullptr) {
    return;
  }
  *valid = 0;
  if (newLayout == 0 || data == nullptr) {
    return;
  }
  uint16_t bytes = 0;
  LscGridSizeGet(fine, nullptr, nullptr, &bytes);
  uint8_t format = 0;
  if (dualCameraParser != nullptr && dualCameraParser->GetLSCRevision(&format) == 0) {
    *valid = static_cast<uint8_t>(dualCameraParser->GetLSC(data, bytes));
  } else if (wholeImageParser != nullptr) {
    *valid = static_cast<uint8_t>(wholeImageParser->GetLSC(data, bytes));
  }
}

int CImageSensorIMX403::FPDCGet(sCIspCmdChSensorFPDCGet* cmd) {
  if (dualCameraParser == nullptr || cmd == nullptr) {
    return 1;
  }
  uint32_t revision = 0;
  uint32_t valid = 0;
  uCIspFPDCCoeff coeffs{};
  // Missing coefficients are not an error: the valid flag goes into the record and the answer is
  // still 0. Only a missing parser or command gives 1.
  dualCameraParser->GetFPDCCoeffs(&revision, &coeffs, &valid);
  FPDCRecordFill(cmd, revision, valid, coeffs);
  return 0;
}

// Phase detection.

bool CImageSensorIMX403::PdafStacked(uint32_t, int32_t height) {
  // The SIFR modes stack two readouts: taller than the array.
  return pdafDescriptor != nullptr && height > pdafDescriptor->sizeY;
}

void CImageSensorIMX403::PDAFInfoGet(uint32_t mode, PDAF::Sensor* out) {
  if (out == nullptr) {
    return;
  }
  *out = {};
  const sCImageSensorConfig* record = ConfigGet(mode);
  const sReadoutPosition* position = ReadoutPositionFor(mode);
  if (record == nullptr || position == nullptr) {
    return;
  }
  const int32_t fx = record->binH + 1;
  const int32_t fy = record->binV + 1;
  // Height in sensor rows, before binning. A stacked 6000-row mode on a 3176-row array is halved
  // to 3000, so the window describes one readout.
  int32_t height = fy * record->height;
  if (PdafStacked(mode, height)) {
    height /= 2;
  }
  out->descr = pdafDescriptor;
  out->unit = pdafUnit;
  // Crops are in output pixels and are scaled back to sensor pixels: first row 16 with a crop of 2
  // under vertical binning starts the window at row 20.
  out->window = {.x = position->firstColumn + position->cropColumns * fx,
                 .y = position->firstRow + position->cropRows * fy,
                 .width = fx * record->width,
                 .height = height};
  out->binX = fx;
  out->binY = fy;
}

// Information.

int CImageSensorIMX403::InfoGet(sCImageSensorInfo* info) {
  if (info == nullptr) {
    return 1;
  }
  // The serial must be in moduleInfo before the whole record is copied into `info` below, or the
  // caller would get the earlier text.
  std::memcpy(moduleInfo->serial, serialText, sizeof moduleInfo->serial);
  std::memset(info, 0, sizeof *info);
  info->deviceAddress = 16;
  info->busSpeedHz = 1000000;
  info->testPatternCount = testPatternCount;
  info->firstPixel = OrientationFirstPixGet(static_cast<eImageSensorOrientation>(orientation));
  info->maxAnalogGain = 2048;
  info->timeUs = 1000000;
  info->module = *moduleInfo;
  info->driverWords[0] = 0x0178;
  info->driverWords[1] = 0x0166;
  info->driverValue = 0;
  return 0;
}

}  // namespace irisk
