// Scene detection in the product image, with tensa's image on the same chip running the stand-in
// networks: the default board's IMX248 streams, the channel's pyramids reach the scene detector,
// which describes, loads and calls its five networks at tensa, and each frame's result comes back
// to the host with the boxes of what the stand-ins were told the picture holds. A tensa that stops
// answering, or a link that the host takes down, costs the results of some frames, never the
// frames.

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "irisk/abi/command_ids.h"
#include "sim/host/irisk/imx248_tuning.h"
#include "sim/host/irisk/scene_detection.h"
#include "sim/host/irisk_tensa/neural_engine_pair.h"
#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

constexpr uint16_t kDone = irisk::kCIspCmdStatusDone;
constexpr uint32_t kChannel = 0;
constexpr uint32_t kBuffersPerPool = 3;
constexpr uint32_t kWidth = 640, kHeight = 480;
constexpr uint32_t kSceneBytes = 12672;  // a result without the replay area
// The detector's picture: cells of 8 pixels at its finest level, and the anchor there.
constexpr double kCell = 8;
constexpr double kFaceSide = 17.92;
constexpr uint32_t kSaliencyCell = 8;  // pixels of the picture per cell of the saliency map

using Detection = SceneResult::Detection;

/// What the client says of its requests and their answers, by kind, from its debug report.
std::map<std::string, std::pair<int, int>> ClientCounts(const std::string& info) {
  std::map<std::string, std::pair<int, int>> counts;
  for (const char* kind : {"GetDescription", "LoadProgram", "UnloadProgram", "CallProc"}) {
    for (const bool answers : {false, true}) {
      const std::string label =
          std::string(answers ? "total receive " : "total request ") + kind + " = ";
      const size_t at = info.find(label);
      const int n = at == std::string::npos ? -1 : std::stoi(info.substr(at + label.size()));
      (answers ? counts[kind].second : counts[kind].first) = n;
    }
  }
  return counts;
}

class IriskSceneDetection : public IriskImage {
 protected:
  IriskSceneDetection() {
    host_.Boot();
    streams_.emplace(host_.channels);
    // The face stays where it is placed while tracked.
    scene_.peak_dx = 0;
    scene_.peak_dy = 0;
    scene_.detections = {{.x = 30, .y = 20}, {.x = 50, .y = 40, .class_channel = 3}};
  }

  void SetUp() override {
    ASSERT_EQ(pair_.Start(scene_), kDone);
    ASSERT_EQ(StreamsStartStop(irisk::CISP_CMD_START, 1u << kChannel), kDone);
    ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_CAMERA_CONFIG_SELECT, kChannel, 0), kDone);
    uint16_t status = 0;
    const uint32_t meta_bytes = MetadataPoolBytes(*streams_, kChannel, &status);
    ASSERT_EQ(status, kDone);
    ASSERT_TRUE(
        PreviewStreamPrepare(*streams_, kChannel, meta_bytes, kWidth, kHeight, kBuffersPerPool));
    ASSERT_EQ(SendImx248BlackLevel(host_.commands, kChannel), kDone);
    ASSERT_EQ(
        SceneDetectionEnable(host_.commands, *streams_, kChannel, kSceneBytes, kBuffersPerPool),
        kDone);
    ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_START, kChannel), kDone);
  }

  /// The next `count` previews, each within two of the sensor's frames; the scene results that came
  /// back meanwhile are kept, by frame.
  void Stream(int count) {
    const bool streamed = StreamPreviews(
        *streams_, chip_, count,
        [this](const IriskStreams::Frame& frame, const IriskStreams::Returned& buffer) {
          if (IriskStreams::KindOf(buffer.pool) != IriskStreams::kSceneKind || frame.returned) {
            return;
          }
          if (std::optional<SceneResult> result = ReadSceneResult(chip_.host_memory(), buffer)) {
            results_[result->frame] = *result;
            const std::span<const uint8_t> bytes =
                chip_.host_memory().Bytes(buffer.planes[0], kSceneBytes);
            records_[result->frame].assign(bytes.begin(), bytes.end());
          }
        });
    previews_ += streamed ? count : 0;
  }

  /// Where the stand-ins put each placed thing, in the result's output pixels.
  SceneResult::Box FaceBox(const StandInScene::Cell& cell, float scale) const {
    const double x = 7.5 + kCell * cell.x - kFaceSide / 2, y = 7.5 + kCell * cell.y - kFaceSide / 2;
    return {static_cast<int32_t>(x * scale), static_cast<int32_t>(y * scale),
            static_cast<uint32_t>(kFaceSide * scale), static_cast<uint32_t>(kFaceSide * scale)};
  }
  SceneResult::Box SalientBox(float scale) const {
    const StandInScene::Box& b = scene_.salient;
    const auto at = [scale](uint32_t cells) { return cells * kSaliencyCell * scale; };
    return {static_cast<int32_t>(at(b.x)), static_cast<int32_t>(at(b.y)),
            static_cast<uint32_t>(at(b.width)), static_cast<uint32_t>(at(b.height))};
  }
  /// A box within a pixel of the expected one on each side: the detector's rounding is its own.
  static bool Near(const SceneResult::Box& got, const SceneResult::Box& want) {
    const auto close = [](int64_t a, int64_t b) { return std::abs(a - b) <= 1; };
    return close(got.x, want.x) && close(got.y, want.y) && close(got.width, want.width) &&
           close(got.height, want.height);
  }
  /// Every result from `first` on shows the face and the object where they were placed, and the
  /// salient region on the frames that the saliency network ran on; how many results there were.
  int ExpectPlacedFrom(uint32_t first) {
    int seen = 0;
    for (const auto& [frame, result] : results_) {
      if (frame < first) {
        continue;
      }
      ++seen;
      bool face = false, object = false;
      for (const Detection& d : result.detections) {
        if (d.kind == Detection::kFace) {
          face = true;
          EXPECT_TRUE(Near(d.box, FaceBox(scene_.detections[0], result.scale)))
              << "frame " << frame << ": face at " << d.box.x << "," << d.box.y;
        } else if (d.kind == Detection::kObject) {
          object = true;
          EXPECT_TRUE(Near(d.box, FaceBox(scene_.detections[1], result.scale)))
              << "frame " << frame << ": object at " << d.box.x << "," << d.box.y;
          EXPECT_EQ(d.object_class, scene_.detections[1].class_channel - 2) << "frame " << frame;
        } else {
          EXPECT_TRUE(Near(d.box, SalientBox(result.scale))) << "frame " << frame;
        }
      }
      EXPECT_TRUE(face) << "frame " << frame;
      EXPECT_TRUE(object) << "frame " << frame;
    }
    return seen;
  }

  std::map<std::string, std::pair<int, int>> Counts() {
    return ClientCounts(host_.debug.Info("TensaClient"));
  }

  StandInScene scene_;
  NeuralEnginePair pair_{host_};
  std::optional<IriskStreams> streams_;
  std::map<uint32_t, SceneResult> results_;
  std::map<uint32_t, std::vector<uint8_t>> records_;
  int previews_ = 0;
};

