// The configuration records built into the firmware from which the attention container starts
// its algorithm objects. The pre-processing, object-detection and feedback values are the
// product's; the attention post-processing values are our own choice (no trained attention
// configuration comes with the system), set so that the scores span the networks' quantised
// ranges.
#pragma once

#include <cstdint>

#include "irisk/attention/ad_post_proc.h"
#include "irisk/attention/ad_pre_proc.h"
#include "irisk/attention/od_proc.h"
#include "irisk/attention/ux_feedback.h"

namespace irisk {

/// The attention pre-processing record as the image carries it: the configuration and 48 bytes
/// that nothing reads.
struct FwDetectorMtPreProcConfigImage {
  FwDetectorMtPreProcConfig config;
  uint8_t reserved[48];
};
static_assert(sizeof(FwDetectorMtPreProcConfigImage) == 1216);

extern const FwDetectorMtPreProcConfigImage adPretestCfg_bin;
extern const FwDetectorMtPostProcConfig adPosttestCfg_bin;
extern const FwDetectorUxFeedbackProcConfig uxFeedbacktestCfg_bin;
extern const FwDetectorOdPreProcConfig odPreProcCfg_bin;
extern const FwDetectorOdPostProcConfig odPostProcCfg_bin;

}  // namespace irisk
