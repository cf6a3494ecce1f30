// The defective-pixel correction filter's life and its commands.

#include "irisk/stats/CDPCOrvak.h"

#include <algorithm>
#include <cstring>

#include "irisk/controller/channel_info.h"
#include "irisk/services/noise_model_curve.h"
#include "vrm/buffers/CBuffer.h"

namespace irisk {
namespace {

// The records that the commands carry.
struct sCaptureInfo {
  uint32_t first;
  uint32_t second;
};
struct sStaticDefects {
  const uint32_t* table;
  uint32_t count;
};
struct sValueEnable {
  uint32_t value;
  uint8_t enable;
};
struct sMode {
  uint8_t mode;
};
struct sCoefficients {
  uint32_t type;
  uint32_t index;
  int16_t coefficients[kDpcCoefficients];
};
struct sGainCaps {
  uint16_t first;
  uint16_t second;
};
struct sLowLight {
  uint16_t lux;
  uint8_t flag;
};
struct sProperty {
  uint32_t code;
  uint32_t value;
};

enum eCoefficientType : uint32_t {
  kCoefficientsHighEnd = 0,  // blocks 2 + index
  kCoefficientsLowEnd = 1,   // blocks index
  kCoefficientsFifth = 2,    // block 4
};

template <typename Record>
const Record& As(const void* arguments) {
  return *static_cast<const Record*>(arguments);
}

}  // namespace

/// A command: the least length of its arguments, the room its results need, and its handler.
struct CDPCOrvak::sCommandRow {
  int32_t command;
  uint32_t argumentBytes;
  uint32_t resultBytes;
  int (*handler)(CDPCOrvak& filter, void* arguments);
};

const CDPCOrvak::sCommandRow CDPCOrvak::kCommands[] = {
    {kCmdCaptureInfoSet, sizeof(sCaptureInfo), 0,
     [](CDPCOrvak& f, void* a) {
       f.captureInfo_[0] = As<sCaptureInfo>(a).first;
       f.captureInfo_[1] = As<sCaptureInfo>(a).second;
       return 0;
     }},
    {kCmdCaptureInfoGet, 0, sizeof(sCaptureInfo),
     [](CDPCOrvak& f, void* a) {
       *static_cast<sCaptureInfo*>(a) = {f.captureInfo_[0], f.captureInfo_[1]};
       return 0;
     }},
    {kCmdStaticDefectsTableSet, sizeof(sStaticDefects), 0,
     [](CDPCOrvak& f, void* a) {
       // The table comes from the sensor's calibration memory; a longer one than the filter
       // keeps is refused whole rather than cut.
       const sStaticDefects& defects = As<sStaticDefects>(a);
       if (defects.count > kMaxStaticDefects || (defects.count != 0 && defects.table == nullptr)) {
         return -1;
       }
       std::copy_n(defects.table, defects.count, f.staticDefects_);
       f.staticDefectCount_ = defects.count;
       return 0;
     }},
    {kCmdLux2KnobTableSet, sizeof(sLux2KnobTable), 0,
     [](CDPCOrvak& f, void* a) {
       const sLux2KnobTable& table = As<sLux2KnobTable>(a);
       if (table.pointCount < 1 || table.pointCount > kLuxPoints) {
         return -1;  // its interpolation would read outside the eight points
       }
       f.lux2Knob_ = table;
       return 0;
     }},
    {kCmdKnob2SettingsTableSet, sizeof(sLux2KnobTable), 0,
     [](CDPCOrvak& f, void* a) {
       f.knob2Settings_ = As<sLux2KnobTable>(a);
       return 0;
     }},
    {kCmdPerFrameParamsGet, 0, sizeof(sPerFrameParams),
     [](CDPCOrvak& f, void* a) {
       *static_cast<sPerFrameParams*>(a) = f.lastFrame_;
       return 0;
     }},
    {kCmdCtrlValueOverride, sizeof(sValueEnable), 0,
     [](CDPCOrvak& f, void* a) {
       f.overrides_.control = As<sValueEnable>(a).value;
       f.overrides_.controlEnabled = As<sValueEnable>(a).enable != 0;
       return 0;
     }},
    {kCmdMaxDynCountOverride, sizeof(sValueEnable), 0,
     [](CDPCOrvak& f, void* a) {
       f.overrides_.maxDynamicCount = As<sValueEnable>(a).value;
       f.overrides_.maxDynamicCountEnabled = As<sValueEnable>(a).enable != 0;
       return 0;
     }},
    {kCmdDynThreshold0Override, sizeof(sThresholdOverride), 0,
     [](CDPCOrvak& f, void* a) {
       f.overrides_.dynamic0 = As<sThresholdOverride>(a);
       return 0;
     }},
    {kCmdDynThreshold1Override, sizeof(sThresholdOverride), 0,
     [](CDPCOrvak& f, void* a) {
       f.overrides_.dynamic1 = As<sThresholdOverride>(a);
       return 0;
     }},
    {kCmdDespThreshold0Override, sizeof(sThresholdOverride), 0,
     [](CDPCOrvak& f, void* a) {
       f.overrides_.despeckle0 = As<sThresholdOverride>(a);
       return 0;
     }},
    {kCmdDespThreshold1Override, sizeof(sThresholdOverride), 0,
     [](CDPCOrvak& f, void* a) {
       f.overrides_.despeckle1 = As<sThresholdOverride>(a);
       return 0;
     }},
    {kCmdMaxCornerOverride, sizeof(sMaximumOverride), 0,
     [](CDPCOrvak& f, void* a) {
       f.overrides_.corner = As<sMaximumOverride>(a);
       return 0;
     }},
    {kCmdMaxEdgeOverride, sizeof(sMaximumOverride), 0,
     [](CDPCOrvak& f, void* a) {
       f.overrides_.edge = As<sMaximumOverride>(a);
       return 0;
     }},
    {kCmdMaxCenterOverride, sizeof(sMaximumOverride), 0,
     [](CDPCOrvak& f, void* a) {
       f.overrides_.centre = As<sMaximumOverride>(a);
       return 0;
     }},
    {kCmdSensorNoiseModelParamSet, sizeof(sSensorNoiseModel), 0, &NoiseModelSet},
    {kCmdSensorNoiseModelParamSet + 1, sizeof(sSensorNoiseModel), 0, &NoiseModelSet},
    {kCmdSensorNoiseModelParamSet + 2, sizeof(sSensorNoiseModel), 0, &NoiseModelSet},
    {kCmdCorrectionModeSet, sizeof(sMode), 0,
     [](CDPCOrvak& f, void* a) {
       f.correctionMode_ = As<sMode>(a).mode;
       return 0;
     }},
    {kCmdCoeffParamSet, sizeof(sCoefficients), 0,
     [](CDPCOrvak& f, void* a) {
       const sCoefficients& set = As<sCoefficients>(a);
       // Only blocks 0 to 4 exist.
       int16_t* block = nullptr;
       if (set.type == kCoefficientsLowEnd && set.index <= 2) {
         block = f.coefficientBlocks_[set.index];
       } else if (set.type == kCoefficientsHighEnd && set.index <= 2) {
         block = f.coefficientBlocks_[2 + set.index];
       } else if (set.type == kCoefficientsFifth) {
         block = f.coefficientBlocks_[4];
       } else if (set.type <= kCoefficientsFifth) {
         return -1;
       }
       if (block != nullptr) {
         std::copy_n(set.coefficients, kDpcCoefficients, block);
       }
       return 0;
     }},
    {kCmdGainCapSet, sizeof(sGainCaps), 0,
     [](CDPCOrvak& f, void* a) {
       f.gainCaps_[0] = As<sGainCaps>(a).first;
       f.gainCaps_[1] = As<sGainCaps>(a).second;
       return 0;
     }},
    {kCmdLowLightLuxSet, sizeof(sLowLight), 0,
     [](CDPCOrvak& f, void* a) {
       f.lowLightLux_ = As<sLowLight>(a).lux;
       f.lowLightFlag_ = As<sLowLight>(a).flag != 0;
       return 0;
     }},
    {kCmdPropertyWrite, sizeof(sProperty), 0,
     [](CDPCOrvak& f, void* a) {
       if (As<sProperty>(a).code == kPropertyRegularMode) {
         f.regularMode_ = As<sProperty>(a).value != 0;
       }
       return 0;
     }},
    {kCmdPropertyRead, sizeof(uint32_t), sizeof(sProperty),
     [](CDPCOrvak& f, void* a) {
       auto* property = static_cast<sProperty*>(a);
       if (property->code == kPropertyRegularMode) {
         property->value = f.regularMode_ ? 1 : 0;
       }
       return 0;
     }},
};

int CDPCOrvak::NoiseModelSet(CDPCOrvak& filter, void* arguments) {
  // Column g of the thresholds holds the model's deviations at the five levels for gain point g.
  const sSensorNoiseModel& model = As<sSensorNoiseModel>(arguments);
  for (unsigned point = 0; point < kGainPoints; ++point) {
    uint32_t deviations[kDpcNoiseLevels];
    computeNoiseModelCurve(&model, filter.gainPoints_[point], 8, filter.noiseLevels_,
                           kDpcNoiseLevels, deviations);
    for (unsigned level = 0; level < kDpcNoiseLevels; ++level) {
      filter.noiseThresholds_[level][point] =
          static_cast<uint16_t>(std::min<uint32_t>(deviations[level], 0xFFFF));
    }
  }
  return 0;
}

CDPCOrvak::CDPCOrvak(const char* name, vrm::CObject* parent, int priority, uint64_t channel)
    : CFilter(name, parent, priority, 1, 1, 1), channel_(channel) {
  // B4's four ones; the tuning's own blend tables are not known, so the others start at zero and
  // come from the tuning through kCmdCoeffParamSet.
  for (const unsigned position : {7, 15, 23}) {
    coefficientBlocks_[4][position] = 1024;
  }
  coefficientBlocks_[4][31] = -1024;
  if (channel < kChannels) {
    instances[channel] = this;
  }
  Spawn(kStackSize);
}

CDPCOrvak::~CDPCOrvak() {
  CmdTaskDie();
  if (channel_ < kChannels && instances[channel_] == this) {
    instances[channel_] = nullptr;
  }
}

int CDPCOrvak::CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) {
  const int result = CommandRun(type, length, room, arguments);
  if (result != 0) {
    // The framework answers 0 to a command that it is not told otherwise of.
    CmdAcknowledge(CmdDeferringRequest(), result);
  }
  return result;
}

