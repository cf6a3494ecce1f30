#include "lumo/wistra/bias_estimation.h"

#include <cfloat>

#include "lumo/abi/motion.h"
#include "lumo/motion/activity/records.h"
#include "lumo/wistra/VorpelKalpService.h"
#include "lumo/wistra/compact_log.h"
#include "lumo/wistra/gyro_stores.h"

namespace lumo::wistra {
namespace {

constexpr uint16_t kNeverProactive = 0xffff;

struct PACKED BiasReport {
  uint8_t record;  // 17
  uint8_t state;   // 1 converged, 2 not yet, 3-5 how a proactive run ended
  uint8_t proactive;
  uint8_t reserved;
  float lowestTemperature;  // degrees Celsius
  float highestTemperature;
  float dynamicBias[3];  // rad/s
  float totalBias[3];
};
static_assert(sizeof(BiasReport) == 36);

struct PACKED TemperatureReport {
  uint8_t record;  // 54
  uint8_t reserved[3];
  float lowest;
  float highest;
};

constexpr uint8_t kRecordBias = 17;
constexpr uint8_t kRecordTemperatures = 54;

}  // namespace

VorpelEmbeddedBiasEstimation::VorpelEmbeddedBiasEstimation()
    : lowestTemperature_(FLT_MAX), highestTemperature_(-FLT_MAX) {
  estimator_.SetReport(Publish, this);
}

void VorpelEmbeddedBiasEstimation::Publish(const motion::sGyroBiasState& state, void* user) {
  const auto& self = *static_cast<const VorpelEmbeddedBiasEstimation*>(user);
  self.model_.LogBiasError(state, self.model_.temperature());
  Vorpel_publish(Vorpel_channel(kGyroBias), Bytes::Of(state));
}

void VorpelEmbeddedBiasEstimation::start(RunLoop& loop, VorpelKalpService& service) {
  service_ = &service;
  accel_.attachTo(loop, Bind<&VorpelEmbeddedBiasEstimation::onAccelerometer>(this));
  gyro_.attachTo(loop, Bind<&VorpelEmbeddedBiasEstimation::onGyro>(this));
  activity_.attachTo(loop, Bind<&VorpelEmbeddedBiasEstimation::onActivity>(this));
  activity_.enable();
  charge_.attachTo(loop, Bind<&VorpelEmbeddedBiasEstimation::onChargeStatus>(this));
  charge_.enable();
  basebandLoad_.attachTo(loop, Bind<&VorpelEmbeddedBiasEstimation::onBasebandLoad>(this));
  speaker_.attachTo(loop, Bind<&VorpelEmbeddedBiasEstimation::onTopSpeaker>(this));
  TimerEventSource_init(basebandTimer_,
                        Bind<&VorpelEmbeddedBiasEstimation::onBasebandLoadTimeout>(this));
  RunLoop_addEventSource(loop, basebandTimer_);
  Vorpel_add_watcher(demand_, loop, Bind<&VorpelEmbeddedBiasEstimation::onDemand>(this));
  TimerEventSource_init(reportTimer_, Bind<&VorpelEmbeddedBiasEstimation::sendReport>(this));
  RunLoop_addEventSource(loop, reportTimer_);
  TimerEventSource_start(reportTimer_, 0, kReportPeriodUs);
  TimerEventSource_init(temperatureTimer_,
                        Bind<&VorpelEmbeddedBiasEstimation::sendTemperatures>(this));
  RunLoop_addEventSource(loop, temperatureTimer_);
  TimerEventSource_start(temperatureTimer_, 0, kTemperaturePeriodUs);
  TimerEventSource_init(runFlagTimer_, Bind<&VorpelEmbeddedBiasEstimation::onRunFlagExpired>(this));
  RunLoop_addEventSource(loop, runFlagTimer_);
}

void VorpelEmbeddedBiasEstimation::resetEstimator() {
  Publish(estimator_.State(), this);
  stateCode = 0;
  estimator_.Reset(kResetAgeUs);
}

void VorpelEmbeddedBiasEstimation::setBatteryStatus(uint8_t a, uint8_t b) {
  statusB = b != 0;
  VORPEL_LOG("SENSOR,GBE,battery status %u,%u", statusB ? 1u : 0u, a);
  const bool possible = b != 0 && a == 0;
  if (possible == coexPossible) {
    return;
  }
  coexPossible = possible;
  VORPEL_LOG("[GBE] coex possible %d", possible ? 1 : 0);
  coexPausing = allowPausing_ && possible;
  updatePausing();
  if (!possible) {
    resetEstimator();
  }
}

void VorpelEmbeddedBiasEstimation::setRunFlag(bool on) {
  if (on && !runFlag_) {
    TimerEventSource_start(runFlagTimer_, kRunFlagUs);
  } else if (!on) {
    TimerEventSource_cancel(runFlagTimer_);
  }
  const bool was = runFlag_;
  runFlag_ = on;
  if (!on) {
    if (was) {
      const TemperatureReport report{53, {}, lowestTemperature_, highestTemperature_};
      service_->sendRecord(Bytes::Of(report));
    }
    resetEstimator();
  }
}

void VorpelEmbeddedBiasEstimation::onRunFlagExpired() { setRunFlag(false); }

void VorpelEmbeddedBiasEstimation::command(Bytes record) {
  if (record[0] != motion::kConfigure) {
    return;
  }
  const auto c = record.as<motion::Configuration>();
  motion::ZeroRateBias::sConfig config;
  if (c.disableDynamicBias != 0) {
    VORPEL_LOG("disabling dynamic bias estimation!");
    config.dynamicDisabled = true;
  }
  config.waitForAccel = c.supportsOISImprovements != 0;
  allowPausing_ = c.gateDynamicBiasOnChargerStatus != 0;
  coexPausing = allowPausing_ && coexPossible;
  const bool wasPausing = pauseForBaseband_;
  pauseForBaseband_ = c.gyroCoexDuringBasebandFirmwareLoad != 0;
  basebandLoad_.enableOrDisable(pauseForBaseband_);
  if (pauseForBaseband_ && !wasPausing) {
    onBasebandLoad();  // a load may have begun before the host asked to pause for it
  }
  speaker_.enableOrDisable(c.gyroCoexDuringTopSpeakerUse != 0);
  updatePausing();
  zeroRate_.Configure(config);
  proactiveMinGapUs_ =
      c.proactiveMinGap == kNeverProactive ? UINT64_MAX : uint64_t{c.proactiveMinGap} * 1'000'000;
}

void VorpelEmbeddedBiasEstimation::updatePausing() {
  zeroRate_.SetPausing(coexPausing || (pauseForBaseband_ && basebandLoading));
}

void VorpelEmbeddedBiasEstimation::onChargeStatus() {
  const auto status = charge_.read<ChargeStatus>();
  VORPEL_LOG("SENSOR,[GBE],charge status %u,%u,%u", statusB ? 1u : 0u, status.state,
             status.level > 0 ? 1u : 0u);
  // The radio's coexistence can only disturb the gyro while the charger drives current.
  const bool cloaked = status.state != 2 || !statusB || status.level <= 0;
  if (cloaked == coexCloaked) {
    return;
  }
  coexCloaked = cloaked;
  VORPEL_LOG("[GBE] coex cloaked %d", cloaked ? 1 : 0);
  coexPausing = allowPausing_ && !cloaked && coexPossible;
  updatePausing();
  if (cloaked) {
    resetEstimator();
  }
}

void VorpelEmbeddedBiasEstimation::onBasebandLoad() {
  const bool loading = basebandLoad_.read<uint8_t>() != 0;
  VORPEL_LOG("[GBE] onBasebandFirmwareLoadStatus(), isLoading (%u)", loading ? 1u : 0u);
  const bool was = basebandLoading;
  basebandLoading = loading;
  if (loading) {
    TimerEventSource_start(basebandTimer_, kBasebandLoadUs);
  } else {
    TimerEventSource_cancel(basebandTimer_);
    if (was) {
      resetEstimator();
    }
  }
  updatePausing();
}

void VorpelEmbeddedBiasEstimation::onBasebandLoadTimeout() {
  VORPEL_LOG("[GBE] onBasebandFirmwareLoadTimeout()");
  basebandLoading = false;
  updatePausing();
}

void VorpelEmbeddedBiasEstimation::onTopSpeaker() {
  speakerInUse = speaker_.read<uint8_t>() != 0;
  VORPEL_LOG("[GBE] onTopSpeakerStatus(), isInUse (%u)", speakerInUse ? 1u : 0u);
}

void VorpelEmbeddedBiasEstimation::onDemand() {
  demanded_ = Vorpel_count_enabled(demand_) != 0;
  updateListeners();
}

void VorpelEmbeddedBiasEstimation::updateListeners() {
  const bool run = proactive_ || demanded_;
  if (run == gyro_.enabled()) {
    return;
  }
  if (run) {
    accelPosition_ = service_->accelStore().written();
    gyroPosition_ = Vorpel_full_rate_gyro().written();
    readySince = Kalp_get_current_timestamp();
    notReadyLogged = false;
    accel_.enable();
    gyro_.enable();
  } else {
    accel_.disable();
    gyro_.disable();
  }
}

void VorpelEmbeddedBiasEstimation::onAccelerometer() {
  service_->accelStore().drain(accelPosition_, [this](const AccelSample& sample) {
    zeroRate_.OnAccelerometer({sample.x, sample.y, sample.z});
  });
}

void VorpelEmbeddedBiasEstimation::onGyro() {
  Vorpel_full_rate_gyro().drain(gyroPosition_, [this](const GyroSample& sample) {
    lowestTemperature_ = std::min(lowestTemperature_, sample.temperature);
    highestTemperature_ = std::max(highestTemperature_, sample.temperature);
    model_.SetTemperature(sample.temperature);
    if (zeroRate_.OnGyro({sample.x, sample.y, sample.z}, sample.timestamp)) {
      readySince = sample.timestamp;  // the gap restarted the wait for readiness
      notReadyLogged = false;
    }
    if (!zeroRate_.ready() && !notReadyLogged && sample.timestamp > readySince + kReadyWithinUs) {
      VORPEL_LOG("VorpelEmbeddedBiasEstimation failed to be ready in %llu (us)",
                 static_cast<unsigned long long>(kReadyWithinUs));
      notReadyLogged = true;
    }
  });
}

void VorpelEmbeddedBiasEstimation::onActivity() {
  const auto value = activity_.read<motion::activity::sActivityValue>();
  runProactive(value.record.activityClass, value.record.windowTime);
  runRelaxedMean(value.record.activityClass, value.record.windowTime);
  updateListeners();
}

void VorpelEmbeddedBiasEstimation::runProactive(uint32_t activity, uint64_t t) {
  const bool still = activity == kStaticActivity;
  if (proactive_) {
    const uint64_t duration = t - proactiveSince;
    if (duration > kProactiveLimitUs) {
      stateCode = 5;
    } else if (still && estimator_.converged()) {
      stateCode = 3;
      proactiveSince = t;
    } else if (!still) {
      stateCode = 4;
    } else {
      return;  // still, and not converged yet
    }
    VORPEL_LOG("[GBE] runProactiveBiasEstimator(): Enable->Off (0x%x,%u,%llu)", activity,
               estimator_.converged() ? 1u : 0u, static_cast<unsigned long long>(duration));
    proactive_ = false;
    zeroRate_.SetProactive(false);
    return;
  }
  const bool gapElapsed = proactiveSince == 0 || t - proactiveSince >= proactiveMinGapUs_;
  if (!demanded_ && still && gapElapsed) {
    VORPEL_LOG("[GBE] runProactiveBiasEstimator(), Off->Enable (%llu)",
               static_cast<unsigned long long>(t));
    proactive_ = true;
    proactiveSince = t;
    zeroRate_.SetProactive(true);
  }
}

void VorpelEmbeddedBiasEstimation::runRelaxedMean(uint32_t activity, uint64_t t) {
  if (activity != kStaticActivity) {
    if (relaxedMean) {
      VORPEL_LOG("SENSOR,GyroBiasEstimator,exit relaxed mean mode");
    }
    relaxedMean = false;
    staticSince = 0;
  } else {
    // The static spell starts with the first static record after another kind.
    if (lastActivity != kStaticActivity) {
      staticSince = t;
    }
    if (!relaxedMean && t - staticSince > kRelaxedAfterUs) {
      VORPEL_LOG("SENSOR,GyroBiasEstimator,enter relaxed mean mode");
      relaxedMean = true;
    }
  }
  lastActivity = activity;
  zeroRate_.SetRelaxedMean(relaxedMean);
}

void VorpelEmbeddedBiasEstimation::sendReport() {
  if (!service_->reporting()) {
    return;
  }
  BiasReport report{};
  report.record = kRecordBias;
  const bool proactiveCode = stateCode >= 3 && stateCode <= 5;
  report.state = proactiveCode ? stateCode : (estimator_.converged() ? 1 : 2);
  report.proactive = proactiveCode ? 1 : 0;
  report.lowestTemperature = lowestTemperature_;
  report.highestTemperature = highestTemperature_;
  const motion::sVec3 dynamic = estimator_.dynamicBias();
  const motion::sVec3 total = estimator_.TotalBias();
  for (int axis = 0; axis < 3; ++axis) {
    report.dynamicBias[axis] = dynamic[axis];
    report.totalBias[axis] = total[axis];
  }
  service_->sendRecord(Bytes::Of(report));
  stateCode = 0;
}

void VorpelEmbeddedBiasEstimation::sendTemperatures() {
  const TemperatureReport report{kRecordTemperatures, {}, lowestTemperature_, highestTemperature_};
  service_->sendRecord(Bytes::Of(report));
  lowestTemperature_ = FLT_MAX;
  highestTemperature_ = -FLT_MAX;
}

}  // namespace lumo::wistra
