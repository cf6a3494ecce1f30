// The generation-12 capture filter's thumbnail of a frame, on the sensor interface's registers:
// the geometry that the frame's record gets, the parameters worked from the record, and what the
// front end's thumbnail unit is programmed with.

#include <gtest/gtest.h>

#include <memory>

#include "irisk/bases/CImageSensorDummy.h"
#include "irisk/capture/gen12/CImageCaptureWexa.h"
#include "irisk/capture/gen12/tests/isp_bus.h"
#include "irisk/capture/tests/thumbnail_checks.h"
#include "irisk/drivers/frontend/CSensorInterfaceWexa.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

constexpr uint64_t kChannel = 0;  // its sensor interface and front-end unit are the first
constexpr uint16_t kWidth = 64;
constexpr uint16_t kLines = 32;
constexpr uint64_t kInterface0 = 0xC000;
constexpr uint64_t kSecondBank = 0x100000;
constexpr uint64_t kFep0 = CIspBus::kIspBase + 0x10000;

constexpr sCImageSensorConfig Mode() {
  sCImageSensorConfig mode{};
  mode.width = kWidth;
  mode.height = kLines;
  mode.pixelFormat = kFEPixelFormatRaw10;
  return mode;
}

/// A sensor that reduces its thumbnail by 4 across and 2 down. Its thumbnail's own size, the last
/// two values, is what the filter does not use.
class CThumbnailSensor final : public CImageSensorPlaceholder {
 public:
  CThumbnailSensor() : CImageSensorPlaceholder("Sensor", nullptr, false, kModes) {}
  int StreamingStart() override { return 0; }
  int StreamingStop() override { return 0; }
  void ThumbnailGet(uint32_t, uint32_t* h, uint32_t* v, uint64_t* width,
                    uint64_t* height) override {
    *h = 4;
    *v = 2;
    *width = 7;
    *height = 9;
  }

 private:
  static constexpr sCImageSensorConfig kModes[kConfigurations] = {Mode(), Mode(), Mode()};
};

/// The filter without a task; its frame's record and replay state set by the test.
class CThumbnailRig final : public CImageCaptureWexa {
 public:
  CThumbnailRig() : CImageCaptureWexa("IC", vrm::CRoot::Instance(), 60, kChannel, false) {
    outputWidth_ = width_ = kWidth;
    outputHeight_ = height_ = kLines;
  }
  int Thumbnail(sMetaData* record, bool replay) {
    meta_ = record;
    replay_.frameCount = replay ? 1 : 0;
    const int result = NonImageBufferRequest(false);
    replay_.frameCount = 0;
    meta_ = nullptr;
    return result;
  }
  void ThumbnailGiveBack() {
    if (thumbnail_ != nullptr) {
      thumbnail_->Release();
      thumbnail_ = nullptr;
    }
  }
  using CImageCaptureWexa::BufferPool;
  using CImageCaptureWexa::thumbnailParameters_;
};

class WexaThumbnail : public ::testing::Test {
 protected:
  WexaThumbnail() {
    sif_.AttachFEP(kChannel);
    filter_.AttachDevice(kDeviceImageSensor, &sensor_);
    filter_.AttachDevice(kDeviceSensorInterface, &sif_);
  }
  ~WexaThumbnail() override {
    filter_.AttachDevice(kDeviceThumbnailDma, nullptr);
    filter_.AttachDevice(kDeviceSensorInterface, nullptr);
    filter_.AttachDevice(kDeviceImageSensor, nullptr);
    sif_.DettachFEP();
  }
  uint32_t Fep(uint32_t offset) { return static_cast<uint32_t>(bus_.registers[kFep0 + offset]); }

  vrm::CNativeRig rig_;
  CIspBus bus_;
  CThumbnailSensor sensor_;
  CSensorInterfaceWexa sif_{"SensorCtrl", nullptr, CIspBus::kIspBase + kInterface0,
                            CIspBus::kIspBase + kSecondBank + kInterface0};
  CThumbnailRig filter_;
};

// The parameters, worked by hand from the record: the exposure ratio (63 without a second
// exposure), the clip gain (the white balance's clip value, held down to the headroom that the
// ratio gives at the SIFR blend), the knee and the colour scales from it; a replayed frame keeps
// the clip gain it was captured with. The frames run in order.
TEST_F(WexaThumbnail, TheParametersAreWorkedFromTheRecordAndTheUnitIsProgrammed) {
  struct sCase {
    const char* name;
    bool replay;
    uint32_t secondExposure;  // of a main exposure of 1000
    float blend;
    uint16_t clipValue;  // 4.12
    float ratio;
    uint16_t clipGain;
    float knee;
  };
  const sCase cases[] = {
      // (-1 x 3 + 1) x 4096 is below nothing; knee (2 - 0) / 1 x 0.399 + 0.6, at most 0.999.
      {"a blend that leaves no headroom", false, 250, -1.0f, 8192, 4.0f, 0, 0.999f},
      {"a clip value of 1.0", false, 250, 0.5f, 4096, 4.0f, 4096, 0.999f},
      // (1 x 62 + 1) x 4096 is far above the clip value of 2.0; knee (2 - 2) / 1.
      {"no second exposure", false, 0, 1.0f, 8192, 63.0f, 8192, 0.6f},
      // Live it would be (1 x 3 + 1) x 4096 = 4.0; kept at 2.0: (4 - 2) / 3 x 0.399 + 0.6.
      {"a replay keeps the clip gain", true, 250, 1.0f, 16384, 4.0f, 8192, 0.866f},
  };
  const uint64_t sizes[] = {4096};
  const uint64_t alignments[] = {64};
  const uint64_t strides[] = {64};
  vrm::CBufferPoolStatic thumbnails("Thumb", nullptr, 1, 1, sizes, alignments, strides);
  ASSERT_EQ(filter_.BufferPool(8, &thumbnails), 0);
  const auto record = std::make_unique<sMetaData>();
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.name);
    thumbnail_test::RecordFill(record.get(), 1000, c.secondExposure, c.clipValue);
    record->modeLines = kLines;
    record->ae.sifrBlend = c.blend;
    filter_.ThumbnailGiveBack();
    ASSERT_EQ(filter_.Thumbnail(record.get(), c.replay), 1);

    thumbnail_test::ExpectParameters(filter_.thumbnailParameters_, c.ratio, c.clipGain, c.knee);
    EXPECT_FLOAT_EQ(filter_.thumbnailParameters_.thumbRatioWeight, c.blend);
    // The record: the 64 x 32 image reduced by the sensor's 4 and 2.
    thumbnail_test::ExpectGeometry(record->captureCore.hrThumbnail, kWidth, kLines, 4, 2);
    // The unit reduces the whole image by the sensor's divisors, its pre-clips over half the raw
    // lines.
    EXPECT_EQ(Fep(0xF8) & 3, 3u) << "on, with the option";
    EXPECT_EQ(Fep(0xFC), 0u);
    EXPECT_EQ(Fep(0x100), uint32_t{kLines} << 16 | kWidth);
    thumbnail_test::ExpectReductionAndPreClips([this](uint32_t offset) { return Fep(offset); }, 4,
                                               2, kLines / 2);
  }
  filter_.ThumbnailGiveBack();
  EXPECT_EQ(thumbnails.BufferInPoolGet(), 1u);
  ASSERT_EQ(filter_.BufferPool(8, nullptr), 0);
}

}  // namespace
}  // namespace irisk
