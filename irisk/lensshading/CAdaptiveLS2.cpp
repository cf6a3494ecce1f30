// The profile set, its maps on the thumbnail and profile grids, the decision and the correction.

#include "irisk/lensshading/CAdaptiveLS2.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "base/arithmetic.h"

namespace irisk {

namespace {

// Corrects two colour planes of a shading profile with gain maps taken from a set of profiles.
// ProfileSet or the built-in set supplies the data, SetCameraChannel the profile grid, and
// prepareThumbnailGainMaps resamples the set's maps to the thumbnail tiles. RequestDecision opens
// a choice, which ApplyALS2 carries out through determineALSprofile by looking for the map that
// makes the thumbnail's colour ratios flattest. The chosen profile becomes the target maps, and
// the applied maps move toward them a little per call. Targets, applied maps and decision state
// are members shared by these steps, so the order of calls matters.
constexpr float kUnityMap = 32768.0f;
// This value in both coordinates marks a missing white point, as does a zero in either one.
constexpr float kNoWhitePoint = 15.5f;
constexpr float kWhitePointRate = 32.0f / 256.0f;
// The share of the applied map kept per step; the remaining 1/32 of the gap to the target is taken
// up.
constexpr float kMapRetention = 248.0f / 256.0f;
// A squared distance, so candidates must lie less than 4 units from the measured white point.
constexpr float kAcceptRadius2 = 16.0f;
// Spreads the scoring over several calls, unless fast mode or the first evaluation asks for the
// whole list at once.
constexpr uint32_t kPacedCandidates = 3;

uint16_t RoundedMap(float v) { return base::ClampedCast<uint16_t>(v + 0.5f, 0, 65535, 0); }

bool NoWhitePoint(float x, float y) {
  return x == 0.0f || y == 0.0f || (x == kNoWhitePoint && y == kNoWhitePoint);
}

// The built-in sets' scalars: channel 0, then every other channel.
struct sBuiltInScalars {
  int16_t offsetA;
  uint16_t scaleA;
  uint16_t coeffScaleA;
  int16_t offsetB;
  uint16_t scaleB;
  uint16_t coeffScaleB;
};
constexpr sBuiltInScalars kBuiltIn[2] = {{-2289, 10331, 50647, -5411, 12098, 36370},
                                         {-3983, 7140, 36184, -3893, 10432, 18290}};

}  // namespace

bool ALS2ProfileSetValid(const sCIspCmdChAls2ProfileSet& s) {
  auto listValid = [](uint16_t count, const uint16_t* list) {
    // The count is tested first, so an oversized one never makes the search read past the list. An
    // empty list is valid.
    return count <= kALS2Profiles &&
           std::all_of(list, list + count, [](uint16_t i) { return i < kALS2Profiles; });
  };
  // BuildMaps uses the grid size to index its scratch arrays and the profile numbers to index the
  // per-profile tables, without checks of its own. These bounds are what it relies on.
  return s.allCount <= kALS2Profiles && s.profileCount <= kALS2Profiles &&
         listValid(s.list1Count, s.list1) && listValid(s.list2Count, s.list2) && s.gridWidth >= 1 &&
         s.gridWidth <= kALS2GridColumns && s.gridHeight >= 1 && s.gridHeight <= kALS2GridRows;
}

CAdaptiveLS2::CAdaptiveLS2() {
  // -1 marks a history slot with no choice yet.
  std::fill(std::begin(history_), std::end(history_), int16_t{-1});
  BuiltInSet(0);
}

CAdaptiveLS2::~CAdaptiveLS2() = default;

// Fills in a neutral set: the coefficients stay cleared, so each map comes out as its mean, 32768,
// which is a factor of 1.0.
void CAdaptiveLS2::BuiltInSet(uint32_t channel) {
  const sBuiltInScalars& k = kBuiltIn[channel == 0 ? 0 : 1];
  sCIspCmdChAls2ProfileSet& s = set_;
  s = {};
  s.levelHigh = 10000;
  s.levelLow = 6000;
  s.countLimit = 4;
  s.allCount = kALS2Profiles;
  s.list1Count = 2;
  s.list1[0] = 1;
  s.list1[1] = 2;
  s.list2Count = kALS2Profiles;
  for (uint16_t i = 0; i < kALS2Profiles; ++i) {
    s.list2[i] = i;
    s.a.mean[i] = 32768;
    s.b.mean[i] = 32768;
    // Our placeholder white point, inside the calibrated range.
    s.whitePoint[0][i] = 14u << 27;
    // White points carry 27 fraction bits, so these read back as 14.0 and 18.0 in
    // determineALSprofile.
    s.whitePoint[1][i] = 18u << 27;
  }
  s.a.offset = k.offsetA;
  s.a.scale = k.scaleA;
  s.a.coeffScale = k.coeffScaleA;
  s.b.offset = k.offsetB;
  s.b.scale = k.scaleB;
  s.b.coeffScale = k.coeffScaleB;
  // Channel 0 steps by 64, with the last line pulled in from 4096 to 4095. The other channels step
  // by 21.5, rounded up at odd columns: column 1 lies at 22 and column 64 at 1376.
  for (unsigned c = 0; c < kALS2GridColumns; ++c) {
    s.gridX[c] = channel == 0 ? static_cast<uint16_t>(c == 64 ? 4095 : 64 * c)
                              : static_cast<uint16_t>((c * 43 + 1) / 2);
  }
  for (unsigned r = 0; r < kALS2GridRows; ++r) {
    // Channel 0's last row lies on the image's last line, as its last column does.
    s.gridY[r] = channel == 0 ? static_cast<uint16_t>(r == 48 ? 3023 : 63 * r)
                              : static_cast<uint16_t>((r * 968 + 24) / 48);
  }
  s.gridWidth = kALS2GridColumns;
  s.gridHeight = kALS2GridRows;
  s.profileCount = kALS2Profiles;
}

void CAdaptiveLS2::ProfileSet(const sCIspCmdChAls2ProfileSet* set) {
  // A set that fails the check is dropped whole and the former one stays in use.
  if (set == nullptr || !ALS2ProfileSetValid(*set)) {
    return;
  }
  set_ = *set;
  // From now on SetCameraChannel no longer puts the built-in set in place of this one.
  hostSet_ = true;
  // New maps: rebuild them at the next thumbnail preparation.
  lastInputs_[0] = 0xFFFE;
}

void CAdaptiveLS2::SetCameraChannel(uint32_t channel, uint16_t, uint16_t, uint16_t stepX,
                                    uint16_t stepY, uint16_t columns, uint16_t rows) {
  lsColumns_ = std::min<uint32_t>(columns, kALSGridColumns);
  lsRows_ = std::min<uint32_t>(rows, kALSGridRows);
  for (uint32_t k = 0; k < kALSGridColumns; ++k) {
    // Grid positions start at 0 and advance by twice the step. They must be in the same units as
    // the set's gridX and gridY, since BuildMaps looks them up there.
    lsGridX[k] = static_cast<float>(k * 2u * stepX);
  }
  for (uint32_t k = 0; k < kALSGridRows; ++k) {
    lsGridY[k] = static_cast<float>(k * 2u * stepY);
  }
  if (!hostSet_) {
    BuiltInSet(channel);
  }
}

// Finds the interval of an ascending grid that holds `at`, as the index of its upper end and the
// fraction within it. For {0, 64, 128} and 80 that is index 2 and 0.25. Outside the grid the
// fraction falls below 0 or above 1, so callers extrapolate from the end interval.
CAdaptiveLS2::sLocation CAdaptiveLS2::Locate(const uint16_t* source, uint32_t count, float at) {
  uint32_t i = 1;
  if (count >= 3) {
    // The first source coordinate above `at`, by bisection; the last interval when none is.
    uint32_t low = 1;
    uint32_t high = count - 1;
    while (low < high) {
      const uint32_t mid = (low + high) / 2;
      if (at < static_cast<float>(source[mid])) {
        high = mid;
      } else {
        low = mid + 1;
      }
    }
    i = low;
  }
  // A grid of one line has no interval. The callers cut the index 1 down to their last line, and
  // the zero fraction makes that line hold everywhere.
  if (count < 2) {
    return {1, 0.0f};
  }
  const float span = static_cast<float>(source[i]) - static_cast<float>(source[i - 1]);
  // Two grid lines at one coordinate would divide by zero: the first of them holds.
  const float fraction = span == 0.0f ? 0.0f : (at - static_cast<float>(source[i - 1])) / span;
  return {static_cast<uint16_t>(i), fraction};
}

// Works in two steps: the profile's two maps are first computed on the set's own grid into the
// scratch members, then interpolated at the given positions. The scratch is overwritten by each
// call, so calls on one object must not overlap.
void CAdaptiveLS2::BuildMaps(uint32_t profile, const float* x, uint32_t columns, const float* y,
                             uint32_t rows, uint16_t* mapA, uint16_t* mapB, uint32_t pitch) {
  const uint32_t w = set_.gridWidth;
  const uint32_t h = set_.gridHeight;
  uint16_t* basisA = basisA_;
  uint16_t* basisB = basisB_;
  auto decompose = [&](const sALSDecomp& d, uint16_t* out) {
    for (uint32_t k = 0; k < w * h; ++k) {
      // The offset is raised by 16 bits to match the scaled basis value. The products are held in
      // 128 bits because two further factors follow before the shift.
      const __int128 e0 = int64_t{d.basis[0][k]} * d.scale + int64_t{d.offset} * 65536;
      const __int128 e1 = int64_t{d.basis[1][k]} * d.scale + int64_t{d.offset} * 65536;
      const __int128 sum =
          __int128{d.coeffScale} * (d.coeff[0][profile] * e0 + d.coeff[1][profile] * e1);
      // Adding half of 2^47 before the shift rounds to nearest. With zero coefficients the sum
      // vanishes and the mean is left.
      const int64_t v = static_cast<int64_t>((sum + (__int128{1} << 46)) >> 47) + d.mean[profile];
      out[k] = static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535));
    }
  };
  decompose(set_.a, basisA);
  decompose(set_.b, basisB);
  for (uint32_t r = 0; r < rows; ++r) {
    const sLocation ly = Locate(set_.gridY, h, y[r]);
    // Locate may return 1 for a single-row grid; the two limits then make both rows 0.
    const uint32_t r1 = std::min<uint32_t>(ly.index, h - 1);
    const uint32_t r0 = r1 == 0 ? 0 : r1 - 1;
    for (uint32_t c = 0; c < columns; ++c) {
      const sLocation lx = Locate(set_.gridX, w, x[c]);
      const uint32_t c1 = std::min<uint32_t>(lx.index, w - 1);
      const uint32_t c0 = c1 == 0 ? 0 : c1 - 1;
      // Interpolates along the row, then between the rows, rounding after each step. Rounding just
      // once at the end could change the last digit.
      auto at = [&](const uint16_t* v) {
        auto row = [&](uint32_t rr) {
          const float a = v[rr * w + c0];
          return static_cast<float>(RoundedMap(a + lx.fraction * (v[rr * w + c1] - a)));
        };
        const float top = row(r0);
        return RoundedMap(top + ly.fraction * (row(r1) - top));
      };
      mapA[r * pitch + c] = at(basisA);
      mapB[r * pitch + c] = at(basisB);
    }
  }
}

