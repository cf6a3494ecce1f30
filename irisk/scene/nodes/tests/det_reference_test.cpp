// The detector's whole post-processing against a second reading of its rules, on generated network
// memory in the default configuration's 42 outputs: which cells the coarse-to-fine objectness
// search reaches, the class scores and their acceptance, the decoded boxes and angles, the key
// order, the same-class and the cross-class suppression, the face and object selection and the
// mapping to the original image. The reference takes every number from the configuration's table
// and shares no code with the node: its cell search is exhaustive, asking of each full-resolution
// cell whether all its pooled ancestors pass.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "irisk/scene/nodes/det_node.h"

namespace irisk {
namespace {

// The default configuration's numbers.
constexpr uint32_t kLevels = 6;
// Network input size in pixels. The reference keeps box corners as fractions of it, so Decode
// divides by these and Select multiplies by them again.
constexpr float kInW = 608, kInH = 448;
constexpr uint32_t kClasses = 7;  // background and six foreground channels per anchor
constexpr uint32_t kGridW[kLevels] = {76, 38, 19, 10, 8, 6};
constexpr uint32_t kGridH[kLevels] = {56, 28, 14, 7, 5, 3};
constexpr float kOffX[kLevels] = {7.5f, 15.5f, 31.5f, 31.5f, 95.5f, 159.5f};
constexpr float kOffY[kLevels] = {7.5f, 15.5f, 31.5f, 63.5f, 127.5f, 191.5f};
constexpr float kStride[kLevels] = {8, 16, 32, 64, 64, 64};
constexpr uint32_t kAnchors[kLevels] = {10, 10, 10, 10, 10, 5};
// Class number of each foreground channel, so channel c reads entry c - 1. The threshold tables
// below are indexed by class number, not by channel; 5, 7 and 8 have no channel here.
constexpr uint32_t kClassOf[6] = {1, 2, 3, 4, 6, 9};
// Class 9's threshold of 1 turns into an infinite logit in Score, so a cell whose best foreground
// channel is the sixth yields no box under either table.
constexpr float kThreshold[10] = {0, 0.59f, 0.6f, 0.62f, 0.76f, 0, 0.76f, 0, 0, 1.0f};
constexpr float kLowThreshold[10] = {0, 0.4f, 0.4f, 0.3f, 0.3f, 0, 0.3f, 0, 0, 1.0f};
constexpr int32_t kRollAngle[12] = {180, 150, 120, 90, 60, 30, 0, -30, -60, -90, -120, -150};
constexpr int32_t kYawAngle[5] = {-90, -45, 0, 45, 90};
constexpr uint32_t kObjCount[kLevels] = {7, 5, 3, 1, 1, 1};
// Running sum of kObjCount. Adding 24 gives the level's full-resolution objectness slot, and its
// pooled copies follow: level 1 has slots 31 to 35.
constexpr uint32_t kObjFirst[kLevels] = {0, 7, 12, 15, 16, 17};
// Thresholds as logits, so that Reached can compare scaled outputs without a sigmoid: ln(0.3 /
// 0.7) = -0.847 for the first two levels and ln(0.1 / 0.9) = -2.197 for the others.
constexpr float kObjLogit[kLevels] = {-0.8472978f, -0.8472978f, -2.1972246f,
                                      -2.1972246f, -2.1972246f, -2.1972246f};
constexpr float kClsScale[kLevels] = {0.035467f, 0.03365f,  0.040839f,
                                      0.042181f, 0.035891f, 0.028923f};
constexpr float kLocScale[kLevels] = {0.014962f, 0.00684f,  0.006177f,
                                      0.005549f, 0.005162f, 0.004698f};
constexpr float kRollScale[kLevels] = {0.067267f, 0.101719f, 0.102953f,
                                       0.082766f, 0.042997f, 0.03975f};
constexpr float kYawScale[kLevels] = {0.042749f, 0.078766f, 0.075722f,
                                      0.087453f, 0.050745f, 0.032787f};
// The index counts objectness maps over all levels, 0 to 17. The pooled copies of one level share
// a scale; levels 3 to 5 have one map each.
float ObjScale(uint32_t index) {
  return index < 7    ? 0.051405f
         : index < 12 ? 0.055827f
         : index < 15 ? 0.054144f
                      : (const float[]){0.060719f, 0.051169f, 0.036743f}[index - 15];
}

// Anchor a of level j, from the sizing rule.
void AnchorSize(uint32_t j, uint32_t a, float* w, float* h) {
  static const double kSteps[] = {1, 2.25, 5, 10, 15, 22.5};
  // Anchors 0 to 4 take the level's own size, 5 to 9 the geometric mean with the next level's: at
  // level 0, 17.92 x sqrt(2.25) = 26.88. The last level has only five anchors, so kSteps[j + 1]
  // stays inside the table.
  const double s = a < 5 ? 17.92 * kSteps[j] : std::sqrt(17.92 * kSteps[j] * 17.92 * kSteps[j + 1]);
  static const double kAspect[] = {1, 2, 0.5, 1.0 / 3, 3};  // height over width
  // Dividing the width and multiplying the height by sqrt(r) keeps the area at s squared. Level
  // 0's anchor 1, with r = 2, is 12.67 wide and 25.34 high.
  const double r = kAspect[a % 5];
  *w = static_cast<float>(s / std::sqrt(r));
  *h = static_cast<float>(s * std::sqrt(r));
}

// One output tensor: C channels of rows x width bytes, rows padded to 64.
struct Output {
  uint32_t width, rows, channels;
  uint32_t offset;  // from the memory's base
  uint32_t Stride() const { return (width + 63) / 64 * 64; }
  uint32_t Bytes() const { return Stride() * rows * channels; }
};

// The 42 outputs in one block. Slots 0 to 5 hold classes, 6 to 11 box offsets, 12 to 17 roll, 18
// to 23 yaw, one per level, and 24 to 41 objectness. The block is filled level by level rather
// than slot by slot, so offsets do not rise with the slot number and a reader has to go through
// the offset table.
class Network {
 public:
  Network() {
    uint32_t at = 0;
    auto add = [&](uint32_t slot, uint32_t w, uint32_t h, uint32_t c) {
      out_[slot] = {w, h, c, at};
      at += out_[slot].Bytes();
    };
    for (uint32_t j = 0; j < kLevels; ++j) {
      const uint32_t A = kAnchors[j];
      add(j, kGridW[j], kGridH[j], kClasses * A);
      add(6 + j, kGridW[j], kGridH[j], 4 * A);
      add(12 + j, kGridW[j], kGridH[j], A / 5 * 12);
      add(18 + j, kGridW[j], kGridH[j], A / 5 * 5);
      for (uint32_t m = 0; m < kObjCount[j]; ++m) {
        // Pooled sizes round up, so that an odd last column or row keeps a parent: level 0's 76 x
        // 56 cells become 38 x 28, 19 x 14, 10 x 7, 5 x 4, 3 x 2 and 2 x 1.
        add(24 + kObjFirst[j] + m, (kGridW[j] + (1u << m) - 1) >> m,
            (kGridH[j] + (1u << m) - 1) >> m, A);
      }
    }
    memory_.assign(at, 0);
    for (uint32_t s = 0; s < 42; ++s) {
      offsets_[s] = out_[s].offset;
    }
  }
  int8_t& At(uint32_t slot, uint32_t ch, uint32_t x, uint32_t y) {
    const Output& o = out_[slot];
    // Channels are stored one after another, each as `rows` padded rows. The stride, not the
    // width, steps between rows: 128 bytes for the 76 cells of level 0.
    return reinterpret_cast<int8_t&>(memory_[o.offset + (ch * o.rows + y) * o.Stride() + x]);
  }
  const Output& Of(uint32_t slot) const { return out_[slot]; }
  // The result points into memory_ and offsets_, so it may be used only while this object lives.
  // Entries other than 0 stay zero.
  AcDetNetBufferPointers Pointers() {
    AcDetNetBufferPointers p{};
    p.base[0] = reinterpret_cast<uintptr_t>(memory_.data());
    p.length[0] = static_cast<uint32_t>(memory_.size());
    p.offsets[0] = offsets_;
    p.count[0] = 42;
    return p;
  }
  std::vector<uint8_t> memory_;

