// The defective-pixel correction filter of one camera channel. For every frame it turns the frame's
// input record into a settings buffer for the raw-processing block's defective-pixel correction:
// the known (static) defects, a brightness knob from the lux, dynamic-detection thresholds from the
// sensor's noise at the frame's gain, correction coefficients blended by gain and weighted by white
// balance, the control word, and whatever the commands override. It keeps its tables and overrides
// across frames until a command changes them.
//
// Input 0 takes the frames, output 0 gives the settings, pool 0 holds the settings buffers. The
// command front posts to the filter's task and waits without limit.

#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/records/dpc_records.h"
#include "vrm/io/CFilter.h"

namespace vrm {
class CBuffer;
}

namespace irisk {

struct sSensorNoiseModel;

/// A point of an interpolation.
struct _dpcCoord {
  int64_t x;
  int64_t y;
};

class CDPCOrvak : public vrm::CFilter {
 public:
  static constexpr uint64_t kChannels = 6;
  static constexpr uint64_t kStackSize = 5120;
  static constexpr uint32_t kMaxStaticDefects = 600;
  static constexpr uint32_t kPropertyRegularMode = 1152;
  static constexpr unsigned kGainPoints = 4;
  static constexpr unsigned kLuxPoints = 8;

  enum eCommand : int32_t {
    kCmdCaptureInfoSet = 1,
    kCmdCaptureInfoGet = 2,
    kCmdStaticDefectsTableSet = 3,
    kCmdLux2KnobTableSet = 4,
    kCmdKnob2SettingsTableSet = 5,
    kCmdPerFrameParamsGet = 6,
    kCmdReserved7 = 7,  // refused
    kCmdCtrlValueOverride = 8,
    kCmdMaxDynCountOverride = 9,
    kCmdDynThreshold0Override = 10,
    kCmdDynThreshold1Override = 11,
    kCmdDespThreshold0Override = 12,
    kCmdDespThreshold1Override = 13,
    kCmdMaxCornerOverride = 14,
    kCmdMaxEdgeOverride = 15,
    kCmdMaxCenterOverride = 16,
    kCmdSensorNoiseModelParamSet = 17,  // 18 and 19 do the same
    kCmdCorrectionModeSet = 20,
    kCmdCoeffParamSet = 21,
    kCmdGainCapSet = 22,
    kCmdLowLightLuxSet = 23,
    kCmdPropertyWrite = 24,
    kCmdPropertyRead = 25,
  };

  /// The lux-to-knob table as the tuning gives it (36 bytes).
  struct sLux2KnobTable {
    uint8_t pointCount;  // 1 to 8
    uint8_t reserved1;
    uint16_t lux[kLuxPoints];
    uint8_t knob[kLuxPoints];
    uint8_t reserved26[10];
  };
  struct sThresholdOverride {
    uint16_t value[kDpcColourChannels];
    uint8_t channelMask;  // bit c: colour channel c takes value[c]
  };
  struct sMaximumOverride {
    uint8_t value[kDpcColourChannels];
    uint8_t channelMask;
  };
  /// What the per-frame query answers: the last frame's lux, its three reported words and gains.
  struct sPerFrameParams {
    uint32_t lux;
    uint32_t reported[3];
    uint16_t gain[3];
  };

  /// The filter whose channel index is below kChannels is listed in `instances`.
  static inline CDPCOrvak* instances[kChannels] = {};

  CDPCOrvak(const char* name, vrm::CObject* parent, int priority, uint64_t channel);
  ~CDPCOrvak() override;

  // The command front. Each returns the command's status: 0, or -1 when it was refused.
  int CaptureInfoSet(uint32_t first, uint32_t second);
  int CaptureInfoGet(uint32_t* first, uint32_t* second);
  /// At most kMaxStaticDefects entries; the output list holds kDpcOutputDefects of them.
  int StaticDefectsTableSet(const uint32_t* table, uint32_t count);
  int Lux2KnobTableSet(const sLux2KnobTable& table);
  int Knob2SettingsTableSet(const sLux2KnobTable& table);
  int PerFrameParamsGet(sPerFrameParams* params);
  int CtrlValueOverride(uint32_t value, bool enable);
  int MaxDynCountOverride(uint32_t count, bool enable);
  int DynThreshold0Override(const sThresholdOverride& values);
  int DynThreshold1Override(const sThresholdOverride& values);
  int DespThreshold0Override(const sThresholdOverride& values);
  int DespThreshold1Override(const sThresholdOverride& values);
  int MaxCornerOverride(const sMaximumOverride& values);
  int MaxEdgeOverride(const sMaximumOverride& values);
  int MaxCenterOverride(const sMaximumOverride& values);
  int SensorNoiseModelParamSet(const sSensorNoiseModel& model);
  int CorrectionModeSet(uint8_t mode);
  /// Type 1 writes block `index` (0-2), type 0 block 2 + `index`, type 2 block 4.
  int CoeffParamSet(uint32_t type, uint32_t index, const int16_t (&coefficients)[kDpcCoefficients]);
  int GainCapSet(uint16_t first, uint16_t second);
  int LowLightLuxSet(uint16_t lux, bool flag);
  int PropertyWrite(uint32_t code, uint32_t value);
  int PropertyRead(uint32_t code, uint32_t* value);

  int DbgLevelSet(int level) override;
  void Info() const override;

  /// The value at `x` on the line through the two points; 0 when both lie at `x`'s distance 0.
  static int64_t LinearInterpolate(_dpcCoord first, _dpcCoord second, int64_t x);
  /// The knob for a lux, from the lux-to-knob table; 0 while no usable table is set.
  uint8_t Lux2Knob(uint32_t lux) const;