int CAdaptiveLS2::prepareThumbnailGainMaps(uint32_t width, uint32_t height, uint32_t tileWidth,
                                           uint32_t tileHeight, uint32_t shiftX, uint32_t shiftY,
                                           uint32_t scaleX, uint32_t scaleY) {
  const uint32_t inputs[8] = {width, height, tileWidth, tileHeight, shiftX, shiftY, scaleX, scaleY};
  // The maps depend on these eight inputs and the set. ProfileSet spoils the first remembered
  // input so that a new set gets past this shortcut.
  if (std::equal(std::begin(inputs), std::end(inputs), lastInputs_)) {
    return 1;
  }
  std::copy(std::begin(inputs), std::end(inputs), lastInputs_);
  // 65536 stands for a scale of 1.0. A shifted scale of 131072 turns a tile of 32 into 16.
  auto effective = [](uint32_t tile, uint32_t scale, uint32_t shift) {
    const uint32_t s = base::ShiftRight(scale, shift);
    return static_cast<uint16_t>(
        s == 65536 ? tile : base::DivideOrZero(static_cast<uint64_t>(tile) * 65536, uint64_t{s}));
  };
  const uint32_t lx = effective(tileWidth, scaleX, shiftX);
  const uint32_t ly = effective(tileHeight, scaleY, shiftY);
  // A thumbnail larger than the tables is cut to them.
  thumbColumns_ = std::min<uint32_t>(base::DivideOrZero(width, tileWidth), kALS2ThumbColumns);
  thumbRows_ = std::min<uint32_t>(base::DivideOrZero(height, tileHeight), kALS2ThumbRows);
  // determineALSprofile runs over this many tiles, so the thumbnail arrays given to it must follow
  // the same row-by-row layout.
  tiles_ = thumbColumns_ * thumbRows_;
  for (uint32_t k = 0; k < thumbColumns_; ++k) {
    // Tile centres: a tile of 32 gives 16, 48, 80 and so on.
    thumbX[k] = static_cast<float>(lx / 2 + k * lx);
  }
  for (uint32_t k = 0; k < thumbRows_; ++k) {
    thumbY[k] = static_cast<float>(ly / 2 + k * ly);
  }
  for (uint32_t i = 0; i < set_.profileCount; ++i) {
    BuildMaps(i, thumbX, thumbColumns_, thumbY, thumbRows_, thumbMapA_[i], thumbMapB_[i],
              thumbColumns_);
  }
  return 1;
}

