// The senders of the exposure filter's own commands, which the host command controller and the
// default exposure set-up call. Each posts its command to the filter's task and waits for it to
// run; a getter then copies the reply back.

#include <cstring>

#include "irisk/exposure/CAEOrvak.h"

namespace irisk {

int CAEOrvak::DynamicSceneMeteringConfigSet(uint64_t channel,
                                            const sCAESceneDynamicMeteringParams* params,
                                            bool applyNow) {
  // The command gets the address of a local copy, not the caller's const pointer. The copy can sit
  // on the stack because the post waits until the command has run.
  sCAESceneDynamicMeteringParams args = *params;
  return post<ae_cmd::DynamicSceneMeteringConfigSet>(channel, applyNow, &args);
}

int CAEOrvak::FDMeteringConfigSet(uint64_t channel, const sCAEFDExposureParameters* params,
                                  bool applyNow) {
  // A null block is turned away with -1 before anything is posted, since the copy below reads
  // through the pointer.
  if (params == nullptr) {
    return -1;
  }
  sCAEFDExposureParameters args = *params;
  return post<ae_cmd::FDMeteringConfigSet>(channel, applyNow, &args);
}

int CAEOrvak::FDMeteringConfigGet(uint64_t channel, sCAEFDExposureParameters* params) {
  if (params == nullptr) {
    return -1;
  }
  // Unlike the setter, this wraps the caller's own pointer instead of a copy, so that the reply
  // has somewhere to go. The pointer must stay valid until the post returns.
  sValueArgs<sCAEFDExposureParameters*> args{params};
  return post<ae_cmd::FDMeteringConfigGet>(channel, true, &args);
}

int CAEOrvak::DynamicSceneMeteringStart(uint64_t channel, bool applyNow) {
  return post<ae_cmd::DynamicSceneMeteringStart>(channel, applyNow);
}

int CAEOrvak::DynamicSceneMeteringStop(uint64_t channel, bool applyNow) {
  return post<ae_cmd::DynamicSceneMeteringStop>(channel, applyNow);
}

int CAEOrvak::TileWeightsSet(uint64_t channel, uint32_t across, uint32_t down,
                             const uint8_t* weights, bool applyNow) {
  // The table itself is not copied here, only its address and dimensions, so weights must stay
  // readable and unchanged until the call returns.
  sAETileWeightsArgs args{.across = across, .down = down, .weights = weights};
  return post<ae_cmd::TileWeightsSet>(channel, applyNow, &args);
}

int CAEOrvak::WindowWeightSet(uint64_t channel, const uint8_t* weights, bool applyNow) {
  sAEWindowWeightArgs args{};
  // This table is copied into the arguments. There is no count parameter, so weights must point to
  // at least sizeof args.weights bytes.
  std::memcpy(args.weights, weights, sizeof args.weights);
  return post<ae_cmd::WindowWeightSet>(channel, applyNow, &args);
}

int CAEOrvak::MeteringModeSet(uint64_t channel, MeteringMode mode, bool applyNow) {
  // postArgs takes the values themselves, so a command with a few scalars needs no argument block
  // here.
  return postArgs<ae_cmd::MeteringModeSet>(channel, applyNow, mode);
}

int CAEOrvak::FlickerFreqSet(uint64_t channel, eAEPhotometerDataStatus status, uint16_t count,
                             const uint32_t* frequencies, const uint16_t* first,
                             const uint16_t* second, bool applyNow, bool photometer) {
  // The loop below writes entries 0 to count - 1 of the argument arrays, so a larger count must be
  // refused first. A count of 0 is accepted and leaves all three lists at their initial values.
  if (count > kAEFlickerReports) {
    return -1;
  }
  sAEFlickerFreqArgs args{.status = status, .count = count, .photometer = photometer};
  for (unsigned k = 0; k < count; ++k) {
    // Each list may be null on its own; its entries then go out as 0 while the other lists keep
    // their values.
    args.frequencies[k] = frequencies != nullptr ? frequencies[k] : 0;
    args.first[k] = first != nullptr ? first[k] : 0;
    args.second[k] = second != nullptr ? second[k] : 0;
  }
  return post<ae_cmd::FlickerFreqSet>(channel, applyNow, &args);
}

int CAEOrvak::MaxFrameRateGainLimitSet(uint64_t channel, uint32_t gain, bool applyNow) {
  return postArgs<ae_cmd::MaxFrameRateGainLimitSet>(channel, applyNow, gain);
}

int CAEOrvak::MaxFrameRateGainLimitGet(uint64_t channel, uint32_t* gain) {
  return postGet<ae_cmd::MaxFrameRateGainLimitGet>(channel, gain);
}

// There is no applyNow parameter: true is fixed here, as in the setters that follow.
int CAEOrvak::TilesMatrixMetaDataEnable(uint64_t channel, uint32_t enable) {
  return postArgs<ae_cmd::TilesMatrixMetaDataEnable>(channel, true, enable);
}

int CAEOrvak::BinningGainLuxThresholdSet(uint64_t channel, uint32_t low, uint32_t high) {
  // Both thresholds travel in one command, so the filter's task gets them together and not as a
  // new low with an old high.
  return postArgs<ae_cmd::BinningGainLuxThresholdSet>(channel, true, low, high);
}

int CAEOrvak::PseudoYWeightSet(uint64_t channel, uint16_t r, uint16_t g, uint16_t b) {
  return postArgs<ae_cmd::PseudoYWeightSet>(channel, true, r, g, b);
}

int CAEOrvak::GainConvergenceNormalizationSet(uint64_t channel, uint8_t enable) {
  return postArgs<ae_cmd::GainConvergenceNormalizationSet>(channel, true, enable);
}

int CAEOrvak::GainConvergenceNormalizationGet(uint64_t channel, uint8_t* enable) {
  return postGet<ae_cmd::GainConvergenceNormalizationGet>(channel, enable);
}

int CAEOrvak::MaxDGSet(uint64_t channel, uint32_t gain) {
  return postArgs<ae_cmd::MaxDGSet>(channel, true, gain);
}

int CAEOrvak::AeBodyDetectionSet(uint64_t channel, uint8_t enable) {
  return postArgs<ae_cmd::AeBodytectionSet>(channel, true, enable);
}

int CAEOrvak::FlickerDetectionTuningParamsConfigure(uint64_t channel,
                                                    const sAntiFlickerTuningParamters* params) {
  sAntiFlickerTuningParamters args = *params;
  return post<ae_cmd::FlickerDetecionTuningParamsSet>(channel, true, &args);
}

int CAEOrvak::ContextSwitchTransitionPointSet(uint64_t channel, uint32_t point) {
  return postArgs<ae_cmd::ContextSwitchTransitionPointSet>(channel, true, point);
}

}  // namespace irisk
