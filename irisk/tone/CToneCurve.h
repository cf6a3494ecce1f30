// The tone-curve filter of one camera channel. Each frame, algorithm control sends it the colour
// histograms, the frame's host metadata (when there is one) and the frame metadata, with a control
// record as the message's payload. The filter runs the global tone-curve engine and posts a new
// curve on output 0 when the controller expects one; beside it the HDR exposure-ratio search
// posts its results on output 1, for the exposure filter. Pool 0 holds the curve records.
//
// Created suspended: the controller resumes it. Commands reach it through the proxies below, which
// post to its task and wait without limit; a command without the apply-now flag runs at the next
// frame trigger.
#pragma once

#include <cstdint>

#include "irisk/bases/proxies/CAFilterBase.h"
#include "irisk/records/tone_curve.h"

namespace vrm {
class CBuffer;
}

namespace irisk {

class CAEHdrExposureRatio;
class CToneCurveDrv;
struct sMetaData;

namespace tone_cmd {

/// The five curve parameters, in the engine's order.
struct sCurveParamArgs {
  int16_t black;
  int16_t whiteWeight;
  int16_t linearityWhite;
  int16_t maxAdjustment;
  int16_t linearityBlack;
};

#pragma pack(push, 4)
/// A lux table and its bias, by address: the handler copies them on the filter's task while the
/// sender waits.
struct sLuxTableArgs {
  uint32_t param;  // eToneCurveParam
  uint64_t table;  // const sToneCurveLuxAdapationTable*
  uint64_t bias;   // const sToneCurveLuxAdapationTableBias*
};
struct sLuxScaleArgs {
  uint32_t reserved;
  uint64_t scale;  // eLuxScale*, for the getter
};
#pragma pack(pop)

using CurveParamSet = sCommand<6, sCurveParamArgs>;
using CurveParamGet = sCommand<7, sCurveParamArgs>;
using ManualControlSet = sCommand<8, sValueArgs<uint8_t>>;
using LuxAdaptationTableSet = sCommand<9, sLuxTableArgs>;
using LuxAdaptationTableGet = sCommand<10, sLuxTableArgs>;
using LuxScaleSet = sCommand<11, sValueArgs<uint32_t>>;
using LuxScaleGet = sCommand<12, sLuxScaleArgs>;
using HistOutputEnable = sCommand<13, sValueArgs<uint8_t>>;
inline constexpr int32_t kLastCommand = 13;

}  // namespace tone_cmd

class CToneCurve : public CAFilterBase {
 public:
  static constexpr uint64_t kStackSize = 1280;

  CToneCurve(const char* name, vrm::CObject* parent, int priority);
  ~CToneCurve() override;

  int DbgLevelSet(int level) override;
  void Info() const override;

  // The proxies: 0, or -1 when the command was refused or could not be kept.
  int CurveParamSet(int16_t black, int16_t whiteWeight, int16_t linearityWhite,
                    int16_t maxAdjustment, int16_t linearityBlack);
  int CurveParamGet(int16_t* black, int16_t* whiteWeight, int16_t* linearityWhite,
                    int16_t* maxAdjustment, int16_t* linearityBlack);
  int ManualControlSet(bool on);
  int LuxAdaptationTableSet(eToneCurveParam param, const sToneCurveLuxAdapationTable* table,
                            const sToneCurveLuxAdapationTableBias* bias);
  int LuxAdaptationTableGet(eToneCurveParam param, sToneCurveLuxAdapationTable* table,
                            sToneCurveLuxAdapationTableBias* bias);
  int LuxScaleSet(eLuxScale scale);
  int LuxScaleGet(eLuxScale* scale);
  int HistogramOutputEnable(bool on);

  CToneCurveDrv* Engine() const { return engine_; }
  CAEHdrExposureRatio* RatioEngine() const { return ratio_; }
  bool UpdateSuspended() const { return bUpdateSuspended; }
  uint16_t ExpectedSequence() const { return sequence_; }
  uint16_t ProcessFrequency() const { return processFrequency_; }
  bool HistogramOutput() const { return histogramOutput_; }

 protected:
  void Started() override;
  void BufferProcessor(uint64_t input, uint64_t count, vrm::CBuffer** buffers, uint64_t length,
                       void* payload) override;
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* record) override;

 private:
  struct sFrame;

  void Run(uint64_t type, uint64_t length, void* record);
  // The command table, by code; each returns the command's status.
  int CmdReset(void* record);
  int CmdUpdateSuspend(void* record);
  int CmdUpdateResume(void* record);
  int CmdPropertyWrite(void* record);
  int CmdPropertyRead(void* record);
  int CmdProcessFreqSet(void* record);
  int CmdCurveParamSet(void* record);
  int CmdCurveParamGet(void* record);
  int CmdManualControlSet(void* record);
  int CmdLuxAdaptationTableSet(void* record);
  int CmdLuxAdaptationTableGet(void* record);
  int CmdLuxAdaptationTableLuxScaleSet(void* record);
  int CmdLuxAdaptationTableLuxScaleGet(void* record);
  int CmdHistOutputEnable(void* record);
  bool CurvePart(sFrame& frame);
  void HostSectionsWrite(sFrame& frame);
  void FixedParamsApply(const sFrame& frame);
  void EmptyCurvePost(uint32_t frameNumber);
  void RatioPart(sFrame& frame, bool processed);

  CToneCurveDrv* engine_ = nullptr;
  CAEHdrExposureRatio* ratio_ = nullptr;
  uint16_t sequence_ = 0;  // the number of the next curve, and the one expected in the control
  sToneCurveMetaData* record_ = nullptr;
  vrm::CBuffer* outputBuffer_ = nullptr;
  bool firstFrame_ = true;
  bool previousReinitialise_ = false;
  bool histogramOutput_ = false;
  bool hostCurveParamsSet_ = false;
  bool updatePending_ = true;
  uint16_t heldLux_ = 100;
  sToneCurveOutputMessage lastMessage_{};
  bool uncontrolledReported_ = false;
};

}  // namespace irisk
