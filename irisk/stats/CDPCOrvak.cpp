// The defective-pixel correction filter's life and its commands.

#include "irisk/stats/CDPCOrvak.h"

#include <algorithm>
#include <cstring>

#include "irisk/records/sensor_noise_model.h"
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
  // The command carries the pointer and not the entries. They are read when the handler runs, so
  // the table must last until then.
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

// The two ends overlap: low-end index 2 and high-end index 0 both name block 2, and high-end index
// 2 names the same block 4 as kCoefficientsFifth.
enum eCoefficientType : uint32_t {
  kCoefficientsHighEnd = 0,  // blocks 2 + index
  kCoefficientsLowEnd = 1,   // blocks index
  kCoefficientsFifth = 2,    // block 4
};

// Reads a command's arguments as its record, without a check of its own. It relies on CommandRun
// having refused arguments shorter than the row's argumentBytes.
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
  // The one pointer serves for input and output: a handler with results writes them over its
  // arguments.
  int (CDPCOrvak::*handler)(void* arguments);
};

// CommandRun searches this table by command number, so a handler that is not listed cannot be
// reached. The sizes are what protects the handlers: argumentBytes must cover all that a handler
// reads, and resultBytes all that it writes. Three consecutive numbers share the noise-model
// handler, which does not learn which of them was sent.
const CDPCOrvak::sCommandRow CDPCOrvak::kCommands[] = {
    {kCmdCaptureInfoSet, sizeof(sCaptureInfo), 0, &CDPCOrvak::CmdCaptureInfoSet},
    {kCmdCaptureInfoGet, 0, sizeof(sCaptureInfo), &CDPCOrvak::CmdCaptureInfoGet},
    {kCmdStaticDefectsTableSet, sizeof(sStaticDefects), 0, &CDPCOrvak::CmdStaticDefectsTableSet},
    {kCmdLux2KnobTableSet, sizeof(sLux2KnobTable), 0, &CDPCOrvak::CmdLux2KnobTableSet},
    {kCmdKnob2SettingsTableSet, sizeof(sLux2KnobTable), 0, &CDPCOrvak::CmdKnob2SettingsTableSet},
    {kCmdPerFrameParamsGet, 0, sizeof(sPerFrameParams), &CDPCOrvak::CmdPerFrameParamsGet},
    {kCmdCtrlValueOverride, sizeof(sValueEnable), 0, &CDPCOrvak::CmdCtrlValueOverride},
    {kCmdMaxDynCountOverride, sizeof(sValueEnable), 0, &CDPCOrvak::CmdMaxDynCountOverride},
    {kCmdDynThreshold0Override, sizeof(sThresholdOverride), 0,
     &CDPCOrvak::CmdDynThreshold0Override},
    {kCmdDynThreshold1Override, sizeof(sThresholdOverride), 0,
     &CDPCOrvak::CmdDynThreshold1Override},
    {kCmdDespThreshold0Override, sizeof(sThresholdOverride), 0,
     &CDPCOrvak::CmdDespThreshold0Override},
    {kCmdDespThreshold1Override, sizeof(sThresholdOverride), 0,
     &CDPCOrvak::CmdDespThreshold1Override},
    {kCmdMaxCornerOverride, sizeof(sMaximumOverride), 0, &CDPCOrvak::CmdMaxCornerOverride},
    {kCmdMaxEdgeOverride, sizeof(sMaximumOverride), 0, &CDPCOrvak::CmdMaxEdgeOverride},
    {kCmdMaxCenterOverride, sizeof(sMaximumOverride), 0, &CDPCOrvak::CmdMaxCenterOverride},
    {kCmdSensorNoiseModelParamSet, sizeof(sSensorNoiseModel), 0,
     &CDPCOrvak::CmdSensorNoiseModelParamSet},
    {kCmdSensorNoiseModelParamSet + 1, sizeof(sSensorNoiseModel), 0,
     &CDPCOrvak::CmdSensorNoiseModelParamSet},
    {kCmdSensorNoiseModelParamSet + 2, sizeof(sSensorNoiseModel), 0,
     &CDPCOrvak::CmdSensorNoiseModelParamSet},
    {kCmdCorrectionModeSet, sizeof(sMode), 0, &CDPCOrvak::CmdCorrectionModeSet},
    {kCmdCoeffParamSet, sizeof(sCoefficients), 0, &CDPCOrvak::CmdCoeffParamSet},
    {kCmdGainCapSet, sizeof(sGainCaps), 0, &CDPCOrvak::CmdGainCapSet},
    {kCmdLowLightLuxSet, sizeof(sLowLight), 0, &CDPCOrvak::CmdLowLightLuxSet},
    {kCmdPropertyWrite, sizeof(sProperty), 0, &CDPCOrvak::CmdPropertyWrite},
    {kCmdPropertyRead, sizeof(uint32_t), sizeof(sProperty), &CDPCOrvak::CmdPropertyRead},
};