// Interpolates the applied maps without inverting them. Both are computed, but just the first is
// returned, as a pointer into this object that the next call overwrites. SetCameraChannel and
// prepareThumbnailGainMaps must have set the positions before.
const float* CAdaptiveLS2::getInvThumbMap() {
  // The applied correction at the tile centres, from the profile grid.
  const uint32_t columns = GridColumns();
  const uint32_t rows = GridRows();
  uint16_t gx[kALSGridColumns];
  uint16_t gy[kALSGridRows];
  for (uint32_t k = 0; k < kALSGridColumns; ++k) {
    gx[k] = base::SaturatingCast<uint16_t>(std::min(lsGridX[k], 65535.0f));
  }
  for (uint32_t k = 0; k < kALSGridRows; ++k) {
    gy[k] = base::SaturatingCast<uint16_t>(std::min(lsGridY[k], 65535.0f));
  }
  for (uint32_t r = 0; r < thumbRows_; ++r) {
    const sLocation ly = Locate(gy, rows, thumbY[r]);
    // Without a grid, rows - 1 would wrap round, so zero is handled apart.
    const uint32_t r1 = rows == 0 ? 0 : std::min<uint32_t>(ly.index, rows - 1);
    const uint32_t r0 = r1 == 0 ? 0 : r1 - 1;
    for (uint32_t c = 0; c < thumbColumns_; ++c) {
      const sLocation lx = Locate(gx, columns, thumbX[c]);
      const uint32_t c1 = columns == 0 ? 0 : std::min<uint32_t>(lx.index, columns - 1);
      const uint32_t c0 = c1 == 0 ? 0 : c1 - 1;
      auto at = [&](const float* v) {
        auto row = [&](uint32_t rr) {
          return v[rr * columns + c0] + lx.fraction * (v[rr * columns + c1] - v[rr * columns + c0]);
        };
        return row(r0) + ly.fraction * (row(r1) - row(r0));
      };
      invA_[r * thumbColumns_ + c] = at(mapA_);
      invB_[r * thumbColumns_ + c] = at(mapB_);
    }
  }
  return invA_;
}