 private:
  Output out_[42];
  uint32_t offsets_[42];
};

// A decoded box with corners as fractions of the network input. Roll and yaw are in degrees and
// stay 0 unless Score reads them for a class 1 box from a square anchor, or Suppress hands them on
// from such a box.
struct Box {
  float x0, y0, x1, y1;
  uint32_t classId;
  float score, roll, yaw;
  bool square;
  float key;
};

float Width(const Box& b) { return std::max(b.x1 - b.x0, 0.0f); }
float Height(const Box& b) { return std::max(b.y1 - b.y0, 0.0f); }
float IoU(const Box& a, const Box& b) {
  const float iw = std::max(std::min(a.x1, b.x1) - std::max(a.x0, b.x0), 0.0f);
  const float ih = std::max(std::min(a.y1, b.y1) - std::max(a.y0, b.y0), 0.0f);
  const float inter = iw * ih;
  const float uni = Width(a) * Height(a) + Width(b) * Height(b) - inter;
  // Two boxes without area have no union, and the guard returns 0 instead of dividing by zero. It
  // is far below real sizes in these units: the smallest square anchor covers 17.92 x 17.92 / (608
  // x 448), about 0.0012.
  return uni < 1.1920929e-07f ? 0 : inter / uni;
}

class Reference {
 public:
  Reference(Network& net, bool low) : net_(net), low_(low) {}