int CDPCOrvak::CmdCaptureInfoSet(void* arguments) {
  captureInfo_[0] = As<sCaptureInfo>(arguments).first;
  captureInfo_[1] = As<sCaptureInfo>(arguments).second;
  return 0;
}

// Writes into the argument buffer, which CommandRun guarantees to have room for the record.
int CDPCOrvak::CmdCaptureInfoGet(void* arguments) {
  *static_cast<sCaptureInfo*>(arguments) = {captureInfo_[0], captureInfo_[1]};
  return 0;
}

int CDPCOrvak::CmdStaticDefectsTableSet(void* arguments) {
  // The table comes from the sensor's calibration memory; one longer than the filter keeps is
  // refused whole rather than cut.
  const sStaticDefects& defects = As<sStaticDefects>(arguments);
  // A null table is accepted with a count of 0, which empties the list. On refusal the earlier
  // table and its count both stay in force.
  if (defects.count > kMaxStaticDefects || (defects.count != 0 && defects.table == nullptr)) {
    return -1;
  }
  std::copy_n(defects.table, defects.count, staticDefects_);
  staticDefectCount_ = defects.count;
  return 0;
}

int CDPCOrvak::CmdLux2KnobTableSet(void* arguments) {
  const sLux2KnobTable& table = As<sLux2KnobTable>(arguments);
  // Zero points are refused as well as too many, and the table held so far is kept.
  if (table.pointCount < 1 || table.pointCount > kLuxPoints) {
    return -1;  // its interpolation would read outside the eight points
  }
  lux2Knob_ = table;
  return 0;
}

int CDPCOrvak::CmdKnob2SettingsTableSet(void* arguments) {
  knob2Settings_ = As<sLux2KnobTable>(arguments);
  return 0;
}

int CDPCOrvak::CmdPerFrameParamsGet(void* arguments) {
  *static_cast<sPerFrameParams*>(arguments) = lastFrame_;
  return 0;
}

int CDPCOrvak::CmdCtrlValueOverride(void* arguments) {
  // The value is stored even when enable is 0; the flag beside it tells whether it is meant to
  // apply.
  overrides_.control = As<sValueEnable>(arguments).value;
  overrides_.controlEnabled = As<sValueEnable>(arguments).enable != 0;
  return 0;
}

int CDPCOrvak::CmdMaxDynCountOverride(void* arguments) {
  overrides_.maxDynamicCount = As<sValueEnable>(arguments).value;
  overrides_.maxDynamicCountEnabled = As<sValueEnable>(arguments).enable != 0;
  return 0;
}

int CDPCOrvak::CmdDynThreshold0Override(void* arguments) {
  overrides_.dynamic0 = As<sThresholdOverride>(arguments);
  return 0;
}

int CDPCOrvak::CmdDynThreshold1Override(void* arguments) {
  overrides_.dynamic1 = As<sThresholdOverride>(arguments);
  return 0;
}

int CDPCOrvak::CmdDespThreshold0Override(void* arguments) {
  overrides_.despeckle0 = As<sThresholdOverride>(arguments);
  return 0;
}

int CDPCOrvak::CmdDespThreshold1Override(void* arguments) {
  overrides_.despeckle1 = As<sThresholdOverride>(arguments);
  return 0;
}