int CDPCOrvak::CommandRun(uint64_t type, uint64_t length, uint64_t room, void* arguments) {
  const sCommandRow* row =
      std::ranges::find(kCommands, static_cast<int32_t>(type), &sCommandRow::command);
  if (row == std::end(kCommands) || length < row->argumentBytes) {
    return -1;
  }
  if (room < row->resultBytes) {
    // Nobody waits for the answer, or there is no room for it: the arguments stay the sender's.
    alignas(8) uint8_t scratch[64] = {};
    static_assert(sizeof(sPerFrameParams) <= sizeof(scratch));
    std::memcpy(scratch, arguments, std::min<uint64_t>(length, sizeof(scratch)));
    return row->handler(*this, scratch);
  }
  return row->handler(*this, arguments);
}

template <typename Arguments>
int CDPCOrvak::Call(eCommand command, Arguments* arguments) {
  return CmdCall(command, arguments);
}

int CDPCOrvak::CaptureInfoSet(uint32_t first, uint32_t second) {
  sCaptureInfo info{first, second};
  return Call(kCmdCaptureInfoSet, &info);
}

int CDPCOrvak::CaptureInfoGet(uint32_t* first, uint32_t* second) {
  sCaptureInfo info{};
  const int result = Call(kCmdCaptureInfoGet, &info);
  *first = info.first;
  *second = info.second;
  return result;
}

