// Focus regions: how a rectangle of the sensor becomes tiles on the focus-pixel grid, which strip
// of tiles the engine measures next, which results of a strip are trustworthy, and how the region
// ranks its tiles to find its most-in-focus block.

#include "irisk/pdaf/region.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "base/arithmetic.h"
#include "irisk/records/pdaf/sensor_descr.h"
#include "vrm/log/CLogger.h"

namespace irisk::PDAF {

using base::DivideOrZero;
using PixelEngine::kStatusValid;
using PixelEngine::TileResult;

namespace {

bool Valid(const PixelEngine::Measurement& m) { return (m.status & kStatusValid) != 0; }

void ClearTile(Region::Tile& t) {
  std::memset(&t.result, 0, sizeof t.result);
  t.score = -1.0f;
  t.order = -1.0f;
}

int CeilDiv(int n, int d) { return DivideOrZero(n + d - 1, d); }

// The tiles that an engine configuration computes without full support at a chunk's sides.
int ChunkMargin(int32_t sizeA, int32_t sizeB, uint32_t windowLength) {
  const int a = std::max({sizeA, sizeB, 1});
  int m = a - 1;
  if (windowLength != 0) {
    m = std::max(m, static_cast<int>((windowLength - 1) / 2));
  }
  return m;
}

uint32_t SaturatingAdd(uint32_t a, uint32_t b) { return a > UINT32_MAX - b ? UINT32_MAX : a + b; }

// Ascending, with "none" (-1) after every value; equal keys keep their order.
void SortBy(Region::Tile** table, int n, float Region::Tile::*key) {
  std::stable_sort(table, table + n, [key](const Region::Tile* a, const Region::Tile* b) {
    const float x = a->*key;
    const float y = b->*key;
    if (x == -1.0f) {
      return false;
    }
    return y == -1.0f || x < y;
  });
}

}  // namespace

Region::Region()
    : scene(nullptr),
      initialised(0),
      index(-1),
      type(0),
      isSet(0),
      stale(0xFFFFFFFFu),
      rect{},
      clip{},
      tiled{},
      tileSize{},
      tileCount{},
      chunkPosition(0),
      count(0),
      confidence(0),
      meanDefocus(0.0f),
      flags(0),
      flare(0) {
  std::memset(static_cast<void*>(tiles), 0, sizeof tiles);
  std::fill(std::begin(ranking), std::end(ranking), nullptr);
}

void Region::init(Scene* owner, int i) {
  scene = owner;
  initialised = 1;
  index = i;
}

void GetTiling(const Sensor& sensor, const Rect& clip, const Rect& rect, int maxTiles, Rect& tiled,
               Vector2& count, Vector2& size) {
  tiled = Rect{};
  count = Vector2{};
  size = Vector2{};
  if (sensor.descr == nullptr) {
    return;
  }
  const Grid& g = sensor.descr->focusGrid;
  const int gx = g.stepX;
  const int gy = g.stepY;
  int x0 = rect.x - gx / 2;
  int y0 = rect.y - gy / 2;
  int x1 = x0 + rect.width + gx - 1;
  int y1 = y0 + rect.height + gy - 1;
  x0 = std::max(x0, clip.x);
  y0 = std::max(y0, clip.y);
  x1 = std::min(x1, clip.x + clip.width);
  y1 = std::min(y1, clip.y + clip.height);
  if (y1 <= y0 || x1 <= x0 || Grid::SnapRect(g, x0, y0, x1, y1)) {
    return;
  }
  tiled = Rect{x0, y0, x1 - x0, y1 - y0};
  const int nx = DivideOrZero(tiled.width, gx);
  const int ny = DivideOrZero(tiled.height, gy);
  // A minimum tile below one cell would leave the tile count unbounded: a tile is at least a cell.
  int tx = std::max(DivideOrZero(sensor.descr->tuning.minTileSize[0], gx), 1);
  int ty = std::max(DivideOrZero(sensor.descr->tuning.minTileSize[1], gy), 1);
  int cx = CeilDiv(nx, tx);
  int cy = CeilDiv(ny, ty);
  while (cx * cy > maxTiles && (cx > 1 || cy > 1)) {
    ++tx;
    ++ty;
    cx = CeilDiv(nx, tx);
    cy = CeilDiv(ny, ty);
  }
  tx = std::min(tx, nx);
  ty = std::min(ty, ny);
  const int leftX = base::RemainderOrSelf(nx, tx) * gx;
  if (cx > 1 && tx != 0 && leftX >= 1 && leftX <= 63) {
    --cx;
    tx = CeilDiv(nx, cx);
  }
  const int leftY = base::RemainderOrSelf(ny, ty) * gy;
  if (cy > 1 && ty != 0 && leftY >= 1 && leftY <= 63) {
    --cy;
    ty = CeilDiv(ny, cy);
  }
  count = Vector2{(nx - 1 + tx) / std::max(tx, 1), (ny - 1 + ty) / std::max(ty, 1)};
  size = Vector2{tx * gx, ty * gy};
}

void Region::set(const Sensor& sensor, const Rect& clipRect, const Rect& r, RoiType roiType) {
  Rect c = clipRect;
  if ((c.width < 1 || c.height < 1) && sensor.descr != nullptr) {
    c = Rect{0, 0, sensor.descr->sizeX, sensor.descr->sizeY};
  }
  const int before = tileCount.x * tileCount.y;
  Rect t;
  Vector2 n;
  Vector2 s;
  GetTiling(sensor, c, r, kMaxTiles, t, n, s);
  const int now = n.x * n.y;
  if (now < before) {
    for (int i = std::max(now, 0); i < kMaxTiles; ++i) {
      ClearTile(tiles[i]);
    }
  }
  rect = r;
  clip = c;
  tiled = t;
  tileSize = s;
  tileCount = n;
  type = roiType;

  // The active window: the inner tiles that the active-tile statistics see.
  int x0 = 0;
  int y0 = 0;
  int wx = n.x;
  int wy = n.y;
  switch (RoiCategory(roiType)) {
    case 1:
      if (wx >= 5) {
        x0 = 1;
        wx -= 2;
      }
      if (wy >= 5) {
        y0 = 1;
        wy -= 2;
      }
      break;
    case 0: {
      const int maxW = sensor.descr != nullptr ? sensor.descr->tuning.activeMaxSize[0] : 0;
      const int maxH = sensor.descr != nullptr ? sensor.descr->tuning.activeMaxSize[1] : 0;
      if (maxW != 0) {
        while (wx >= 5 && s.x * wx > maxW) {
          ++x0;
          wx -= 2;
        }
      }
      if (maxH != 0) {
        while (wy >= 5 && s.y * wy > maxH) {
          ++y0;
          wy -= 2;
        }
      }
      break;
    }
    default:
      break;
  }
  for (Tile& tile : tiles) {
    tile.active = 0;
  }
  for (int y = y0; y < y0 + wy; ++y) {
    for (int x = x0; x < x0 + wx; ++x) {
      tiles[y * n.x + x].active = 1;
    }
  }
}

void Region::setSensorClipRect(const Sensor& sensor, const Rect& c) {
  if (std::memcmp(&c, &clip, sizeof c) == 0) {
    return;
  }
  if (rect.width < 1 || rect.height < 1) {
    clip = c;
    return;
  }
  set(sensor, c, rect, static_cast<RoiType>(type));
}

void Region::unset() {
  if (type == 0) {
    return;
  }
  flare = 0;
  std::fill(std::begin(ranking), std::end(ranking), nullptr);
  for (Tile& t : tiles) {
    ClearTile(t);
  }
  count = confidence = 0;
  meanDefocus = 0.0f;
  flags = 0;
  chunkPosition = 0;
  tileSize = tileCount = Vector2{};
  rect = clip = tiled = Rect{};
  stale = 0xFFFFFFFFu;
  type = isSet = 0;
}

void Region::deinit() {
  unset();
  scene = nullptr;
  initialised = 0;
  index = -1;
}

namespace {

// The strip of `width` columns that starts at `position`, moved left at the right edge; the
// position advances so that the next strip overlaps this one by 2m columns.
Rect NextStrip(Vector2 count, int width, int m, int& position) {
  int w = std::max(width, 2 * m + 1);
  w = std::min(w, count.x);
  int start = std::max(position, 0);
  int end = start + w;
  if (end > count.x) {
    start = std::max(count.x - w, 0);
    end = count.x;
  }
  position = end < count.x ? end - 2 * m : 0;
  return Rect{start, 0, end - start, count.y};
}

}  // namespace

Rect GetNextChunk(const FocusTuning::Engine& engine, Vector2 count, int budget, int& position) {
  if (budget < 1 || budget > 127) {
    budget = 128;
  }
  const int m = ChunkMargin(engine.sizeA, engine.sizeB, engine.windowLength);
  return NextStrip(count, DivideOrZero(budget, count.y), m, position);
}

Rect Region::getNextChunk(const FocusTuning::Engine& engine, int budget) {
  const int m = ChunkMargin(engine.sizeA, engine.sizeB, engine.windowLength);
  const int width = budget < 1 ? tileCount.x : DivideOrZero(budget, tileCount.y);
  stale = 0;
  return NextStrip(tileCount, width, m, chunkPosition);
}

Rect Region::getSensorRectForTiles(const Rect& t) const {
  const int x = tiled.x + tileSize.x * t.x;
  const int y = tiled.y + tileSize.y * t.y;
  const int right = std::min(x + t.width * tileSize.x, tiled.x + tiled.width);
  const int bottom = std::min(y + t.height * tileSize.y, tiled.y + tiled.height);
  return Rect{x, y, right - x, bottom - y};
}

void GetValidUpdateSubset(const Update& u, Vector2 count, Rect& source, Rect& target) {
  const PixelEngine::Context& c = ContextOf(u);
  const Rect& chunk = u.tileRect;
  const int m =
      ChunkMargin(c.windowSize[0], c.windowSize[1], c.correlationEnable != 0 ? c.tileWindow : 0);
  int lx = 0;
  int ly = 0;
  int rx = 0;
  int ry = 0;
  if (m != 0) {
    lx = chunk.x >= 1 ? m : 0;
    ly = chunk.y >= 1 ? m : 0;
    rx = chunk.x + chunk.width < count.x ? m : 0;
    ry = chunk.y + chunk.height < count.y ? m : 0;
  }
  source = Rect{lx, ly, chunk.width - lx - rx, chunk.height - ly - ry};
  const int x0 = std::max(chunk.x + lx, 0);
  const int y0 = std::max(chunk.y + ly, 0);
  const int x1 = std::min(chunk.x + chunk.width - rx, count.x);
  const int y1 = std::min(chunk.y + chunk.height - ry, count.y);
  if (x1 <= x0 || y1 <= y0) {
    target = Rect{x0, y0, 0, 0};
  } else {
    target = Rect{x0, y0, x1 - x0, y1 - y0};
  }
  source.width = std::min(source.width, target.width);
  source.height = std::min(source.height, target.height);
}

void Region::update(const Update& u, unsigned debugFlags) {
  const PixelEngine::Context& c = ContextOf(u);
  flare = c.output.flare.level;
  Rect source;
  Rect target;
  GetValidUpdateSubset(u, tileCount, source, target);
  const int n = tileCount.x * tileCount.y;
  if (n < u.regionTiles.x * u.regionTiles.y) {
    for (int i = std::max(n, 0); i < kMaxTiles; ++i) {
      ClearTile(tiles[i]);
    }
  }
  // The chunk's results are read by its own width; a chunk or a placement that would pass the
  // engine's 128 results or the region's 128 tiles is refused whole.
  const int cw = u.tileRect.width;
  const bool fits =
      cw >= 0 && u.tileRect.height >= 0 &&
      static_cast<int64_t>(cw) * u.tileRect.height <= kMaxTiles && source.x >= 0 && source.y >= 0 &&
      source.x + source.width <= cw && source.y + source.height <= u.tileRect.height &&
      target.x + target.width <= tileCount.x && target.y + target.height <= tileCount.y;
  if (isSet != 0 && source.width > 0 && source.height > 0) {
    if (!fits) {
      vrm::CLogger::Print("PDAF::CH%d region %d: chunk %d x %d @ (%d, %d) refused\n",
                          u.frameInfo.camera, index, u.tileRect.width, u.tileRect.height,
                          u.tileRect.x, u.tileRect.y);
    } else {
      for (int r = 0; r < source.height; ++r) {
        for (int col = 0; col < source.width; ++col) {
          const TileResult& from = c.output.results[(source.y + r) * cw + source.x + col];
          Tile& to = tiles[(target.y + r) * tileCount.x + target.x + col];
          const int old = to.result.weight;
          to.result = from;
          to.result.weight = static_cast<uint8_t>(old + ((from.weight - old) >> 2));
        }
      }
    }
  }

  count = confidence = 0;
  double weighted = 0.0;
  for (int i = 0; i < std::min(n, kMaxTiles); ++i) {
    const PixelEngine::Measurement& m = tiles[i].result.focusEngine;
    if (!Valid(m)) {
      continue;
    }
    count = SaturatingAdd(count, m.a);
    confidence = SaturatingAdd(confidence, m.b);
    weighted += static_cast<double>(m.defocus) * m.b;
  }
  double sumB = 0.0;
  for (int i = 0; i < std::min(n, kMaxTiles); ++i) {
    if (Valid(tiles[i].result.focusEngine)) {
      sumB += tiles[i].result.focusEngine.b;
    }
  }
  meanDefocus = sumB > 0.0 ? static_cast<float>(weighted / sumB) : 0.0f;
  flags = confidence != 0 ? 0x20 : 0x08;

  if ((debugFlags & 0x100) != 0) {
    const auto& f = c.output.flare;
    vrm::CLogger::Print(
        "PDAF::CH%d %-10s (%3d tiles) 10%% = %4.1f | 25%% = %4.1f | 50%% = %4.1f | 75%% = %4.1f | "
        "90%% = %4.1f | FLARE = %d\n",
        u.frameInfo.camera, "GAINERROR", n, f.percentileValues[0] * 100.0,
        f.percentileValues[1] * 100.0, f.percentileValues[2] * 100.0, f.percentileValues[3] * 100.0,
        f.percentileValues[4] * 100.0, f.level);
  }
}

void Region::setGainErrorsOutsideRect(const Rect& t, PixelEngine::Output::Flare& f) const {
  for (int y = 0; y < tileCount.y; ++y) {
    for (int x = 0; x < tileCount.x; ++x) {
      if (f.count >= PixelEngine::kMaxFlareValues) {
        return;
      }
      const bool inside = x >= t.x && x < t.x + t.width && y >= t.y && y < t.y + t.height;
      const float e = tiles[y * tileCount.x + x].result.focusEngine.c;
      if (!inside && e >= 0.0f) {
        f.values[f.count++] = e;
      }
    }
  }
}

void Region::applyDefocus(float d) {
  for (Tile& t : tiles) {
    if (Valid(t.result.focusEngine)) {
      t.result.focusEngine.defocus -= d;
    }
  }
  if ((flags & 0x20) != 0) {
    meanDefocus -= d;
  }
}

void Region::findMostInFocus(int& bestIndex, float& scoreSum, float& orderSum, Rect& best) {
  const int n = std::min(tileCount.x * tileCount.y, kMaxTiles);
  bestIndex = -1;
  scoreSum = orderSum = -1.0f;
  best = Rect{};
  if (n <= 0) {
    return;
  }
  for (int i = 0; i < n; ++i) {
    Tile& t = tiles[i];
    if (!Valid(t.result.focusEngine)) {
      t.score = -1.0f;
      continue;
    }
    const uint32_t b = t.result.focusEngine.b;
    const int k = b < 500      ? 1
                  : b < 1000   ? 2
                  : b < 5000   ? 3
                  : b < 10000  ? 4
                  : b < 50000  ? 5
                  : b < 100000 ? 6
                               : 7;
    const float s = std::fabs(t.result.focusEngine.defocus) * std::sqrt(static_cast<float>(8 - k));
    // A result that is not a number (the host writes them in remote runs) ranks as none, so that
    // the sorts below always see a total order.
    t.score = !std::isfinite(s) ? -1.0f : (t.score == -1.0f ? s : (s + 9.0f * t.score) / 10.0f);
  }
  std::fill(std::begin(ranking), std::end(ranking), nullptr);
  for (int i = 0; i < n; ++i) {
    ranking[i] = &tiles[i];
  }
  SortBy(ranking, n, &Tile::score);
  for (int r = 0; r < n; ++r) {
    Tile& t = *ranking[r];
    if (t.score == -1.0f) {
      t.order = -1.0f;
    } else if (t.order == -1.0f) {
      t.order = static_cast<float>(r);
    } else {
      t.order = (29.0f * t.order + static_cast<float>(r)) / 30.0f;
    }
  }
  SortBy(ranking, n, &Tile::order);

  const int bx = std::max(tileCount.x / 2, 1);
  const int by = std::max(tileCount.y / 2, 1);
  const int bw = (tiled.width + bx / 2) / bx;
  const int bh = (tiled.height + by / 2) / by;
  auto span = [](int cell, int i, int extent, int tile, int tiles, int& first, int& last) {
    first = DivideOrZero(cell * i, tile);
    last = std::min(DivideOrZero(std::min(cell * (i + 1), extent), tile), tiles - 1);
    first = std::min(first, last);
  };
  for (int a = 0; a < by; ++a) {
    int row0;
    int row1;
    span(bh, a, tiled.height, tileSize.y, tileCount.y, row0, row1);
    for (int i = 0; i < bx; ++i) {
      int col0;
      int col1;
      span(bw, i, tiled.width, tileSize.x, tileCount.x, col0, col1);
      float orders = 0.0f;
      float scores = 0.0f;
      for (int y = row0; y <= row1; ++y) {
        for (int x = col0; x <= col1; ++x) {
          const Tile& t = tiles[y * tileCount.x + x];
          orders += t.order == -1.0f ? static_cast<float>(n) : t.order;
          if (t.score != -1.0f) {
            scores += t.score;
          }
        }
      }
      if (bestIndex == -1 || orders < orderSum) {
        bestIndex = a * tileCount.x + i;
        scoreSum = scores;
        orderSum = orders;
        best = Rect{col0, row0, col1 - col0 + 1, row1 - row0 + 1};
      }
    }
  }
}

void Region::info(size_t channel) const {
  uint32_t a = 0;
  uint32_t b = 0;
  for (int i = 0; i < std::min(tileCount.x * tileCount.y, kMaxTiles); ++i) {
    if (Valid(tiles[i].result.focusEngine)) {
      a = SaturatingAdd(a, tiles[i].result.focusEngine.a);
      b = SaturatingAdd(b, tiles[i].result.focusEngine.b);
    }
  }
  vrm::CLogger::Print(
      "CH%zu REGION%d    %-9s [RECT %04d x %04d @ (%04d, %04d)] [TILES %02d x %02d, %04d x %04d "
      "px] [COUNT %8d, CONF %12d]\n",
      channel, index, RoiTypeName(type), tiled.width, tiled.height, tiled.x, tiled.y, tileCount.x,
      tileCount.y, tileSize.x, tileSize.y, static_cast<int>(a), static_cast<int>(b));
}

}  // namespace irisk::PDAF
