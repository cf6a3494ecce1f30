// The generation-6 shading block's tables and configuration records.

#include "irisk/lensshading/CLensShadingQuil.h"

#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/lensshading/lsc_calibration.h"
#include "irisk/whitebalance/CInterpolation.h"

namespace irisk {

namespace {

/// The normalising divisor: the largest of the four channels' `maxGain`, with 10 % headroom.
uint32_t NormalizingDivisor(const sCIspCmdOrvakChLSCConfigure* config) {
  uint32_t most = 0;
  // Starting from 0, four channels with a zero `maxGain` give a divisor of 0, which `Normalized`
  // turns into zero gains.
  for (const sLSCChannelDescriptor& d : config->channel) {
    most = std::max<uint32_t>(most, d.maxGain);
  }
  // A largest gain of 8192 gives a divisor of about 9011, and `Normalized` then maps that gain to
  // 7447, so the strongest gain stays below 8192.
  return base::SaturatingCast<uint32_t>(static_cast<float>(most) * 1.1f);
}

uint16_t Normalized(uint32_t gain, uint32_t divisor) {
  // A gain equal to the divisor becomes 8192. Adding half the divisor rounds to nearest, the
  // 64-bit product cannot wrap, and a gain eight times the divisor, which would give 65536, is
  // held at 65535.
  return static_cast<uint16_t>(std::min<uint64_t>(
      divisor == 0 ? 0 : (divisor / 2 + uint64_t{gain} * 8192) / divisor, 65535));
}

/// Writes a pair of gains at point `column` of a table line.
void PutPair(uint8_t* line, uint32_t column, uint16_t first, uint16_t second) {
  const uint16_t pair[2] = {first, second};
  // A pair takes four bytes, so `column * 4` is a byte offset. Copying the bytes avoids storing
  // 16-bit values through a byte pointer that need not be aligned for them.
  std::memcpy(line + column * 4, pair, sizeof(pair));
}

}  // namespace

uint32_t LSCellReciprocal(uint32_t stepXMinus1, uint32_t stepYMinus1) {
  // Widening before the additions keeps a step of 0xFFFFFFFF from wrapping to 0 before the product
  // is taken.
  const uint64_t cell = (uint64_t{stepXMinus1} + 1) * (uint64_t{stepYMinus1} + 1);
  // Steps of 31 and 31 make a cell of 32 x 32 = 1024 and a reciprocal of 4194304. A 1 x 1 cell
  // gives exactly 2^32, whose low 32 bits are 0.
  return cell == 0 ? 0 : static_cast<uint32_t>((1ull << 32) / cell);
}

CLensShadingQuil::~CLensShadingQuil() = default;

void CLensShadingQuil::SetLSParamFullImage(const sCIspCmdOrvakChLSCConfigure* config,
                                           bool normalize) {
  if (config == nullptr) {
    return;
  }
  sLSCoeffs coeffs;
  // Type 1 is the quad order that the block's table is kept in, so the four coefficient planes can
  // be written below in index order.
  GetOrderedCoeffs(eFEFirstPixelType{1}, config, &coeffs);
  const uint32_t columns = config->channel[0].columns;
  const uint32_t rows = config->channel[0].rows;
  const uint32_t pitch = LSBlockTablePitch(columns);
  // An accepted calibration fits; anything else must not pass the table.
  if (uint64_t{rows} * 2 * pitch > sizeof(fullTable_)) {
    return;
  }
  const uint32_t divisor = NormalizingDivisor(config);
  auto gain = [&](unsigned k, uint32_t r, uint32_t c) {
    // Planes are read packed, with channel 0's column count for all four; a channel's own row
    // pitch plays no part here.
    const uint16_t g = coeffs.coeff[k][r * columns + c];
    return normalize ? Normalized(g, divisor) : g;
  };
  for (uint32_t r = 0; r < rows; ++r) {
    uint8_t* top = fullTable_ + r * 2 * pitch;
    uint8_t* bottom = top + pitch;
    for (uint32_t c = 0; c < columns; ++c) {
      PutPair(top, c, gain(0, r, c), gain(1, r, c));
      PutPair(bottom, c, gain(2, r, c), gain(3, r, c));
    }
  }
  // The size is recorded only once the table is filled, so a refused call leaves the former table
  // and size together. `GetLSParamsFromProfile` reports these two values.
  fullColumns_ = static_cast<uint16_t>(columns);
  fullRows_ = static_cast<uint16_t>(rows);
}

// Walks the new grid, maps each point back into the calibration frame, interpolates between the
// gains around it and hands the result to `store` as (source, row, column). Channel 0 of
// `geometry` gives the grid for every source. A `divisor` of ~0u means that gains are not
// normalised.
template <typename Store>
void CLensShadingQuil::Resample(const sCIspCmdOrvakChLSCConfigure* geometry,
                                const sLSParamsCropped* crop, const sSource* sources,
                                unsigned channels, uint32_t divisor, Store store) {
  // The descriptor's steps `gridStepX` and `gridStepY` measure the calibration's cells; the
  // `croppedStep` members set below measure the new ones.
  const sLSCChannelDescriptor& d = geometry->channel[0];
  const uint32_t columns = d.columns;
  const uint32_t rows = d.rows;
  const uint32_t sx = d.gridStepX;
  const uint32_t sy = d.gridStepY;
  // The new grid spans the output frame with the calibration's number of lines.
  croppedStepX = static_cast<uint16_t>(base::ShiftLeft(
      (columns == 1 ? 0 : base::DivideOrZero(crop->outWidth, 2 * columns - 2)) + 1, crop->shiftX));
  // Steps divide half the output size. With 1920 units and 17 lines, 1920 / 32 + 1 = 61, and 16
  // cells of 61 reach 976, past the half size of 960; without the + 1 a division with a remainder
  // would end short of the edge. A single line has no interval to divide by.
  croppedStepY = static_cast<uint16_t>(base::ShiftLeft(
      (rows == 1 ? 0 : base::DivideOrZero(crop->outHeight, 2 * rows - 2)) + 1, crop->shiftY));
  // How much of the calibration frame one output unit covers, in 1/1024.
  const uint32_t kx = static_cast<uint16_t>(
      base::DivideOrZero(static_cast<uint32_t>(crop->cropWidth) * 1024, crop->outWidth));
  // A crop of 2160 lines shown on 1080 gives 2048, a ratio of 2.0. Only 16 bits are kept, so the
  // ratio has to stay below 64.
  const uint32_t ky = static_cast<uint16_t>(
      base::DivideOrZero(static_cast<uint32_t>(crop->cropHeight) * 1024, crop->outHeight));
  // The crop origin is scaled up by the same shift as the steps, so that both can be added in one
  // unit.
  const uint32_t cropX = base::ShiftLeft(static_cast<uint32_t>(crop->cropX), crop->shiftX);
  const uint32_t cropY = base::ShiftLeft(static_cast<uint32_t>(crop->cropY), crop->shiftY);
  const CInterpolation interpolation;
  for (uint32_t i = 0; i < rows; ++i) {
    const uint32_t y = static_cast<uint16_t>(((uint64_t{ky} * i * croppedStepY + 512) >> 10) +
                                             crop->offsetY / 2 + (cropY >> 1));
    // A position beyond the calibration's last line is held to that line, so no row outside the
    // table is read.
    const uint32_t top = std::min(base::DivideOrZero(y, sy), rows - 1);
    const uint32_t fy = y - top * sy;
    // The next row is used only when the point lies between two lines. With a step of 32 and 13
    // rows, y = 100 uses rows 3 and 4, y = 96 uses row 3 twice, and y = 400 uses row 12 twice.
    const uint32_t bottom = std::min(top + (fy != 0 ? 1u : 0u), rows - 1);
    for (uint32_t j = 0; j < columns; ++j) {
      const uint32_t x = static_cast<uint16_t>(((uint64_t{kx} * j * croppedStepX + 512) >> 10) +
                                               crop->offsetX / 2 + cropX / 2);
      const uint32_t left = std::min(base::DivideOrZero(x, sx), columns - 1);
      const uint32_t fx = x - left * sx;
      const uint32_t right = std::min(left + (fx != 0 ? 1u : 0u), columns - 1);
      // The cell starts at 0, 0 because `fx` and `fy` are measured from its own left and top
      // lines, not from the frame.
      const _BIDataPointsCoord cell{0, 0, static_cast<int32_t>(sx), static_cast<int32_t>(sy)};
      for (unsigned k = 0; k < channels; ++k) {
        auto at = [&](uint32_t r, uint32_t c) {
          // `offset` counts 16-bit entries, not bytes, and the rows are packed by `columns`.
          return static_cast<int32_t>(sources[k].table[sources[k].offset + r * columns + c]);
        };
        const _BIDataPoints corners{at(bottom, left), at(top, left), at(bottom, right),
                                    at(top, right)};
        const int64_t value = interpolation.BilinearInterpolate(
            &corners, &cell, static_cast<int>(fx), static_cast<int>(fy));
        // Clamping comes before the narrowing, so a result outside 16 bits saturates instead of
        // wrapping.
        uint32_t v = static_cast<uint32_t>(std::clamp<int64_t>(value, 0, 65535));
        // The mark is ~0u rather than 0 because 0 is a divisor that can really occur, when every
        // `maxGain` is 0.
        if (divisor != ~0u) {
          v = Normalized(v, divisor);
        }
        store(k, i, j, static_cast<uint16_t>(v));
      }
    }
  }
}

void CLensShadingQuil::GenerateLSParamFESCroppedImage(const sCIspCmdOrvakChLSCConfigure* config,
                                                      const sLSParamsCropped* crop,
                                                      bool normalize) {
  // An output of the full frame's size needs no resampling; the cropped table and steps then keep
  // what an earlier call left.
  if (config == nullptr || crop == nullptr ||
      (crop->outWidth == crop->fullWidth && crop->outHeight == crop->fullHeight)) {
    return;
  }
  // The order decides only the sequence of the work: source and destination both go through
  // `kOrder`, so each plane returns to its own `tableOffset`.
  static constexpr unsigned kOrder[kLSChannels] = {1, 0, 3, 2};
  sSource sources[kLSChannels];
  for (unsigned n = 0; n < kLSChannels; ++n) {
    sources[n] = {LSCTableOf(config), config->channel[kOrder[n]].tableOffset};
  }
  const uint32_t divisor = normalize ? NormalizingDivisor(config) : ~0u;
  Resample(config, crop, sources, kLSChannels, divisor,
           [&](unsigned n, uint32_t i, uint32_t j, uint16_t v) {
             const sLSCChannelDescriptor& d = config->channel[kOrder[n]];
             // The cropped table keeps the calibration's layout, with each row placed by that
             // channel's own column count. The sum is 64-bit, so the bound below sees an index
             // that has not wrapped.
             const uint64_t index = d.tableOffset + uint64_t{i} * d.columns + j;
             if (index < kLSChannels * kLSGridPoints) {
               croppedTable_[index] = v;
             }
           });
}

void CLensShadingQuil::GenerateLSParamFESCroppedImage_flash(
    const sCIspCmdOrvakChFlashLSCConfigure* flashConfig, const sLSParamsCropped* crop,
    bool normalize) {
  if (flashConfig == nullptr || crop == nullptr ||
      (crop->outWidth == crop->fullWidth && crop->outHeight == crop->fullHeight)) {
    return;
  }
  // The flash gains are one plane read from entry 0, whatever offset the descriptor holds, which
  // is the range that `LSCFlashCalibrationCheck` verifies.
  const sSource source{LSCTableOf(flashConfig), 0};
  const uint32_t columns = flashConfig->channel[0].columns;
  const uint32_t divisor = normalize ? NormalizingDivisor(flashConfig) : ~0u;
  // `Resample` sets the same step members here as for the normal table, so they describe whichever
  // of the two was resampled last.
  Resample(flashConfig, crop, &source, 1, divisor,
           [&](unsigned, uint32_t i, uint32_t j, uint16_t v) {
             const uint64_t index = uint64_t{i} * columns + j;
             if (index < kLSGridPoints) {
               croppedFlash_[index] = v;
             }
           });
}

void CLensShadingQuil::GetLSParamsCroppedImage(const sCIspCmdOrvakChLSCConfigure* config,
                                               const sLSParamsCropped* crop, bool,
                                               uLensShadingConfiguration* out) {
  if (config == nullptr || crop == nullptr || out == nullptr) {
    return;
  }
  const sLSCChannelDescriptor& d = config->channel[0];
  out->enable = 1;
  // The block takes steps less one: a grid step of 32 with a shift of 1 is stored as 15.
  out->stepXMinus1 =
      static_cast<uint16_t>(base::ShiftRight(uint32_t{d.gridStepX}, crop->shiftX) - 1);
  out->stepYMinus1 =
      static_cast<uint16_t>(base::ShiftRight(uint32_t{d.gridStepY}, crop->shiftY) - 1);
  out->gridOffsetX = static_cast<uint16_t>(base::ShiftRight(crop->offsetX, crop->shiftX));
  out->gridOffsetY = static_cast<uint16_t>(base::ShiftRight(crop->offsetY, crop->shiftY));
  out->reserved = 0;
  // The reciprocal is taken from the stored fields, so it agrees with the 16-bit steps in the
  // record. Steps of 15 and 15 give 2^32 / 256 = 16777216.
  out->cellReciprocal = LSCellReciprocal(out->stepXMinus1, out->stepYMinus1);
  // The record points into this object, so the table must have been filled by
  // `SetLSParamFullImage` and the object must outlive the record's use.
  out->tableAddress = reinterpret_cast<uintptr_t>(fullTable_);
  out->tablePitch = LSBlockTablePitch(d.columns);
}

// The destination is read from `config->tableAddress`, which the caller must set first. The
// record's fields are filled even when the table is then not written.
void CLensShadingQuil::GetLSParamsFromProfile(sLensShadingProfile* profile,
                                              uLensShadingConfiguration* config) {
  if (profile == nullptr || config == nullptr) {
    return;
  }
  config->enable = 1;
  config->stepXMinus1 = static_cast<uint16_t>(profile->hwStepXMinus1);
  config->stepYMinus1 = static_cast<uint16_t>(profile->hwStepYMinus1);
  config->gridOffsetX = static_cast<uint16_t>(profile->hwOffsetX);
  config->gridOffsetY = static_cast<uint16_t>(profile->hwOffsetY);
  config->reserved = 0;
  config->cellReciprocal = LSCellReciprocal(config->stepXMinus1, config->stepYMinus1);
  // These two come from the last full-image table, not from the profile, whose own column count
  // sets the pitch.
  config->tableColumns = fullColumns_;
  config->tableRows = fullRows_;
  const uint32_t columns = profile->columns;
  const uint32_t pitch = LSBlockTablePitch(columns);
  config->tablePitch = pitch;
  uint8_t* table = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(config->tableAddress));
  // A table of more than the block's 36,864 bytes, or a plane of more than its points, is not
  // written: an accepted calibration never makes one.
  if (table == nullptr || uint64_t{profile->rows} * 2 * pitch > kLSBlockTableBytes ||
      uint64_t{profile->rows} * columns > kLSGridPoints) {
    return;
  }
  for (uint32_t r = 0; r < profile->rows; ++r) {
    uint8_t* top = table + r * 2 * pitch;
    uint8_t* bottom = top + pitch;
    for (uint32_t c = 0; c < columns; ++c) {
      const uint32_t i = r * columns + c;
      // The upper line takes colour 1 and green 0, the lower one green 1 and colour 2. Swapping
      // planes here would apply gains to the wrong pixels of the quad.
      PutPair(top, c, profile->gain[kLSPlaneColour1][i], profile->gain[kLSPlaneGreen0][i]);
      PutPair(bottom, c, profile->gain[kLSPlaneGreen1][i], profile->gain[kLSPlaneColour2][i]);
    }
  }
}

void CLensShadingQuil::GetLSConfigsFromProfiles(sLensShadingMeta* meta) {
  if (meta == nullptr) {
    return;
  }
  // The addresses are set and the planes bound before the export, because `GetLSParamsFromProfile`
  // writes through the first and reads through the second.
  meta->baseConfig.tableAddress = reinterpret_cast<uintptr_t>(meta->baseTable);
  meta->adjustedConfig.tableAddress = reinterpret_cast<uintptr_t>(meta->adjustedTable);
  BindPlanes(&meta->baseProfile);
  BindPlanes(&meta->adjustedProfile);
  GetLSParamsFromProfile(&meta->baseProfile, &meta->baseConfig);
  GetLSParamsFromProfile(&meta->adjustedProfile, &meta->adjustedConfig);
}

}  // namespace irisk