int CDPCOrvak::StaticDefectsTableSet(const uint32_t* table, uint32_t count) {
  sStaticDefects defects{table, count};
  return Call(kCmdStaticDefectsTableSet, &defects);
}

int CDPCOrvak::Lux2KnobTableSet(const sLux2KnobTable& table) {
  sLux2KnobTable copy = table;
  return Call(kCmdLux2KnobTableSet, &copy);
}

int CDPCOrvak::Knob2SettingsTableSet(const sLux2KnobTable& table) {
  sLux2KnobTable copy = table;
  return Call(kCmdKnob2SettingsTableSet, &copy);
}

int CDPCOrvak::PerFrameParamsGet(sPerFrameParams* params) {
  return Call(kCmdPerFrameParamsGet, params);
}

int CDPCOrvak::CtrlValueOverride(uint32_t value, bool enable) {
  sValueEnable record{value, enable};
  return Call(kCmdCtrlValueOverride, &record);
}

int CDPCOrvak::MaxDynCountOverride(uint32_t count, bool enable) {
  sValueEnable record{count, enable};
  return Call(kCmdMaxDynCountOverride, &record);
}

int CDPCOrvak::DynThreshold0Override(const sThresholdOverride& values) {
  sThresholdOverride copy = values;
  return Call(kCmdDynThreshold0Override, &copy);
}

