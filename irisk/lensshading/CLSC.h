// The lens-shading-correction filter of a camera channel. For each frame it makes the channel's
// base profile (the calibrated gains) and adjusted profile (the fall-off correction modulated by
// scene brightness and lux, normalised, with adaptive colour shading), and posts them as the
// shading block's tables and configurations in one sLSCOutput record.
//
// Profiles are made again only when the modulation weight, the grid, the splitting or the
// normalisation change, or for a new crop; otherwise the engine's stored ones are exported. The
// host's calibration and tables are copied when their commands arrive.
//
// Everything runs on the filter's task. The no-wait senders (ALSSuspend, ALSResume,
// LSCModulationSuspendSet) refuse while their previous command is still queued.
#pragma once

#include <atomic>
#include <cstdint>

#include "irisk/bases/proxies/CAFilterBase.h"
#include "irisk/lensshading/CAdaptiveLS.h"
#include "irisk/lensshading/CLensShading.h"
#include "irisk/lensshading/ls_config_meta.h"
#include "irisk/lensshading/lsc_calibration.h"
#include "irisk/lensshading/lsc_modulation.h"
#include "irisk/lensshading/lsc_output.h"

namespace vrm {
class CBuffer;
}

namespace irisk {

struct sMetaData;
struct sCIspCmdChAls2ProfileSet;

/// The lens-shading modes: 1 normalises the adjusted profile in generation.
enum eLSMode : uint32_t {
  kLSModeDefault = 0,
  kLSModeNormalized = 1,
};

enum eLSModulationMode : uint32_t {};
enum eALSTestPattern : uint32_t {
  kALSTestPatternOff = 0,
  kALSTestPatternHalf = 1,
};

/// The filter's command ids.
enum eLSCCommand : uint32_t {
  kLSCCmdReset = 0,
  kLSCCmdUpdateSuspend = 1,
  kLSCCmdUpdateResume = 2,
  kLSCCmdPropertyWrite = 3,
  kLSCCmdPropertyRead = 4,
  kLSCCmdFullImageSet = 6,
  kLSCCmdCroppedImageSet = 7,
  kLSCCmdEnableSet = 8,
  kLSCCmdEnableGet = 9,
  kLSCCmdModeSet = 10,
  kLSCCmdModeGet = 11,
  kLSCCmdALSEnableSet = 12,
  kLSCCmdALSEnableGet = 13,
  kLSCCmdALSCCTTableSet = 14,
  kLSCCmdALSOperationModeSet = 15,
  kLSCCmdALSPolynomialTableSet = 16,
  kLSCCmdALSManualCCTSet = 17,
  kLSCCmdALSCCTFilterSet = 18,
  kLSCCmdALSCCTThresholdSet = 19,
  kLSCCmdALSCCTConvSpeedSet = 20,
  kLSCCmdALSPolynomialTableGet = 21,
  kLSCCmdALSTestPatternSet = 22,
  kLSCCmdALSCCTLimitSet = 23,
  kLSCCmdALSSuspendUpdates = 24,
  kLSCCmdModulationTableSet = 25,
  kLSCCmdRawReprocessConfigure = 26,
  kLSCCmdModulationEnable = 27,
  kLSCCmdTaskPrioritySet = 28,
  kLSCCmdModulationSuspendSet = 29,
  kLSCCmdSplittingEnableSet = 30,
  kLSCCmdNormSelectSet = 31,
  kLSCCmdALSFastmodeEnable = 32,
  kLSCCmdFlashLSCEnable = 33,
  kLSCCmdALS2ProfileSet = 34,
};
inline constexpr uint32_t kLSCCommands = 35;

/// Property ids beyond the modulation's.
enum eLSCFilterProperty : uint32_t {
  kLSCPropertyDebugFlags = 771,
  kLSCPropertySplitting = 772,
  kLSCPropertyNormSelect = 773,
};

/// Statistics ratios handed to the second adaptive method.
inline constexpr unsigned kLSCRatioEntries = 768;

class CLSC : public CAFilterBase {
 public:
  CLSC(const char* name, vrm::CObject* parent, int priority, int inputs, int outputs, int pools,
       CLensShading* shading, CAdaptiveLS* adaptive);
  ~CLSC() override;

  void Info() const override;

