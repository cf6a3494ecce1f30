// A started attention post-processor with the two network outputs it reads, laid out as the
// filter hands them over: the attention output as signed bytes in the first column of 64-byte
// rows, the landmark output as 8 planes of 16 x 16 signed bytes in 64-byte rows. A test that
// reads the log makes its own rig.
#pragma once

#include <cmath>
#include <cstring>
#include <vector>

#include "irisk/attention/ad_post_proc.h"
#include "irisk/attention/attention_config.h"

namespace irisk {

struct PostFixture {
  explicit PostFixture(SysPlatformId platform = 2, FwDetectorMtPostProcConfig c = adPosttestCfg_bin,
                       FwDetectorAdPreProcParams p = adPretestCfg_bin.config.params)
      : config(c), params(p), attention(512, -127), landmarks(8192, -128) {
    EXPECT_TRUE(post.start(config, params, oc, state, platform));
    face = UprightFace();
  }

  static sCIspFwDetectorFace UprightFace() {
    sCIspFwDetectorFace f{};
    f.selected = 1;
    f.x = 400;
    f.y = 500;
    f.width = 200;
    f.height = 200;
    f.score = 0.99f;
    f.orientation = 1;
    f.z = 400;
    f.isNew = 1;
    return f;
  }

  /// The attention logits of row `row` in quantised form.
  void SetAttention(uint32_t row, int8_t q) { attention[row * 64] = static_cast<uint8_t>(q); }
  void SetLandmark(uint32_t channel, uint32_t r, uint32_t c, int8_t q) {
    landmarks[(16 * channel + r) * 64 + c] = static_cast<uint8_t>(q);
  }
  void FillChannel(uint32_t channel, int8_t q) {
    for (uint32_t r = 0; r < 16; ++r) {
      for (uint32_t c = 0; c < 16; ++c) {
        SetLandmark(channel, r, c, q);
      }
    }
  }

  FwDetectorMetaBuffer AttentionMeta(bool present = true) {
    return {present ? attention.data() : nullptr, attentionSize, {0, 0}, 1};
  }
  FwDetectorMetaBuffer LandmarkMeta(bool present = true) {
    return {present ? landmarks.data() : nullptr, 8192, {0, 0}, 1};
  }

  bool Process(uint32_t frameArg = 0, bool withAttention = true, bool withLandmarks = true) {
    return post.process(AttentionMeta(withAttention), LandmarkMeta(withLandmarks), frameArg, 0,
                        face, results);
  }

  /// The logit that the configured range gives the byte q.
  static double Logit(int8_t q, double low = -5.5, double high = 5.5) {
    return low + (q + 127) * (high - low) / 255;
  }
  static double Softmax(double a, double b) { return 1 / (1 + std::exp(a - b)); }

  FwDetectorMtPostProcConfig config;
  FwDetectorAdPreProcParams params;
  FwDetectorOcStorage oc{};
  FwDetectorMtPostProcState state{};
  FwDetectorMtPostProcAdSimple post;
  std::vector<uint8_t> attention;
  uint32_t attentionSize = 256;
  std::vector<uint8_t> landmarks;
  sCIspFwDetectorFace face{};
  sCIspFwDetectorADResults results{};
};

}  // namespace irisk