void CAdaptiveLS2::RequestDecision(uint32_t level, uint16_t count) {
  // The level and count stored below don't steer this decision; ApplyALS2 uses them after it to
  // pick the list for the next.
  decisionState = kALS2Scoring;
  decisionRequested = true;
  // The frame's metadata is released after the hand-over: keep what the choice of list needs.
  requestHasMeta_ = true;
  requestLevel_ = level;
  requestCount_ = count;
}

void CAdaptiveLS2::BuildTargets(int16_t profile) {
  // A number outside the set leaves the former targets in place.
  if (profile < 0 || profile >= static_cast<int16_t>(kALS2Profiles)) {
    return;
  }
  BuildMaps(static_cast<uint32_t>(profile), lsGridX, GridColumns(), lsGridY, GridRows(), targetA_,
            targetB_, GridColumns());
}

void CAdaptiveLS2::ResetMaps() {
  std::fill(std::begin(mapA_), std::end(mapA_), kUnityMap);
  std::fill(std::begin(mapB_), std::end(mapB_), kUnityMap);
  std::fill(std::begin(targetA_), std::end(targetA_), uint16_t{32768});
  std::fill(std::begin(targetB_), std::end(targetB_), uint16_t{32768});
}

// Runs in two phases: scoring fills cost_, choosing takes the lowest. It returns -1 while scoring
// is unfinished or nothing was asked for, otherwise a profile number. With 10 candidates at three
// per call, the first three calls return -1 and the fourth scores the last one and chooses.
int CAdaptiveLS2::determineALSprofile(float x, float y, const float* thumbA, const float* thumbB,
                                      const uint8_t* validA, const uint8_t* validB) {
  // Without a list the candidate's position is itself the profile number.
  const uint16_t* list = listSelect == 1 ? set_.list1 : listSelect == 2 ? set_.list2 : nullptr;
  const uint32_t candidates = listSelect == 1   ? set_.list1Count
                              : listSelect == 2 ? set_.list2Count
                                                : set_.allCount;
  if (decisionState != kALS2Scoring && evalState == 0) {
    if (decisionState != kALS2Choosing) {
      return -1;
    }
  } else {
    const bool all = evalState != 0 || fastMode;
    // The list may have changed since the last call, so a cursor past its end starts over.
    uint32_t c = all || cursor_ >= candidates ? 0 : cursor_;
    const uint32_t end = all ? candidates : std::min(c + kPacedCandidates, candidates);
    for (; c < end; ++c) {
      const uint32_t w = list != nullptr ? list[c] : c;
      const float wx = static_cast<float>(set_.whitePoint[0][w]) / 134217728.0f;
      const float wy = static_cast<float>(set_.whitePoint[1][w]) / 134217728.0f;
      // List 1 and a missing white point let each candidate through. Otherwise distance decides:
      // against (14, 18), the point (14, 15) has 9 and passes, while (14, 14) has exactly 16 and
      // fails.
      const bool accept = listSelect == 1 || NoWhitePoint(x, y) ||
                          (x - wx) * (x - wx) + (y - wy) * (y - wy) < kAcceptRadius2;
      // Zero means "no score" and is written before the skip, so that a cost from an earlier
      // decision can't win.
      cost_[c] = 0;
      if (!accept || thumbA == nullptr || thumbB == nullptr) {
        continue;
      }
      // The spread of the corrected colour ratios over the valid tiles: flat scores lowest.
      auto variance = [&](const float* thumb, const uint8_t* valid, const uint16_t* map) {
        double sum = 0;
        double squares = 0;
        uint32_t n = 0;
        for (uint32_t t = 0; t < tiles_; ++t) {
          if (valid != nullptr && valid[t] != 0) {
            const double v = static_cast<double>(thumb[t]) * map[t];
            sum += v;
            squares += v * v;
            ++n;
          }
        }
        // The sample variance from running sums: values 1 and 3 give (10 - 16 / 2) / 1 = 2. Fewer
        // than two valid tiles count as 0.
        return n < 2 ? 0.0 : (squares - sum * sum / n) / (n - 1);
      };
      cost_[c] = variance(thumbA, validA, thumbMapA_[w]) + variance(thumbB, validB, thumbMapB_[w]);
    }
    if (c < candidates) {
      cursor_ = c;
      return -1;
    }
    cursor_ = 0;
    decisionState = kALS2Choosing;
  }
  int best = -1;
  for (uint32_t c = 0; c < candidates; ++c) {
    // The strict comparison keeps the earlier candidate on a tie.
    if (cost_[c] != 0 && (best < 0 || cost_[c] < cost_[best])) {
      best = static_cast<int>(c);
    }
  }
  decisionState = kALS2Idle;
  decisionRequested = false;
  // With no scored candidate the current choice stands.
  if (best < 0) {
    return chosen_;
  }
  return list != nullptr ? list[best] : best;
}

