// The set-ups of the generation-12 layer whose programming is not built yet. Each answers -1
// through SetupAbsent, which logs the set-up's name once per channel; nothing here reports a
// success. A set-up's owner replaces its row with the real function in a file of its own.
#include "irisk/algo/wexa/CAlgoControlWexa.h"
#include "vrm/buffers/CBuffer.h"

namespace irisk {

#define WEXA_SETUP_ABSENT(name) \
  int CAlgoControlWexa::name(uint64_t channel, sEntry*) { return SetupAbsent(channel, #name); }

// Statistics and the raw path's front.
WEXA_SETUP_ABSENT(FEStatSetup)
WEXA_SETUP_ABSENT(PDPSetup)
WEXA_SETUP_ABSENT(PDCSetup)
// Bayer, demosaic, YUV and tone.
WEXA_SETUP_ABSENT(RNFSetup)
WEXA_SETUP_ABSENT(RVFSetup)
WEXA_SETUP_ABSENT(HRDSetup)
WEXA_SETUP_ABSENT(LSCSetup)
WEXA_SETUP_ABSENT(WBGSetup)
WEXA_SETUP_ABSENT(HRSetup)
WEXA_SETUP_ABSENT(DemosaicSetup)
WEXA_SETUP_ABSENT(CCFSetup)
WEXA_SETUP_ABSENT(FSCLSetup)
WEXA_SETUP_ABSENT(MBNRSetup)
WEXA_SETUP_ABSENT(CTFSetup)
WEXA_SETUP_ABSENT(NFSetup)
WEXA_SETUP_ABSENT(YSHSetup)
WEXA_SETUP_ABSENT(CCMSetup)
WEXA_SETUP_ABSENT(LTMSetup)
WEXA_SETUP_ABSENT(GOCSetup)
WEXA_SETUP_ABSENT(LCESetup)
WEXA_SETUP_ABSENT(ToneCurveSetup)
WEXA_SETUP_ABSENT(ColorRangeSetup)
WEXA_SETUP_ABSENT(SBMSetup)
WEXA_SETUP_ABSENT(HueMapSetup)

#undef WEXA_SETUP_ABSENT

int CAlgoControlWexa::StatDecimationProcess(uint64_t channel, uint8_t, sMetaData*,
                                            sFrameExtraInfo*) {
  return SetupAbsent(channel, "StatDecimationProcess");
}
int CAlgoControlWexa::DecimationAndCropUpdate(uint64_t channel, uint8_t) {
  return SetupAbsent(channel, "DecimationAndCropUpdate");
}
int CAlgoControlWexa::MakeMotiontable(uint16_t*, uint64_t, sMetaData*, float, float*) {
  return SetupAbsent(0, "MakeMotiontable");
}

}  // namespace irisk
