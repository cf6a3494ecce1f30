// The cross-correlation filter on the engine bench. The test plays the vision engine from what
// the filter programmed: as the key pass starts it reads the image its DMA was given and reports
// key points on a grid of it; as the correlation pass starts it correlates each point's template
// of the second image exhaustively over its window of the first, as the block does, and writes
// the best offsets. OpenCV's template matching then judges both the engine model and the motion
// that the filter wrote into the frame's metadata.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

#include "base/address.h"
#include "irisk/engine/CISPLogicalDMAManagerWexa.h"
#include "irisk/engine/tests/engine_fixture.h"
#include "irisk/engine/tests/general_process_fixture.h"
#include "irisk/geometry/vision/CNccProcWexa.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/testing/CMultiFilterHarness.h"

namespace irisk {
namespace {

using namespace engine_test;

constexpr uint32_t kKeySource = 18;
constexpr uint32_t kNccSource = 21;
constexpr uint32_t kKeyBase = 0x80000;
constexpr uint32_t kCountResult = 0x104;
constexpr uint32_t kWidth = 160;  // the vision images: a quarter of a 640 x 480 frame
constexpr uint32_t kHeight = 120;
constexpr uint32_t kStride = (2 * kWidth + 63) & ~63u;
constexpr uint32_t kHostBytes = 12000;
constexpr uint32_t kSectionAt = 4096;

/// What the engine was told to read or write through DMA `id`.
const sCISPLogicalDMASettings& Dma(const CIspOperationRuntimeResourceWexa& run, uint32_t id) {
  return run.manager->Created(_eISPHWWexaDMAId{id})->Settings();
}

uint16_t Pixel(const uint8_t* image, uint32_t x, uint32_t y) {
  uint16_t v;
  std::memcpy(&v, image + y * kStride + 2 * x, sizeof v);
  return v;
}

class NccFilter : public EngineServer {
 protected:
  NccFilter() {
    filter_ = std::make_unique<CNccProcWexa>("NCC", nullptr, 50, 8, 1);
    harness_ = std::make_unique<vrm::CMultiFilterHarness<CNccProcWexa>>(
        *filter_, vrm::sMultiPins{1, 1, 1, 1, 1, 1});
    EXPECT_EQ(filter_->ChannelStart(0), 0);
    blocks_.autoDone = {kKeySource, kNccSource};
    blocks_.onStart = [this](uint32_t source, uint32_t bank) {
      if (source == kKeySource) {
        KeyPass(bank);
      } else if (source == kNccSource) {
        CorrelationPass();
      }
    };
  }
  ~NccFilter() override {
    harness_.reset();
    filter_.reset();
  }

  /// Key points on a grid, away from the border, as the key block would report a texture's.
  void KeyPass(uint32_t bank) {
    ++keyPasses_;
    const CIspOperationRuntimeResourceWexa& run = filter_->Resource()->keyRun;
    auto* out = static_cast<uint32_t*>(base::ToPointer(Dma(run, 239).address));
    keys_.clear();
    for (uint32_t y = gridStart_; y + 24 <= kHeight; y += 12) {
      for (uint32_t x = gridStart_; x + 24 <= kWidth; x += 12) {
        keys_.push_back({x, y});
      }
    }
    for (size_t i = 0; i < keys_.size(); ++i) {
      out[i] = keys_[i].x | keys_[i].y << 11;
    }
    bench_.bank[bank].words[(kKeyBase + kCountResult) / 4] =
        reportedCount_ != 0 ? reportedCount_ : static_cast<uint32_t>(keys_.size());
  }