TEST_F(IriskSceneDetection, EachFrameIsDetectedThroughTensaAndItsResultHoldsWhatWasPlaced) {
  Stream(24);
  // The first frames pass while the five networks load.
  const int results = ExpectPlacedFrom(0);
  EXPECT_GE(results, 18);
  // Each of the five networks described and loaded once; at least one call a result, every one
  // answered once the stream stops. irisk never unloads a program: tensa drops them with its
  // package.
  const auto counts = Counts();
  EXPECT_EQ(counts.at("GetDescription"), std::pair(5, 5));
  EXPECT_EQ(counts.at("LoadProgram"), std::pair(5, 5));
  EXPECT_GE(counts.at("CallProc").second, results);
  EXPECT_FALSE(pair_.tensa_board.core.HasLogged("request refused"));
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_STOP, kChannel, 0, 20 * kSecond), kDone);
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_BUFFER_RETURN, kChannel), kDone);
  ASSERT_EQ(StreamsStartStop(irisk::CISP_CMD_STOP, 1u << kChannel), kDone);
  const auto after = Counts();
  EXPECT_EQ(after.at("CallProc").first, after.at("CallProc").second);
  EXPECT_EQ(after.at("UnloadProgram"), std::pair(0, 0));
  EXPECT_EQ(pair_.Stop(), kDone);
  host_.channels.RunUntilQuiet();
  streams_->CheckAllBack();
}

TEST_F(IriskSceneDetection, ATensaThatStopsAnsweringCostsResultsForABoundedTimeAndNeverFrames) {
  Stream(8);
  ASSERT_FALSE(results_.empty());
  pair_.link.tensa_deaf = true;
  const Time deaf = chip_.Now();
  Stream(30);
  const uint32_t last_before = results_.rbegin()->first;
  // The calls at tensa time out one by one; no frame waits for them.
  EXPECT_TRUE(HasLogged("timeout"));
  EXPECT_LT(chip_.Now() - deaf, 30 * 2 * 34 * kMillisecond) << "previews kept their pace";
  pair_.link.tensa_deaf = false;
  Stream(16);
  ASSERT_GT(results_.rbegin()->first, last_before) << "results come again";
  EXPECT_GE(ExpectPlacedFrom(last_before + 1), 4);
}

