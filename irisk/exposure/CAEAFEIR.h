// The exposure engine of the infrared channel, which works with the depth projector and its flood
// illuminator. It keeps the exposure engine's per-frame process, tables and results, and replaces
// three things: the brightness is measured on the face that the face detector found (or on the
// scene without one); the exposure is split by the strobe type that the filter requests for the
// next frames (held in `aeMode`) and the strobe type the frame was taken with; and bracketed
// captures become the projector's doublets of a flood-lit and a projector frame.
//
// Units: the infrared state keeps integration times in µs and gains in 1/256; the exposure
// product is µs at unity gain. Frame rates are 1/256 fps.
#pragma once

#include <cstdint>

#include "irisk/exposure/CAEAFE.h"
#include "irisk/exposure/ae_ir_results.h"

namespace irisk {

struct sAEProjectorRepeatSequenceParams;

/// The engine's infrared exposure state.
struct sIRAEMetaData {
  uint16_t frameRate;
  uint32_t referenceIntegrationUs;  // of the frame that was measured
  uint16_t frameRateAtMaxLines;
  uint16_t frameRateAtLines;
  uint32_t maxIntegrationUs;
  uint32_t floodLevel[2];
  uint32_t gridX;  // the statistics grid in face coordinates
  uint32_t gridY;
  uint32_t gridWidth;
  uint32_t gridHeight;
  int32_t sceneBrightness;
  int32_t faceAverage;  // -1 without a face
  int32_t exposureMeasure;
  int32_t target;
  int32_t percentile90Bin;  // -1 when not found
  uint32_t nextIntegrationUs;
  uint16_t analogGain;
  uint16_t digitalGain;
  uint16_t thirdGain;
  float exposureProduct;
  uint16_t nextFloodLevel;  // 0 or 255
  uint32_t frameCounter;
  AETileGrid tileLuma;  // the first 16 columns filled
  uint32_t faceCount;
  uint32_t faceRect[4];
  int32_t lastSceneBrightness;
  int32_t lastFaceAverage;
  uint32_t lastSaturationFrame;
};

class CAEAFEIR : public CAEAFE {
 public:
  static constexpr uint32_t kTarget = 48;

  CAEAFEIR(const char* name, vrm::CObject* parent);

  void Initialize() override;
  void InitExposureModeRanges(EITModeRanges* ranges) override;
  void SetParamsToMeetTargetEIT(uint64_t eit, EITUpdateParams* params,
                                uint32_t minFrameLines) override;
  void SetParamsToMeetTargetEIT(uint64_t eit, eCAETableType type, EITUpdateParams* params,
                                bool noExposureLimit, bool noEITClamp, uint32_t frameLines,
                                uint32_t spare, float sifrRatio, int32_t lowlightArg) override;
  /// `ae` is always the exposure record at the head of an sAEMetaDataIR.
  void GetMetaData(const sMetaData* meta, sAEMetaData* ae, sCIspMetaDataSharedAE* host,
                   const sFlashMetaData* flash, sCIspMetaDataSharedCTMStats* ctm) override;
  /// The infrared frames keep their gains: no bridging gain.
  void GetIntermediateGain(const sMetaData* /*meta*/, sAEMetaData* /*ae*/) override {}
  /// `ext` is always the head of an sAEMetaDataIR.
  void GetMetaDataBracketing(uint64_t t, uint8_t first, uint8_t end,
                             const sAEBracketingParams* params, sAEMetaDataExt* ext,
                             sCIspMetaDataSharedAE* host, sCIspMetaDataSharedCTMStats* ctm,
                             const sMetaData* meta, const SensorConfigParams* primarySensor,
                             const SensorConfigParams* secondarySensor) override;
  void AdjustBracketingVsizeForFocus(uint8_t first, uint8_t end, const sAEBracketingParams* params,
                                     sAEMetaDataExt* ext, const sMetaData* meta) override;
  void SetProjectorRepeatSequence(const sAEProjectorRepeatSequenceParams* sequence,
                                  sAEMetaDataExt* ext, sCIspMetaDataSharedAE* host,
                                  const sMetaData* meta) override;
  void GetMetaDataExpManual(const sMetaData* meta, sAEMetaDataExt* ext,
                            CAEManualExposureGainSet* manual, sCIspMetaDataSharedAE* host,
                            sCIspMetaDataSharedCTMStats* ctm,
                            const SensorConfigParams* sensor) override;
  void EstimateCurrentBrightness() override;
  void SetFaceData(const sCIspFDProcDescr* descriptor, const sCIspFDProcFaceDescr* faces,
                   sCIspMetaDataSharedAE* host) override;
  void PropertyWrite(uint32_t code, uint32_t value) override;
  void PropertyRead(uint32_t code, uint32_t* value) override;
  /// The infrared metering of the frame into `state`.
  virtual void fdIrAE(const AETileGrid& tiles, const AETileGrid& weights, const uint32_t* histogram,
                      sIRAEMetaData* state);