  // Every full-resolution cell whose pooled ancestors, up to a seeded coarsest one, all pass.
  std::vector<Box> Decode() {
    std::vector<Box> boxes;
    for (uint32_t j = 0; j < kLevels; ++j) {
      for (uint32_t a = 0; a < kAnchors[j]; ++a) {
        for (uint32_t y = 0; y < kGridH[j]; ++y) {
          for (uint32_t x = 0; x < kGridW[j]; ++x) {
            if (Reached(j, a, x, y)) {
              Score(j, a, x, y, &boxes);
            }
          }
        }
      }
    }
    return boxes;
  }

 private:
  bool Reached(uint32_t j, uint32_t a, uint32_t x, uint32_t y) {
    const uint32_t top = kObjCount[j] - 1;
    const Output& coarse = net_.Of(24 + kObjFirst[j] + top);
    // The seeds: every column of the first max(R / A, 1) cell rows, R being the view's rows.
    const uint32_t viewRows = coarse.rows * coarse.channels;
    // Each objectness map has one channel per anchor, so viewRows / A is the map's own row count.
    // For level 0 that is 1 x 10 / 10 = 1 row, which covers y >> 6 for all 56 rows.
    if (kAnchors[j] > viewRows || (y >> top) >= std::max(viewRows / kAnchors[j], 1u)) {
      return false;
    }
    for (uint32_t m = 0; m <= top; ++m) {
      const uint32_t slot = 24 + kObjFirst[j] + m;
      const uint32_t cx = x >> m, cy = y >> m;
      if (cx >= net_.Of(slot).width || cy >= net_.Of(slot).rows) {
        return false;
      }
      // Strictly greater, as a value on the threshold does not count. At level 0 a raw -16 gives
      // -0.822 and passes, while -17 gives -0.874 and fails.
      if (!(net_.At(slot, a, cx, cy) * ObjScale(kObjFirst[j] + m) > kObjLogit[j])) {
        return false;
      }
    }
    return true;
  }