int CDPCOrvak::CmdMaxCornerOverride(void* arguments) {
  overrides_.corner = As<sMaximumOverride>(arguments);
  return 0;
}

int CDPCOrvak::CmdMaxEdgeOverride(void* arguments) {
  overrides_.edge = As<sMaximumOverride>(arguments);
  return 0;
}

int CDPCOrvak::CmdMaxCenterOverride(void* arguments) {
  overrides_.centre = As<sMaximumOverride>(arguments);
  return 0;
}

// The model itself is not kept. Its effect is worked out once, from the gain points and noise
// levels held at this moment, so a later change to either needs the command again.
int CDPCOrvak::CmdSensorNoiseModelParamSet(void* arguments) {
  // Column g of the thresholds holds the model's deviations at the five levels for gain point g.
  const sSensorNoiseModel& model = As<sSensorNoiseModel>(arguments);
  for (unsigned point = 0; point < kGainPoints; ++point) {
    // One gain point's curve, indexed by level. The inner loop turns it into a column of the
    // table, whose first index is the level.
    uint32_t deviations[kDpcNoiseLevels];
    computeNoiseModelCurve(&model, gainPoints_[point], 8, noiseLevels_, kDpcNoiseLevels,
                           deviations);
    for (unsigned level = 0; level < kDpcNoiseLevels; ++level) {
      // Deviations have 32 bits and thresholds 16: 70000 is stored as 65535, where a plain cast
      // would wrap it to 4464.
      noiseThresholds_[level][point] =
          static_cast<uint16_t>(std::min<uint32_t>(deviations[level], 0xFFFF));
    }
  }
  return 0;
}

int CDPCOrvak::CmdCorrectionModeSet(void* arguments) {
  correctionMode_ = As<sMode>(arguments).mode;
  return 0;
}

int CDPCOrvak::CmdCoeffParamSet(void* arguments) {
  const sCoefficients& set = As<sCoefficients>(arguments);
  // Only blocks 0 to 4 exist: an index that would name another is refused.
  int16_t* block = nullptr;
  // Low-end index 1 is block 1, and high-end index 1 is block 2 + 1 = 3. The limit of 2 keeps the
  // highest reachable block at 4 for both types.
  if (set.type == kCoefficientsLowEnd && set.index <= 2) {
    block = coefficientBlocks_[set.index];
  } else if (set.type == kCoefficientsHighEnd && set.index <= 2) {
    block = coefficientBlocks_[2 + set.index];
  } else if (set.type == kCoefficientsFifth) {
    // The index is not looked at for this type, so whatever value it carries is accepted.
    block = coefficientBlocks_[4];
  } else if (set.type <= kCoefficientsFifth) {
    // Reached by a known type with an index above 2. An unknown type passes this branch by, leaves
    // block null, and is answered with 0 without changing anything.
    return -1;
  }
  if (block != nullptr) {
    std::copy_n(set.coefficients, kDpcCoefficients, block);
  }
  return 0;
}

int CDPCOrvak::CmdGainCapSet(void* arguments) {
  gainCaps_[0] = As<sGainCaps>(arguments).first;
  gainCaps_[1] = As<sGainCaps>(arguments).second;
  return 0;
}

int CDPCOrvak::CmdLowLightLuxSet(void* arguments) {
  lowLightLux_ = As<sLowLight>(arguments).lux;
  lowLightFlag_ = As<sLowLight>(arguments).flag != 0;
  return 0;
}

int CDPCOrvak::CmdPropertyWrite(void* arguments) {
  // Other codes are passed over and still answered with 0, so a 0 does not prove that the property
  // exists.
  if (As<sProperty>(arguments).code == kPropertyRegularMode) {
    regularMode_ = As<sProperty>(arguments).value != 0;
  }
  return 0;
}

int CDPCOrvak::CmdPropertyRead(void* arguments) {
  auto* property = static_cast<sProperty*>(arguments);
  // For an unknown code the value field keeps what the sender put there.
  if (property->code == kPropertyRegularMode) {
    property->value = regularMode_ ? 1 : 0;
  }
  return 0;
}