TEST_F(IriskSceneDetection,
       TheLinkTakenDownMidStreamStopsResultsUntilItIsSetAgainAndTheFramesGoOn) {
  Stream(8);
  ASSERT_FALSE(results_.empty());
  // Mid-frame: the host's command arrives while the scene detector waits for tensa.
  ASSERT_EQ(pair_.IriskUnset(), kDone);
  Stream(12);
  const uint32_t last = results_.rbegin()->first;
  Stream(8);
  EXPECT_EQ(results_.rbegin()->first, last) << "no result without the link";
  EXPECT_EQ(ExpectPlacedFrom(0), static_cast<int>(results_.size()));
  // The link set again: the detector makes its networks ready anew, and results come again.
  ASSERT_EQ(pair_.IriskSet(), kDone);
  Stream(16);
  EXPECT_GE(ExpectPlacedFrom(last + 1), 4);
}

// The face-detection metadata that the host receives holds each box three times over: scaled to
// the output, in the detector's own pixels (faces), and normalised to thousandths of the output.
// Read at the record's byte offsets, frame by frame, all three give the box that the host's reader
// gives, and that one lies where the thing was placed.
TEST_F(IriskSceneDetection, TheMetadataGivesEachBoxAlikeScaledRawAndNormalised) {
  Stream(12);
  ASSERT_GE(records_.size(), 8u);
  for (const auto& [frame, record] : records_) {
    SCOPED_TRACE(testing::Message() << "frame " << frame);
    const auto word = [&record](size_t at) {
      uint32_t value = 0;
      std::memcpy(&value, record.data() + at, sizeof value);
      return value;
    };
    const auto half = [&record](size_t at) {
      uint16_t value = 0;
      std::memcpy(&value, record.data() + at, sizeof value);
      return value;
    };
    float scale = 0;
    std::memcpy(&scale, record.data() + 6708, sizeof scale);
    const uint32_t width = word(16), height = word(20);
    EXPECT_EQ(word(0), 0x20080000u);
    EXPECT_EQ(word(4), frame);
    EXPECT_FLOAT_EQ(scale, std::max(width / 608.0f, height / 448.0f));
    const auto box_at = [&](size_t at) {
      return SceneResult::Box{static_cast<int32_t>(word(at)), static_cast<int32_t>(word(at + 4)),
                              word(at + 8), word(at + 12)};
    };
    // A normalised box within a thousandth of the scaled one over the output's size.
    const auto expect_normalised = [&](const SceneResult::Box& box, size_t at) {
      const double want[] = {1000.0 * box.x / width, 1000.0 * box.y / height,
                             1000.0 * box.width / width, 1000.0 * box.height / height};
      for (size_t k = 0; k < 4; ++k) {
        EXPECT_NEAR(half(at + 2 * k), want[k], 1.0) << "normalised field " << k;
      }
    };
    const SceneResult& read = results_.at(frame);
    std::vector<SceneResult::Box> faces, objects, salient;
    for (const Detection& d : read.detections) {
      (d.kind == Detection::kFace     ? faces
       : d.kind == Detection::kObject ? objects
                                      : salient)
          .push_back(d.box);
    }
    ASSERT_EQ(word(24), faces.size());
    for (size_t k = 0; k < faces.size(); ++k) {
      const size_t at = 52 + 104 * k, raw = 3380 + 104 * k;
      const SceneResult::Box scaled = box_at(at), unscaled = box_at(raw);
      EXPECT_EQ(scaled, faces[k]);
      EXPECT_TRUE(Near(scaled, FaceBox(scene_.detections[0], scale)));
      // The raw record holds the box in the detector's pixels, truncated: scaled, it lies within
      // one detector pixel of the scaled record.
      EXPECT_NEAR(unscaled.x * scale, scaled.x, scale + 1);
      EXPECT_NEAR(unscaled.y * scale, scaled.y, scale + 1);
      EXPECT_NEAR(unscaled.width * scale, scaled.width, scale + 1);
      EXPECT_NEAR(unscaled.height * scale, scaled.height, scale + 1);
      expect_normalised(scaled, at + 48);
    }
    ASSERT_EQ(word(7096), objects.size());
    for (size_t k = 0; k < objects.size(); ++k) {
      const size_t at = 7100 + 40 * k;
      EXPECT_EQ(box_at(at), objects[k]);
      EXPECT_TRUE(Near(box_at(at), FaceBox(scene_.detections[1], scale)));
      EXPECT_EQ(word(at + 32), scene_.detections[1].class_channel - 2);
      expect_normalised(box_at(at), at + 16);
    }
    ASSERT_EQ(word(7500), salient.size());
    if (!salient.empty()) {
      EXPECT_EQ(box_at(7504), salient[0]);
      EXPECT_TRUE(Near(box_at(7504), SalientBox(scale)));
      expect_normalised(box_at(7504), 7520);
    }
  }
}

}  // namespace
}  // namespace sim