  void initIRMeta(sIRAEMetaData* state);
  void ResetQeltAEParams() { qeltAEStored = 0; }
  void initQeltAEParams(uint32_t timeUs, uint16_t gain, uint32_t strobeType);
  void StoreQeltAEParams(bool lit);
  void SetMiscAEParams(const sAEIRMiscParam* param);
  uint32_t ExposureToExpTimeUS(uint64_t clocks) const;
  uint16_t VsizeToFrameRate(uint32_t lines) const;
  uint32_t FrameRateToVsize(uint32_t fps) const;
  void MiscHostMetadataSet(const sMetaData* meta, sAEMetaDataExt* ext, sCIspMetaDataSharedAE* host,
                           const sFlashMetaData* flash);
  void SetUpBktProjectorEitUpdateParam(uint32_t integration, uint32_t frameLines, uint16_t gain,
                                       uint8_t index, uint8_t count, uint64_t baseEit,
                                       uint8_t mode);
  void computeIRExposureParameters(const AETileGrid& tiles, const uint32_t* histogram,
                                   uint32_t faceCount, const uint32_t (*rects)[4],
                                   sIRAEMetaData* state);
  static int32_t calculateFaceAverage(const AETileGrid& tiles, const uint32_t* rect,
                                      const sIRAEMetaData& geometry);
  void calculateNextSettings(sIRAEMetaData* state);
  void SetParamsToMeetTargetEITForIR(EITUpdateParams* params);

  static sAEMetaDataIR* IROf(sAEMetaDataExt* ext) { return reinterpret_cast<sAEMetaDataIR*>(ext); }

  uint8_t irResults[kAEIRHeaderBytes] = {};  // never filled: copied as zeros (see GetMetaData)
  sIRAEMetaData irAEMetaData = {};
  uint32_t minIntegrationUs = 0;
  uint32_t minIntegrationProperty = 0;
  int32_t qeltMode = -1;
  uint32_t qeltStartValue = 0;
  uint32_t faceDetectionStatus = 0;
  uint32_t faceAELevel = 0;
  uint8_t alternatePattern = 0;
  uint8_t allPattern6 = 0;
  uint32_t doubletCounter = 0;
  uint32_t fixedProjectorIntegration = 0;  // pixel clocks
  uint8_t doubletPending = 0;
  uint8_t doubletType7 = 0;
  uint32_t storedIntegration = 0;  // pixel clocks
  uint16_t storedGain = 0;
  uint32_t storedStrobeType = 0;
  uint32_t storedFaceSize = 0;
  uint8_t qeltAEStored = 0;
  uint32_t storedLitIntegrationUs = 0;
  uint16_t storedLitGains[2] = {};
  uint8_t storedLitValid = 0;

 private:
  /// The integration limit of the frame in µs; 0 when the frame gives none.
  uint32_t FrameIntegrationLimit() const;
  /// A frame of a doublet or capture into slot `k` with its infrared fields.
  void PutFrame(sAEMetaDataIR* out, unsigned k, uint32_t strobe, uint32_t probe, uint32_t partner,
                uint32_t doublet);
  uint32_t LinesFor(uint64_t clocks) const;
  /// µs to pixel clocks, rounded.
  uint32_t UsToClocks(uint64_t us) const;
  void FinishIRBracketing(sAEMetaDataIR* out, uint8_t frames, const sAEBracketingParams* params,
                          const sMetaData* meta, sCIspMetaDataSharedAE* host,
                          sCIspMetaDataSharedCTMStats* ctm);
  void ExtendForFlood(uint32_t* lines, uint32_t integrationUs) const;

  // The infrared bracketing modes' frames.
  struct sIRBracketJob;
  /// The flood frames' exposure: the one measured on a lit frame, else the loop's own.
  void SetBracketFloodExposure(uint64_t t);
  uint32_t BracketLinesOf(uint64_t clocks) const;
  void PutFloodFrame(const sIRBracketJob& job, unsigned k, uint8_t total, uint8_t kind,
                     uint32_t partner, uint32_t doublet);
  void PutProjectorFrame(const sIRBracketJob& job, unsigned k, uint8_t total, uint8_t kind,
                         uint32_t type, uint32_t probe, uint32_t doublet);
  // Each fills its frames and returns how many the result holds.
  uint8_t FillQeltManualBrackets(const sIRBracketJob& job);
  uint8_t FillDoubletBrackets(const sIRBracketJob& job);
  uint8_t FillSecretBrackets(const sIRBracketJob& job);
  uint8_t FillProjectorManualBrackets(const sIRBracketJob& job);
};

}  // namespace irisk
