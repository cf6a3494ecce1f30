// The stages of the wavelet blur metric on one tile: a Haar lifting transform, the edge magnitude
// of its three details, a noise floor from the diagonal detail, soft thresholding, and the
// comparison of the two scales that tells sharp edges from gradual ones.
//
// Values are 16-bit in 1/16 of a luma step. Sums and differences of 16-bit values wrap, and the
// shifts of signed values are arithmetic, exactly as the host's procedure computes them: the
// context must come out the same byte for byte wherever it was computed.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/arithmetic.h"
#include "irisk/blur/blur_context.h"
#include "vrm/log/CLogger.h"

namespace irisk::BlurM {
namespace {

using vrm::CLogger;

short Add(int a, int b) { return static_cast<short>(a + b); }
short Sub(int a, int b) { return static_cast<short>(a - b); }
short Half(short a) { return static_cast<short>(a >> 1); }

bool Logging(unsigned char log) { return (log & 1) != 0; }

void Dump(const char* header, const short* data, int width, int height) {
  CLogger::Print("%s", header);
  print2dRoiDBL(data, 0, 0, width, height, width);
  CLogger::Print("BlurM: ];\n");
}

void SplitCount(const char* which, int count, const char* header, const short* data, int width,
                int height) {
  CLogger::Print(which, count);
  Dump(header, data, width, height);
}

/// Rows of `from` (n values each), even ones to `even` and odd ones to `odd`.
void RowSplit(const short* from, int n, int rows, short* even, short* odd) {
  for (int y = 0; y < 2 * (rows / 2); ++y) {
    short* to = (y % 2 == 0 ? even : odd) + (y / 2) * n;
    std::copy_n(from + y * n, n, to);
  }
}

/// The integer part of the square root of `sum` (0 for none below 0). The single-precision root
/// alone is not enough: above 2^24 a sum just below a square rounds up to it on conversion, and
/// the root then comes out one too large; the exact squares put it right.
int32_t IntegerRoot(int32_t sum) {
  int64_t r = base::SaturatingCast<int32_t>(std::sqrt(static_cast<float>(sum)));
  while (r > 0 && r * r > sum) {
    --r;
  }
  while ((r + 1) * (r + 1) <= sum) {
    ++r;
  }
  return static_cast<int32_t>(r);
}

}  // namespace

short Mean(const short* x, int count) {
  if (count <= 0) {
    return 0;
  }
  int32_t sum = 0;
  for (int i = 0; i < count; ++i) {
    sum = base::WrappingAdd<int32_t>(sum, x[i]);
  }
  return static_cast<short>(sum / count);
}

void hlwt2(short* img, int width, int height, short* a, short* h, short* v, short* d, short* lo,
           short* hi, unsigned char log) {
  const int n = width / 2;
  const int m = height / 2;
  const bool logging = Logging(log);
  if (logging) {
    CLogger::Print("BlurM: hlwt2\n");
    CLogger::Print("BlurM: height=%d\n", height);
    CLogger::Print("BlurM: width=%d\n", width);
    Dump("BlurM: img_data = [\n", img, width, height);
  }
  // Even columns to lo, odd ones to hi.
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < 2 * n; ++x) {
      (x % 2 == 0 ? lo : hi)[y * n + x / 2] = img[y * width + x];
    }
  }
  if (logging) {
    CLogger::Print("BlurM: Splitting\n");
    SplitCount("BlurM: h_cnt_split = %d\n", 0, "BlurM: L = [\n", lo, n, height);
    SplitCount("BlurM: h_cnt_split = %d\n", 0, "BlurM: H = [\n", hi, n, height);
  }
  // The pair's half difference, then lo becomes the floor of the pair's mean.
  const int pairs = n * height;
  for (int i = 0; i < pairs; ++i) {
    hi[i] = Sub(hi[i], lo[i]);
  }
  if (logging) {
    CLogger::Print("BlurM: Lifting\n");
    SplitCount("BlurM: h_cnt_split = %d\n", pairs, "BlurM: H = [\n", hi, n, height);
  }
  for (int i = 0; i < pairs; ++i) {
    hi[i] = Half(hi[i]);
    lo[i] = Add(lo[i], hi[i]);
  }
  if (logging) {
    SplitCount("BlurM: h_cnt_split = %d\n", pairs, "BlurM: L = [\n", lo, n, height);
  }

  // Rows of lo: even ones to a, odd ones to h; then a is the two rows' sum and h their difference.
  RowSplit(lo, n, height, a, h);
  const int values = n * m;
  if (logging) {
    CLogger::Print("BlurM: Splitting\n");
    SplitCount("BlurM: v_cnt_split = %d\n", m, "BlurM: a = [\n", a, n, m);
    SplitCount("BlurM: v_cnt_split = %d\n", m, "BlurM: h = [\n", h, n, m);
  }
  for (int i = 0; i < values; ++i) {
    h[i] = Sub(h[i], a[i]);
    a[i] = Add(2 * a[i], h[i]);
  }
  if (logging) {
    CLogger::Print("BlurM: Lifting\n");
    SplitCount("BlurM: v_cnt_split = %d\n", values, "BlurM: h = [\n", h, n, m);
    SplitCount("BlurM: v_cnt_split = %d\n", values, "BlurM: a = [\n", a, n, m);
  }

  // Rows of hi: even ones to v, odd ones to d; the half difference and the floor mean again.
  RowSplit(hi, n, height, v, d);
  if (logging) {
    CLogger::Print("BlurM: Splitting\n");
    SplitCount("BlurM: v_cnt_split = %d\n", m, "BlurM: v = [\n", v, n, m);
    SplitCount("BlurM: v_cnt_split = %d\n", m, "BlurM: d = [\n", d, n, m);
  }
  for (int i = 0; i < values; ++i) {
    d[i] = Sub(d[i], v[i]);
  }
  if (logging) {
    CLogger::Print("BlurM: Lifting\n");
    SplitCount("BlurM: v_cnt_split = %d\n", values, "BlurM: d = [\n", d, n, m);
  }
  for (int i = 0; i < values; ++i) {
    d[i] = Half(d[i]);
    v[i] = Add(v[i], d[i]);
  }
  if (logging) {
    SplitCount("BlurM: v_cnt_split = %d\n", values, "BlurM: v = [\n", v, n, m);
    SplitCount("BlurM: v_cnt_split = %d\n", values, "BlurM: d = [\n", d, n, m);
  }
}

