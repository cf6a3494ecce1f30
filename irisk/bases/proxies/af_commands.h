// The focus filter's commands as CAFBase posts them: each code with its argument record. Codes 0
// to 4 are those of every algorithm filter; the focus filter has no process-frequency command.

#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/bases/proxies/algo_commands.h"
#include "irisk/records/af_params.h"

namespace irisk {

struct sAFWindowWeightArgs {
  // One byte for each window, held in the record itself and not behind a pointer. WindowWeightSet
  // and WindowWeightGet share the record, so the weights of a read come back in these same bytes
  // and must be taken from the record after the command.
  uint8_t weights[kAFWindows];
};

// Both parameters travel by value, so nothing of the caller's has to outlive the call, unlike
// SearchPositionGet, whose record holds an address.
struct sAFManualPositionArgs {
  uint16_t position;
  uint32_t value;  // the proxy's second parameter
};
// The position fills bytes 0 and 1, and bytes 2 and 3 are padding that aligns the 32-bit value.
// Another 32-bit field placed before `value` would push it to 8 and stop the build here.
ASSERT_OFFSET(sAFManualPositionArgs, value, 4);

namespace af_cmd {
using algo_cmd::PropertyRead;
using algo_cmd::PropertyWrite;
using algo_cmd::Reset;
using algo_cmd::UpdateResume;
using algo_cmd::UpdateSuspend;

using WindowWeightSet = sCommand<5, sAFWindowWeightArgs>;
using WindowWeightGet = sCommand<6, sAFWindowWeightArgs>;
using SearchPositionSet = sCommand<7, sAFSearchPos>;
using SearchPositionGet = sCommand<8, sValueArgs<sAFSearchPos*>>;
using EarlyOutParamSet = sCommand<9, sAFEarlyOutParams>;
using EarlyOutParamGet = sCommand<10, sAFEarlyOutParams>;
using OneShot = sCommand<11>;
using PeakPredictEnable = sCommand<12, sValueArgs<bool>>;
using ManualPositionSet = sCommand<13, sAFManualPositionArgs>;
using FocusNowHintFWParamsSet = sCommand<14, sAFFocusNowHintFWParams>;
using FocusNowHintFWParamsGet = sCommand<15, sAFFocusNowHintFWParams>;
using NewCBAFStatsParamsSet = sCommand<16, sAFNewCBAFStatsParams>;
using NewCBAFStatsParamsGet = sCommand<17, sAFNewCBAFStatsParams>;
using NewCBAFSearchParamsSet = sCommand<18, sAFNewCBAFSearchParams>;
using NewCBAFSearchParamsGet = sCommand<19, sAFNewCBAFSearchParams>;
using ZarvoParamsSet = sCommand<20, sAFZarvoParams>;
using ZarvoParamsGet = sCommand<21, sAFZarvoParams>;
using FocusRangeRestrictionModeSet = sCommand<22, sAFFocusRangeRestrictionModeParams>;
using FocusRangeRestrictionModeGet = sCommand<23, sAFFocusRangeRestrictionModeParams>;
using FocusNowHintPreFlashFWGet = sCommand<24, sAFFocusNowHintPreFlashFWParams>;
using AllocateAFHistoryBuffers = sCommand<25, sValueArgs<uint32_t>>;
}  // namespace af_cmd

}  // namespace irisk
