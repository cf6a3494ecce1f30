// ToF frame timing: modulation counts to seconds, the counts re-derived when the agile clock moves
// the sensor PLL and the bank frequencies, and the internal FSync that paces the sensor's bursts
// from an ISP timer when no external sync drives it.

#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/arithmetic.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/CTOFSensor.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/capture/tof/CTofSequencer.h"
#include "irisk/capture/tof/tof_bytes.h"
#include "irisk/capture/tof/tof_raw.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/frontend/CISPTimer.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"

namespace irisk {
namespace {

using tof::Swap;
using Header = sCIspTofFrameSeqHeader;

constexpr double kClockHz = 1.2e9;
constexpr double kNominalPll = 800;
constexpr float kExternalSyncScale = 1.0f / 1.02f;
constexpr uint32_t kAgileWords = sizeof(sCIspTofAgileClockingParams) / sizeof(uint32_t);
constexpr uint32_t kSoonestNs = 10;   // "now" for the ISP timer
constexpr double kPllSwitchUs = 685;  // the exposure lost while the PLL settles
constexpr double kBlankingMsSub[kTofMaxSubFrames] = {0.33, 0.4};
constexpr uint8_t kAllSubFrames = 255;
constexpr uint32_t kNsPerTick = 1000;  // over the time code's 6 ticks a microsecond
constexpr uint32_t kTicksPerUs = 6;

uint64_t NsSince(uint64_t timeCode) {
  const uint64_t now = IspTimeCodeGet();
  return now > timeCode ? (now - timeCode) * kNsPerTick / kTicksPerUs : 0;
}

/// Recomputes P and E for a pair of entry multipliers at the agile PLL, keeping the durations.
void AgileCounts(double tp, double te, uint8_t rep, double clock, uint8_t m0, uint8_t m1,
                 uint32_t* period, uint32_t* exposure) {
  const double unit = clock * (m0 + m1) / 2;
  const double divisor = rep == 0 ? unit : unit * rep;
  double p = tp / divisor;
  double e = te / divisor;
  const uint8_t multipliers[kTofMaxSubFrames] = {m0, m1};
  for (uint8_t k = 0; k < rep && k < kTofMaxSubFrames; ++k) {
    const double unitMs = clock * multipliers[k] * 1000;
    if (unitMs * (p - e) < kBlankingMsSub[k]) {
      e = std::min(e, (unitMs * p - kBlankingMsSub[k]) / unitMs);
    }
  }
  *period = base::SaturatingCast<uint32_t>(p);
  *exposure = base::SaturatingCast<uint32_t>(e);
}

}  // namespace

float CTofSequencer::TofGetFrameDuration(unsigned count, const sCIspTofPriModulation* modulation,
                                         unsigned char nSub, unsigned char sub, bool exactClock,
                                         uint16_t pllMultiplier) {
  const double clock =
      exactClock || pllMultiplier == 0 ? 1 / kClockHz : kNominalPll / pllMultiplier / kClockHz;
  const sCIspTofModulationEntry* entries = modulation->entries;
  if (nSub > 0) {
    const unsigned from = sub == kAllSubFrames ? 0 : sub;
    const unsigned to = sub == kAllSubFrames ? nSub : sub + 1u;
    double seconds = 0;
    for (unsigned k = from; k < to && k < kTofModulationEntries; ++k) {
      seconds += static_cast<double>(count) * entries[k].multiplier * clock;
    }
    return static_cast<float>(seconds);
  }
  const uint32_t used = std::min<uint32_t>(modulation->entriesMinusOne, 15) + 1;
  uint64_t units = 0;
  double cycle = 0;
  for (uint32_t i = 0; i < used; ++i) {
    units += entries[i].count;
    cycle += static_cast<double>(entries[i].count) * entries[i].multiplier * clock;
  }
  // A cycle of no units has no duration; such a modulation is refused on arrival.
  if (units == 0) {
    return 0;
  }
  double seconds = static_cast<double>(count / units) * cycle;
  uint64_t rest = count % units;
  for (uint32_t i = 0; i < used && rest > 0; ++i) {
    const uint64_t taken = std::min<uint64_t>(rest, entries[i].count);
    seconds += static_cast<double>(taken) * entries[i].multiplier * clock;
    rest -= taken;
  }
  return static_cast<float>(seconds);
}

void CTofSequencer::TofUpdateFrameDuration(sCIspTofFrameSeqFrame* frame,
                                           const sCIspTofAgileClockingParams* params) {
  const uint8_t bank = frame->header.params.bank;
  const auto m0 = static_cast<uint8_t>(params->multipliers[bank][0]);
  const auto m1 = static_cast<uint8_t>(params->multipliers[bank][1]);
  sCIspTofFrameConfig& config = frame->config;
  config.global.modulation.entriesMinusOne = 1;
  config.global.modulation.entries[0].multiplier = m0;
  config.global.modulation.entries[1].multiplier = m1;
  const double clock = kNominalPll / params->pllMultiplier / kClockHz;
  uint32_t p = 0;
  uint32_t e = 0;
  AgileCounts(frame->periodSeconds, frame->exposureSeconds, config.global.subFrames, clock, m0, m1,
              &p, &e);
  config.bank.periodCount = p;
  config.bank.exposureCount = e;
  if (bankForm_) {
    auto* image = reinterpret_cast<sCIspTofFrameConfig*>(frame->hardware);
    image->global.modulation.entriesMinusOne = 1;
    image->global.modulation.entries[0].multiplier = m0;
    image->global.modulation.entries[1].multiplier = m1;
    image->bank.periodCount = Swap(p);
    image->bank.exposureCount = Swap(e);
  } else {
    auto* image = reinterpret_cast<sCIspTofFrameConfigES1*>(frame->hardware);
    image->global.entriesMinusOne = 1;
    image->global.entries[0].multiplier = m0;
    image->global.entries[1].multiplier = m1;
    image->bank.periodCount = Swap(p);
    image->bank.exposureCount = Swap(e);
  }
}

void CTofSequencer::TofUpdateOffsetFrameDuration(sCIspTofFrameSeqOffsetFrame* frame,
                                                 const sCIspTofAgileClockingParams* params) {
  const uint8_t bank = frame->header.params.bank;
  const auto m0 = static_cast<uint8_t>(params->multipliers[bank][0]);
  const auto m1 = static_cast<uint8_t>(params->multipliers[bank][1]);
  const sCIspTofFrameConfig& baseline = baseline_[bank];
  frame->flags |= kOffsetModulation;
  sCIspTofPriModulation& modulation = frame->global.modulation;
  modulation.entriesMinusOne = 1;
  modulation.entries[0].multiplier = m0;
  modulation.entries[1].multiplier = m1;
  modulation.entries[0].count = baseline.global.modulation.entries[0].count;
  modulation.entries[1].count = baseline.global.modulation.entries[1].count;
  BuildOffsetHardware(frame);
  const uint8_t rep =
      (frame->flags & kOffsetSubFrames) != 0 ? frame->global.subFrames : baseline.global.subFrames;
  const double clock = kNominalPll / params->pllMultiplier / kClockHz;
  uint32_t p = 0;
  uint32_t e = 0;
  AgileCounts(baselineTp_[bank], baselineTe_[bank], rep, clock, m0, m1, &p, &e);
  frame->timing.flags = 1;
  frame->timing.exposureCount = Swap(e);
  frame->timing.periodCount = Swap(p);
}

void CTofSequencer::AgileLog(const sCIspTofAgileClockingParams* params) const {
  const uint32_t* m = &params->multipliers[0][0];
  vrm::CLogger::Print("%s: Agile clocking update: PLL=%u, B0=%u,%u, B1=%u,%u, B2=%u,%u, B3=%u,%u\n",
                      links.name, unsigned{params->pllMultiplier}, m[0], m[1], m[2], m[3], m[4],
                      m[5], m[6], m[7]);
}

void CTofSequencer::TofFrameSeqUpdateFramesDuration(const sCIspTofAgileClockingParams* params) {
  AgileLog(params);
  UpdateFramesDuration(params);
}

void CTofSequencer::UpdateFramesDuration(const sCIspTofAgileClockingParams* params) {
  if (params->pllMultiplier == 0) {
    return;  // never set: nothing to derive from
  }
  for (uint32_t bank = 0; bank < kTofBanks; ++bank) {
    if ((preloadMask_ >> bank & 1) != 0) {
      TofUpdateFrameDuration(&preload_[bank], params);
    }
  }
  for (uint32_t i = 0; i < sequenceCount_; ++i) {
    for (Header* r = sequences_[i].head; r != nullptr; r = r->next) {
      if (r->kind == Header::kFrame) {
        TofUpdateFrameDuration(reinterpret_cast<sCIspTofFrameSeqFrame*>(r), params);
      } else {
        TofUpdateOffsetFrameDuration(reinterpret_cast<sCIspTofFrameSeqOffsetFrame*>(r), params);
      }
    }
  }
}

void CTofSequencer::RecomputeDurations() { TofFrameSeqUpdateFramesDuration(&agile_); }

bool CTofSequencer::AgileParamsCheck(const unsigned* params, unsigned count,
                                     sCIspTofAgileClockingParams* agile) {
  if (params == nullptr || count != kAgileWords) {
    return false;
  }
  std::memcpy(agile, params, sizeof *agile);
  // Every count is derived by dividing by the PLL and the multipliers, which a bank's modulation
  // entry holds in one byte.
  if (agile->pllMultiplier == 0) {
    return false;
  }
  for (const auto& bank : agile->multipliers) {
    for (uint32_t multiplier : bank) {
      if (multiplier == 0 || multiplier > 0xFF) {
        return false;
      }
    }
  }
  return true;
}

int CTofSequencer::TofCurrAgileFreqArraySet(unsigned long, const unsigned* params, unsigned count) {
  sCIspTofAgileClockingParams agile;
  if (!AgileParamsCheck(params, count, &agile)) {
    return 1;
  }
  agile_ = agile;
  agileOn_ = true;
  agileState_ = agile_.pllMultiplier == pll_ ? 4 : 1;
  if (links.sensor != nullptr && !links.sensor->IsStreamingGet()) {
    links.sensor->TofPllVtMpySet(agile_.pllMultiplier, false);
  }
  return 0;
}

void CTofSequencer::TofAgileClockingParamsUpdate() {
  switch (agileState_) {
    case 4:
      if (tbcCountdown_ == 0) {
        RecomputeDurations();
        agileState_ = 0;
      }
      break;
    case 1:
      if (tbcCountdown_ == tbcNumber_ - 1) {
        if (links.sensor != nullptr) {
          links.sensor->TofPllVtMpySet(agile_.pllMultiplier, true);
        }
        agileState_ = 2;
      }
      break;
    case 2:
      if (tbcCountdown_ == 0) {
        RecomputeDurations();
        if (previous_ != nullptr) {
          sCIspTofFrameConfig& image = current_images_[previous_->params.bank];
          const uint8_t rep = image.global.subFrames;
          if (rep > 0) {
            const auto& entries = image.global.modulation.entries;
            const uint8_t sub = entries[0].multiplier >= entries[1].multiplier ? 1 : 0;
            const double x = TofGetFrameDuration(image.bank.exposureCount, &image.global.modulation,
                                                 rep, sub, true);
            // An exposure shorter than the settling time is lost whole.
            const double kept = x > 0 ? std::max(0.0, 1 - kPllSwitchUs / (x * 1e6)) : 0.0;
            image.bank.exposureCount =
                base::SaturatingCast<uint32_t>(kept * image.bank.exposureCount);
          }
        }
        agileState_ = 3;
      }
      break;
    case 3:
      pll_ = agile_.pllMultiplier;
      agileState_ = 0;
      break;
    default:
      break;
  }
}

int CTofSequencer::UpdateFrameSyncParams() {
  CTOFSensor* sensor = links.sensor;
  if (sensor == nullptr || sensor->TofPoweredGet() == 0 || !sequencerActive ||
      current_ == nullptr) {
    return 1;
  }
  tbcNumber_ = useSequenceTbc_ ? std::max<uint8_t>(hostTbc_, 1) : DefaultTbc(tofFrameRate);
  tbcCountdown_ = static_cast<uint8_t>(tbcNumber_ - 1);
  vrm::CLogger::Print("New Frame Rate %f tbcnum %d\n", tofFrameRate / 256.0, int{tbcNumber_});
  sCIspTofFrameConfig config;
  if (current_->kind == Header::kFrame) {
    config = reinterpret_cast<const sCIspTofFrameSeqFrame*>(current_)->config;
  } else {
    const auto* offset = reinterpret_cast<const sCIspTofFrameSeqOffsetFrame*>(current_);
    config = baseline_[current_->params.bank];
    TofCopyOffsetFrameFields(&offset->global, &config.global, offset->flags);
    if ((offset->timing.flags & 1) != 0) {
      config.bank.periodCount = Swap(offset->timing.periodCount);
      config.bank.exposureCount = Swap(offset->timing.exposureCount);
    }
  }
  const uint8_t rep = config.global.subFrames;
  const sCIspTofPriModulation& modulation = config.global.modulation;
  double total = TofGetFrameDuration(config.bank.periodCount, &modulation, rep, 0, false, pll_);
  const double exposure =
      TofGetFrameDuration(config.bank.exposureCount, &modulation, rep, 0, false, pll_);
  vrm::CLogger::Print("Frame Duration: Total = %f, Exposure = %f\n", total, exposure);
  double blanking = (total - exposure) * 1e9;
  if (rep > 0) {
    const double all =
        TofGetFrameDuration(config.bank.periodCount, &modulation, rep, kAllSubFrames, false, pll_);
    blanking += (all - total) * 1e9;
    total = all;
  }
  const double cycle = total * tbcNumber_ * 1e9;
  double delay = tofFrameRate != 0 ? 1e9 * tbcNumber_ * 256 / tofFrameRate - cycle : 0;
  vrm::CLogger::Print("TBC Seq Duration = %.02f, FPS Delay = %.02f, BLNK Delay = %.02f\n", cycle,
                      delay, blanking);
  if (delay < 0) {
    const double product = total * 1000 * tbcNumber_;
    vrm::CLogger::Print("Error: Invalid FPS setting, FPS=%u (%f ms) contradicts with:\n", fsyncFps_,
                        fsyncFps_ != 0 ? 1000.0 / fsyncFps_ : 0.0);
    vrm::CLogger::Print("frame duration x tbcnum = %f x %u = %f ms. Reducing FPS to %f\n",
                        total * 1000, unsigned{tbcNumber_}, product,
                        product > 0 ? 1000 / product : 0.0);
    delay = 0;
  }
  // Compliance frames are never paced by bursts: whatever the rate, the sensor runs them free.
  if (fsyncMode_ == 2 || IsTofComplianceModeEnabled()) {
    sensor->TofSetFreeRun(true);
  } else if (fsyncMode_ == 1) {
    burstPeriodNs = base::SaturatingCast<uint32_t>(blanking + delay);
    sensor->TofSetFreeRun(false);
  }
  StopFsyncTimer();
  if (links.projectorUsed && links.projector != nullptr && links.projector->IsPowerOn() == 0) {
    return 0;
  }
  if (tofFrameRate == 0) {
    return 0;
  }
  sensor->TriggerManualSync();
  if (rep == 0 || subFramesLoadedAtDone_) {
    TofFrameSeqSetFrame(current_, true);
  }
  return 0;
}

void CTofSequencer::SyncModeFor(bool external) {
  fsyncMode_ = external ? 0 : tofFrameRate == kRate120 ? 2 : 1;
  countScale_ = external ? kExternalSyncScale : 1.0f;
  if (links.sensor != nullptr) {
    links.sensor->SetSyncMode(external ? kTofSyncExternal : kTofSyncInternal);
  }
}

void CTofSequencer::setInternalTriggerSelection() {
  if (fsyncMode_ != 0) {
    SyncModeFor(false);
  }
}

bool CTofSequencer::FramesSet() const {
  return preloadMask_ != 0 || newFrames_ != nullptr || sequenceCount_ > 0;
}

void CTofSequencer::TofSetInternalFSync(unsigned mode) {
  if (FramesSet() && (mode == 0) != (fsyncMode_ == 0)) {
    VRM_WARNING_AT(DebugLevel(), "Frames are already set/preloaded");
    VRM_WARNING_AT(DebugLevel(), "Skipping exposure time update");
  }
  fsyncMode_ = mode;
  countScale_ = mode != 0 ? 1.0f : kExternalSyncScale;
  if (links.sensor != nullptr) {
    links.sensor->SetSyncMode(mode != 0 ? kTofSyncInternal : kTofSyncExternal);
  }
}

bool CTofSequencer::TimerTake() {
  if (timer_ == nullptr) {
    timer_ = links.timer;
  }
  if (timer_ == nullptr && CSystemConfigurator::instance != nullptr) {
    timer_ = CSystemConfigurator::instance->ISPTimerGet();
  }
  return timer_ != nullptr;
}

void CTofSequencer::TimerReturn() {
  if (timer_ == nullptr) {
    return;
  }
  timer_->Stop();
  if (timer_ != links.timer && CSystemConfigurator::instance != nullptr) {
    CSystemConfigurator::instance->ISPTimerReturn(timer_);
  }
  timer_ = nullptr;
}

void CTofSequencer::StopFsyncTimer() {
  if (timer_ != nullptr && timer_->IsRunning()) {
    timer_->Stop();
  }
}

void CTofSequencer::TofStartInternalFSyncTimer() {
  CTOFSensor* sensor = links.sensor;
  if (sensor == nullptr) {
    return;
  }
  if (IsTofComplianceModeEnabled()) {
    sensor->TofSetFreeRun(true);
    sensor->TriggerManualSync();
    TofFrameSeqSetFrame(current_, true);
    return;
  }
  if (IsDnlActive()) {
    TimerTake();
    TofOnFakeFSyncTimer();
    return;
  }
  UpdateFrameSyncParams();
}

void CTofSequencer::TofTimerISRCallBack(unsigned long, void* argument) {
  auto* sequencer = static_cast<CTofSequencer*>(argument);
  sequencer->fsyncTime = IspTimeCodeGet();
  if (sequencer->links.fsyncSemaphore != 0) {
    vrm::os::SemaphoreSignal(sequencer->links.fsyncSemaphore);
  }
}

bool CTofSequencer::SensorPowerUp() {
  CTOFSensor* sensor = links.sensor;
  if (sensor->TofPoweredGet() != 0) {
    return false;
  }
  sensor->PowerOn();
  sensor->ConfigSet(links.sensorConfiguration);
  sensor->LpdpLinkTraining();
  return true;
}

void CTofSequencer::StreamRestart() {
  TofFrameSeqSetFrame(current_, true);
  links.sensor->StreamingStart();
  TofFrameSeqConfigureHW();
  links.sensor->ValidateConfig();
}

void CTofSequencer::TofOnFakeFSyncTimer() {
  CTOFSensor* sensor = links.sensor;
  if (sensor == nullptr || sequenceLock_ == nullptr) {
    return;
  }
  const bool restarted = SensorPowerUp();
  vrm::CScopedLock lock(*sequenceLock_);
  CStrobeDriver* projector = links.projector;
  if (links.projectorUsed && projector != nullptr && projector->IsPowerOn() == 0) {
    const uint64_t start = IspTimeCodeGet();
    projector->PowerOn();
    if (current_ != nullptr) {
      ApplyIntensityFor(current_->params.bank);
    }
    projectorSetupNs_ = NsSince(start);
  }
  if (restarted) {
    StreamRestart();
  }
  if (IsDnlActive()) {
    if (dnlPending_) {
      dnlIndex_ = static_cast<uint8_t>(sensor->SpecialFn(tof::kFnDnlSelect, dnlIndex_, 0, 0));
      dnlPending_ = false;
    }
    DnlTimerStart();
  }
  if (sensor->SyncModeGet() == kTofSyncInternal) {
    sensor->TriggerManualSync();
  }
}

void CTofSequencer::DnlTimerStart() {
  if (!TimerTake()) {
    return;
  }
  StopFsyncTimer();
  const uint64_t since = NsSince(fsyncTime);
  // A late expiry starts the next one at once rather than never.
  const auto period = static_cast<uint32_t>(
      since + kSoonestNs < tof::kDnlPeriodNs ? tof::kDnlPeriodNs - since : kSoonestNs);
  timer_->Start(period, 1, &TofTimerISRCallBack, this, kTriggerFree, kTriggerSource3,
                kTriggerEdge0);
}

int CTofSequencer::ScheduleNextBurst(unsigned long long timestamp, bool now) {
  burstTimestamp = timestamp;
  if (!TimerTake()) {
    return 0;
  }
  uint64_t period = kSoonestNs;
  if (now) {
    StopFsyncTimer();
  } else {
    if (links.sensor == nullptr || links.sensor->shouldReconfigureFSyncTimer() == 0) {
      return 0;
    }
    // Twice the time already spent since the burst's stamp, as the sensor's pacing expects.
    const uint64_t spent = 2 * NsSince(timestamp);
    period = burstPeriodNs > spent ? burstPeriodNs - spent : kSoonestNs;
    if ((tofFrameRate == 8192 || tofFrameRate == 1024) && projectorSetupNs_ < period) {
      period -= projectorSetupNs_;
    }
    period = std::max<uint64_t>(period, kSoonestNs);
  }
  timer_->Start(static_cast<uint32_t>(std::min<uint64_t>(period, 0xFFFFFFFFu)), 1,
                &TofTimerISRCallBack, this, kTriggerFree, kTriggerSource3, kTriggerEdge0);
  return 0;
}

}  // namespace irisk
