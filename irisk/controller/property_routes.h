// How a channel property finds its receiver: ranges of ids, looked up in order, each naming who
// takes them. The controller keeps one table for writes and one for reads.
#pragma once

#include <cstdint>
#include <span>

namespace irisk {

class CSensorTuningParam;

namespace properties {

/// Who takes a property.
enum class eReceiver : uint8_t {
  kUnsupported,
  kIgnored,  // accepted, nothing done
  kProperty1,
  kConfigurator,
  kStatsMaster,
  kProperty4,
  kFocus,
  kProperty7,
  kProperty8,
  kProperty9,
  kStrobePeriod,
  kLoggerList,
  kLoggerInfo,
  kLoggerStart,
  kLoggerStop,
  kLoggerResume,
  kLoggerPause,
  kLoggerReport,
  kExposure,
  kCaptureThenExposure,
  kLocalToneMapping,
  kToneCurveViaLtm,
  kLensShading,
  kWhiteBalance,
  kCapture,
  kI2CClock,
  kSnapshot,
  kSifThenCapture,
  kLensDevice,
  kI2CSpecial,
  kSensorSwap,
  kCaptureThenLens,
  kLensController,
  kHighFpsAf,
  kAfValue,
  kPdaf,
  kMotionCapture,
  kToneCurve,
  kToneCurveThenEv,
  kTuning,
  kTimeMachine,
  kTunableSpawn,
  kTunableAbort,
  kTunableSelectDma,
  kTunableDump,
  kSbsOverride,
  kProperty4353,
  kPdeBuffers,
  kAlgoControl,
  kMbnrEnable,
  kMbnrConfig,
  kAuxSclPyr,
  kAuxSclPyrToggle,
  kTileGdc,
  kYuvReplay,
  kFlow20,
  kFlow21,
  kPowerService,
  kRetention,
  kWaitDevice,
  kVio,
  kResourceManager,
  kOverlayFlags,
  kOverlayWord,
  kZero,    // reads 0
  kMmuLog,  // reads: the wiring log
  kMmuHistogram,
};

struct sRoute {
  uint16_t first;
  uint16_t last;
  eReceiver receiver;
};

using R = eReceiver;

/// The receiver of the first range that holds `id`; kUnsupported where none does.
eReceiver Route(std::span<const sRoute> routes, uint32_t id);

/// The channel's own tuning object; null without the service or one for the channel.
CSensorTuningParam* TuningOf(uint32_t channel);

}  // namespace properties
}  // namespace irisk