 protected:
  struct sCommandRow;
  struct sOverrides {
    uint32_t control;
    bool controlEnabled;
    uint32_t maxDynamicCount;
    bool maxDynamicCountEnabled;
    sThresholdOverride dynamic0;
    sThresholdOverride dynamic1;
    sThresholdOverride despeckle0;
    sThresholdOverride despeckle1;
    sMaximumOverride corner;
    sMaximumOverride edge;
    sMaximumOverride centre;
  };

  void Started() override;
  void BufferProcessor(uint64_t input, uint64_t count, vrm::CBuffer** buffers, uint64_t length,
                       void* payload) override;
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) override;

  /// Builds and posts one settings buffer for the frame.
  virtual void DpcBufferProcessor(const sDpcFrameParams& frame);
  /// Only the first gain counts.
  virtual void Gain2Thresholds(uint16_t gain, sRawProcDPCSettings* settings);
  virtual void SetCorrectionCoefficients(uint16_t gain1, uint16_t gain2, uint16_t gain3,
                                         uint32_t lux, const uint16_t (&whiteBalance)[4],
                                         sRawProcDPCSettings* settings);
  virtual void SetConfiguration(sRawProcDPCSettings* settings);

  void OverridesApply(sRawProcDPCSettings* settings) const;

  // The steps that both generations share. The buffer comes from pool 0 and holds `bytes`; null
  // when there is none, with a warning.
  vrm::CBuffer* SettingsBufferGet(const sDpcFrameParams& frame, uint64_t bytes);
  /// The static defects in the order given, as many as the list holds; their number.
  uint32_t StaticDefectsList(uint32_t (&list)[kDpcOutputDefects]) const;
  /// The input's frame number + 1, or 0 after a restart.
  uint32_t OutputFrameNumber() const;
  /// Copies the settings into the buffer, cleans it, posts it on output 0 and drops the reference.
  void SettingsPost(vrm::CBuffer* buffer, const void* settings, uint64_t bytes,
                    uint32_t frameNumber);
  /// The white-balance ratios in 1/256 that weigh the coefficients (0 on a zero divisor): first /
  /// second, fourth / second, second / first, second / fourth, fourth / first, first / fourth, 1.
  static constexpr unsigned kDpcRatios = 7;
  static void WhiteBalanceRatios(const uint16_t (&wb)[4], int64_t (&ratios)[kDpcRatios]);

  uint64_t channel_;
  uint32_t staticDefects_[kMaxStaticDefects] = {};
  uint32_t staticDefectCount_ = 0;
  int32_t frameNumber_ = -1;  // of the last input
  uint32_t captureInfo_[2] = {};
  sPerFrameParams lastFrame_ = {};
  sOverrides overrides_ = {};
  uint8_t correctionMode_ = 1;
  bool regularMode_ = false;  // property 1152
  // The noise deviations by level (rows) and gain point (columns), from the sensor's model.
  uint16_t noiseThresholds_[kDpcNoiseLevels][kGainPoints] = {};
  uint16_t gainPoints_[kGainPoints] = {256, 512, 1024, 2048};  // 1x, 2x, 4x, 8x
  uint16_t noiseLevels_[kDpcNoiseLevels] = {0, 256, 512, 768, 1023};
  // Blocks B0 to B4: the halves for a low and a high gain of the two blend ends, and a fifth.
  int16_t coefficientBlocks_[5][kDpcCoefficients] = {};
  int16_t workingCoefficients_[kDpcCoefficients] = {};
  uint16_t gainCaps_[2] = {2048, 512};
  uint16_t lowLightLux_ = 5;
  bool lowLightFlag_ = false;
  sLux2KnobTable lux2Knob_ = {};
  sLux2KnobTable knob2Settings_ = {};  // kept; this generation does not read it

 private:
  static const sCommandRow kCommands[];

  // The commands' handlers, by the table.
  int CmdCaptureInfoSet(void* arguments);
  int CmdCaptureInfoGet(void* arguments);
  int CmdStaticDefectsTableSet(void* arguments);
  int CmdLux2KnobTableSet(void* arguments);
  int CmdKnob2SettingsTableSet(void* arguments);
  int CmdPerFrameParamsGet(void* arguments);
  int CmdCtrlValueOverride(void* arguments);
  int CmdMaxDynCountOverride(void* arguments);
  int CmdDynThreshold0Override(void* arguments);
  int CmdDynThreshold1Override(void* arguments);
  int CmdDespThreshold0Override(void* arguments);
  int CmdDespThreshold1Override(void* arguments);
  int CmdMaxCornerOverride(void* arguments);
  int CmdMaxEdgeOverride(void* arguments);
  int CmdMaxCenterOverride(void* arguments);
  /// Rebuilds the noise thresholds from a 16-byte sensor noise model.
  int CmdSensorNoiseModelParamSet(void* arguments);
  int CmdCorrectionModeSet(void* arguments);
  int CmdCoeffParamSet(void* arguments);
  int CmdGainCapSet(void* arguments);
  int CmdLowLightLuxSet(void* arguments);
  int CmdPropertyWrite(void* arguments);
  int CmdPropertyRead(void* arguments);

  int CommandRun(uint64_t type, uint64_t length, uint64_t room, void* arguments);

  /// Posts a command and waits for it; Call copies the handler's results back.
  template <typename Arguments>
  int Call(eCommand command, Arguments* arguments);
  template <typename Arguments>
  int Send(eCommand command, Arguments arguments);
};

ASSERT_OFFSET(CDPCOrvak::sLux2KnobTable, lux, 2);
ASSERT_OFFSET(CDPCOrvak::sLux2KnobTable, knob, 18);
ASSERT_SIZE(CDPCOrvak::sLux2KnobTable, 36);

}  // namespace irisk
