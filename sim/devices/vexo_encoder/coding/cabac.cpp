/*
 * Turns binary decisions into an arithmetic code, narrowing an interval held as low_ and range_
 * and writing bits once they are settled. Decision adapts the caller's context as it codes, while
 * Terminate uses a fixed share of 2 and can end the code. Both finish in Renormalise, which hands
 * settled bits to PutBit. After Terminate(1), Start must run before another bin is coded.
 */
#include "sim/devices/vexo_encoder/coding/cabac.h"

#include <algorithm>

namespace sim {
namespace {

// The standard's arithmetic coder: the range of the least probable symbol by state and range
// quarter, and the state that follows it.
constexpr uint8_t kRangeTabLps[64][4] = {
    {128, 176, 208, 240}, {128, 167, 197, 227}, {128, 158, 187, 216}, {123, 150, 178, 205},
    {116, 142, 169, 195}, {111, 135, 160, 185}, {105, 128, 152, 175}, {100, 122, 144, 166},
    {95, 116, 137, 158},  {90, 110, 130, 150},  {85, 104, 123, 142},  {81, 99, 117, 135},
    {77, 94, 111, 128},   {73, 89, 105, 122},   {69, 85, 100, 116},   {66, 80, 95, 110},
    {62, 76, 90, 104},    {59, 72, 86, 99},     {56, 69, 81, 94},     {53, 65, 77, 89},
    {51, 62, 73, 85},     {48, 59, 69, 80},     {46, 56, 66, 76},     {43, 53, 63, 72},
    {41, 50, 59, 69},     {39, 48, 56, 65},     {37, 45, 54, 62},     {35, 43, 51, 59},
    {33, 41, 48, 56},     {32, 39, 46, 53},     {30, 37, 43, 50},     {29, 35, 41, 48},
    {27, 33, 39, 45},     {26, 31, 37, 43},     {24, 30, 35, 41},     {23, 28, 33, 39},
    {22, 27, 32, 37},     {21, 26, 30, 35},     {20, 24, 29, 33},     {19, 23, 27, 31},
    {18, 22, 26, 30},     {17, 21, 25, 28},     {16, 20, 23, 27},     {15, 19, 22, 25},
    {14, 18, 21, 24},     {14, 17, 20, 23},     {13, 16, 19, 22},     {12, 15, 18, 21},
    {12, 14, 17, 20},     {11, 14, 16, 19},     {11, 13, 15, 18},     {10, 12, 15, 17},
    {10, 12, 14, 16},     {9, 11, 13, 15},      {9, 11, 12, 14},      {8, 10, 12, 14},
    {8, 9, 11, 13},       {7, 9, 11, 12},       {7, 9, 10, 12},       {7, 8, 10, 11},
    {6, 8, 9, 11},        {6, 7, 9, 10},        {6, 7, 8, 9},         {2, 2, 2, 2},
};
constexpr uint8_t kTransIdxLps[64] = {
    0,  0,  1,  2,  2,  4,  4,  5,  6,  7,  8,  9,  9,  11, 11, 12, 13, 13, 15, 15, 16, 16,
    18, 18, 19, 19, 21, 21, 22, 22, 23, 24, 24, 25, 26, 26, 27, 27, 28, 29, 29, 30, 30, 30,
    31, 32, 32, 33, 33, 33, 34, 34, 35, 35, 35, 36, 36, 36, 37, 37, 37, 38, 38, 63,
};

}  // namespace

// The pair (20, -15) at QP 26 gives (520 >> 4) - 15 = 17, so state 46 with mps 0. The clamp to
// 1..126 keeps the state within 0..62.
CabacContext CabacContext::Avc(int m, int n, int qp) {
  const int pre = std::clamp(((m * std::clamp(qp, 0, 51)) >> 4) + n, 1, 126);
  return pre <= 63 ? CabacContext{static_cast<uint8_t>(63 - pre), 0}
                   : CabacContext{static_cast<uint8_t>(pre - 64), 1};
}

// The high four bits give the slope and the low four the offset: 154 gives m = 0 and n = 64, so
// state 0 with mps 1 at any QP.
CabacContext CabacContext::Hevc(uint8_t initValue, int qp) {
  return Avc((initValue >> 4) * 5 - 45, ((initValue & 15) << 3) - 16, qp);
}

void CabacWriter::Start() {
  low_ = 0;
  range_ = 510;
  firstBit_ = true;
  outstanding_ = 0;
}

void CabacWriter::Decision(CabacContext& context, uint32_t bin) {
  // A normalised range is 256 to 510, so bits 6 and 7 pick its quarter: 510 picks column 3, and
  // state 0 then leaves 270 for the likelier symbol.
  const uint32_t lps = kRangeTabLps[context.state][(range_ >> 6) & 3];
  range_ -= lps;
  if (bin != context.mps) {
    low_ += range_;
    range_ = lps;
    // At state 0 both symbols are about equally likely, so a miss swaps which one counts as the
    // more probable.
    if (context.state == 0) {
      context.mps = 1 - context.mps;
    }
    context.state = kTransIdxLps[context.state];
  } else {
    context.state = std::min(context.state + 1, 62);
  }
  Renormalise();
}

void CabacWriter::Terminate(uint32_t bin) {
  range_ -= 2;
  if (bin == 0) {
    Renormalise();
    return;
  }
  low_ += range_;
  range_ = 2;
  // A range of 2 takes seven doublings to reach 256, which pushes out the settled bits before the
  // last three are written by hand. The final bit, forced to 1, doubles as the stop bit at a
  // slice's end.
  Renormalise();
  PutBit((low_ >> 9) & 1);
  out_.U(((low_ >> 7) & 3) | 1, 2);
  out_.AlignWithZeros();
}

void CabacWriter::Renormalise() {
  while (range_ < 256) {
    if (low_ < 256) {
      PutBit(0);
    } else if (low_ >= 512) {
      low_ -= 512;
      PutBit(1);
    } else {
      // The interval straddles the middle, so this bit depends on what follows. It is only counted
      // here, and PutBit writes it later as the inverse of the next settled bit.
      low_ -= 256;
      ++outstanding_;
    }
    range_ <<= 1;
    low_ <<= 1;
  }
}

// The first bit after Start is dropped: low_ has ten bits but the interval begins below 512, so
// that bit is 0. With two bits outstanding, a later 1 is written as 1 0 0.
void CabacWriter::PutBit(uint32_t bit) {
  if (firstBit_) {
    firstBit_ = false;
  } else {
    out_.Bit(bit);
  }
  for (; outstanding_ > 0; --outstanding_) {
    out_.Bit(1 - bit);
  }
}

}  // namespace sim