void CAdaptiveLS2::Apply(sLensShadingProfile* profile, bool useTarget, bool normalized,
                         uint32_t columns, bool subsampled) const {
  const uint32_t mapColumns = GridColumns();
  const uint32_t rows = std::min<uint32_t>(GridRows(), profile->rows);
  // 8192 is a gain of 1.0, the ceiling for normalized profiles and the floor for the others. A
  // gain of 10000 with a map value of 36864 (1.125) gives 11250; 9000 halved gives 4500, which is
  // raised to 8192 when not normalized.
  auto correct = [&](uint16_t g, float m) {
    const uint16_t v =
        base::ClampedCast<uint16_t>(static_cast<float>(g) * m / kUnityMap + 0.5f, 0, 65535, g);
    return normalized ? std::min<uint16_t>(v, 8192) : std::max<uint16_t>(v, 8192);
  };
  auto mapAt = [&](bool a, uint32_t i) {
    return useTarget ? static_cast<float>(a ? targetA_[i] : targetB_[i])
                     : (a ? mapA_[i] : mapB_[i]);
  };
  for (uint32_t r = 0; r < rows; ++r) {
    for (uint32_t j = 0; j < columns; ++j) {
      const uint32_t k = r * profile->columns + j;
      if (k >= kLSGridPoints) {
        continue;
      }
      float ma;
      float mb;
      if (subsampled) {
        // The profile has two columns for each map column here. Even ones take the map value
        // directly and odd ones the mean of two neighbours: column 5 averages map columns 2 and 3.
        const uint32_t half = j / 2;
        const uint32_t next = std::min(half + 1, static_cast<uint32_t>(profile->columns) / 2);
        const uint32_t i0 = r * mapColumns + half;
        const uint32_t i1 = r * mapColumns + next;
        ma = (j & 1) == 0 ? mapAt(true, i0) : (mapAt(true, i0) + mapAt(true, i1)) / 2;
        mb = (j & 1) == 0 ? mapAt(false, i0) : (mapAt(false, i0) + mapAt(false, i1)) / 2;
      } else {
        if (j >= mapColumns) {
          continue;
        }
        ma = mapAt(true, r * mapColumns + j);
        mb = mapAt(false, r * mapColumns + j);
      }
      profile->gain[kLSPlaneColour1][k] = correct(profile->gain[kLSPlaneColour1][k], ma);
      profile->gain[kLSPlaneColour2][k] = correct(profile->gain[kLSPlaneColour2][k], mb);
    }
  }
}

