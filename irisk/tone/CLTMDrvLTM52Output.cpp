// The output buffer: the tables as 16-bit codes in the layout that algorithm control copies to
// the hardware, and the facts of the frame that it checks them against.
#include <algorithm>
#include <cmath>

#include "base/arithmetic.h"
#include "irisk/records/ltm_metadata.h"
#include "irisk/tone/CLTMDrvLTM52.h"
#include "irisk/tone/ltm_math.h"

namespace irisk {

namespace {

// Pitches count 16-bit codes, not bytes. Eight 65-node curves take 520 codes and are padded to
// 544; eight blocks of 92 codes take 736, already a multiple of 32, so those rows have no padding.
constexpr uint32_t kRowPitchCurves = 544;   // 32 x ceil(8 x 65 / 32)
constexpr uint32_t kRowPitchWithCcm = 736;  // 32 x ceil(8 x 92 / 32)
constexpr uint32_t kBlockCurveEntries = kLtmLocalNodes;
constexpr uint32_t kBlockCcmEntries = kLtmLocalNodes + kLtmCcmEntries;
constexpr uint16_t kTableParameter = 1024;

// trunc(c x 4096), negative values as 65535 plus the value, held to 16 bits.
uint16_t MatrixCode(float c) {
  // The product is held in 32 bits first, so the shift of negative values and the final hold
  // cannot overflow. 1.0 becomes 4096, and 16.0 or more ends at 65535.
  int32_t t = base::ClampedCast<int32_t>(c * 4096.0f, INT32_MIN, INT32_MAX, 0);
  if (t < 0) {
    t += 65535;
  }
  return static_cast<uint16_t>(std::clamp<int32_t>(t, 0, 65535));
}

// N comes from the array type, so `out` must have room for as many codes as the curve has nodes.
template <unsigned N>
void Codes(const float (&curve)[N], uint16_t* out) {
  for (unsigned i = 0; i < N; ++i) {
    out[i] = ltm::CurveCode(curve[i]);
  }
}

}  // namespace

// The matrix flag decides both the row pitch and the block size, so the two must change together:
// a reader that takes one from the wrong layout finds every row after the first in the wrong
// place.
void CLTMDrvLTM52::assembleOutputBuffer(const sLtmComputeOutput* out, const sLtmComputeInput* in,
                                        const sLtmDriverMetaData* dm,
                                        sLTMMetaDataBuffer* buf) const {
  const bool ccm = (dm->flags & kLtmFlagSpatialCcm) != 0;
  const bool uniform = (dm->flags & kLtmFlagUniformCurves) != 0;
  const uint32_t pitch = ccm ? kRowPitchWithCcm : kRowPitchCurves;
  const uint32_t blockEntries = ccm ? kBlockCcmEntries : kBlockCurveEntries;
  float maxShadowNode = 0.0f;
  for (unsigned r = 0; r < kLtmGridRows; ++r) {
    for (unsigned c = 0; c < kLtmGridColumns; ++c) {
      // The same block has two addresses: k is its place in the engine's arrays, while the table
      // skips the row padding. Row 1, column 2 is k = 10, at code 544 + 130 = 674 without matrices
      // and 736 + 184 = 920 with them.
      const unsigned k = r * kLtmGridColumns + c;
      uint16_t* block = buf->localTable + r * pitch + c * blockEntries;
      Codes(uniform ? out->meanLocalCurve : out->localCurves[k], block);
      // Taken from the block's own curve even when the mean curve is written in its place, so the
      // maximum describes the local curves and not the table. It cannot fall below 0.
      maxShadowNode = std::max(maxShadowNode, out->localCurves[k][1]);
      if (ccm) {
        // The matrix codes follow the last curve node directly, inside the same block.
        for (unsigned e = 0; e < kLtmCcmEntries; ++e) {
          block[kLtmLocalNodes + e] = MatrixCode(out->spatialCcm[k][e]);
        }
      }
    }
  }
  // In bytes, unlike `pitch`: 1088 without matrices, 1472 with them.
  buf->rowPitchBytes = pitch * sizeof(uint16_t);
  Codes(out->globalCurve, buf->globalCurveTable);
  Codes(out->meanLocalCurve, buf->meanCurveTable);
  Codes(out->globalCurveEncoded, buf->globalCurveEncodedTable);
  if ((out->validFlags & kLtmValidNeutralTable) != 0) {
    for (unsigned i = 0; i < kLtmGlobalNodes; ++i) {
      buf->neutralTableCode[i] = ltm::CurveCode(out->neutralTable[i], 32768.0f);
    }
    buf->neutralTablePresent = 1;
  } else {
    // The codes are not written on this path and may be left from an earlier use of the buffer, so
    // this mark must be tested before they are read.
    buf->neutralTablePresent = 0;
  }
  // Above 1 when the exposure ratio is below 0.18: held at the code's top.
  buf->referenceLevelCode =
      base::ClampedCast<uint16_t>(out->referenceLevel * 65535.0f, 0, 65535, 0);
  buf->localTableAddress = buf->localTable;
  buf->spareTableAddress = nullptr;
  buf->meanCurveAddress = buf->meanCurveTable;
  buf->globalCurveAddress = buf->globalCurveTable;
  buf->globalCurveEncodedAddress = buf->globalCurveEncodedTable;
  buf->tableOffset = 0;
  // One valid bit of the mask is enough to mark the tables as new.
  buf->tablesNew = (out->validFlags & kLtmValidAll) != 0 ? 1 : 0;
  buf->tableParameter = kTableParameter;
  buf->tableFlags = 0;
  buf->exposureGainInt = base::ClampedCast<uint16_t>(dm->exposureGain, 0, 65535, 0);
  buf->gridColumns = kLtmGridColumns;
  buf->gridRows = kLtmGridRows;
  // The low byte is the frame number modulo 256, with flags2 above it: frame 0x1234 with flags2 of
  // 5 gives 0x534. The full number goes into frameNumber.
  buf->frameTag = (dm->frameNumber & 0xFF) | (uint32_t{dm->flags2} << 8);
  buf->reservedFlag = 0;
  buf->gamutBoundaryRatio = in->gamutBoundaryRatio;
  buf->filterStrength = iirBank.strength;
  buf->brightnessValue = dm->brightnessValue;
  buf->exposureIndex = out->exposureIndex;
  buf->curveGain = out->curveGain;
  buf->residualGain = out->residualGain;
  buf->hdrRatio = dm->hdrRatio;
  buf->headerValid = 1;
  buf->sceneLevel = base::ClampedCast<uint16_t>(in->sceneLevel, 0, 65535, 0);
  buf->cameraIndex = (dm->flags & kLtmFlagCameraMask) >> kLtmFlagCameraShift;
  buf->hlgGammaEnable = hlgGammaEnable ? 1 : 0;
  buf->maxShadowNode = maxShadowNode;
  buf->hdrRatioValid = (dm->flags & kLtmFlagHdrRatioValid) != 0 ? 1 : 0;
  buf->dataValid = 1;
  buf->spatialCcmPresent = ccm ? 1 : 0;
  buf->referenceLevelEnable = (dm->flags & kLtmFlagReferenceLevel) != 0 ? 1 : 0;
  buf->tablesReady = 1;
  buf->updateSuspended = ltmUpdateSuspended ? 1 : 0;
  buf->sendStatus = 0;
  buf->frameNumber = dm->frameNumber;
}

}  // namespace irisk
