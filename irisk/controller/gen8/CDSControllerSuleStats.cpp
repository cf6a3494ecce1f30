// What a channel's configuration asks of its statistics filter and of the algorithm control: the
// statistics filter's streaming mode, components and default colour records, the other slot's
// statistics taken for focus, and a time-of-flight camera's processing.
//
// The statistics filter and the algorithm control have no classes in this image yet: a channel
// has neither, and each of these answers -1 without them.

#include "irisk/controller/gen8/CDSControllerSule.h"
#include "vrm/log/report.h"

namespace irisk {

int CDSControllerSule::CameraProcessingConfig(uint32_t /*channel*/) {
  return algoControl != nullptr ? 0 : BesAbsent("CameraProcessingConfig");
}

int CDSControllerSule::StatStreamingSet(sDSCChannelInfo* /*info*/) { return -1; }

int CDSControllerSule::StatComponentEnable(sDSCChannelInfo* /*info*/, uint32_t /*component*/,
                                           bool /*on*/) {
  return -1;
}

int CDSControllerSule::StatDefaultsApply(sDSCChannelInfo* info) {
  // The defaults stay in the channel's record, for the filter to take once there is one.
  sDSCChannelInfoSule& sule = suleInfo[info->channel];
  (void)sule;
  return -1;
}

int CDSControllerSule::SecondaryStatPipeSetup(sDSCChannelInfo* /*info*/) { return -1; }

int CDSControllerSule::UpdateSetFileParams(uint32_t channel) {
  const sDSCChannelInfoSule* sule = SuleInfoGet(channel);
  if (sule != nullptr &&
      (sule->bSetfileCsc != 0 || sule->bSetfileColorHist != 0 || sule->bSetfileGamma != 0)) {
    VRM_ERROR("%s [ch %u]: no statistics filter for the set file's colour records\n", Name(),
              channel);
  }
  return 0;
}

}  // namespace irisk