  /// From the caller's task, at once.
  void LensShadingModulationModeSelect(eLSModulationMode mode) { modulationMode_ = mode; }
  /// From the caller's task, at once: gives the filter's task `priority` and returns the one it
  /// had; -1, and nothing changed, while the filter has no task.
  int AdjustTaskPriority(int priority);

  // The senders; each runs on the filter's task and waits for it unless stated.
  /// The calibration message with its length; copied when it arrives, refused when it does not
  /// fit the tables or lies beyond its length.
  int LSParamsFullImageSet(const uint8_t* message, uint64_t length);
  int LSParamsCroppedImageSet(const sLSParamsCropped* crop, bool applyNow);
  int LensShadingEnableSet(bool enable, bool applyNow);
  int LensShadingEnableGet(bool* enable);
  int LensShadingModeSet(eLSMode mode, bool applyNow);
  int LensShadingModeGet(eLSMode* mode);
  int ALSEnableSet(bool enable, eCIspALSMethod method, bool applyNow);
  int ALSEnableGet(bool* enable);
  int ALSCCTTableSet(uint8_t count, const uint32_t* ccts, bool applyNow);
  int ALSCOperationModeSet(eALSCOpMode mode, bool applyNow);
  int ALSPolynomialTableSet(uint8_t index, uint8_t count, uint32_t value,
                            const int64_t* coefficients, bool applyNow);
  int ALSManualCCTSet(uint32_t enable, uint32_t cct, bool applyNow);
  int ALSCCTFilterSet(eALSCCCTFilter filter, bool applyNow);
  int ALSCCTThresholdSet(uint32_t kelvin, bool applyNow);
  int ALSCCTConvSpeedSet(uint32_t numerator, uint32_t denominator, bool applyNow);
  int ALSPolynomialTableGet(uint8_t index, uint8_t* count, uint32_t* value, int64_t* coefficients);
  int ALSTestPatternSet(eALSTestPattern pattern, bool applyNow);
  int ALSCCTLimitSet(uint32_t lower, uint32_t upper, bool applyNow);
  /// Do not wait.
  int ALSSuspend(bool applyNow);
  int ALSResume(bool applyNow);
  int LensShadingModulationTableSet(const sLSCModulationTable* table,
                                    const sLSCLuxModulationTable* lux, bool applyNow);
  /// A raw frame about to be reprocessed: its shading is made again in the state its record, its
  /// host metadata or the defaults give, and posted as a frame's would be. The buffers may be null.
  int ConfigRawReprocessLSC(vrm::CBuffer* metadata, vrm::CBuffer* hostMetadata, vrm::CBuffer* lsc,
                            bool applyNow);
  int LSCModulationEnableSet(uint8_t enable, bool applyNow);
  /// Does not wait.
  int LSCModulationSuspendSet(uint8_t suspend, bool applyNow);
  int LSCSplittingEnableSet(bool enable, bool applyNow);
  int LSNormSelectSet(eLSNormSelect select, bool applyNow);
  int ALSFastmodeEnable(bool enable, bool applyNow);
  int FlashLSCEnable(bool enable, bool applyNow);
  virtual int ALS2ProfileSet(const sCIspCmdChAls2ProfileSet* set);

  uint32_t SettingCounter() const { return settingCounter_; }

 protected:
  void Started() override;
  void BufferProcessor(uint64_t pin, uint64_t count, vrm::CBuffer** buffers, uint64_t length,
                       void* payload) override;
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* record) override;
  /// Once, from the derived constructor.
  void Initialization();

  /// The frame's inputs from its metadata.
  static sLsConfigMeta ConfigOf(const sMetaData& meta);
  void ProcessLSC(const sLsConfigMeta& config, const sLSCOutput* input, const void* payload,
                  uint64_t payloadLength, bool reprocess);
  void GenerateLS4CroppedImage();
  /// Reprocessing's shading: the state from the record in `lsc`, else from the host metadata, else
  /// the defaults; the frame's inputs from `metadata`, else from the host metadata, else defaults.
  void ConfigLSC(vrm::CBuffer* metadata, vrm::CBuffer* hostMetadata, vrm::CBuffer* lsc,
                 const void* payload, uint64_t payloadLength);
  void MakeProfiles(const sCIspCmdOrvakChLSCConfigure* config, sLSCOutput* record, float headroom,
                    uint16_t weight, bool splitting, eLSNormSelect select);
  /// The adaptive step on a record's profiles, for the temperature `cct`.
  void ApplyAdaptive(sLSCOutput* record, uint32_t cct, bool reprocess);
  /// A pool buffer that holds a record, or null.
  vrm::CBuffer* RecordBuffer();
  /// Posts the record with the held crop and the next setting count, and lets it go.
  void Post(vrm::CBuffer* buffer, sLSCOutput* record);
  /// Keeps the consumer in step when there is nothing to post.
  void PostEmpty();

