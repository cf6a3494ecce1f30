// The white-balance filter's commands as CAWBBase posts them: each code with its argument record.
// Codes 0 to 5 are those of every algorithm filter.

#pragma once

#include <cstdint>

#include "irisk/bases/proxies/algo_commands.h"
#include "irisk/records/awb_params.h"

namespace irisk {

struct sAWBPreflashRunCntArgs {
  uint8_t phase1Frames;
  uint8_t phase2Frames;
};

namespace awb_cmd {
using algo_cmd::ProcessFreqSet;
using algo_cmd::PropertyRead;
using algo_cmd::PropertyWrite;
using algo_cmd::Reset;
using algo_cmd::UpdateResume;
using algo_cmd::UpdateSuspend;

using ManualCCTSet = sCommand<6, sCAWBManualCCT>;
using CurrentCCTGet = sCommand<7, sValueArgs<uint32_t>>;
using ManualCCTRangeGet = sCommand<8, sTwoValuesArgs<uint32_t>>;
using ManualWBGainSet = sCommand<9, sCAWBManualWBGain>;
using ManualColorCalGainSet = sCommand<10, sCAWBManualColorCalGain>;
using PreflashRunCntSet = sCommand<19, sAWBPreflashRunCntArgs>;
using GainsUnderFlashSet = sCommand<20, sBTRGB16>;
using BracketingParamsSet = sCommand<22, sAWBBracketingParams>;
using Manual2ndGainSet = sCommand<24, sCAWBManual2ndGain>;
using Current2ndGainGet = sCommand<25, sThreeValuesArgs<uint32_t>>;
using HRUpdateSuspend = sCommand<26>;
using HRUpdateResume = sCommand<27>;
using HRParamSet = sCommand<28, sValueArgs<void*>>;
using MultiCamSessionSet = sCommand<29, sMultiCamSessionArgs>;
}  // namespace awb_cmd

}  // namespace irisk
