/*
 * Searches pooled objectness maps with an explicit stack and turns the surviving cells into scored
 * boxes. acDetBboxCoderDecodeAll binds each anchor to its level's views in an Anchor record, seeds
 * the stack and drains it before moving to the next anchor. A cell that passes on the finest map
 * goes to ScoreSplit or ScorePlain, which fill a Score only on success, and then to DecodeBox.
 * Tensors stay quantised in place and are scaled as they are read; the stack and the scratch rows
 * are caller memory.
 */
#include "irisk/scene/nodes/det_bbox_coder.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace irisk {
namespace {

const int8_t* Bytes(const BmBuffer& view) {
  return reinterpret_cast<const int8_t*>(static_cast<uintptr_t>(view.data));
}

// Channel ch of cell (x, y) of a channel-planar view whose channels are `height` rows each.
float Value(const BmBuffer& view, float scale, uint32_t height, uint32_t ch, uint32_t x,
            uint32_t y) {
  // With height 10 and stride 64, channel 2 at cell (5, 3) lies at (2 * 10 + 3) * 64 + 5 = 1477.
  // The 64-bit cast keeps the whole offset from wrapping at 32 bits.
  const int8_t* p = Bytes(view) + (static_cast<uint64_t>(ch) * height + y) * view.stride + x;
  return static_cast<float>(*p) * scale;
}

// `top` is the index of the newest entry, so a stack of capacity n is full at top n - 1. A dropped
// cell takes its whole subtree out of the search.
void Push(AcLocationStack* stack, uint32_t objIndex, uint32_t col, uint32_t row) {
  if (stack->top + 1 >= stack->capacity) {
    return;
  }
  stack->entries[++stack->top] = {objIndex, col, row};
}

// Everything that stays fixed over one anchor of one level.
struct Anchor {
  uint32_t level;
  uint32_t a;         // anchor within the level
  uint32_t k;         // anchor over the whole network
  uint32_t channels;  // C: class channels per anchor of the main view
  uint32_t height;    // cell rows of the level
  const BmBuffer* main;
  float mainScale;
  const BmBuffer* background;  // split levels only
  float backgroundScale;
};

struct Score {
  uint32_t best;  // foreground class index
  float probability;
};

// A plain level: foreground classes are the channels that match the level's class channel list
// in order; the rest are background.
bool ScorePlain(const AcDetNodeConfig& c, const float* scoreLogit, const Anchor& an, uint32_t x,
                uint32_t y, Score* score) {
  // The list must ascend, because only matches[next] is compared: with {1, 3}, channel 1 becomes
  // class 0, channel 3 class 1, and channels 0 and 2 count as background. An entry out of order
  // would block the ones after it.
  const uint32_t* matches = c.classChannel[an.level];
  uint32_t next = 0;
  float bestForeground = -std::numeric_limits<float>::infinity();
  float bestBackground = -std::numeric_limits<float>::infinity();
  uint32_t best = 0;
  for (uint32_t ch = 0; ch < an.channels; ++ch) {
    const float v = Value(*an.main, an.mainScale, an.height, an.a * an.channels + ch, x, y);
    if (next < kAcDetClasses && ch == matches[next]) {
      if (v > bestForeground) {
        bestForeground = v;
        best = next;
      }
      ++next;
    } else if (v > bestBackground) {
      bestBackground = v;
    }
  }
  // The softmax share of the best foreground class is at most the sigmoid of its lead over the
  // best background. A lead below the threshold's logit therefore already proves the probability
  // too low, and the exponentials are skipped.
  if (bestForeground - bestBackground < scoreLogit[c.classId[best]]) {
    return false;
  }
  float sum = 0;
  for (uint32_t ch = 0; ch < an.channels; ++ch) {
    sum += std::exp(Value(*an.main, an.mainScale, an.height, an.a * an.channels + ch, x, y));
  }
  *score = {best, std::exp(bestForeground) / sum};
  return true;
}

// A split level: the main view holds the foreground classes, a second view the background.
bool ScoreSplit(const AcDetNodeConfig& c, const float* scoreLogit, const Anchor& an, uint32_t x,
                uint32_t y, Score* score) {
  // Within one view all channels share a scale, so the raw bytes can be compared directly; scaling
  // is needed only to compare across the two views.
  auto raw = [&](const BmBuffer& view, uint32_t ch) {
    return Bytes(view)[(static_cast<uint64_t>(ch) * an.height + y) * view.stride + x];
  };
  uint32_t best = 0;
  int8_t bestRaw = std::numeric_limits<int8_t>::min();
  for (uint32_t ch = 0; ch < an.channels; ++ch) {
    const int8_t v = raw(*an.main, an.a * an.channels + ch);
    if (ch == 0 || v > bestRaw) {
      bestRaw = v;
      best = ch;
    }
  }
  const uint32_t bgChannels = c.numBackgroundChannels;
  int8_t bg = std::numeric_limits<int8_t>::min();
  for (uint32_t ch = 0; ch < bgChannels; ++ch) {
    const int8_t v = raw(*an.background, an.a * bgChannels + ch);
    bg = ch == 0 || v > bg ? v : bg;
  }
  const float foreground = an.mainScale * bestRaw;
  const float background = an.backgroundScale * bg;
  if (foreground - background < scoreLogit[c.classId[best]]) {
    return false;
  }
  // Only the strongest background channel enters the denominator, unlike in ScorePlain. Foreground
  // values 2 and 0 against background 0 give 7.39 / (1 + 7.39 + 1), about 0.79.
  float sum = std::exp(background);
  for (uint32_t ch = 0; ch < an.channels; ++ch) {
    sum += std::exp(an.mainScale * raw(*an.main, an.a * an.channels + ch));
  }
  *score = {best, std::exp(foreground) / sum};
  return true;
}

// The angle of the most probable bin of a softmax over `bins` channels from `first` on.
float BinAngle(const BmBuffer& view, float scale, uint32_t height, uint32_t first, uint32_t bins,
               const int32_t* angles, const BmBuffer& scratch, uint32_t x, uint32_t y) {
  // Without bins the first table angle applies and the scratch row is not touched.
  if (bins == 0) {
    return static_cast<float>(angles[0]);
  }
  float* p = reinterpret_cast<float*>(static_cast<uintptr_t>(scratch.data));
  float peak = -std::numeric_limits<float>::infinity();
  for (uint32_t i = 0; i < bins; ++i) {
    p[i] = Value(view, scale, height, first + i, x, y);
    peak = p[i] > peak ? p[i] : peak;
  }
  float sum = 0;
  for (uint32_t i = 0; i < bins; ++i) {
    // Subtracting the peak makes the largest exponent 0, so the exponential cannot overflow and
    // the sum is at least 1.
    p[i] = std::exp(p[i] - peak);
    sum += p[i];
  }
  uint32_t best = 0;
  for (uint32_t i = 0; i < bins; ++i) {
    p[i] = p[i] / sum;
    if (p[i] > p[best]) {
      best = i;
    }
  }
  return static_cast<float>(angles[best]);
}

AcDetBboxCoderRect DecodeBox(const AcDetNodeConfig& c, const AcDetOutputViews& v,
                             const float* anchorW, const float* anchorH, const Anchor& an,
                             const Score& score, uint32_t x, uint32_t y,
                             const BmBuffer& rollScratch, const BmBuffer& yawScratch) {
  const uint32_t j = an.level;
  const float W = static_cast<float>(c.input.width);
  const float H = static_cast<float>(c.input.height);
  auto offset = [&](uint32_t i) {
    return Value(v.offsets[j], v.offsetsScale[j], an.height, an.a * 4 + i, x, y);
  };
  const float dx = offset(0), dy = offset(1), dw = offset(2), dh = offset(3);
  // The anchor's centre as a fraction of the input: offset 8, stride 16 and column 3 on a width of
  // 320 give 56 / 320 = 0.175. An anchor 32 wide is then 0.1, and dx 0.5 with dw 0 gives a box
  // from 0.175 to 0.275.
  const float cx = (c.anchorOffsetX[j] + c.anchorStride[j] * static_cast<float>(x)) / W;
  const float cy = (c.anchorOffsetY[j] + c.anchorStride[j] * static_cast<float>(y)) / H;
  const float aw = anchorW[an.k] / W;
  const float ah = anchorH[an.k] / H;
  const float bw = aw * std::exp(dw);
  const float bh = ah * std::exp(dh);

  AcDetBboxCoderRect r{};
  r.x0 = cx + aw * dx - bw / 2;
  r.x1 = r.x0 + bw;
  r.y0 = cy + ah * dy - bh / 2;
  r.y1 = r.y0 + bh;
  r.classId = c.classId[score.best];
  r.score = score.probability;
  // Compared in pixels, since the fractions of a square anchor differ whenever the input is not
  // square.
  r.squareAnchor = std::fabs(anchorW[an.k] - anchorH[an.k]) < FLT_EPSILON ? 1 : 0;
  // The distance is taken in anchor sizes; in the example above ex is 0.5, so with ey 0 and a
  // score of 0.9 the key is 0.1 + 0.5 = 0.6.
  const float ex = ((r.x0 + r.x1) / 2 - cx) / aw;
  const float ey = ((r.y0 + r.y1) / 2 - cy) / ah;
  r.sortKey = (1 - r.score) + std::sqrt(ex * ex + ey * ey);
  // Only a face from a square anchor has its angles: one group of bins per five anchors.
  if (r.classId == 1 && r.squareAnchor) {
    // Anchors 0 to 4 read group 0 and 5 to 9 group 1; with 9 bins, group 1 starts at channel 9.
    const uint32_t group = an.a / 5;
    r.roll = BinAngle(v.roll[j], v.rollScale[j], an.height, group * c.numRollBins, c.numRollBins,
                      c.rollBinAngle, rollScratch, x, y);
    r.yaw = BinAngle(v.yaw[j], v.yawScale[j], an.height, group * c.numYawBins, c.numYawBins,
                     c.yawBinAngle, yawScratch, x, y);
  }
  return r;
}

}  // namespace