  using Handler = int (CLSC::*)(void* record);
  struct sCommandRow {
    Handler handler;
    uint32_t argumentBytes;
  };
  static const sCommandRow kCommandTable[kLSCCommands];
  static void RunQueued(void* filter, uint64_t type, uint64_t length, void* record);
  int Refuse(int status = -1);

  // The command handlers, with the record as the sender made it.
  int CmdReset(void*);
  int CmdUpdateSuspend(void*);
  int CmdUpdateResume(void*);
  int CmdPropertyWrite(void* record);
  int CmdPropertyRead(void* record);
  int CmdLSParamsFullImageSet(void* record);
  int CmdLSParamsCroppedImageSet(void* record);
  int CmdLensShadingEnableSet(void* record);
  int CmdLensShadingEnableGet(void* record);
  int CmdLensShadingModeSet(void* record);
  int CmdLensShadingModeGet(void* record);
  int CmdALSEnableSet(void* record);
  int CmdALSEnableGet(void* record);
  int CmdALSCCTTableSet(void* record);
  int CmdALSCOperationModeSet(void* record);
  int CmdALSPolynomialTableSet(void* record);
  int CmdALSManualCCTSet(void* record);
  int CmdALSCCTFilterSet(void* record);
  int CmdALSCCTThresholdSet(void* record);
  int CmdALSCCTConvSpeedSet(void* record);
  int CmdALSPolynomialTableGet(void* record);
  int CmdALSTestPatternSet(void* record);
  int CmdALSCCTLimitSet(void* record);
  int CmdALSSuspendUpdates(void* record);
  int CmdLensShadingModulationTableSet(void* record);
  int CmdLSCRawReprocessConfigure(void* record);
  int CmdLSCModulationEnable(void* record);
  int CmdLSCTaskPrioritySet(void* record);
  int CmdLSCModulationSuspendSet(void* record);
  int CmdLSCSplittingEnableSet(void* record);
  int CmdLSNormSelectSet(void* record);
  int CmdALSFastmodeEnable(void* record);
  int CmdFlashLSCEnable(void* record);
  int CmdALS2ProfileSet(void* record);

  CLensShading* shading_;
  CAdaptiveLS* adaptive_;
  CLSCCalibration* calibration_;  // the host's, copied
  sLSParamsCropped cropped_{};
  uint8_t croppedReceived_ = 0;
  uint8_t mode1_ = 0;
  uint8_t enabled_ = 0;
  uint32_t mode_ = kLSModeDefault;
  uint8_t modulationEnable_ = 1;
  uint8_t modulationSuspend_ = 0;
  uint32_t modulationMode_ = 0;
  CLSCModulation modulation_;
  uint32_t debugFlags_ = 0;
  uint8_t settingsChanged_ = 1;
  sLSCStateSnapshot snapshot_{};
  uint32_t settingCounter_ = 0;
  uint8_t splittingEnable_ = 0;
  uint8_t splittingPending_ = 0;
  uint8_t regenerate_ = 1;
  uint32_t normSelect_ = 0;
  uint8_t normPending_ = 0;
  uint32_t frameAdaptive_[2] = {};
  // The normalisation of the last profiles made, for frames that make none.
  uint16_t lastNormalizerMap_[kLSGridPoints] = {};
  uint32_t lastNormalizationType_ = kLSCNormNone;
  // The second method's measured ratios and flags, filled by the derived filter.
  float ratioA_[kLSCRatioEntries] = {};
  float ratioB_[kLSCRatioEntries] = {};
  uint8_t flagA_[kLSCRatioEntries] = {};
  uint8_t flagB_[kLSCRatioEntries] = {};
  float averageA_ = 1.0f;
  float averageB_ = 1.0f;
  // The no-wait senders' commands still queued.
  std::atomic<bool> suspendInFlight_{false};
  std::atomic<bool> resumeInFlight_{false};
  std::atomic<bool> modulationSuspendInFlight_[2] = {false, false};
};

}  // namespace irisk
