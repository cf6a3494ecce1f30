// The AF filters of the two front-end statistics blocks, programmed once a frame for each enabled
// block: the untuned defaults, the full configuration from the sensor's tuning with the filter sets
// that the frame's gain chooses, and the override that makes two band-pass filters pass-through.
// The filter sets chosen go into the block's statistics header, which the host receives.
#include <algorithm>

#include "irisk/algo/wexa/CAlgoControlWexa.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/engine/blocks/stats/CISPFEStatsDrvWexa.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CTuningParamService.h"
#include "irisk/stats/af_stats_program.h"

namespace irisk {
namespace {

CSensorTuningParam* TuningOf(const sMetaData* metadata) {
  const CTuningParamService* service = CTuningParamService::instance;
  return service != nullptr && metadata != nullptr ? service->TuningParamsByID(metadata->sensorId)
                                                   : nullptr;
}

}  // namespace

CISPFEStatsDrv* CAlgoControlWexa::StatsDriver(uint64_t channel, uint8_t instance) {
  sAlgoControlWexaCh* w = WexaChannelGet(channel);
  if (w == nullptr || instance >= kWexaStatInstances) {
    return nullptr;
  }
  // Through the interface: the driver's class is the statistics package's.
  CISPFEStatsDrv* d = w->feStatsDrv[instance];
  return d;
}

int CAlgoControlWexa::MetaDataProcessConfigDefaultAFStats(uint64_t channel, uint8_t instance,
                                                          sMetaData* metadata) {
  if (instance > 2) {
    return -1;
  }
  if (_FE_3A_Stats_Wexa* header =
          instance < kStatBlocks ? StatHeader(channel, instance) : nullptr) {
    af_stats::BandsClear(*header);
  }
  CISPFEStatsDrv* d = StatsDriver(channel, instance);
  if (instance == 2 || d == nullptr) {
    return 0;
  }
  d->AFInSelSet(1);
  CSensorTuningParam* tuning = TuningOf(metadata);
  const sAfStatsConfig* record = tuning != nullptr ? tuning->GetAfStatsConfig() : nullptr;
  if (record == nullptr) {
    return 0;
  }
  af_stats::ProgramDefault(*d, *record, WexaChannelGet(channel)->stats.afLut);
  return 0;
}

int CAlgoControlWexa::MetaDataProcessConfigAFZarvoOverride(uint64_t channel, uint8_t instance,
                                                           sMetaData*) {
  CISPFEStatsDrv* d = StatsDriver(channel, instance);
  if (d == nullptr) {
    return -1;
  }
  af_stats::ProgramZarvoOverride(*d);
  return 0;
}

int CAlgoControlWexa::MetaDataProcessConfigAFStats(uint64_t channel, uint8_t instance,
                                                   sMetaData* metadata) {
  CISPFEStatsDrv* d = StatsDriver(channel, instance);
  _FE_3A_Stats_Wexa* header = StatHeader(channel, instance);
  if (d == nullptr || header == nullptr || metadata == nullptr) {
    return -1;
  }
  uint16_t deviation[af_stats::kNoiseLevels];
  af_stats::NoiseDeviation(*metadata, deviation);
  af_stats::ProgramNoiseFilter(*d, deviation);
  af_stats::BandsClear(*header);
  d->AFInSelSet(1);
  CSensorTuningParam* tuning = TuningOf(metadata);
  const sAfStatsConfig* record = tuning != nullptr ? tuning->GetAfStatsConfig() : nullptr;
  if (record == nullptr) {
    return 0;
  }
  // The gain that chooses the filter sets: the three gains' product, at most the larger of the
  // mode's cap and the frame's limit, as a 16-bit value.
  const sMetaFocusInputs& focus = metadata->focus;
  uint32_t cap = 0;
  tuning->MaxGainCap(static_cast<int>(metadata->modeValue), &cap);
  const uint64_t product = uint64_t{focus.aeGain0} * focus.aeGain1 * focus.aeGain2 >> 16;
  const auto gain =
      static_cast<uint16_t>(std::min<uint64_t>(product, std::max<uint32_t>(cap, focus.gainCap)));
  const bool tunedClips =
      metadata->statsGen12.afClipModeWord == 1 && metadata->statsGen12.afClipLimitDisable == 0;
  af_stats::ProgramTuned(*d, *record, tunedClips, WexaChannelGet(channel)->stats.afLut);
  af_stats::ProgramBands(*d, *record, gain, *header);
  return 0;
}

}  // namespace irisk