uint32_t acDetBboxCoderDecodeAll(const AcDetNodeConfig& c, const float* scoreLogit,
                                 const AcDetOutputViews& v, const float* anchorW,
                                 const float* anchorH, uint32_t /*numAnchors*/, bool lowThresholds,
                                 AcDetBboxCoderRect* out, uint32_t capacity,
                                 const BmBuffer& rollScratch, const BmBuffer& yawScratch,
                                 AcLocationStack* stack) {
  // Must be the table from which `scoreLogit` was made, as the scorers' early rejection and the
  // final test below work as a pair.
  const float* accept = lowThresholds ? c.lowScoreThreshold : c.scoreThreshold;
  uint32_t written = 0;
  uint32_t k = 0;
  stack->top = -1;
  for (uint32_t j = 0; j < c.numLevels; ++j) {
    const uint32_t A = c.anchorsPerLevel[j];
    // Split levels come first and take two class views each, plain ones a single view after them.
    // With two split levels, level 1 uses views 2 and 3, and level 2 uses view 4.
    const bool split = j < c.numSplitLevels;
    Anchor an{};
    an.level = j;
    if (split) {
      an.channels = c.splitClassCount[j];
      an.main = &v.cls[2 * j];
      an.mainScale = v.clsScale[2 * j];
      an.background = &v.cls[2 * j + 1];
      an.backgroundScale = v.clsScale[2 * j + 1];
    } else {
      an.channels = c.numClasses;
      an.main = &v.cls[j + c.numSplitLevels];
      an.mainScale = v.clsScale[j + c.numSplitLevels];
    }
    const uint32_t perCell = an.channels * A;
    an.height = perCell == 0 ? 0 : an.main->rows / perCell;
    // Objectness outputs of a level run from finest (`first`) to most pooled (`last`), which is
    // why a descent subtracts 1 from the index.
    const uint32_t first = c.objOutputFirst[j];
    const uint32_t last = first + c.objOutputCount[j] - 1;

    // `k` is not reset between levels: it indexes anchorW and anchorH, which list the anchors of
    // all levels in sequence.
    for (uint32_t a = 0; a < A; ++a, ++k) {
      an.a = a;
      an.k = k;
      const BmBuffer& coarse = v.obj[last];
      if (A <= coarse.rows && coarse.width > 0) {
        const uint32_t rows = coarse.rows / A > 1 ? coarse.rows / A : 1;
        for (uint32_t y = 0; y < rows; ++y) {
          for (uint32_t x = 0; x < coarse.width; ++x) {
            Push(stack, last, x, y);
          }
        }
      }
      // Entries carry no anchor index, so the stack must be empty before the next anchor seeds it.
      while (stack->top >= 0) {
        const AcLocation at = stack->entries[stack->top--];
        const BmBuffer& view = v.obj[at.objIndex];
        const uint32_t rows = view.rows / A;
        // Children can fall outside an odd-sized finer map: column 2 has children 4 and 5, but a
        // map 5 wide ends at 4. The negated comparison also rejects a NaN.
        if (at.row >= rows || at.col >= view.width ||
            !(Value(view, v.objScale[at.objIndex], rows, a, at.col, at.row) >
              c.objLogitThreshold[j])) {
          continue;
        }
        if (at.objIndex != first) {
          // Cell (3, 2) leads to (6, 4), (7, 4), (6, 5) and (7, 5), given as column and row.
          for (uint32_t child = 0; child < 4; ++child) {
            Push(stack, at.objIndex - 1, 2 * at.col + child % 2, 2 * at.row + child / 2);
          }
          continue;
        }
        Score score;
        const bool scored = split ? ScoreSplit(c, scoreLogit, an, at.col, at.row, &score)
                                  : ScorePlain(c, scoreLogit, an, at.col, at.row, &score);
        if (!scored || !(score.probability > accept[c.classId[score.best]])) {
          continue;
        }
        out[written++] =
            DecodeBox(c, v, anchorW, anchorH, an, score, at.col, at.row, rollScratch, yawScratch);
        // A full output ends the search at once, leaving later anchors and levels unexamined.
        // Entries still on the stack are discarded when the next call resets `top`.
        if (written >= capacity) {
          return written;
        }
      }
    }
  }
  return written;
}

// Less and equal both give 0, so the result suits only a sort that tests for a positive value.
int acDetDecodeKeyCompare(const void* first, const void* second) {
  return static_cast<const AcDetBboxCoderRect*>(first)->sortKey >
                 static_cast<const AcDetBboxCoderRect*>(second)->sortKey
             ? 1
             : 0;
}

}  // namespace irisk
