// Where on the block grid the second white point applies: on the faces, falling off with the
// distance from them, or, for a slow-sync flash, as far as the flash lit each block.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "irisk/records/frame_metadata.h"
#include "irisk/tone/CLTMDrvLTM52.h"

namespace irisk {

namespace {

// The cell edges of the exposure control's 16 x 16 flash map, in image fractions; its cells are
// narrower near the edges.
constexpr float kFlashMapEdges[17] = {0.0f,    0.1f,     0.1625f, 0.21875f, 0.275f,  0.33125f,
                                      0.3875f, 0.44375f, 0.5f,    0.55625f, 0.6125f, 0.66875f,
                                      0.725f,  0.78125f, 0.8375f, 0.89375f, 1.0f};
constexpr unsigned kFlashMapCells = 16;

struct sCellRange {
  unsigned first;
  unsigned last;  // inclusive
};

// The map cells under each of `blocks` equal parts of the image; neighbours share a cell.
void CellRanges(unsigned blocks, sCellRange* ranges) {
  unsigned start = 0;
  for (unsigned b = 0; b < blocks; ++b) {
    const float end = static_cast<float>(b + 1) / static_cast<float>(blocks);
    unsigned j = start;
    while (j < kFlashMapCells && end > kFlashMapEdges[j]) {
      ++j;
    }
    const unsigned last = j >= kFlashMapCells ? kFlashMapCells - 1 : j - 1;
    ranges[b] = {start, last};
    start = last;
  }
}

}  // namespace

void CLTMDrvLTM52::computeSpatialCCMWeightMap(const fdLTMMetaData* faces,
                                              sLtmComputeInput* in) const {
  int32_t count;
  std::memcpy(&count, faces->descriptor + kFdDescriptorCountOffset, sizeof count);
  const float bw = static_cast<float>(blockGrid.blockWidth);
  const float bh = static_cast<float>(blockGrid.blockHeight);
  // No face, or no grid to place one on.
  if (count < 1 || bw == 0.0f || bh == 0.0f) {
    return;
  }
  const unsigned used = std::min<unsigned>(static_cast<unsigned>(count), kLtmFaceMax);
  const float x0 = blockGrid.gridStartX;
  const float y0 = blockGrid.gridStartY;
  float largest = 0.0f;
  for (unsigned f = 0; f < used; ++f) {
    const auto& face = faces->faces[f];
    // The face in grid units.
    const float fx = std::max(0.0f, (static_cast<float>(face.x) - x0) / (8.0f * bw));
    const float fy = std::max(0.0f, (static_cast<float>(face.y) - y0) / (6.0f * bh));
    const float fw = std::min(1.0f, static_cast<float>(face.width) / (8.0f * bw));
    const float fh = std::min(1.0f, static_cast<float>(face.height) / (6.0f * bh));
    const float left = 8.0f * fx;
    const float right = 8.0f * (fx + fw);
    const float cx = (left + right) / 2.0f;
    const float top = 6.0f * fy;
    const float bottom = 6.0f * (fy + fh);
    const float cy = (top + bottom) / 2.0f;
    // The largest distance from the face's centre to a block's centre.
    const float reach = (std::max(cx, 8.0f - cx) - 0.5f) + (std::max(cy, 6.0f - cy) - 0.5f);
    for (unsigned r = 0; r < kLtmGridRows; ++r) {
      for (unsigned c = 0; c < kLtmGridColumns; ++c) {
        const float row = static_cast<float>(r);
        const float column = static_cast<float>(c);
        const float d = std::fabs(cy - (row + 0.5f)) + std::fabs(cx - (column + 0.5f));
        float w = std::clamp(1.0f - d / reach, 0.0f, 1.0f);
        if (top <= row && row <= bottom && left <= column && column <= right) {
          const float overlap = (std::min(column + 1.0f, right) - std::max(column, left)) *
                                (std::min(row + 1.0f, bottom) - std::max(row, top));
          w = std::max(w, overlap);
        }
        float& weight = in->spatialCcmWeights[r * kLtmGridColumns + c];
        weight = std::max(weight, w);
        largest = std::max(largest, w);
      }
    }
  }
  if (largest > 0.0f) {
    for (float& weight : in->spatialCcmWeights) {
      weight /= largest;
    }
  }
}

void CLTMDrvLTM52::calculateSpatialCCMWeightMapForSlowSyncFlash(const sMetaData* md,
                                                                sLtmComputeInput* in) {
  const uint16_t* map = md->ae.flashTileGain;
  const unsigned cells = kFlashMapCells * kFlashMapCells;
  const float brightest = std::max(1.0f, static_cast<float>(*std::max_element(map, map + cells)));
  const float strength = md->toneColour.flashStrength;
  sCellRange rows[kLtmGridRows];
  sCellRange columns[kLtmGridColumns];
  CellRanges(kLtmGridRows, rows);
  CellRanges(kLtmGridColumns, columns);
  for (unsigned r = 0; r < kLtmGridRows; ++r) {
    for (unsigned c = 0; c < kLtmGridColumns; ++c) {
      // The mean flash contribution over the block's cells, both ends included.
      float sum = 0.0f;
      unsigned n = 0;
      for (unsigned y = rows[r].first; y <= rows[r].last; ++y) {
        for (unsigned x = columns[c].first; x <= columns[c].last; ++x) {
          sum += strength * (static_cast<float>(map[y * kFlashMapCells + x]) / brightest);
          ++n;
        }
      }
      in->spatialCcmWeights[r * kLtmGridColumns + c] = sum / static_cast<float>(n);
    }
  }
}

}  // namespace irisk