  /// Exhaustive normalised correlation of each 16 x 16 template of the second image (slot 0)
  /// over the 21 x 21 offsets of its 36 x 36 window in the first (slot 1).
  void CorrelationPass() {
    const CIspOperationRuntimeResourceWexa& run = filter_->Resource()->nccRun;
    const auto* second = static_cast<const uint8_t*>(base::ToPointer(Dma(run, 250).address));
    const auto* first = static_cast<const uint8_t*>(base::ToPointer(Dma(run, 251).address));
    auto* out = static_cast<uint32_t*>(base::ToPointer(Dma(run, 252).address));
    codes_.clear();
    for (size_t i = 0; i < keys_.size(); ++i) {
      const int tx = static_cast<int>(keys_[i].x) - 8;
      const int ty = static_cast<int>(keys_[i].y) - 8;
      double best = -2;
      int bestX = 0;
      int bestY = 0;
      for (int ky = 0; ky <= 20; ++ky) {
        for (int kx = 0; kx <= 20; ++kx) {
          const int wx = static_cast<int>(keys_[i].x) - 18 + kx;
          const int wy = static_cast<int>(keys_[i].y) - 18 + ky;
          double st = 0, sw = 0, stt = 0, sww = 0, stw = 0;
          for (int v = 0; v < 16; ++v) {
            for (int u = 0; u < 16; ++u) {
              const double a = Pixel(second, tx + u, ty + v);
              const double b = Pixel(first, wx + u, wy + v);
              st += a;
              sw += b;
              stt += a * a;
              sww += b * b;
              stw += a * b;
            }
          }
          const double n = 256;
          const double score =
              (stw - st * sw / n) / std::sqrt((stt - st * st / n) * (sww - sw * sw / n) + 1e-9);
          if (score > best) {
            best = score;
            bestX = kx;
            bestY = ky;
          }
        }
      }
      out[2 * i] = static_cast<uint32_t>(2 * bestX) << 16 | static_cast<uint32_t>(2 * bestY);
      out[2 * i + 1] = static_cast<uint32_t>(best * 65535);
      codes_.push_back({static_cast<uint32_t>(bestX), static_cast<uint32_t>(bestY)});
    }
  }

  /// A smooth random texture, and the same moved by (dx, dy) vision pixels.
  void Images(int dx, int dy) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(0, 4095);
    std::vector<double> raw(kWidth * kHeight);
    for (double& v : raw) {
      v = noise(random);
    }
    const auto at = [&](int x, int y) {
      x = std::clamp<int>(x, 0, kWidth - 1);
      y = std::clamp<int>(y, 0, kHeight - 1);
      double sum = 0;
      for (int j = -1; j <= 1; ++j) {
        for (int i = -1; i <= 1; ++i) {
          sum += raw[std::clamp<int>(y + j, 0, kHeight - 1) * kWidth +
                     std::clamp<int>(x + i, 0, kWidth - 1)];
        }
      }
      return static_cast<uint16_t>(sum / 9 * 16);
    };
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        second_.Put(y * kStride + 2 * x, at(static_cast<int>(x), static_cast<int>(y)));
        first_.Put(y * kStride + 2 * x, at(static_cast<int>(x) - dx, static_cast<int>(y) - dy));
      }
    }
  }

  /// Posts a frame and takes it back from the output: the frame buffer alone.
  const sMetaData& Frame(bool withHost = true) {
    sMetaData& m = *reinterpret_cast<sMetaData*>(frame_.memory.data());
    m.statsGen12.vhdrWidth = kWidth;
    m.statsGen12.vhdrHeight = kHeight;
    m.geometry.interFrameTransform[0] = 42;  // overwritten every frame
    host_.Put(CNccProcWexa::kHostSectionOffsetWord, kSectionAt);
    // The pipe takes a reference to each buffer for the filter.
    vrm::CBuffer* list[] = {&frame_.buffer, &first_.buffer, &second_.buffer,
                            withHost ? &host_.buffer : nullptr};
    EXPECT_EQ(harness_->Post(0, 0, 0, vrm::vrmMsg::Buffers(list)), 0);
    // Longer than a pass may take before the filter gives up on it.
    vrm::vrmMsg out;
    EXPECT_EQ(harness_->Out(0, 0, 0).Pend(&out, 4 * CNccProcWexa::kPassTimeout), 0);
    EXPECT_EQ(out.BufferList().size(), 1u);
    EXPECT_EQ(out.BufferList()[0], &frame_.buffer);
    frame_.buffer.Release();
    vrm::os::TaskDelay(2);  // the filter lets go of its inputs after passing the frame on
    for (vrm::CBuffer* b : list) {
      if (b != nullptr) {
        EXPECT_EQ(b->GetRetain(), 1) << "only the test's own reference is left";
      }
    }
    return m;
  }

  std::string Judge(int dx, int dy, const sMetaData& m) const;

  sTestBuffer frame_{sizeof(sMetaData)};
  sTestBuffer first_{kStride * kHeight, kStride};
  sTestBuffer second_{kStride * kHeight, kStride};
  sTestBuffer host_{kHostBytes};
  std::unique_ptr<CNccProcWexa> filter_;
  std::unique_ptr<vrm::CMultiFilterHarness<CNccProcWexa>> harness_;
  std::vector<ncc::sPoint> keys_;
  std::vector<ncc::sPoint> codes_;
  uint32_t gridStart_ = 24;
  uint32_t reportedCount_ = 0;
  int keyPasses_ = 0;
};

