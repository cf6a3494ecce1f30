// The lens-shading records that the host's calibration commands, the lens-shading objects, the
// lens-shading-correction filter and the generation-12 algorithm control share.
//
// Gains are unsigned 16-bit with 8192 = 1.0 (3 integer bits, 13 fraction bits); colour ratios are
// unsigned 32-bit with 2^29 = 1.0. A calibration grid point (c, r) of a channel lies at
// originX + 2 gridStepX c, originY + 2 gridStepY r, in the unit of the window offsets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/layout.h"

namespace irisk {

inline constexpr unsigned kLSChannels = 4;
/// Grid points that a profile plane and each cropped table hold: 64 rows of 72, or 72 of 64.
inline constexpr unsigned kLSGridPoints = 4608;
/// Bytes of one gain table of the lens-shading block in `sLensShadingMeta`.
inline constexpr uint32_t kLSBlockTableBytes = 36864;

/// Where one Bayer channel's gains lie in the calibration table.
struct sLSCChannelDescriptor {
  uint16_t maxGain;
  uint16_t gridStepX;
  uint16_t gridStepY;
  uint16_t tableOffset;  // in 16-bit entries, of the channel's first gain
  uint16_t rowPitch;     // bytes from one grid row of the channel to the next
  uint16_t originX;
  uint16_t originY;
  uint16_t columns;
  uint16_t rows;
};
ASSERT_SIZE(sLSCChannelDescriptor, 18);

/// The host's lens-shading calibration, as the command message carries it: this header, then from
/// byte 92 the 16-bit gain table. Channel k's gain at grid row r and column c is table entry
/// tableOffset + r rowPitch / 2 + c. The channels are the quad positions top-left, top-right,
/// bottom-left, bottom-right for first-pixel type 0; 0 and 3 are the greens.
struct sCIspCmdOrvakChLSCConfigure {
  uint8_t reserved0[14];  // the command's own header
  uint16_t calibWidth;    // the image size the calibration was made for
  uint16_t calibHeight;
  sLSCChannelDescriptor channel[kLSChannels];
  uint16_t reserved1;
};
ASSERT_OFFSET(sCIspCmdOrvakChLSCConfigure, calibWidth, 14);
ASSERT_OFFSET(sCIspCmdOrvakChLSCConfigure, channel, 18);
ASSERT_SIZE(sCIspCmdOrvakChLSCConfigure, 92);
/// The calibration table starts here, in both calibration payloads.
inline constexpr size_t kLSCTableOffset = 92;

/// The flash calibration: the same header; its table holds one plane of flash-to-ambient ratios
/// (8192 = 1.0), columns x rows entries row after row, with no channel offset.
struct sCIspCmdOrvakChFlashLSCConfigure : sCIspCmdOrvakChLSCConfigure {};
ASSERT_SIZE(sCIspCmdOrvakChFlashLSCConfigure, 92);

/// Where the current frame lies in the calibration frame (a 64-byte host payload, or built by the
/// filters).
struct sLSParamsCropped {
  uint32_t regionWidth;  // the region covered when the image is not cropped
  uint32_t regionHeight;
  uint32_t offsetX;  // of the image in the calibration frame
  uint32_t offsetY;
  uint16_t shiftX;  // right shift from calibration units to the block's units
  uint16_t shiftY;
  uint16_t fullWidth;  // uncropped size for the cropped-table builder
  uint16_t fullHeight;
  uint8_t reserved0[8];
  uint32_t outWidth;  // the frame actually processed
  uint32_t outHeight;
  // The crop: what callers compare between frames to see a crop change.
  int32_t cropX;  // block units
  int32_t cropY;
  int32_t cropWidth;  // sensor pixels
  int32_t cropHeight;
  uint8_t reserved1[2];
  uint16_t uncroppedWidth;
  uint16_t uncroppedHeight;
  uint8_t halfResolution;    // half resolution in both directions
  uint8_t subsampleColumns;  // adjusted profiles keep every second grid column
};
ASSERT_OFFSET(sLSParamsCropped, shiftX, 16);
ASSERT_OFFSET(sLSParamsCropped, outWidth, 32);
ASSERT_OFFSET(sLSParamsCropped, cropX, 40);
ASSERT_OFFSET(sLSParamsCropped, uncroppedWidth, 58);
ASSERT_OFFSET(sLSParamsCropped, halfResolution, 62);
ASSERT_SIZE(sLSParamsCropped, 64);

/// The planes of a profile, by the calibration channel they hold.
enum eLSProfilePlane : unsigned {
  kLSPlaneGreen0 = 0,   // channel 0
  kLSPlaneGreen1 = 1,   // channel 3
  kLSPlaneColour1 = 2,  // channel 1
  kLSPlaneColour2 = 3,  // channel 2
};

/// The six colour ratios of a profile, green = the mean of the two green planes.
enum eLSRatio : unsigned {
  kLSRatioC1OverGreen = 0,
  kLSRatioC1OverC2 = 1,
  kLSRatioGreenOverC1 = 2,
  kLSRatioGreenOverC2 = 3,
  kLSRatioC2OverC1 = 4,
  kLSRatioC2OverGreen = 5,
};
inline constexpr unsigned kLSRatios = 6;

/// One lens-shading profile: four gain planes over the part of the sensor that the frame covers.
/// Copied whole; `plane` must then be pointed at the copy's own `gain`.
struct sLensShadingProfile {
  uint16_t gain[kLSChannels][kLSGridPoints];  // `columns` a row; order eLSProfilePlane
  uint8_t normalized;                         // the gains were divided by `normalizer`
  uint16_t gridOriginX;                       // halved when the columns are subsampled
  uint16_t gridOriginY;
  uint16_t gridStepX;  // scaled to the frame's resolution
  uint16_t gridStepY;
  uint16_t columns;  // points stored a row
  uint16_t rows;
  int16_t usedColumns;  // that the processed window touches
  int16_t usedRows;
  int16_t hwOffsetX;  // window offset >> shift
  int16_t hwOffsetY;
  int16_t hwStepXMinus1;  // grid step >> shift, minus one
  int16_t hwStepYMinus1;
  uint16_t* plane[kLSChannels];
  uint32_t windowWidth;  // the processed window and its offset, scaled
  uint32_t windowHeight;
  uint32_t offsetX;
  uint32_t offsetY;
  uint16_t shiftX;
  uint16_t shiftY;
  uint32_t minRatio[kLSRatios];  // over the window; all bits set when it has no rows
  uint32_t normalizer;           // what 8192 stands for; 8192 when not normalised
};
ASSERT_OFFSET(sLensShadingProfile, normalized, 36864);
ASSERT_OFFSET(sLensShadingProfile, hwStepYMinus1, 36888);
ASSERT_OFFSET(sLensShadingProfile, windowWidth, 36928);
ASSERT_OFFSET(sLensShadingProfile, minRatio, 36948);
ASSERT_SIZE(sLensShadingProfile, 36976);

/// How `NormalizeAdjustedProfile` divides.
enum eLSNormSelect : uint32_t {
  kLSNormPerPointSwitch = 0,  // by the perPoint and useMax switches
  kLSNormPointMax = 1,
  kLSNormPointMin = 2,
  kLSNormProfileMax = 3,
};

/// What a normalised profile was divided by.
enum eLSCNormalizationType : uint32_t {
  kLSCNormNone = 0,
  kLSCNormInGeneration = 1,  // by the profile's largest gain, or by `normalizer` in generation
  kLSCNormPointMin = 2,
  kLSCNormPointMax = 3,
};

/// The generation-6 lens-shading block's configuration (36 bytes).
struct PACKED uLensShadingConfiguration {
  uint32_t enable;       // 1
  uint16_t stepXMinus1;  // grid step in block units, minus one
  uint16_t stepYMinus1;
  uint16_t gridOffsetX;  // of the frame on the grid, block units
  uint16_t gridOffsetY;
  uint32_t reserved;
  uint32_t cellReciprocal;  // low 32 bits of 2^32 / (step x * step y); 0 when that is 0
  uint16_t tableColumns;    // of the full-image table
  uint16_t tableRows;
  uint64_t tableAddress;  // of the gain table
  uint32_t tablePitch;    // bytes a table line: (columns x 4 + 63) & ~63
};
ASSERT_OFFSET(uLensShadingConfiguration, cellReciprocal, 16);
ASSERT_OFFSET(uLensShadingConfiguration, tableAddress, 24);
ASSERT_OFFSET(uLensShadingConfiguration, tablePitch, 32);
ASSERT_SIZE(uLensShadingConfiguration, 36);

/// The bytes of one line of the block's gain table for a grid of `columns` points: two 16-bit
/// gains a point, padded to 64 bytes.
constexpr uint32_t LSBlockTablePitch(uint32_t columns) { return (columns * 4 + 63) & 0x7FFC0; }

/// The lens-shading metadata of a frame: both profiles exported for the block. Each table holds,
/// for every grid row, a line of (top-left, top-right) gains and a line of (bottom-left,
/// bottom-right) gains, `tablePitch` bytes each.
struct sLensShadingMeta {
  uint8_t baseTable[kLSBlockTableBytes];
  uint8_t adjustedTable[kLSBlockTableBytes];
  sLensShadingProfile baseProfile;
  uLensShadingConfiguration baseConfig;
  sLensShadingProfile adjustedProfile;
  uLensShadingConfiguration adjustedConfig;
};
ASSERT_OFFSET(sLensShadingMeta, baseProfile, 73728);
ASSERT_OFFSET(sLensShadingMeta, baseConfig, 110704);
ASSERT_OFFSET(sLensShadingMeta, adjustedProfile, 110744);
ASSERT_OFFSET(sLensShadingMeta, adjustedConfig, 147720);

}  // namespace irisk