void calcEmap(short* h, short* v, short* d, int width, int height, short* emap, unsigned char log) {
  const int count = width * height;
  for (int i = 0; i < count; ++i) {
    int32_t sum = base::WrappingMultiply<int32_t>(h[i], h[i]);
    sum = base::WrappingAdd<int32_t>(sum, base::WrappingMultiply<int32_t>(v[i], v[i]));
    sum = base::WrappingAdd<int32_t>(sum, base::WrappingMultiply<int32_t>(d[i], d[i]));
    emap[i] = static_cast<short>(IntegerRoot(sum));
  }
  if (Logging(log)) {
    CLogger::Print("BlurM: calcEmap\n");
    CLogger::Print("BlurM: height=%d\n", height);
    CLogger::Print("BlurM: width=%d\n", width);
    Dump("BlurM: emap = [\n", emap, width, height);
  }
}

void calcNoiseMAD_Mean(short* x, int width, int height, short* xMean, short* madMean,
                       short* madSigma, short* work, unsigned char log) {
  const int count = width * height;
  const bool logging = Logging(log);
  if (logging) {
    CLogger::Print("BlurM: length = %d\n", count);
    CLogger::Print("BlurM: x_mean = %d\n", *xMean);
    Dump("BlurM: x = [\n", x, width, height);
  }
  for (int i = 0; i < count; ++i) {
    const short deviation = Sub(x[i], *xMean);
    work[i] = deviation < 0 ? Sub(0, deviation) : deviation;
  }
  *madMean = Mean(work, count);
  *madSigma = static_cast<short>((5 * *madMean) >> 2);
  if (logging) {
    CLogger::Print("BlurM: length = %d\n", count);
    Dump("BlurM: abs(x-mean(x)) = [\n", work, width, height);
    CLogger::Print("BlurM: length = %d\n", count);
    Dump("BlurM: x = [\n", work, width, height);
    CLogger::Print("BlurM: mean(x) = %d\n", *madMean);
    CLogger::Print("BlurM: x_tmp_mean = %d\n", *madMean);
    CLogger::Print("BlurM: x_mad_mean = %d\n", *madMean);
    CLogger::Print("BlurM: x_mad_sigma = %d\n", *madSigma);
  }
}