// The channel decides whether the filter can be found through instances: one at or past kChannels
// is accepted but not entered. A second filter for the same channel takes over the entry of the
// first.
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
  // Comes last because the task may work with the state set above as soon as it runs.
  Spawn(kStackSize);
}

// Ends the task before emptying the entry and losing the members, the reverse of the constructor's
// order. The entry is cleared only if it still points to this object, so a filter that was
// replaced does not remove its successor.
CDPCOrvak::~CDPCOrvak() {
  CmdTaskDie();
  if (channel_ < kChannels && instances[channel_] == this) {
    instances[channel_] = nullptr;
  }
}

// Runs the command and acknowledges it explicitly only on failure; a result of 0 is left to the
// framework.
int CDPCOrvak::CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) {
  const int result = CommandRun(type, length, room, arguments);
  if (result != 0) {
    // The framework answers 0 to a command that it is not told otherwise of.
    CmdAcknowledge(CmdDeferringRequest(), result);
  }
  return result;
}

// Finds the command's row, checks the sizes and calls the handler. An unknown command or too short
// a record gives -1 before any handler runs.
int CDPCOrvak::CommandRun(uint64_t type, uint64_t length, uint64_t room, void* arguments) {
  const sCommandRow* row =
      std::ranges::find(kCommands, static_cast<int32_t>(type), &sCommandRow::command);
  if (row == std::end(kCommands) || length < row->argumentBytes) {
    return -1;
  }
  // A row without results has resultBytes 0, and room cannot be below that, so the setters go
  // straight to the call at the end. Three commands can come this way: the two getters and the
  // property read.
  if (room < row->resultBytes) {
    // Nobody waits for the answer, or there is no room for it: the arguments stay the sender's.
    alignas(8) uint8_t scratch[64] = {};
    static_assert(sizeof(sPerFrameParams) <= sizeof(scratch));
    // Copies the input, since a handler may need it: a property read of 4 bytes brings its code
    // along, and its answer goes into the scratch bytes and is dropped. Whatever the sender did
    // not supply stays zero.
    std::memcpy(scratch, arguments, std::min<uint64_t>(length, sizeof(scratch)));
    return (this->*row->handler)(scratch);
  }
  return (this->*row->handler)(arguments);
}

// Passes the caller's own record, so that results written by the handler come back in it.
template <typename Arguments>
int CDPCOrvak::Call(eCommand command, Arguments* arguments) {
  return CmdCall(command, arguments);
}

// Takes the record by value, for commands that return nothing but their status.
template <typename Arguments>
int CDPCOrvak::Send(eCommand command, Arguments arguments) {
  return CmdCall(command, &arguments);
}

int CDPCOrvak::CaptureInfoSet(uint32_t first, uint32_t second) {
  return Send(kCmdCaptureInfoSet, sCaptureInfo{first, second});
}

int CDPCOrvak::CaptureInfoGet(uint32_t* first, uint32_t* second) {
  // Zeroed beforehand, and copied out whatever the result: if the command writes nothing, the
  // caller receives two zeros and must look at the status.
  sCaptureInfo info{};
  const int result = Call(kCmdCaptureInfoGet, &info);
  *first = info.first;
  *second = info.second;
  return result;
}

// Hands on the pointer without copying the entries; CmdStaticDefectsTableSet makes the copy.
int CDPCOrvak::StaticDefectsTableSet(const uint32_t* table, uint32_t count) {
  return Send(kCmdStaticDefectsTableSet, sStaticDefects{table, count});
}

int CDPCOrvak::Lux2KnobTableSet(const sLux2KnobTable& table) {
  return Send(kCmdLux2KnobTableSet, table);
}

int CDPCOrvak::Knob2SettingsTableSet(const sLux2KnobTable& table) {
  return Send(kCmdKnob2SettingsTableSet, table);
}

// The caller's structure is the command's buffer, so lastFrame_ is copied straight into it.
int CDPCOrvak::PerFrameParamsGet(sPerFrameParams* params) {
  return Call(kCmdPerFrameParamsGet, params);
}