  void Score(uint32_t j, uint32_t a, uint32_t x, uint32_t y, std::vector<Box>* boxes) {
    float best = -INFINITY, background = -INFINITY, total = 0;
    uint32_t bestClass = 0;
    for (uint32_t c = 0; c < kClasses; ++c) {
      const float v = net_.At(j, a * kClasses + c, x, y) * kClsScale[j];
      total += std::exp(v);
      if (c == 0) {
        background = v;  // channels 1..6 are the foreground classes in order
      } else if (v > best) {
        best = v;
        bestClass = kClassOf[c - 1];
      }
    }
    const float* table = low_ ? kLowThreshold : kThreshold;
    const float t = table[bestClass];
    // The winner is tested twice. Its margin over the background must reach the threshold's logit,
    // -0.405 for 0.4, and then its softmax probability over all seven channels must exceed the
    // threshold. The other channels can only lower that probability, so the second test is the
    // stricter one.
    const float logit = t <= 0 ? -INFINITY : t >= 1 ? INFINITY : std::log(t / (1 - t));
    if (best - background < logit) {
      return;
    }
    const float p = std::exp(best) / total;
    if (!(p > t)) {
      return;
    }
    // Channels 0 and 1 shift the centre in units of the anchor's size, 2 and 3 are logarithms of
    // the size ratio. A raw -11 in channel 0 at level 0 is -0.165 anchor widths, or 2.95 pixels to
    // the left for anchor 0.
    auto loc = [&](uint32_t i) { return net_.At(6 + j, a * 4 + i, x, y) * kLocScale[j]; };
    float anchorW, anchorH;
    AnchorSize(j, a, &anchorW, &anchorH);
    const float cx = (kOffX[j] + kStride[j] * static_cast<float>(x)) / kInW;
    const float cy = (kOffY[j] + kStride[j] * static_cast<float>(y)) / kInH;
    const float aw = anchorW / kInW, ah = anchorH / kInH;
    const float bw = aw * std::exp(loc(2)), bh = ah * std::exp(loc(3));
    Box b{};
    b.x0 = cx + aw * loc(0) - bw / 2;
    b.x1 = b.x0 + bw;
    b.y0 = cy + ah * loc(1) - bh / 2;
    b.y1 = b.y0 + bh;
    b.classId = bestClass;
    b.score = p;
    b.square = a % 5 == 0;
    const float ex = ((b.x0 + b.x1) / 2 - cx) / aw, ey = ((b.y0 + b.y1) / 2 - cy) / ah;
    // Lower is better: the missing probability plus the distance, in anchor sizes, from the cell's
    // centre to the box's. With p = 0.9 and a shift of (0.3, 0.4) the key is 0.1 + 0.5 = 0.6.
    b.key = (1 - p) + std::sqrt(ex * ex + ey * ey);
    if (b.classId == 1 && b.square) {
      // Each group of five anchors shares one set of angle bins, so a / 5 picks the group: anchor
      // 0 reads roll channels 0 to 11 and anchor 5 reads 12 to 23.
      b.roll = static_cast<float>(kRollAngle[Bin(12 + j, a / 5 * 12, 12, kRollScale[j], x, y)]);
      b.yaw = static_cast<float>(kYawAngle[Bin(18 + j, a / 5 * 5, 5, kYawScale[j], x, y)]);
    }
    boxes->push_back(b);
  }

  // The most probable bin; a softmax keeps the order of its logits, but not always their ties.
  uint32_t Bin(uint32_t slot, uint32_t first, uint32_t bins, float scale, uint32_t x, uint32_t y) {
    std::vector<float> p(bins);
    float top = -INFINITY, total = 0;
    for (uint32_t i = 0; i < bins; ++i) {
      p[i] = net_.At(slot, first + i, x, y) * scale;
      top = std::max(top, p[i]);
    }
    for (float& v : p) {
      v = std::exp(v - top);
      total += v;
    }
    uint32_t best = 0;
    for (uint32_t i = 0; i < bins; ++i) {
      // Strictly greater, so the first of several equal bins wins. The comparison is made on the
      // rounded probabilities, not on the raw bytes, because rounding can make a tie.
      if (p[i] / total > p[best] / total) {
        best = i;
      }
    }
    return best;
  }

