/*
 * Adds one row of cells to the tile statistics. Each entry function fixes a cell layout, Walk
 * picks the batch size of one or eight cells, and WalkRow reads the cells into a common Site form,
 * derives their bin terms and hands both to AddSite. Only ReadSite knows the plane layouts, so the
 * arithmetic after it is shared by all of them. The scalar and vector term functions must agree
 * bit for bit, or the sums would depend on the `vector` argument.
 */
#include "irisk/pdaf/engine/row_accumulators.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "irisk/pdaf/engine/lanes.h"

namespace irisk::PDAF::PixelEngine {
namespace {

// One cell as the statistics see it, whatever plane its values came from.
struct Site {
  uint16_t flags;   // a0: path flags and the difference D
  uint16_t grad;    // a1: class and gradient M
  uint16_t weight;  // a2: count code and confidence G
  uint16_t value;   // the cell's mean value, into the brightness sums
  uint16_t ref[2];  // pixel values into the phase sums of kind[0] and kind[1]
  int32_t kind[2];  // -1: none
};

// What a valid cell adds to its bin.
struct BinTerms {
  // Index 0-13 into the tile's bins, see BinIndex.
  uint8_t bin;
  uint16_t count;
  uint32_t gradTerm;
  uint32_t diffTerm;
};

// Copies the bytes because a plane pointer need not be aligned for 16-bit access.
uint16_t Sample(const uint8_t* p, uint64_t index) {
  uint16_t s;
  std::memcpy(&s, p + 2 * index, sizeof s);
  return s;
}

enum class Form { kFpc, kFpcWide, kAfe, kAfeWide, kAfePair };

constexpr bool Wide(Form f) { return f != Form::kFpc && f != Form::kAfe; }

// Double cells take one kind for the whole row, from the first stream that has cells; an unused
// stream 0 would supply -1.
int32_t KindOfFirstStream(const LineCursor& s0, const LineCursor& s1) {
  return s0.count > 0 ? s0.kind : s1.kind;
}

template <Form kForm>
Site ReadSite(const LineCursor& c, uint32_t i, int32_t kind) {
  Site s{};
  if constexpr (kForm == Form::kFpc || kForm == Form::kFpcWide) {
    constexpr uint32_t kFpcWords = kForm == Form::kFpc ? 2 : 4;
    constexpr uint32_t kAfeWords = kForm == Form::kFpc ? 3 : 6;
    constexpr uint32_t kGroup = kForm == Form::kFpc ? 0 : 3;  // the wide cells use group two
    const uint8_t* f = c.fpc + 2ull * kFpcWords * i;
    const uint8_t* a = c.afe + 2ull * kAfeWords * i;
    s.flags = Sample(a, kGroup);
    s.grad = Sample(a, kGroup + 1);
    s.weight = Sample(a, kGroup + 2);
    // FPC samples lose their low four bits here, for the mean and for the pixel values alike. The
    // mean is the second sample in both FPC forms.
    s.value = Sample(f, 1) >> 4;
    s.ref[0] = Sample(f, 0) >> 4;
    if constexpr (kForm == Form::kFpc) {
      s.kind[0] = kind;
      s.kind[1] = -1;
    } else {
      s.ref[1] = Sample(f, 2) >> 4;
      s.kind[0] = 0;
      s.kind[1] = 1;
    }
  } else if constexpr (kForm == Form::kAfe) {
    AfeSample a;
    std::memcpy(&a, c.afe + sizeof a * i, sizeof a);
    s.flags = a.word[0];
    s.grad = a.word[1];
    s.weight = a.word[2];
    // The pair's mean lies above the pixel for an even kind and below it for an odd one.
    s.value = static_cast<uint16_t>((kind & 1) == 0 ? a.pixel() + a.diff() : a.pixel() - a.diff());
    s.ref[0] = a.pixel();
    s.kind[0] = kind;
    s.kind[1] = -1;
  } else {
    AfeSample pair[2];
    std::memcpy(pair, c.afe + sizeof pair * i, sizeof pair);
    // Mode 4 takes flags from the first sample and the mean from the second; mode 2 the reverse.
    const bool wide = kForm == Form::kAfeWide;
    const AfeSample& flagged = pair[wide ? 0 : 1];
    const AfeSample& mean = pair[wide ? 1 : 0];
    s.flags = flagged.word[0];
    s.grad = flagged.word[1];
    s.weight = flagged.word[2];
    s.value = static_cast<uint16_t>(wide ? mean.pixel() - mean.diff() : mean.pixel() + mean.diff());
    s.ref[0] = pair[0].pixel();
    s.ref[1] = pair[1].pixel();
    // Each half of the double cell feeds its own phase sum: kind 2 fills sums 2 and 3.
    s.kind[0] = kind;
    s.kind[1] = kind + 1;
  }
  return s;
}

uint32_t GradientClass(const Site& s) { return s.grad & 7; }

// Flag bit 0 keeps a cell out of the bins whatever its class; flag bit 1 does so only for classes
// 0-5.
bool GoesToBins(const Site& s) {
  return (s.flags & 1) == 0 && ((s.flags & 2) == 0 || GradientClass(s) > 5);
}

// Classes 5 and 6 share an index, so eight classes fit seven bins per sign case. Class 7 gives 6,
// or 13 when gradient and difference have the same sign.
uint8_t BinIndex(const Site& s) {
  const uint32_t c = GradientClass(s);
  const bool sameSign = ((s.grad ^ s.flags) & 0x8000) == 0;
  return static_cast<uint8_t>(c - (c > 5 ? 1 : 0) + (sameSign ? 7 : 0));
}

// The scalar rule. Gradient and difference magnitudes of 4096 saturate, as in the vector form.
BinTerms ScalarTerms(const Site& s, int8_t gainShift) {
  // Count code 0 gives a count of 1, which halves to 0 below: such a cell still raises the bin's
  // count but adds nothing to its gradient and difference sums.
  const uint32_t count = (s.weight & 15u) + 1;
  const uint32_t confidence = s.weight >> 4;
  const int32_t m = static_cast<int16_t>(s.grad) >> 3;
  const int32_t d = static_cast<int16_t>(s.flags) >> 3;
  const uint32_t gradient = GradientClass(s) > 5 ? std::min<uint32_t>(std::abs(m) * 4, 16383)
                                                 : std::min<uint32_t>(std::abs(m) * 8, 32767);
  const uint32_t difference = std::min<uint32_t>(std::abs(d) * 8, 32767);
  // With count 4, confidence 2048, M = 1000 in class 4, D = -500 and a gain shift of 2, gradient
  // is 8000 and difference 4000. Then raw = (2 x 2048 x 8000) >> 15 = 1000, weight = 4000,
  // gradTerm = 976 and diffTerm = 488, in bin 4. The largest product, 8 x 4095 x 32767, still fits
  // 32 bits.
  const uint32_t raw = ((count >> 1) * confidence * gradient) >> 15;
  uint32_t weight;
  if (gainShift >= 0) {
    weight = static_cast<uint32_t>(
        std::min<uint64_t>(uint64_t{raw} << std::min<int>(gainShift, 16), 32767));
  } else {
    // raw stays below 32768, so a shift of 15 already gives 0 and the cap loses nothing.
    weight = raw >> std::min<int>(-gainShift, 15);
  }
  return BinTerms{.bin = BinIndex(s),
                  .count = static_cast<uint16_t>(count),
                  .gradTerm = (weight * gradient) >> 15,
                  .diffTerm = (weight * difference) >> 15};
}

// The same terms for eight cells at once in 16-bit saturating lanes.
void VectorTerms(const Site* sites, int n, int8_t gainShift, BinTerms* out) {
  // Lanes start at zero, so a last batch of fewer than eight cells computes harmless zeros in the
  // rest, and only the first n results are written.
  Lanes grad, flags, weight;
  for (int i = 0; i < n; ++i) {
    grad.v[i] = static_cast<int16_t>(sites[i].grad);
    flags.v[i] = static_cast<int16_t>(sites[i].flags);
    weight.v[i] = static_cast<int16_t>(sites[i].weight);
  }
  const Lanes count = Lanes::Map([&](int i) { return int16_t((weight.v[i] & 15) + 1); });
  // The unsigned cast matters: a confidence with its top bit set would otherwise be sign-extended
  // and turn negative.
  const Lanes confidence = Lanes::Map([&](int i) { return int16_t(uint16_t(weight.v[i]) >> 4); });
  const Lanes m = AbsSaturating(ShiftRightArith(grad, 3));
  const Lanes coarse = Min(ShiftSaturating(m, 2), 16383);
  const Lanes fine = ShiftSaturating(m, 3);
  const Lanes gradient =
      Lanes::Map([&](int i) { return (grad.v[i] & 7) > 5 ? coarse.v[i] : fine.v[i]; });
  const Lanes difference = ShiftSaturating(AbsSaturating(ShiftRightArith(flags, 3)), 3);
  // At most 8 x 4095 = 32760, so the product fits a signed 16-bit lane without saturating.
  const Lanes half =
      Lanes::Map([&](int i) { return int16_t((count.v[i] >> 1) * confidence.v[i]); });
  const Lanes binWeight = ShiftSaturating(MultiplyHigh(half, gradient), gainShift);
  const Lanes gradTerm = MultiplyHigh(binWeight, gradient);
  const Lanes diffTerm = MultiplyHigh(binWeight, difference);
  for (int i = 0; i < n; ++i) {
    out[i] = BinTerms{.bin = BinIndex(sites[i]),
                      .count = static_cast<uint16_t>(count.v[i]),
                      .gradTerm = static_cast<uint32_t>(gradTerm.v[i]),
                      .diffTerm = static_cast<uint32_t>(diffTerm.v[i])};
  }
}

void AddSite(TileStats& tile, const Site& s, const BinTerms& terms) {
  tile.count += 1;
  tile.meanSum += s.value;
  // Widened before multiplying, since the square of a 16-bit value can exceed a signed 32-bit int.
  tile.meanSumSq += uint64_t{s.value} * s.value;
  if ((s.flags & 4) != 0) {
    return;  // invalid: brightness only
  }
  if (!GoesToBins(s)) {
    for (int j = 0; j < 2; ++j) {
      const int32_t k = s.kind[j];
      // Drops the unused second kind of a single cell and any kind outside the four phase sums.
      if (k >= 0 && k < 4) {
        tile.phases[k].count += 1;
        tile.phases[k].meanSum += s.value;
        tile.phases[k].pixelSum += s.ref[j];
      }
    }
    return;
  }
  PhaseBin& bin = tile.bins[terms.bin];
  // The bin's `weight` sums the cells' counts; the gain-shifted weight enters only through the two
  // terms.
  bin.weight += terms.count;
  bin.gradSum += terms.gradTerm;
  bin.diffSum += terms.diffTerm;
}

// Cells come from stream 0's cursor, then stream 1's; the tile moves on every `tileCellsAcross`
// cells, and the narrow forms flip the kind by `lane` after each cell and restart it from stream
// 1's cursor at the change.
template <Form kForm, int kLanes>
void WalkRow(const RowSpan& row, uint32_t lane, const LineCursor& s0, const LineCursor& s1) {
  const uint64_t cells = std::min<uint64_t>(row.cellsAcross, uint64_t{s0.count} + s1.count);
  const int32_t rowKind = KindOfFirstStream(s0, s1);
  Site sites[kLanes];
  uint32_t tileOf[kLanes];
  uint32_t tile = 0;
  uint32_t tileLeft = row.tileCellsAcross;
  int32_t kind = s0.kind;
  uint64_t x = 0;
  while (x < cells) {
    int n = 0;
    // A batch may span the change of stream and several tiles, so each cell's tile is remembered
    // next to it. The tile countdown also runs on across the streams: with 16 cells per tile and
    // 24 in stream 0, stream 1's first 8 cells complete the second tile.
    for (; n < kLanes && x < cells; ++n, ++x) {
      const bool first = x < s0.count;
      const LineCursor& c = first ? s0 : s1;
      const uint32_t i = static_cast<uint32_t>(first ? x : x - s0.count);
      // Also taken at the very first cell when stream 0 is empty. Restarting here makes stream 1's
      // kinds independent of whether stream 0 had an odd number of cells.
      if (!first && i == 0) {
        kind = s1.kind;
      }
      sites[n] = ReadSite<kForm>(c, i, Wide(kForm) ? rowKind : kind);
      tileOf[n] = tile;
      // Lane 1 swaps 0 with 1 and 2 with 3. A kind of -1 becomes -2 and back, so it stays negative
      // and AddSite keeps skipping it.
      kind ^= static_cast<int32_t>(lane);
      if (--tileLeft == 0) {
        tile += 1;
        tileLeft = row.tileCellsAcross;
      }
    }
    BinTerms terms[kLanes];
    if constexpr (kLanes == 1) {
      terms[0] = ScalarTerms(sites[0], row.gainShift);
    } else {
      VectorTerms(sites, n, row.gainShift, terms);
    }
    for (int j = 0; j < n; ++j) {
      if (tileOf[j] < row.tileRow.size()) {
        AddSite(row.tileRow[tileOf[j]], sites[j], terms[j]);
      }
    }
  }
}

template <Form kForm>
void Walk(bool vector, const RowSpan& row, uint32_t lane, const LineCursor& s0,
          const LineCursor& s1) {
  if (vector) {
    WalkRow<kForm, kVectorLanes>(row, lane, s0, s1);
  } else {
    WalkRow<kForm, 1>(row, lane, s0, s1);
  }
}

}  // namespace

void AccumulateRow(bool vector, const RowSpan& row, uint32_t lane, const LineCursor& s0,
                   const LineCursor& s1) {
  Walk<Form::kFpc>(vector, row, lane, s0, s1);
}

// The lane is 0 in the double-cell forms because ReadSite gets the row's kind there, not the
// running one.
void AccumulateRowWide(bool vector, const RowSpan& row, const LineCursor& s0,
                       const LineCursor& s1) {
  Walk<Form::kFpcWide>(vector, row, 0, s0, s1);
}

void AccumulateAfeRow(bool vector, const RowSpan& row, uint32_t lane, const LineCursor& s0,
                      const LineCursor& s1) {
  Walk<Form::kAfe>(vector, row, lane, s0, s1);
}

void AccumulateAfeRowWide(bool vector, const RowSpan& row, const LineCursor& s0,
                          const LineCursor& s1) {
  Walk<Form::kAfeWide>(vector, row, 0, s0, s1);
}

void AccumulateAfePairRow(bool vector, const RowSpan& row, const LineCursor& s0,
                          const LineCursor& s1) {
  Walk<Form::kAfePair>(vector, row, 0, s0, s1);
}

}  // namespace irisk::PDAF::PixelEngine