void CAdaptiveLS2::ApplyALS2(uint32_t wpX, uint32_t wpY, int16_t profileIndex,
                             sLensShadingProfile* profile, float* thumbA, float* thumbB,
                             uint8_t* validA, uint8_t* validB, bool useGivenProfile,
                             bool normalized) {
  // A profile given by the caller is applied even while updates are suspended.
  if (profile == nullptr || !IsEnabled() || (Suspended() && !useGivenProfile)) {
    return;
  }
  // In half mode just the left half of the columns is corrected.
  const uint32_t columns = std::min<uint32_t>(GridColumns(), profile->columns) >> HalfShift();
  if (useGivenProfile) {
    if (profileIndex < 0) {
      return;
    }
    // This replaces the shared targets, so the applied maps also head for this profile until
    // another choice rebuilds them.
    BuildTargets(profileIndex);
    Apply(profile, true, normalized, columns, false);
    return;
  }
  const float x = std::clamp(static_cast<float>(wpX) / 4096.0f, 0.0f, 64.0f);
  const float y = std::clamp(static_cast<float>(wpY) / 4096.0f, 0.0f, 64.0f);
  // State 1 is a fresh start, 2 waits for the first decision, and 0 is normal running. A start
  // takes the white point as it is, with no smoothing from older values.
  if (evalState == 1) {
    evalState = 2;
    ResetMaps();
    smoothX_ = x;
    smoothY_ = y;
  } else {
    // Smoothing away from a "missing" marker would pass through false white points, so the first
    // real value is taken whole. After that an eighth of the gap is covered per call: from 14
    // toward 16 gives 14.25.
    if ((smoothX_ == 0 && smoothY_ == 0) ||
        (smoothX_ == kNoWhitePoint && smoothY_ == kNoWhitePoint)) {
      smoothX_ = x;
      smoothY_ = y;
    } else {
      smoothX_ += kWhitePointRate * (x - smoothX_);
      smoothY_ += kWhitePointRate * (y - smoothY_);
    }
  }
  if (evalState == 0) {
    for (uint32_t i = 0; i < kLSGridPoints; ++i) {
      // A map value of 32768 with a target of 36864 moves by 4096 / 32 = 128 to 32896.
      mapA_[i] += (1.0f - kMapRetention) * (static_cast<float>(targetA_[i]) - mapA_[i]);
      mapB_[i] += (1.0f - kMapRetention) * (static_cast<float>(targetB_[i]) - mapB_[i]);
    }
    ++frameCounter_;
    // The maps have moved on by now, but without an open request the profile itself is left
    // untouched in this call.
    if (!decisionRequested) {
      return;
    }
  } else {
    if (!decisionRequested) {
      return;
    }
    // The first decision uses the present white point. In normal running the snapshot from the end
    // of the previous decision is used, so that candidates scored in different calls are measured
    // against the same point.
    snapshotX_ = smoothX_;
    snapshotY_ = smoothY_;
  }
  const int result = determineALSprofile(snapshotX_, snapshotY_, thumbA, thumbB, validA, validB);
  // Must follow the decision, which reads this state to score the whole list at once.
  evalState = 0;
  if (decisionState == kALS2Idle) {
    snapshotX_ = smoothX_;
    snapshotY_ = smoothY_;
  }
  if (result >= 0) {
    if (requestHasMeta_) {
      // Sets the list for the next decision. With the built-in limits, level 10000 selects list 1,
      // level 5000 with count 3 the plain order, and count 5 at level 8000 list 2. Level 8000 with
      // count 3 keeps the present list.
      if (requestLevel_ >= set_.levelHigh) {
        listSelect = 1;
      } else if (requestLevel_ < set_.levelLow && requestCount_ <= set_.countLimit) {
        listSelect = 0;
      } else if (requestCount_ > set_.countLimit) {
        listSelect = 2;
      }
    }
    if (result != chosen_) {
      // Entries 1 to 14 move up by one and the oldest drops out. The ranges overlap, so the copy
      // must run from the back.
      std::copy_backward(history_ + 1, history_ + 15, history_ + 16);
      std::copy_backward(stamps_ + 1, stamps_ + 15, stamps_ + 16);
      history_[0] = history_[1] = static_cast<int16_t>(result);
      stamps_[1] = static_cast<int32_t>(frameCounter_);
      chosen_ = static_cast<int16_t>(result);
      BuildTargets(chosen_);
    }
  }
  // Fast mode applies the targets at once instead of the gradually moving maps.
  Apply(profile, fastMode, normalized, columns, false);
}

