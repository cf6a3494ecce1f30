// Sensors, whole update buffers and tile results for the region, scene and record tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "irisk/pdaf/frame_info.h"
#include "irisk/records/pdaf/sensor_descr.h"

namespace irisk::PDAF::testing {

/// A descriptor with a plain 8-pixel grid from the sensor's corner, 160-pixel minimum tiles and no
/// active-window limit, copied from a real one for everything else.
inline const SensorDescr& PlainDescr() {
  static const SensorDescr d = [] {
    SensorDescr s = SENSORDESCR_IG_IMX343_1X1HVC;
    s.sizeX = 8000;
    s.sizeY = 8000;
    s.focusGrid = Grid{0, 0, 1000, 1000, 8, 8};
    s.tuning.minTileSize[0] = s.tuning.minTileSize[1] = 160;
    s.tuning.activeMaxSize[0] = s.tuning.activeMaxSize[1] = 0;
    return s;
  }();
  return d;
}

inline Sensor SensorOf(const SensorDescr& d) {
  return Sensor{&d, nullptr, Rect{0, 0, d.sizeX, d.sizeY}, 1, 1};
}

/// A whole update buffer, cleared.
class UpdateBuffer {
 public:
  UpdateBuffer() : words_(Update::kBufferBytes / sizeof(uint64_t)) {}
  Update& update() { return *reinterpret_cast<Update*>(words_.data()); }
  PixelEngine::Context& context() { return ContextOf(update()); }
  PixelEngine::Measurement& result(int i, bool correlation = false) {
    auto& r = context().output.results[i];
    return correlation ? r.correlation : r.focusEngine;
  }
  void clear() { std::memset(words_.data(), 0, words_.size() * sizeof(uint64_t)); }

 private:
  std::vector<uint64_t> words_;
};

/// A valid focus-engine measurement.
inline PixelEngine::Measurement Valid(uint32_t a, uint32_t b, float defocus) {
  PixelEngine::Measurement m{};
  m.a = a;
  m.b = b;
  m.defocus = defocus;
  m.c = -1.0f;
  m.status = PixelEngine::kStatusValid | PixelEngine::kStatusMeasured;
  return m;
}

}  // namespace irisk::PDAF::testing
