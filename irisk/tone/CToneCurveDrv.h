// The adaptive global tone curve: from each frame's colour histograms, a 256-entry 16-bit curve
// that maps 8-bit codes through a black level, a gain ("scale") and a cubic with separate shadow
// and highlight slopes, followed by the BT.709 gamma. Five parameters steer it, each from a
// lux-adaptation table or set by hand. The curve moves towards each frame's target in limited
// steps, so it never jumps, and reports when it has changed.
//
// Called only on the tone-curve filter's task; it holds no lock, draws no buffer and never blocks.
#pragma once

#include <cstdint>

#include "irisk/records/tone_curve.h"
#include "vrm/core/CObject.h"

namespace irisk {

class CToneCurveDrv : public vrm::CObject {
 public:
  /// A maximum adjustment of 256 or less would never let the scale reach its target.
  static constexpr int16_t kMinMaxAdjustment = 257;

  /// The curve in force, or a frame's target.
  struct sCurveState {
    int16_t black;   // 8-bit codes
    int16_t scale;   // 2^20 over the 12-bit black-to-white distance; 256 for the full range
    int16_t slope0;  // the cubic's end slopes, 1/256
    int16_t slope1;
  };

  /// The five parameters, in the order of the curve-parameter commands.
  struct sCurveParams {
    int16_t black;
    int16_t whiteWeight;
    int16_t linearityWhite;
    int16_t maxAdjustment;
    int16_t linearityBlack;
  };

  CToneCurveDrv(const char* name, vrm::CObject* parent);
  ~CToneCurveDrv() override = default;

  void Info() const override;

  void Reset();
  /// Mode 1 is the alternative capture kind's table set; any other value the ordinary one.
  void Initialize(int mode);
  void BuildHistogram(const sRGBHistStats* stats, eHistSelSrc source, bool histogramOnly);
  /// Non-zero when the curve changed or an update is still in progress. `gain` is 8.8.
  int Process(uint16_t lux, uint16_t gain);
  void GetMetaData(sToneCurveMetaData* out) const;
  /// Does nothing for a null pointer.
  void GetHostMetaData(sCIspMetaDataSharedToneCurve* out) const;
  void MakeRGBYHistogram(const sRGBHistStats* stats, sCIspHistMetaData* out) const;

  void SetCurveParam(int16_t black, int16_t whiteWeight, int16_t linearityWhite,
                     int16_t maxAdjustment, int16_t linearityBlack);
  void GetCurveParam(int16_t* black, int16_t* whiteWeight, int16_t* linearityWhite,
                     int16_t* maxAdjustment, int16_t* linearityBlack) const;
  void SetManualControl(bool on) { manualControl = on; }
  /// -1, keeping the table, for a parameter outside the five or a table of 0 or more than 8
  /// points.
  int SetLuxAdaptationTable(eToneCurveParam param, const sToneCurveLuxAdapationTable* table,
                            const sToneCurveLuxAdapationTableBias* bias);
  /// -1 for a parameter outside the five; a null pointer is not written.
  int GetLuxAdaptationTable(eToneCurveParam param, sToneCurveLuxAdapationTable* table,
                            sToneCurveLuxAdapationTableBias* bias) const;
  void SetLuxAdaptationTableLuxScale(eLuxScale scale) { luxScale = scale; }
  void GetLuxAdaptationTableLuxScale(eLuxScale* scale) const { *scale = luxScale; }

  /// An unsigned 4.4 fixed-point log2: 0 below 2, then five fraction bits by repeated squaring,
  /// rounded to four.
  static uint16_t EstimateLog2(uint32_t x);
  /// Linear between the two points around `lux`; see LuxTableSetting.
  static int16_t InterpolateSetting(const sToneCurveLuxAdapationTable* table, uint16_t lux);

  const sCurveState& State() const { return state; }
  const sCurveState& Target() const { return target; }
  bool UpdatePending() const { return updatePending; }
  bool FirstFrame() const { return firstFrame; }
  const uint16_t* ToneCurve() const { return toneCurve; }
  const uint16_t* CurveLut() const { return curveLut; }
  /// entry i = floor(65280 f(i/256) + 0.5), f the BT.709 transfer function.
  const uint16_t* BaseGammaTable() const { return _baseGammaTable1; }

 private:
  struct sSnapshot {
    uint8_t changed;
    int16_t blackLevel;
    sCurveState curve;
  };

  void TablesSet(const sToneCurveLuxAdapationTable (&set)[kToneCurveParams]);
  void ParamsInForceSet(const sCurveParams& params);
  int16_t ParamLookup(eToneCurveParam param, uint16_t lux) const;
  void ParamsForFrame(uint16_t lux, uint16_t gain);
  void TargetsCompute();
  bool ChangeTest() const;
  void StateMove();
  void CurveBuild();

  sCurveState state{};
  sCurveState target{};
  int32_t cdfRgb[256] = {};
  int32_t cdfLuma[256] = {};
  uint32_t rgbHistogram[256] = {};
  uint16_t curveLut[256] = {};
  uint16_t toneCurve[256] = {};
  uint16_t _baseGammaTable1[257] = {};
  uint16_t gammaTable[257] = {};
  sCurveParams inForce{};
  sCurveParams manual{};
  int16_t blackUsed = 0;
  bool manualControl = false;
  eLuxScale luxScale = kLuxScaleLog2;
  sToneCurveLuxAdapationTable tables[kToneCurveParams] = {};
  sToneCurveLuxAdapationTableBias biases[kToneCurveParams] = {};
  bool firstFrame = true;
  bool updatePending = false;
  sSnapshot snapshot{};
};

}  // namespace irisk
