// A tracker driven as the scene filter's algorithm container drives it: created from the built-in
// configuration, started, and run frame by frame on hand-made detections and score maps that
// stand in for the networks (written as half floats by the compiler's own conversion). The
// detector's low thresholds stay off unless a test turns them on, so confidences pass unchanged.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "base/address.h"
#include "irisk/scene/tracker/trk_interface.h"
#include "irisk/scene/tracker/trk_node.h"

namespace irisk::test {

inline constexpr uint32_t kImageWidth = 1920;
inline constexpr uint32_t kImageHeight = 1080;

inline AcFace Detection(float x, float y, float w, float h, uint32_t objectClass = kAcClassFace,
                        uint32_t confidence = 900) {
  AcFace f{};
  f.objectClass = objectClass;
  f.x = x;
  f.y = y;
  f.w = w;
  f.h = h;
  f.confidence = confidence;
  f.isFace = objectClass == kAcClassFace ? 1 : 0;
  f.valid = 1;
  return f;
}

/// Four levels, each half the one before, one byte per sample.
inline AcInputPyramidInfo Pyramid() {
  AcInputPyramidInfo p{};
  p.format = 0;
  p.numLevels = 4;
  for (uint32_t l = 0; l < 4; ++l) {
    p.width[l] = kImageWidth >> l;
    p.height[l] = kImageHeight >> l;
    p.stride[l] = {p.width[l], p.width[l]};
  }
  return p;
}

/// The value of score-map cell (row, column) for a followed track.
using ScoreMap = std::function<float(uint32_t row, uint32_t col)>;

/// A spike of `value` at (row, col) over `floor` elsewhere.
inline ScoreMap Spike(uint32_t row, uint32_t col, float value = 4, float floor = 0) {
  return [=](uint32_t r, uint32_t c) { return r == row && c == col ? value : floor; };
}

class TrackerBench {
 public:
  explicit TrackerBench(uint8_t daOnly = 0) : state_(std::make_unique<AcTrkNodeState>()) {
    std::memset(state_.get(), 0, sizeof(AcTrkNodeState));
    EXPECT_EQ(AcTrkCreate(&handle_, &daOnly, state_.get()), 0);
    EXPECT_EQ(AcTrkGetParams(handle_, state_.get(), &params_), 0);
    Allocate(instance_, pointers_.instanceImages, params_.instanceBytes);
    Allocate(exemplar_, pointers_.exemplarImages, params_.exemplarBytes);
    Allocate(kernels_, pointers_.kernels, params_.kernelBytes);
    Allocate(scores_, pointers_.scoreMaps, params_.scoreMapBytes);
    EXPECT_EQ(AcTrkStop(handle_, state_.get()), 0);
    EXPECT_EQ(AcTrkStart(handle_, state_.get()), 0);
    control_.width = kImageWidth;
    control_.height = kImageHeight;
    control_.pyramidInfo = Pyramid();
  }
  ~TrackerBench() { EXPECT_EQ(AcTrkDestroy(handle_), 0); }

  /// One frame: the detector's detections when the schedule asks for it, else none; every slot
  /// with a search crop gets `map`. Returns the first failing status, or 0.
  int32_t Frame(const std::vector<AcFace>& detections, const ScoreMap& map = Spike(8, 8)) {
    AcTrkDetScheduleInfo schedule{};
    if (const int32_t s = AcTrkGetDetScheduleInfo(handle_, state_.get(), &schedule); s != 0) {
      return s;
    }
    ranDetector_ = schedule.runDetector != 0;
    std::memset(&result_, 0, sizeof result_);
    if (ranDetector_) {
      for (const AcFace& d : detections) {
        if (d.objectClass == kAcClassFace) {
          result_.faces[result_.numFaces++] = d;
        } else {
          AcObject& o = result_.objects[result_.numObjects++];
          o = {d.id, d.objectClass, d.x, d.y, d.w, d.h, d.confidence, d.trackStatus};
        }
      }
    }
    if (const int32_t s = PreProcess(); s != 0) {
      return s;
    }
    FillScoreMaps(map);
    return PostProcess();
  }

  int32_t PreProcess() {
    return AcTrkPreProcess(handle_, &control_, &result_, state_.get(), &pointers_, &crops_,
                           &views_);
  }
  int32_t PostProcess() {
    return AcTrkPostProcess(handle_, &control_, &pointers_, state_.get(), &result_);
  }

  void FillScoreMaps(const ScoreMap& map) {
    for (uint32_t slot = 0; slot < kAcTrkMaxTracks; ++slot) {
      if (crops_.instanceCfgs[slot].enable == 0) {
        continue;
      }
      const BmBuffer& v = views_.scoreMaps[slot];
      auto* base = base::ToPointer<uint8_t>(v.data);
      for (uint32_t r = 0; r < v.rows; ++r) {
        for (uint32_t c = 0; c < v.width; ++c) {
          const _Float16 half = static_cast<_Float16>(map(r, c));
          std::memcpy(base + r * v.stride + 2 * c, &half, 2);
        }
      }
    }
  }

  AcTrkHandle* handle() { return handle_; }
  AcTrkNodeState& state() { return *state_; }
  AcTrkNode& node() { return *handle_->node; }
  AcTrkControl& control() { return control_; }
  AcTrkNetBufferPointers& pointers() { return pointers_; }
  const AcTrkNetInputCropControls& crops() const { return crops_; }
  const AcTrkParams& params() const { return params_; }
  AcResult& result() { return result_; }
  bool ranDetector() const { return ranDetector_; }

  /// The reported entries, faces first then objects, as faces.
  std::vector<AcFace> Reported() const {
    std::vector<AcFace> out(result_.faces, result_.faces + result_.numFaces);
    for (uint32_t i = 0; i < result_.numObjects; ++i) {
      const AcObject& o = result_.objects[i];
      AcFace f{};
      f.id = o.id;
      f.objectClass = o.objectClass;
      f.x = o.x;
      f.y = o.y;
      f.w = o.w;
      f.h = o.h;
      f.confidence = o.confidence;
      f.trackStatus = o.trackStatus;
      out.push_back(f);
    }
    return out;
  }

 private:
  static void Allocate(std::vector<uint8_t>& memory, AcTrkNetBufferPointer& pointer,
                       uint32_t bytes) {
    memory.assign(bytes, 0);
    pointer = {base::ToAddress(memory.data()), bytes};
  }

  std::unique_ptr<AcTrkNodeState> state_;
  AcTrkHandle* handle_ = nullptr;
  AcTrkParams params_{};
  std::vector<uint8_t> instance_, exemplar_, kernels_, scores_;
  AcTrkNetBufferPointers pointers_{};
  AcTrkControl control_{};
  AcTrkNetInputCropControls crops_{};
  AcTrkNetBuffers views_{};
  AcResult result_{};
  bool ranDetector_ = false;
};

}  // namespace irisk::test