  Network& net_;
  bool low_;
};

// Same-class suppression, then class 2 under class 1, each in descending score.
std::vector<Box> Suppress(std::vector<Box> boxes) {
  auto byScore = [](const Box& a, const Box& b) { return a.score > b.score; };
  std::stable_sort(boxes.begin(), boxes.end(), byScore);
  std::vector<Box> kept;
  std::vector<bool> gone(boxes.size(), false);
  for (size_t i = 0; i < boxes.size(); ++i) {
    if (gone[i]) {
      continue;
    }
    Box r = boxes[i];
    uint32_t poses = 0;
    for (size_t k = i + 1; k < boxes.size(); ++k) {
      // Only boxes of lower score are left to test, and r keeps its own corners while it absorbs
      // them, so the outcome does not depend on which of them goes first.
      if (!gone[k] && boxes[k].classId == r.classId && IoU(r, boxes[k]) > 0.5f) {
        gone[k] = true;
        // A box from a non-square anchor has no angles of its own, so its sums start at 0 and
        // become the mean of the square boxes it removes: rolls of 30 and 90 give 60. A square box
        // keeps the angles it has.
        if (!r.square && boxes[k].square) {
          r.roll += boxes[k].roll;
          r.yaw += boxes[k].yaw;
          ++poses;
        }
      }
    }
    if (poses > 0) {
      r.roll /= static_cast<float>(poses);
      r.yaw /= static_cast<float>(poses);
    }
    kept.push_back(r);
  }
  std::vector<Box> out;
  for (const Box& b : kept) {
    bool drop = false;
    for (const Box& f : kept) {
      // Scores play no part here: a class 2 box goes even if it beats the class 1 box it overlaps.
      // Class 1 boxes are never dropped, so testing against the whole kept list is independent of
      // order.
      drop = drop || (b.classId == 2 && f.classId == 1 && IoU(f, b) > 0.8f);
    }
    if (!drop) {
      out.push_back(b);
    }
  }
  std::stable_sort(out.begin(), out.end(), byScore);
  return out;
}

// One expected entry, face or object. The id is the one-based place in Select's filtered list,
// which faces and objects share, so ids within one kind may have gaps. Objects leave the angles
// and isFace at 0.
struct Reported {
  bool face;
  uint32_t id, objectClass, confidence;
  float x, y, w, h;
  int32_t yaw, roll;
  uint8_t isFace;
};

std::vector<Reported> Select(const std::vector<Box>& all, bool low, float s) {
  const float* active = low ? kLowThreshold : kThreshold;
  std::vector<Box> boxes;
  for (const Box& b : all) {
    if (b.score > active[b.classId]) {
      boxes.push_back(b);
    }
  }
  auto confidence = [&](const Box& b) {
    const float t = active[b.classId];
    // The part of the range above the active threshold, in thousandths: a score of 0.7 over 0.4
    // gives 500. The clamp keeps a box that only just passed at 1 instead of 0.
    const float v = (b.score - t) / (1 - t) * 1000 + 0.5f;
    return std::clamp(static_cast<uint32_t>(std::max(v, 0.0f)), 1u, 1000u);
  };
  // Corners in network-input pixels, then on to the original image.
  auto place = [&](Reported& r, const Box& b) {
    float x = b.x0 * kInW, y = b.y0 * kInH, w = (b.x1 - b.x0) * kInW, h = (b.y1 - b.y0) * kInH;
    // A class 1 box becomes a square around its centre, its side the mean of width and height:
    // 12.67 x 25.34 pixels gives about 19. Class 2 boxes and objects keep their shape.
    if (r.face && b.classId == 1) {
      const float side = ((b.x1 - b.x0) * kInW + (b.y1 - b.y0) * kInH) / 2;
      x = (b.x0 + b.x1) / 2 * kInW - side / 2;
      y = (b.y0 + b.y1) / 2 * kInH - side / 2;
      w = h = side;
    }
    r.x = x * s;
    r.y = y * s;
    r.w = (x + w) * s - r.x;
    r.h = (y + h) * s - r.y;
  };
  std::vector<Reported> faces, objects;
  auto face = [&](size_t i, bool wrap) {
    const Box& b = boxes[i];
    Reported r{true, static_cast<uint32_t>(i + 1), b.classId == 0 ? 7u : 0u, confidence(b)};
    place(r, b);
    auto angle = [wrap](float a) {
      // Faces of the first pass report -90 as 270; those of the last pass keep the sign. The cast
      // truncates towards zero, which matters for averaged angles: -67.5 becomes 292 or -67.
      return static_cast<int32_t>(wrap && a < -1.1920929e-07f ? a + 360 : a);
    };
    r.yaw = angle(b.yaw);
    r.roll = angle(b.roll);
    r.isFace = b.classId == 1;
    faces.push_back(r);
  };
  for (size_t i = 0; i < boxes.size() && faces.size() < 10; ++i) {
    if (boxes[i].classId <= 2 && boxes[i].score > kThreshold[boxes[i].classId]) {
      face(i, true);
    }
  }
  // Objects share this limit with the faces already chosen: with 4 faces and 12 boxes at most 6
  // objects fit, and with 10 faces none do. The face pass after it ignores the limit and stops
  // only at ten faces, so it must stay last.
  const size_t limit = std::min<size_t>(boxes.size(), 10);
  size_t added = faces.size();
  for (size_t i = 0; added < limit && i < boxes.size() && objects.size() < 9; ++i) {
    const Box& b = boxes[i];
    if (b.classId >= 3) {
      Reported r{false, static_cast<uint32_t>(i + 1), b.classId - 2, confidence(b)};
      place(r, b);
      objects.push_back(r);
      ++added;
    }
  }
  for (size_t i = 0; i < boxes.size() && faces.size() < 10; ++i) {
    const Box& b = boxes[i];
    // Faces between the two tables. Under the normal table the filter at the top has already
    // removed them, so this pass adds nothing then.
    if (b.classId <= 2 && !(b.score > kThreshold[b.classId]) &&
        b.score > kLowThreshold[b.classId]) {
      face(i, false);
    }
  }
  faces.insert(faces.end(), objects.begin(), objects.end());
  return faces;
}

// A frame's memory: clusters of hot cells around a few places, each with classes, offsets and
// angles at random, and pooled maps that mostly are the maximum of their cells but sometimes cut
// a branch off or light a cell that has no hot cell below it.
void Generate(std::mt19937& random, Network& net) {
  // Classes, offsets and angles once at random; each frame rewrites those of its hot cells.
  static bool filled = false;
  // The flag belongs to the function, not to the network. Only the first Network passed in gets
  // this background, so the test keeps a single one for all its frames.
  if (!filled) {
    std::uniform_int_distribution<int> byte(-128, 127);
    for (uint32_t slot = 0; slot < 24; ++slot) {
      int8_t* p = reinterpret_cast<int8_t*>(net.memory_.data() + net.Of(slot).offset);
      // The tighter bound keeps decoded boxes near their anchors: at level 0, the largest offset
      // scale, 40 steps are a factor of at most e^0.6, about 1.8.
      const int bound = slot >= 6 && slot < 12 ? 40 : 127;
      for (uint32_t i = 0; i < net.Of(slot).Bytes(); ++i) {
        p[i] = static_cast<int8_t>(std::clamp(byte(random), -bound, bound));
      }
    }
    filled = true;
  }
  for (uint32_t j = 0; j < kLevels; ++j) {
    for (uint32_t m = 0; m < kObjCount[j]; ++m) {
      const Output& o = net.Of(24 + kObjFirst[j] + m);
      std::memset(net.memory_.data() + o.offset, 0x80, o.Bytes());  // -128: far below
    }
  }
  const int clusters = random() % 7;
  for (int c = 0; c < clusters; ++c) {
    const uint32_t j = random() % 100 < 70 ? random() % 2 : random() % kLevels;
    const uint32_t cx = random() % kGridW[j], cy = random() % kGridH[j];
    const int hot = 1 + random() % 8;
    for (int h = 0; h < hot; ++h) {
      const uint32_t a = random() % kAnchors[j];
      // Hot cells of a cluster fall within a 2 x 2 block, clamped to the grid, so that their boxes
      // overlap and give the suppression work.
      const uint32_t x = std::min<uint32_t>(cx + random() % 2, kGridW[j] - 1);
      const uint32_t y = std::min<uint32_t>(cy + random() % 2, kGridH[j] - 1);
      // Values from 0 up pass at each level, since all the objectness thresholds are negative
      // logits.
      net.At(24 + kObjFirst[j], a, x, y) = static_cast<int8_t>(random() % 128);
      auto any = [&](int bound) {
        return static_cast<int8_t>(int(random() % (2 * bound + 1)) - bound);
      };
      for (uint32_t c = 0; c < kClasses; ++c) {
        net.At(j, a * kClasses + c, x, y) = any(127);
      }
      for (uint32_t i = 0; i < 4; ++i) {
        net.At(6 + j, a * 4 + i, x, y) = any(40);
      }
      for (uint32_t i = 0; i < 12; ++i) {
        net.At(12 + j, a / 5 * 12 + i, x, y) = any(127);
      }
      for (uint32_t i = 0; i < 5; ++i) {
        net.At(18 + j, a / 5 * 5 + i, x, y) = any(127);
      }
      // A strong foreground class over its background.
      const uint32_t k = 1 + random() % 6;
      net.At(j, a * kClasses + k, x, y) = static_cast<int8_t>(40 + random() % 88);
      net.At(j, a * kClasses, x, y) = static_cast<int8_t>(-(random() % 100));
      if (a >= 5 && random() % 2 == 0) {
        // The larger anchor shrunk to the smaller one's box: twins for the suppressions.
        const float shrink = std::log(1 / 1.5f) / kLocScale[j];
        // At level 0 this is -27, which shrinks 26.88 to about 17.95 against the smaller anchor's
        // 17.92. With the zero offsets below, both boxes share a centre and nearly coincide.
        const int8_t s = static_cast<int8_t>(std::lround(shrink));
        net.At(6 + j, a * 4 + 2, x, y) = s;
        net.At(6 + j, a * 4 + 3, x, y) = s;
        net.At(6 + j, a * 4 + 0, x, y) = 0;
        net.At(6 + j, a * 4 + 1, x, y) = 0;
      }
    }
  }
  for (uint32_t j = 0; j < kLevels; ++j) {
    // Each map is built from the one below it, so the finer map has to be finished first. A cell
    // cut or lit here, each about one time in fifty, therefore carries on into the coarser maps.
    for (uint32_t m = 1; m < kObjCount[j]; ++m) {
      const uint32_t fine = 24 + kObjFirst[j] + m - 1, coarse = fine + 1;
      for (uint32_t a = 0; a < kAnchors[j]; ++a) {
        for (uint32_t y = 0; y < net.Of(coarse).rows; ++y) {
          for (uint32_t x = 0; x < net.Of(coarse).width; ++x) {
            int8_t top = -128;
            for (uint32_t q = 0; q < 4; ++q) {
              const uint32_t fx = 2 * x + q % 2, fy = 2 * y + q / 2;
              // Odd sizes leave the last coarse cell with fewer children: 19 columns pool to 10,
              // and column 9 covers column 18 alone.
              if (fx < net.Of(fine).width && fy < net.Of(fine).rows) {
                top = std::max(top, net.At(fine, a, fx, fy));
              }
            }
            const uint32_t roll = random() % 50;
            net.At(coarse, a, x, y) = roll == 0 ? -128 : roll == 1 ? 100 : top;
          }
        }
      }
    }
  }
}

// Equal scores or keys would leave the result to the order in which boxes were found, which the
// reference does not share with the node. A frame without boxes passes and is tested too.
bool Distinct(const std::vector<Box>& boxes) {
  std::set<float> scores, keys;
  for (const Box& b : boxes) {
    scores.insert(b.score);
    keys.insert(b.key);
  }
  return scores.size() == boxes.size() && keys.size() == boxes.size();
}

TEST(DetReference, GeneratedFramesAgreeWithASecondReading) {
  AcDetHandle* handle = nullptr;
  AcDetNodeState state{};
  const uint32_t creation = 0;
  ASSERT_EQ(AcDetCreate(&handle, &creation, &state), 0);
  const AcDetControl control{1280, 960, 0};
  // The tighter side sets the scale: 608 / 1280 = 0.475 and 448 / 960 = 0.467, so the height
  // decides and boxes grow by about 2.143.
  const float s = 1 / std::min(kInW / 1280.0f, kInH / 960.0f);
  std::mt19937 random(107);
  Network net;
  uint32_t decoded = 0, faces = 0, objects = 0, lowFaces = 0;
  for (int frame = 0; frame < 300; ++frame) {
    const bool low = frame % 3 != 0;
    ASSERT_EQ(AcDetUseLowThresholds(handle, low), 0);
    std::vector<Box> boxes;
    // Redrawing happens before the node is called, so discarded frames do not advance its run
    // counter and the frame counter below still rises by one per frame.
    do {
      Generate(random, net);
      boxes = Reference(net, low).Decode();
    } while (!Distinct(boxes));
    decoded += static_cast<uint32_t>(boxes.size());
    std::stable_sort(boxes.begin(), boxes.end(),
                     [](const Box& a, const Box& b) { return a.key < b.key; });
    const std::vector<Reported> want = Select(Suppress(boxes), low, s);

    AcResult result{};
    AcDetNetBufferPointers pointers = net.Pointers();
    ASSERT_EQ(AcDetPostProcess(handle, &control, &pointers, &state, &result), 0);
    SCOPED_TRACE(::testing::Message() << "frame " << frame << ", " << boxes.size() << " decoded");
    EXPECT_EQ(result.frameCounter, 3559u + frame);
    size_t wantFaces = 0;
    for (const Reported& r : want) {
      wantFaces += r.face ? 1 : 0;
    }
    // The counts must match before the loop, because it indexes the result's arrays by the
    // expected entries, faces first and objects after them.
    ASSERT_EQ(result.numFaces, wantFaces);
    ASSERT_EQ(result.numObjects, want.size() - wantFaces);
    for (size_t i = 0; i < want.size(); ++i) {
      const Reported& r = want[i];
      const bool isFace = i < wantFaces;
      const AcFace* f = isFace ? &result.faces[i] : nullptr;
      const AcObject* o = isFace ? nullptr : &result.objects[i - wantFaces];
      SCOPED_TRACE(::testing::Message() << "entry " << i);
      EXPECT_EQ(isFace ? f->id : o->id, r.id);
      EXPECT_EQ(isFace ? f->objectClass : o->objectClass, r.objectClass);
      EXPECT_EQ(isFace ? f->confidence : o->confidence, r.confidence);
      EXPECT_NEAR(isFace ? f->x : o->x, r.x, 2e-3);
      EXPECT_NEAR(isFace ? f->y : o->y, r.y, 2e-3);
      EXPECT_NEAR(isFace ? f->w : o->w, r.w, 2e-3);
      EXPECT_NEAR(isFace ? f->h : o->h, r.h, 2e-3);
      if (isFace) {
        EXPECT_EQ(f->angle0, r.yaw);
        EXPECT_EQ(f->angle1, r.roll);
        EXPECT_EQ(f->isFace, r.isFace);
        EXPECT_EQ(f->valid, 1);
        lowFaces += r.confidence < 400 && low ? 1 : 0;
      }
    }
    faces += result.numFaces;
    objects += result.numObjects;
  }
  // The frames exercised the search, both kinds of result and the second face pass.
  EXPECT_GT(decoded, 1000u);
  EXPECT_GT(faces, 200u);
  EXPECT_GT(objects, 200u);
  EXPECT_GT(lowFaces, 20u);
  EXPECT_EQ(AcDetDestroy(handle), 0);
}

}  // namespace
}  // namespace irisk