int CDPCOrvak::DynThreshold1Override(const sThresholdOverride& values) {
  sThresholdOverride copy = values;
  return Call(kCmdDynThreshold1Override, &copy);
}

int CDPCOrvak::DespThreshold0Override(const sThresholdOverride& values) {
  sThresholdOverride copy = values;
  return Call(kCmdDespThreshold0Override, &copy);
}

int CDPCOrvak::DespThreshold1Override(const sThresholdOverride& values) {
  sThresholdOverride copy = values;
  return Call(kCmdDespThreshold1Override, &copy);
}

int CDPCOrvak::MaxCornerOverride(const sMaximumOverride& values) {
  sMaximumOverride copy = values;
  return Call(kCmdMaxCornerOverride, &copy);
}

int CDPCOrvak::MaxEdgeOverride(const sMaximumOverride& values) {
  sMaximumOverride copy = values;
  return Call(kCmdMaxEdgeOverride, &copy);
}

int CDPCOrvak::MaxCenterOverride(const sMaximumOverride& values) {
  sMaximumOverride copy = values;
  return Call(kCmdMaxCenterOverride, &copy);
}

int CDPCOrvak::SensorNoiseModelParamSet(const sSensorNoiseModel& model) {
  sSensorNoiseModel copy = model;
  return Call(kCmdSensorNoiseModelParamSet, &copy);
}

int CDPCOrvak::CorrectionModeSet(uint8_t mode) {
  sMode record{mode};
  return Call(kCmdCorrectionModeSet, &record);
}

int CDPCOrvak::CoeffParamSet(uint32_t type, uint32_t index,
                             const int16_t (&coefficients)[kDpcCoefficients]) {
  sCoefficients record{type, index, {}};
  std::copy_n(coefficients, kDpcCoefficients, record.coefficients);
  return Call(kCmdCoeffParamSet, &record);
}

int CDPCOrvak::GainCapSet(uint16_t first, uint16_t second) {
  sGainCaps record{first, second};
  return Call(kCmdGainCapSet, &record);
}

int CDPCOrvak::LowLightLuxSet(uint16_t lux, bool flag) {
  sLowLight record{lux, flag};
  return Call(kCmdLowLightLuxSet, &record);
}

int CDPCOrvak::PropertyWrite(uint32_t code, uint32_t value) {
  sProperty record{code, value};
  return Call(kCmdPropertyWrite, &record);
}

int CDPCOrvak::PropertyRead(uint32_t code, uint32_t* value) {
  sProperty record{code, *value};
  const int result = Call(kCmdPropertyRead, &record);
  *value = record.value;
  return result;
}

int CDPCOrvak::DbgLevelSet(int level) { return CObject::DbgLevelSet(level); }

void CDPCOrvak::Started() {
  frameNumber_ = -1;
  CFilter::Started();
}

void CDPCOrvak::Info() const {
  CFilter::Info();
  InfoPrint("  channel = %zu, static defects = %u, correction mode = %u\n", channel_,
            staticDefectCount_, correctionMode_);
  InfoPrint("  gain caps = %u, %u, low-light lux = %u (%s), property 1152 = %d\n", gainCaps_[0],
            gainCaps_[1], lowLightLux_, lowLightFlag_ ? "on" : "off", regularMode_ ? 1 : 0);
  InfoPrint("  lux-to-knob points = %u, last frame = %d\n", lux2Knob_.pointCount, frameNumber_);
}

}  // namespace irisk
