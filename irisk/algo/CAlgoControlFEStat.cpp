// The statistics control adapter: every statistics-filter operation forwarded, as its statistics
// command, to the bound algorithm controls and unchanged to the bound statistics filter.
// This file: binding, the streaming mode, the windows, component regions, pixel filters and tiles.
#include "irisk/algo/CAlgoControlFEStat.h"

#include <cstring>

#include "irisk/algo/CAlgoControl.h"
#include "irisk/algo/algo_control_cmd_table.h"

namespace irisk {

CAlgoControlFEStat::CAlgoControlFEStat(const char* name, vrm::CObject* parent, int priority,
                                       uint64_t queueDepth, uint64_t channel)
    : CFEStatQuil(name, parent, priority, static_cast<uint32_t>(queueDepth), channel, 1, 7, 2) {}

void CAlgoControlFEStat::InitHandle(CAlgoControl* control, CAlgoControl* control2, CFEStat* filter,
                                    uint32_t channelIndex, uint32_t block) {
  algoControl = control;
  algoControl2 = control2;
  statFilter = filter;
  channel = channelIndex;
  statBlock = block;
}

int CAlgoControlFEStat::ModeSet(eStreamingMode mode, bool apply) {
  return statFilter != nullptr ? statFilter->ModeSet(mode, apply) : 0;
}

int CAlgoControlFEStat::ModeGet(eStreamingMode* mode) {
  return statFilter != nullptr ? statFilter->ModeGet(mode) : 0;
}

int CAlgoControlFEStat::AEPixelThresholdSet(uint32_t low, uint32_t high, bool apply) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AEPixelThresholdSet(this->channel, Block(), low, high, apply);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AEPixelThresholdSet(low, high, apply);
  }
  return result;
}

int CAlgoControlFEStat::AEWindowSet(int window, const sBTRect* rect, bool apply) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AEWindowSet(this->channel, Block(), window, rect, apply);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AEWindowSet(window, rect, apply);
  }
  return result;
}

int CAlgoControlFEStat::AEWindowGet(int window, sBTRect* rect) {
  if (statFilter != nullptr) {
    return statFilter->AEWindowGet(window, rect);
  }
  return algoControl != nullptr ? algoControl->AEWindowGet(this->channel, Block(), window, rect)
                                : -1;
}

int CAlgoControlFEStat::AEWindowEnable(int window, bool enable, bool apply) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AEWindowEnable(this->channel, Block(), window, enable, apply);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AEWindowEnable(window, enable, apply);
  }
  return result;
}

int CAlgoControlFEStat::AFPixelThresholdSet(uint32_t low, uint32_t high, bool apply) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AFPixelThresholdSet(this->channel, Block(), low, high, apply);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AFPixelThresholdSet(low, high, apply);
  }
  return result;
}

int CAlgoControlFEStat::AFWindowSet(int window, const sBTRect* rect, bool apply) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AFWindowSet(this->channel, Block(), window, rect, apply);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AFWindowSet(window, rect, apply);
  }
  return result;
}

int CAlgoControlFEStat::AFWindowGet(int window, sBTRect* rect) {
  if (statFilter != nullptr) {
    return statFilter->AFWindowGet(window, rect);
  }
  return algoControl != nullptr ? algoControl->AFWindowGet(this->channel, Block(), window, rect)
                                : -1;
}

int CAlgoControlFEStat::AFWindowEnable(int window, bool enable, bool apply) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AFWindowEnable(this->channel, Block(), window, enable, apply);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AFWindowEnable(window, enable, apply);
  }
  return result;
}

int CAlgoControlFEStat::AFWindowsSet(const sCFEStatAFWindowsSet* windows, bool apply) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AFWindowsSet(this->channel, Block(), windows, apply);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AFWindowsSet(windows, apply);
  }
  return result;
}

int CAlgoControlFEStat::AWBWindowSet(int window, const sBTRect* rect, bool apply) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AWBWindowSet(this->channel, Block(), window, rect, apply);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AWBWindowSet(window, rect, apply);
  }
  return result;
}

int CAlgoControlFEStat::AWBWindowGet(int window, sBTRect* rect) {
  if (statFilter != nullptr) {
    return statFilter->AWBWindowGet(window, rect);
  }
  return algoControl != nullptr ? algoControl->AWBWindowGet(this->channel, Block(), window, rect)
                                : -1;
}

int CAlgoControlFEStat::AWBWindowEnable(int window, bool enable, bool apply) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AWBWindowEnable(this->channel, Block(), window, enable, apply);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AWBWindowEnable(window, enable, apply);
  }
  return result;
}

int CAlgoControlFEStat::DPRConfig(eFEStatsChannel channel, uint8_t first, uint16_t second,
                                  bool apply) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->StatDPRConfig(this->channel, Block(), channel, first, second, apply);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->DPRConfig(channel, first, second, apply);
  }
  return result;
}

int CAlgoControlFEStat::ComponentRegionSet(eCFEStatComponent component, const sBTRect* rect,
                                           bool apply) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->StatComponentRegionSet(this->channel, Block(), component, rect, apply);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->ComponentRegionSet(component, rect, apply);
  }
  return result;
}

int CAlgoControlFEStat::ComponentRegionGet(eCFEStatComponent component, sBTRect* rect) {
  if (statFilter != nullptr) {
    return statFilter->ComponentRegionGet(component, rect);
  }
  return algoControl != nullptr
             ? algoControl->StatComponentRegionGet(this->channel, Block(), component, rect)
             : -1;
}

int CAlgoControlFEStat::ComponentEnable(eCFEStatComponent component, bool enable, bool apply) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->StatComponentEnable(this->channel, Block(), component, enable, apply);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->ComponentEnable(component, enable, apply);
  }
  return result;
}

int CAlgoControlFEStat::AWBAEPixelFilterSel(uint32_t window,
                                            const sCFEStatPixelFilterSelect* select, bool apply) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AWBAEPixelFilterSel(this->channel, Block(), window, select, apply);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AWBAEPixelFilterSel(window, select, apply);
  }
  return result;
}

int CAlgoControlFEStat::TilePixelFilterSel(const sCFEStatPixelFilterSelect* select, bool apply) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->StatTilePixelFilterSel(this->channel, Block(), select, apply);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->TilePixelFilterSel(select, apply);
  }
  return result;
}

int CAlgoControlFEStat::TileIntervalSet(uint16_t x, uint16_t y, bool apply) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->StatTileIntervalSet(this->channel, Block(), x, y, apply);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->TileIntervalSet(x, y, apply);
  }
  return result;
}

}  // namespace irisk
