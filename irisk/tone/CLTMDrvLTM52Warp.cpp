// Where the blocks of this frame's grid lay in the previous frame's, for a camera that only
// turned: the homography K R K^-1 of the rotation between the frames, applied to each block's
// corner in the domain of the intrinsics; and the curve resampling that algorithm control shares.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "base/arithmetic.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CProcWindowService.h"
#include "irisk/tone/CLTMDrvLTM52.h"

namespace irisk {

namespace {

// From the motion sensor's axes to the camera's.
constexpr float kAxisSwap[9] = {0, -1, 0, -1, 0, 0, 0, 0, -1};

// The LTM grid lies in the domain behind the front scaler, the intrinsics in the sensor's.
constexpr eProcWindowDomain kGridDomain = PROC_WINDOW_DOMAIN_FSCL_OUTPUT_SBS;
constexpr eProcWindowDomain kIntrinsicsDomain = PROC_WINDOW_DOMAIN_SENSOR;

// A point between two domains, carried as the size fields of a rectangle at the origin so that
// it is scaled with the domains and not moved by their crops.
bool MapPoint(const sMetaData* md, eProcWindowDomain from, eProcWindowDomain to, uint32_t* x,
              uint32_t* y) {
  CProcWindowService* service = CProcWindowService::instance;
  if (service == nullptr) {
    return false;
  }
  const sBTRect in = {0, 0, *x, *y};
  sBTRect out = {};
  service->MapAbsoluteRect(md->channel, from, to, &in, &out, md->frameCount, false, true, true);
  *x = out.width;
  *y = out.height;
  return true;
}

}  // namespace

int CLTMDrvLTM52::computeHomography(const _sQuaternion* rotation, const sMetaData* md, float* h) {
  const float f = md->tone.focalLength;
  const float cx = md->centre2Adj[0];
  const float cy = md->centre2Adj[1];
  if (f == 0.0f || cx == 0.0f || cy == 0.0f) {
    std::copy(std::begin(kMatrixIdentity), std::end(kMatrixIdentity), h);
    return -1;
  }
  float R[9];
  GVSRotationMatrixFromQuaternion(R, rotation);
  float AR[9];
  float camera[9];
  GVSMatrix3x3Multiply(kAxisSwap, R, AR);
  GVSMatrix3x3Multiply(AR, kAxisSwap, camera);
  const float K[9] = {f, 0, cx, 0, f, cy, 0, 0, 1};
  const float Kinverse[9] = {1 / f, 0, -cx / f, 0, 1 / f, -cy / f, 0, 0, 1};
  float KR[9];
  GVSMatrix3x3Multiply(K, camera, KR);
  GVSMatrix3x3Multiply(KR, Kinverse, h);
  return 0;
}

int CLTMDrvLTM52::mapCurrentLTMGridToPreviousLTMGrid(const float* h, const sMetaData* md,
                                                     ltmGridpoint* points, float* weights) const {
  const uint32_t bw = blockGrid.blockWidth;
  const uint32_t bh = blockGrid.blockHeight;
  const float x0 = blockGrid.gridStartX;
  const float y0 = blockGrid.gridStartY;
  if (bw == 0 || bh == 0) {
    return -1;
  }
  for (unsigned i = 0; i < kLtmGridRows; ++i) {
    for (unsigned j = 0; j < kLtmGridColumns; ++j) {
      uint32_t px = j * bw + blockGrid.gridStartX;
      uint32_t py = i * bh + blockGrid.gridStartY;
      if (!MapPoint(md, kGridDomain, kIntrinsicsDomain, &px, &py)) {
        return -1;
      }
      const float x = static_cast<float>(px);
      const float y = static_cast<float>(py);
      const float w = h[6] * x + h[7] * y + h[8];
      // A point turned behind the camera, or off the unsigned range, has no place in the grid.
      if (!(w > 0.0f)) {
        return -1;
      }
      const float xp = (h[0] * x + h[1] * y + h[2]) / w;
      const float yp = (h[3] * x + h[4] * y + h[5]) / w;
      if (!(xp < 4294967296.0f && yp < 4294967296.0f)) {
        return -1;
      }
      uint32_t qx = base::SaturatingCast<uint32_t>(xp);
      uint32_t qy = base::SaturatingCast<uint32_t>(yp);
      if (!MapPoint(md, kIntrinsicsDomain, kGridDomain, &qx, &qy)) {
        return -1;
      }
      ltmGridpoint& P = points[i * kLtmGridColumns + j];
      P.row = (static_cast<float>(qy) - y0) / static_cast<float>(bh);
      P.column = (static_cast<float>(qx) - x0) / static_cast<float>(bw);
      // How far the block now lies outside the previous grid, in blocks.
      const float dc = P.column < 0.0f ? -P.column : (P.column > 7.0f ? P.column - 7.0f : 0.0f);
      const float dr = P.row < 0.0f ? -P.row : (P.row > 5.0f ? P.row - 5.0f : 0.0f);
      const float F = std::max(0.0f, std::sqrt(dc * dc + dr * dr) - 0.02f);
      const bool edgeRow = i == 0 || i == kLtmGridRows - 1;
      weights[i * kLtmGridColumns + j] = edgeRow ? (F > 0.0f ? 1.0f : 0.0f) : std::min(1.0f, F);
    }
  }
  return 0;
}

void CLTMDrvLTM52::interpolate(const float* xs, const float* ys, int n, const float* xq, float* out,
                               int m, bool uniform, float scale) {
  if (n <= 0 || m <= 0 || xs == nullptr || ys == nullptr || xq == nullptr || out == nullptr) {
    return;
  }
  if (n == 1) {
    std::fill(out, out + m, ys[0]);
    return;
  }
  if (uniform) {
    // Equally spaced nodes: only the first two positions are read.
    const float e = xs[0] / scale;
    const float c = (xs[1] - xs[0]) / scale;
    const float g = e + static_cast<float>(n - 1) * c;
    int i = 0;
    for (; i < m && xq[i] <= e; ++i) {
      out[i] = ys[0];
    }
    for (; i < m && xq[i] < g; ++i) {
      const float t = (xq[i] - e) / c;
      const int idx = std::clamp(base::SaturatingCast<int>(std::ceil(t)) - 1, 0, n - 2);
      out[i] = ys[idx] + (t - static_cast<float>(idx)) * (ys[idx + 1] - ys[idx]);
    }
    for (; i < m; ++i) {
      out[i] = ys[n - 1];
    }
    return;
  }
  int j = 1;
  for (int i = 0; i < m; ++i) {
    const float q = xq[i] * scale;
    if (q <= xs[0]) {
      out[i] = ys[0];
    } else if (q >= xs[n - 1]) {
      out[i] = ys[n - 1];
    } else {
      while (j < n - 1 && xs[j] < q) {
        ++j;
      }
      out[i] = ys[j - 1] + (q - xs[j - 1]) / (xs[j] - xs[j - 1]) * (ys[j] - ys[j - 1]);
    }
  }
}

}  // namespace irisk