std::string NccFilter::Judge(int dx, int dy, const sMetaData& m) const {
  const std::string dir = ::testing::TempDir();
  std::ofstream(dir + "ncc_first.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(first_.memory.data()), first_.memory.size());
  std::ofstream(dir + "ncc_second.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(second_.memory.data()), second_.memory.size());
  std::ostringstream json;
  json << "{\"width\": " << kWidth << ", \"height\": " << kHeight << ", \"stride\": " << kStride
       << ", \"first\": \"" << dir << "ncc_first.bin\", \"second\": \"" << dir
       << "ncc_second.bin\", \"shift\": [" << dx << ", " << dy << "], \"keys\": [";
  for (size_t i = 0; i < keys_.size(); ++i) {
    json << (i ? ", " : "") << "[" << keys_[i].x << ", " << keys_[i].y << ", " << codes_[i].x
         << ", " << codes_[i].y << "]";
  }
  json << "], \"transform\": [";
  for (int i = 0; i < 9; ++i) {
    json << (i ? ", " : "") << m.geometry.interFrameTransform[i];
  }
  json << "]}";
  const std::string input = dir + "ncc_judge.json";
  std::ofstream(input) << json.str();
  const std::filesystem::path checkout =
      std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path();
  const std::string command = "/usr/bin/python3 " +
                              (checkout / "irisk/geometry/vision/tests/ncc_judge.py").string() +
                              " " + input + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string verdict;
  char line[512];
  while (pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr) {
    verdict += line;
  }
  return (pipe != nullptr && pclose(pipe) == 0) ? verdict : "failed: " + verdict;
}

TEST_F(NccFilter, AShiftedImageGivesThatTranslationAsTheFramesTransform) {
  if (std::system("/usr/bin/python3 -c 'import cv2, numpy' 2>/dev/null") != 0) {
    GTEST_SKIP() << "no OpenCV for /usr/bin/python3";
  }
  const int dx = 3;
  const int dy = -2;
  Images(dx, dy);
  const sMetaData& m = Frame();
  ASSERT_GT(keys_.size(), 50u);
  const float* t = m.geometry.interFrameTransform;
  // Points of the second image lie 4 (dx, dy) frame pixels further on in the first.
  EXPECT_NEAR(t[2], 4 * dx, 1e-3);
  EXPECT_NEAR(t[5], 4 * dy, 1e-3);
  EXPECT_NEAR(t[0], 1, 1e-4);
  EXPECT_NEAR(t[4], 1, 1e-4);
  EXPECT_EQ(t[8], 1.0f);
  const std::string verdict = Judge(dx, dy, m);
  EXPECT_NE(verdict.find("all judged"), std::string::npos) << verdict;
  std::printf("%s", verdict.c_str());
  // The host's section holds the count and the packed points.
  EXPECT_EQ(host_.Get<uint32_t>(kSectionAt + 36), keys_.size());
  EXPECT_EQ(host_.Get<uint32_t>(kSectionAt + 40), keys_[0].x | keys_[0].y << 11);
  EXPECT_EQ(filter_->Control()->framesProcessed, 1u);
}

TEST_F(NccFilter, AFrameWithoutKeyPointsGetsTheIdentityAndAnEmptySection) {
  Images(0, 0);
  gridStart_ = 1000;  // no point on the grid
  host_.Put(kSectionAt + 36, uint32_t{99});
  const sMetaData& m = Frame();
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(m.geometry.interFrameTransform[i], identity[i]) << i;
  }
  EXPECT_EQ(host_.Get<uint32_t>(kSectionAt + 36), 0u);
}

TEST_F(NccFilter, MoreThanTheCapacityOfPointsIsCutToIt) {
  Images(1, 1);
  reportedCount_ = 600;  // the engine claims more points than the record can hold
  Frame();
  EXPECT_EQ(filter_->Resource()->numPoints, ncc::kMaxPoints);
  EXPECT_EQ(host_.Get<uint32_t>(kSectionAt + 36), ncc::kMaxPoints);
}

TEST_F(NccFilter, ASectionOutsideTheHostBufferIsNotWritten) {
  Images(1, 0);
  host_.Put(CNccProcWexa::kHostSectionOffsetWord, kHostBytes - 100);
  vrm::CBuffer* list[] = {&frame_.buffer, &first_.buffer, &second_.buffer, &host_.buffer};
  std::vector<uint8_t> before = host_.memory;
  ASSERT_EQ(harness_->Post(0, 0, 0, vrm::vrmMsg::Buffers(list)), 0);
  harness_->Take(0, 0, 0);
  frame_.buffer.Release();
  EXPECT_EQ(host_.memory, before);
}

TEST_F(NccFilter, AMalformedMessageIsDroppedAndItsBuffersReleased) {
  vrm::CBuffer* list[] = {&frame_.buffer, &first_.buffer};
  ASSERT_EQ(harness_->Post(0, 0, 0, vrm::vrmMsg::Buffers(list)), 0);
  vrm::os::TaskDelay(5);
  EXPECT_EQ(frame_.buffer.GetRetain(), 1);
  EXPECT_EQ(first_.buffer.GetRetain(), 1);
  EXPECT_EQ(keyPasses_, 0);
  EXPECT_EQ(filter_->Control()->framesReceived, 1u);
  EXPECT_EQ(filter_->Control()->framesProcessed, 0u);
}

TEST_F(NccFilter, APassThatNeverEndsDropsTheMotionNotTheFrame) {
  Images(2, 2);
  blocks_.autoDone = {kKeySource};  // the correlation block never finishes
  const sMetaData& m = Frame();
  EXPECT_EQ(m.geometry.interFrameTransform[2], 0.0f);
  EXPECT_EQ(m.geometry.interFrameTransform[0], 1.0f);
  EXPECT_EQ(host_.Get<uint32_t>(kSectionAt + 36), 0u);
}

TEST_F(NccFilter, OnlyTheBitPerfectPropertyDoesAnything) {
  const CNccProcWexa::sPropertyArguments on = {CNccProcWexa::kPropertyBitPerfectTest, 1};
  EXPECT_EQ(filter_->CmdSend(CNccProcWexa::kCmdPropertyWrite, on, vrm::kForever), 0);
  EXPECT_EQ(filter_->Control()->bitPerfectTest, 1);
  const CNccProcWexa::sPropertyArguments other = {0x6502, 1};
  EXPECT_EQ(filter_->CmdSend(CNccProcWexa::kCmdPropertyWrite, other, vrm::kForever), 0);
  EXPECT_EQ(filter_->CmdSend(CNccProcWexa::kCmdPropertyRead, other, vrm::kForever), 0);
  vrm::CNativeRig::LogTake();
  filter_->CmdSend(7, other, vrm::kForever);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("NccProc unrecognized cmd 7"), std::string::npos);
}

}  // namespace
}  // namespace irisk