int CDPCOrvak::CtrlValueOverride(uint32_t value, bool enable) {
  return Send(kCmdCtrlValueOverride, sValueEnable{value, enable});
}

int CDPCOrvak::MaxDynCountOverride(uint32_t count, bool enable) {
  return Send(kCmdMaxDynCountOverride, sValueEnable{count, enable});
}

int CDPCOrvak::DynThreshold0Override(const sThresholdOverride& values) {
  return Send(kCmdDynThreshold0Override, values);
}

int CDPCOrvak::DynThreshold1Override(const sThresholdOverride& values) {
  return Send(kCmdDynThreshold1Override, values);
}

int CDPCOrvak::DespThreshold0Override(const sThresholdOverride& values) {
  return Send(kCmdDespThreshold0Override, values);
}

int CDPCOrvak::DespThreshold1Override(const sThresholdOverride& values) {
  return Send(kCmdDespThreshold1Override, values);
}

int CDPCOrvak::MaxCornerOverride(const sMaximumOverride& values) {
  return Send(kCmdMaxCornerOverride, values);
}

int CDPCOrvak::MaxEdgeOverride(const sMaximumOverride& values) {
  return Send(kCmdMaxEdgeOverride, values);
}

int CDPCOrvak::MaxCenterOverride(const sMaximumOverride& values) {
  return Send(kCmdMaxCenterOverride, values);
}

int CDPCOrvak::SensorNoiseModelParamSet(const sSensorNoiseModel& model) {
  // Uses the first of the three numbers that lead to the same handler.
  return Send(kCmdSensorNoiseModelParamSet, model);
}

int CDPCOrvak::CorrectionModeSet(uint8_t mode) { return Send(kCmdCorrectionModeSet, sMode{mode}); }

// The reference to an array fixes the length at compile time, so a shorter array does not compile
// and the copy below cannot read past its end.
int CDPCOrvak::CoeffParamSet(uint32_t type, uint32_t index,
                             const int16_t (&coefficients)[kDpcCoefficients]) {
  sCoefficients record{type, index, {}};
  std::copy_n(coefficients, kDpcCoefficients, record.coefficients);
  return Call(kCmdCoeffParamSet, &record);
}

int CDPCOrvak::GainCapSet(uint16_t first, uint16_t second) {
  return Send(kCmdGainCapSet, sGainCaps{first, second});
}

int CDPCOrvak::LowLightLuxSet(uint16_t lux, bool flag) {
  return Send(kCmdLowLightLuxSet, sLowLight{lux, flag});
}

int CDPCOrvak::PropertyWrite(uint32_t code, uint32_t value) {
  return Send(kCmdPropertyWrite, sProperty{code, value});
}

int CDPCOrvak::PropertyRead(uint32_t code, uint32_t* value) {
  // Sends the caller's present value along, so an unknown code gives it back unchanged. It must
  // therefore be initialised before the call.
  sProperty record{code, *value};
  const int result = Call(kCmdPropertyRead, &record);
  *value = record.value;
  return result;
}

int CDPCOrvak::DbgLevelSet(int level) { return CObject::DbgLevelSet(level); }

void CDPCOrvak::Started() {
  // Puts the frame number back to -1 before the base class starts, so no number from an earlier
  // run is left over.
  frameNumber_ = -1;
  CFilter::Started();
}

// Prints the base class's part first, then this filter's settings as they stand. The last frame
// shows as -1 after Started until the number is next changed.
void CDPCOrvak::Info() const {
  CFilter::Info();
  InfoPrint("  channel = %zu, static defects = %u, correction mode = %u\n", channel_,
            staticDefectCount_, correctionMode_);
  InfoPrint("  gain caps = %u, %u, low-light lux = %u (%s), property 1152 = %d\n", gainCaps_[0],
            gainCaps_[1], lowLightLux_, lowLightFlag_ ? "on" : "off", regularMode_ ? 1 : 0);
  InfoPrint("  lux-to-knob points = %u, last frame = %d\n", lux2Knob_.pointCount, frameNumber_);
}

}  // namespace irisk