// Applies the current maps without smoothing or deciding. It covers the profile's full column
// count, whatever the half mode.
void CAdaptiveLS2::ApplyALS2BaseProfile(int16_t profileIndex, sLensShadingProfile* profile,
                                        bool useGivenProfile, bool normalized, bool subsampled) {
  if (profile == nullptr || !IsEnabled() || (Suspended() && !useGivenProfile)) {
    return;
  }
  if (useGivenProfile) {
    if (profileIndex < 0) {
      return;
    }
    BuildTargets(profileIndex);
  } else if (evalState == 1) {
    // The state stays at 1, so the next ApplyALS2 still makes its fresh start.
    ResetMaps();
  }
  Apply(profile, useGivenProfile || fastMode, normalized, profile->columns, subsampled);
}

void CAdaptiveLS2::getALS2state(sALS2state* state) {
  std::copy(std::begin(history_), std::end(history_), state->profile);
  // Times are relative to the oldest entry, which keeps them small enough for 16 bits over longer
  // runs: counter 450 with an oldest stamp of 100 reports 350.
  state->stamp[0] = static_cast<int16_t>(static_cast<int32_t>(frameCounter_) - stamps_[15]);
  for (unsigned k = 1; k < 16; ++k) {
    state->stamp[k] = static_cast<int16_t>(stamps_[k] - stamps_[15]);
  }
  state->method = kALSMethodProfileSet;
}

}  // namespace irisk
