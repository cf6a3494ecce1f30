// The statistics control adapter's focus statistics: face windows, the floating window, the 2-D and
// horizontal filters, the bracket-capture window, the sum modes and the focus tiles, each forwarded
// as its statistics command to the bound algorithm controls and unchanged to the bound statistics
// filter.
#include <cstring>

#include "irisk/algo/CAlgoControl.h"
#include "irisk/algo/CAlgoControlFEStat.h"
#include "irisk/algo/algo_control_cmd_table.h"

namespace irisk {

int CAlgoControlFEStat::AF4FDWindowSet(uint16_t window, uint16_t scale, bool apply) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AF4FDWindowSet(this->channel, Block(), window, scale, apply);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AF4FDWindowSet(window, scale, apply);
  }
  return result;
}

int CAlgoControlFEStat::AF4FDEnableSet(bool enable, bool apply) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AF4FDEnableSet(this->channel, Block(), enable, apply);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AF4FDEnableSet(enable, apply);
  }
  return result;
}

int CAlgoControlFEStat::AFFloatingWindowSet(uint16_t windowMask, bool apply) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AFFloatingWindowSet(this->channel, Block(), windowMask, apply);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AFFloatingWindowSet(windowMask, apply);
  }
  return result;
}

int CAlgoControlFEStat::AF2DFilterCoefSet(eFEAF2DFitlerColorSpace space, uint16_t value,
                                          const int16_t* coefficients) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AF2DFilterCoefSet(this->channel, Block(), space, value, coefficients);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AF2DFilterCoefSet(space, value, coefficients);
  }
  return result;
}

int CAlgoControlFEStat::AF2DFilterCoefGet(eFEAF2DFitlerColorSpace space, uint16_t value,
                                          int16_t* coefficients) {
  if (statFilter != nullptr) {
    return statFilter->AF2DFilterCoefGet(space, value, coefficients);
  }
  return algoControl != nullptr
             ? algoControl->AF2DFilterCoefGet(this->channel, Block(), space, value, coefficients)
             : -1;
}

int CAlgoControlFEStat::AFHorzFiltCoefSet(const int16_t* coefficients) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AFHorzFiltCoefSet(this->channel, Block(), coefficients);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AFHorzFiltCoefSet(coefficients);
  }
  return result;
}

int CAlgoControlFEStat::AFHorzFiltEnableSet(bool f0, bool f1, bool f2, bool f3) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AFHorzFiltEnableSet(this->channel, Block(), f0, f1, f2, f3);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AFHorzFiltEnableSet(f0, f1, f2, f3);
  }
  return result;
}

int CAlgoControlFEStat::AFHorzFiltSumModeSet(uint16_t windows, bool m0, bool m1, bool m2, bool m3) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AFHorzFiltSumModeSet(this->channel, Block(), windows, m0, m1, m2, m3);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AFHorzFiltSumModeSet(windows, m0, m1, m2, m3);
  }
  return result;
}

int CAlgoControlFEStat::AFHorzFiltThdSet(uint16_t t0, uint16_t t1, uint16_t t2, uint16_t t3) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AFHorzFiltThdSet(this->channel, Block(), t0, t1, t2, t3);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AFHorzFiltThdSet(t0, t1, t2, t3);
  }
  return result;
}

int CAlgoControlFEStat::AFWindow4BracketCaptureSet(int window, const sBTRect* rect, bool apply) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AFWindow4BracketCaptureSet(this->channel, Block(), window, rect, apply);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AFWindow4BracketCaptureSet(window, rect, apply);
  }
  return result;
}

int CAlgoControlFEStat::AFWindow4BracketCaptureConfigured(bool apply) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AFWindow4BracketCaptureConfigured(this->channel, Block(), apply);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AFWindow4BracketCaptureConfigured(apply);
  }
  return result;
}

int CAlgoControlFEStat::AFBayerYSumModeSet(uint16_t windowMask, uint8_t mode, uint8_t mode2) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AFBayerYSumModeSet(this->channel, Block(), windowMask, mode, mode2);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AFBayerYSumModeSet(windowMask, mode, mode2);
  }
  return result;
}

int CAlgoControlFEStat::AFSumEnableSet(bool enable) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AFSumEnableSet(this->channel, Block(), enable);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AFSumEnableSet(enable);
  }
  return result;
}

int CAlgoControlFEStat::AFSum2EnableSet(bool enable) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AFSum2EnableSet(this->channel, Block(), enable);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AFSum2EnableSet(enable);
  }
  return result;
}

int CAlgoControlFEStat::AFCountValidPixEnableSet(bool enable) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AFCountValidPixEnableSet(this->channel, Block(), enable);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AFCountValidPixEnableSet(enable);
  }
  return result;
}

int CAlgoControlFEStat::AFCamYSumModeSet(uint16_t windowMask, uint8_t mode, uint8_t mode2) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AFCamYSumModeSet(this->channel, Block(), windowMask, mode, mode2);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AFCamYSumModeSet(windowMask, mode, mode2);
  }
  return result;
}

int CAlgoControlFEStat::AFCamYOutputFunctionSet(uint8_t a0, uint8_t b0, uint8_t c0, uint8_t d0) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AFCamYOutputFunctionSet(this->channel, Block(), a0, b0, c0, d0);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AFCamYOutputFunctionSet(a0, b0, c0, d0);
  }
  return result;
}

int CAlgoControlFEStat::AFBayerYOutputFunctionSet(uint8_t a0, uint8_t b0, uint8_t c0, uint8_t d0,
                                                  uint8_t e0, uint8_t f0) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AFBayerYOutputFunctionSet(this->channel, Block(), a0, b0, c0, d0, e0, f0);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AFBayerYOutputFunctionSet(a0, b0, c0, d0, e0, f0);
  }
  return result;
}

int CAlgoControlFEStat::AF4FDSourceSet(bool useOther, uint64_t channel, bool apply) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AF4FDSourceSet(this->channel, Block(), useOther, channel, apply);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AF4FDSourceSet(useOther, channel, apply);
  }
  return result;
}

int CAlgoControlFEStat::AF4FDSourceGet(uint64_t* channel, bool apply) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AF4FDSourceGet(this->channel, Block(), channel, apply);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AF4FDSourceGet(channel, apply);
  }
  return result;
}

int CAlgoControlFEStat::AFTileSetup(const sBTRect* region, bool apply) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->StatAFTileSetup(this->channel, Block(), region, apply);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AFTileSetup(region, apply);
  }
  return result;
}

}  // namespace irisk