void calcNoiseFilter(short* x, int width, int height, short* xMedian, short* noiseFactor,
                     short* threshold, short* xSigma, short* xTh, unsigned char log) {
  const int count = width * height;
  *threshold = Add(*xMedian, *xSigma >> (*noiseFactor & 31));
  for (int i = 0; i < count; ++i) {
    xTh[i] = x[i] > *threshold ? Sub(x[i], *threshold) : short{0};
  }
  if (Logging(log)) {
    CLogger::Print("BlurM: length = %d\n", count);
    CLogger::Print("BlurM: x_median = %d\n", *xMedian);
    CLogger::Print("BlurM: noise_factor = %d\n", *noiseFactor);
    CLogger::Print("BlurM: x_sigma = %d\n", *xSigma);
    CLogger::Print("BlurM: sft_thr = %d\n", *threshold);
    Dump("BlurM: x = [\n", x, width, height);
    CLogger::Print("BlurM: length = %d\n", count);
    Dump("BlurM: x_th = [\n", xTh, width, height);
  }
}

void detectBlur(short* e1, short* e2, int width, int height, float* blurTh, float* blurConf,
                float* blurExtent, unsigned char log) {
  const int T = base::SaturatingCast<int>(*blurTh);
  int edges = 0;
  int sharp = 0;
  int gradual = 0;
  int blurred = 0;
  const int count = width * height;
  for (int i = 0; i < count; ++i) {
    // Back to luma steps.
    const int a = e1[i] >> 4;
    const int b = e2[i] >> 4;
    if (std::max(a, b) <= T) {
      continue;
    }
    ++edges;
    if (a > b) {
      ++sharp;  // a Dirac or an abrupt step
    } else if (b > a) {
      gradual += 2;  // a roof or a gradual step
      if (a < T) {
        blurred += 2;
      }
    }
  }
  *blurConf = edges == 0 ? 0.0f : static_cast<float>(sharp) / static_cast<float>(edges);
  *blurExtent = gradual == 0 ? 1.0f : static_cast<float>(blurred) / static_cast<float>(gradual);
  if (Logging(log)) {
    CLogger::Print("BlurM: Nedge      = %d\n", edges);
    CLogger::Print("BlurM: Nda        = %d\n", sharp);
    CLogger::Print("BlurM: Nrg        = %d\n", gradual);
    CLogger::Print("BlurM: Nbrg       = %d\n", blurred);
    CLogger::Print("BlurM: blurConf   = %f\n", static_cast<double>(*blurConf));
    CLogger::Print("BlurM: blurExtent = %f\n", static_cast<double>(*blurExtent));
  }
}

// The dumps print four rows and four values from each end of a window; a smaller window repeats
// what it has rather than reach past it.
void print2dRoiDBL(const short* data, int x, int y, int width, int height, int stride) {
  if (width <= 0 || height <= 0) {
    return;
  }
  const auto row = [&](int r) {
    const short* p = data + static_cast<ptrdiff_t>(r) * stride + x;
    const auto at = [&](int c) { return static_cast<int>(p[std::clamp(c, 0, width - 1)]); };
    CLogger::Print("BlurM: [%6d %6d %6d %6d ... %6d %6d %6d %6d]\n", at(0), at(1), at(2), at(3),
                   at(width - 4), at(width - 3), at(width - 2), at(width - 1));
  };
  for (int r = 0; r < 4; ++r) {
    row(y + std::min(r, height - 1));
  }
  CLogger::Print("BlurM: [...... ...... ...... ...... ... ...... ...... ...... ......]\n");
  for (int r = 4; r > 0; --r) {
    row(y + std::max(height - r, 0));
  }
}

void printPyrRoiU8(const unsigned char* data, int x, int y, int width, int height, int stride) {
  if (width <= 0 || height <= 0) {
    return;
  }
  const auto row = [&](int r) {
    const unsigned char* p = data + static_cast<ptrdiff_t>(r) * stride + x;
    const auto at = [&](int c) { return static_cast<int>(p[std::clamp(c, 0, width - 1)]); };
    CLogger::Print("BlurM: [%3d %3d %3d %3d ... %3d %3d %3d %3d]\n", at(0), at(1), at(2), at(3),
                   at(width - 4), at(width - 3), at(width - 2), at(width - 1));
  };
  for (int r = 0; r < 4; ++r) {
    row(y + std::min(r, height - 1));
  }
  CLogger::Print("BlurM: [... ... ... ... ... ... ... ... ...]\n");
  for (int r = 4; r > 0; --r) {
    row(y + std::max(height - r, 0));
  }
}

}  // namespace irisk::BlurM
