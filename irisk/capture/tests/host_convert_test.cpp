// The capture core reads the host metadata of frames it did not capture: a raw frame for
// processing and a replayed frame. Expected values are worked out by hand from the placeholder
// sensor's first mode (7,663,872 Hz pixel clock, 2348 clocks a line, 3264 lines, 10 bits, black
// level 16).

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "base/bytes.h"
#include "irisk/bases/CImageSensorDummy.h"
#include "irisk/capture/CImageCaptureCoreWexa.h"
#include "irisk/capture/tests/isp_identity.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

// Past the end of the highest section the tests list, at 22300, and equal to the size of the
// pool's buffers, so a whole Host can be copied into one with a single memcpy.
constexpr size_t kLength = 64 * 1024;

// Opens up what the tests need of the core: the using lines make inherited members reachable, and
// the constructor sets up the host sections so that conversions can run straight away.
class CConvertingCore : public CImageCaptureCoreWexa {
 public:
  CConvertingCore() : CImageCaptureCoreWexa("IC0", vrm::CRoot::Instance(), 60, 0, nullptr, false) {
    HostMetadataSectionInit();
  }
  using CImageCaptureCore::frameRate_;
  void MetaBuffersDrop() { MetaBufferRelease(); }
  using CImageCaptureCore::ubCount_;
  using CImageCaptureCore::ubFrameProperties_;
  using CImageCaptureCore::ubReflow_;
};

/// Host metadata in this layout: sections 0, 1, 2, 7, 8, 28, 35 and 54 where the test lists them.
struct Host {
  // The buffer starts zeroed, so a field a test does not Put reads as 0 and an unlisted section
  // has offset 0, which means absent. Only the header is written here, so a length shorter than
  // the listed offsets is allowed; the tests use that to build truncated buffers.
  explicit Host(uint16_t version, size_t length = kLength) : bytes(length, 0) {
    Header()->version = version;
    Header()->sectionCount = kHostMetaSections;
    // The gaps leave room for the furthest field the tests write: section 2 starts at 5400 and its
    // u32 at 0x1488 ends at 10664, below section 7 at 10700.
    const uint32_t offsets[][2] = {{0, 272},    {1, 1100},   {2, 5400},   {7, 10700}, {8, 11100},
                                   {28, 11900}, {35, 12100}, {54, 22200}, {15, 22300}};
    for (const auto& [section, offset] : offsets) {
      Header()->sectionOffset[section] = offset;
    }
  }
  sCIspMetaDataShared* Header() { return reinterpret_cast<sCIspMetaDataShared*>(bytes.data()); }
  template <typename T>
  void Put(unsigned section, size_t offset, T value) {
    // The place comes from the header at the time of the call, so offsets must be set before any
    // Put. Nothing is checked against the length, and with an absent section the write would land
    // in the header. T decides how many bytes are written, which is why callers spell it out.
    base::StoreUnaligned(bytes.data() + Header()->sectionOffset[section] + offset, value);
  }
  template <typename T>
  T At(unsigned section, size_t offset) {
    return base::LoadUnaligned<T>(bytes.data() + Header()->sectionOffset[section] + offset);
  }
  std::vector<uint8_t> bytes;
};

// The core is created in SetUp, once the rig and the identity register exist, and holds the
// address of sensor_. TearDown destroys it while the sensor and the pool are still alive.
class HostConvert : public ::testing::Test {
 protected:
  void SetUp() override {
    core_ = std::make_unique<CConvertingCore>();
    core_->AttachDevice(kDeviceImageSensor, &sensor_);
    // Fields that a conversion leaves alone then read as 0 instead of garbage.
    std::memset(&meta_, 0, sizeof meta_);
  }
  void TearDown() override { core_.reset(); }

  /// A frame of 10000 µs at analog gain 2 and digital gain 1.5, black level 64 in sensor bits.
  static void Exposure(Host& host) {
    host.Put<uint8_t>(0, 0x2E, 0);  // the sensor's first mode
    host.Put<uint32_t>(0, 0x178, 64);
    host.Put<uint32_t>(2, 0x00, 10000);
    // Both gains are 8.8 fixed point: 512 / 256 = 2 and 384 / 256 = 1.5.
    host.Put<uint16_t>(2, 0x04, 512);
    host.Put<uint16_t>(2, 0x08, 384);
    host.Put<uint32_t>(2, 0x1484, 520);
  }

  vrm::CNativeRig rig_;
  CIspIdentityRegister identity_;
  CImageSensorDummy sensor_{"Sensor", nullptr};
  std::unique_ptr<CConvertingCore> core_;
  sMetaData meta_;
  static constexpr uint64_t kSizes[] = {kLength};
  static constexpr uint64_t kAlignments[] = {64};
  vrm::CBufferPoolStatic pool_{"Host", nullptr, 1, 1, kSizes, kAlignments};
};

TEST_F(HostConvert, ARawFrameTakesItsExposureFromTheSensorModeAndTheStoredValues) {
  vrm::CBuffer* buffer = pool_.Get(vrm::kNoWait);
  ASSERT_NE(buffer, nullptr);
  Host host(kHostMetaVersion);
  Exposure(host);
  // A non-zero marker, so that the zero expected at 22300 after the conversion can only come from
  // the core clearing it.
  host.Put<uint32_t>(15, 0, 0x15151515);
  // The conversion works on the buffer's copy; the Host keeps the original bytes.
  std::memcpy(buffer->Data<uint8_t>(), host.bytes.data(), kLength);

  ASSERT_EQ(core_->HostMetaDataConvert(buffer, &meta_), 0);
  EXPECT_EQ(meta_.ae.pixelClock, 7663872u);
  EXPECT_EQ(meta_.ae.exposureClocks, 76638u) << "7663872 x 10000 / 1e6, truncated";
  // The stored time itself: 76638 clocks turned back into time is 9999.9 µs, which would truncate
  // to 9999.
  EXPECT_EQ(meta_.ae.exposureTimeUs, 10000u);
  EXPECT_EQ(meta_.pedestalGain, 260) << "256 x 1024 / (1024 - 16)";
  // Ten sensor bits are scaled to sixteen by a shift of 6: 64 becomes 4096.
  EXPECT_EQ(meta_.blackLevel16, 64 << 6);
  EXPECT_EQ(meta_.ae.analogGain, 512);
  EXPECT_EQ(meta_.ae.sensorDigitalGain, 384);
  // The black-level gain of 260 is divided out of the stored gain, leaving 2.0 in 8.8.
  EXPECT_EQ(meta_.ae.ispGain, 512) << "520 x 256 / 260";
  EXPECT_EQ(meta_.requestKind, kRequestKindHostReprocess);
  EXPECT_EQ(meta_.hostInput, 1);
  EXPECT_EQ(meta_.frameCount, 1u);
  EXPECT_EQ(base::LoadUnaligned<uint32_t>(buffer->Data<uint8_t>() + 22300), 0u)
      << "the scratch section is cleared";
  buffer->Release();
}

TEST_F(HostConvert, AFrameWindowOutsideTheFrameBecomesTheWholeFrame) {
  struct sCase {
    uint16_t rect[4];
    uint16_t expected[4];
  };
  // Each rect is x, y, width, height in a 320 x 240 frame. The first fits, ending at 310 and 220.
  // The second ends at x = 330 and the third is one line too high. In the last, 65535 + 2 would
  // wrap to 1 in 16 bits and seem to fit, so the sum has to be made in a wider type.
  constexpr sCase kCases[] = {
      {{10, 20, 300, 200}, {10, 20, 300, 200}},
      {{10, 20, 320, 200}, {0, 0, 320, 240}},
      {{0, 0, 320, 241}, {0, 0, 320, 240}},
      {{0xFFFF, 0, 2, 2}, {0, 0, 320, 240}},
  };
  for (const sCase& c : kCases) {
    vrm::CBuffer* buffer = pool_.Get(vrm::kNoWait);
    ASSERT_NE(buffer, nullptr);
    Host host(kHostMetaVersion);
    host.Put<uint16_t>(1, 0x04, 320);
    host.Put<uint16_t>(1, 0x06, 240);
    for (int k = 0; k < 4; ++k) {
      host.Put<uint16_t>(1, 0x1022 + 2 * k, c.rect[k]);
    }
    std::memcpy(buffer->Data<uint8_t>(), host.bytes.data(), kLength);
    ASSERT_EQ(core_->HostMetaDataConvert(buffer, &meta_), 0);
    EXPECT_EQ(std::memcmp(meta_.ae.frameRect, c.expected, sizeof c.expected), 0) << c.rect[2];
    // Given back in every pass, so that the next Get, which does not wait, finds a buffer.
    buffer->Release();
  }
}

TEST_F(HostConvert, AReplayedFramesPixelFormatHasCompandingFromVersion2330) {
  // Both passes store the same bytes, companding 3 included, so the version alone decides whether
  // that byte is read.
  for (const uint16_t version : {uint16_t{2329}, uint16_t{2330}}) {
    Host host(version);
    host.Put<uint8_t>(0, 0x44, 4);
    host.Put<uint16_t>(0, 0x46, 2);
    host.Put<uint8_t>(0, 0x294, 1);
    host.Put<uint8_t>(0, 0x2F5, 3);
    core_->ReplayHostMetaDataConvert(host.Header(), host.bytes.size(), &meta_);
    // The format is kept in the core, not in the metadata, so it is read after the conversion of
    // the same pass.
    const auto& format = core_->ReplayPixelFormat();
    EXPECT_EQ(format.format, 4u);
    EXPECT_EQ(format.packing, 2u);
    EXPECT_EQ(format.flag, 1);
    EXPECT_EQ(format.companding, version >= 2330 ? 3u : 0u) << version;
    EXPECT_EQ(meta_.captureCore.replay, 1);
  }
}

TEST_F(HostConvert, AReplayedFramesLengthCoversOneFrameAtTheStoredRate) {
  struct sCase {
    uint32_t rate;  // 8.8 frames per second
    uint32_t lines;
  };
  // One line is 2348 / 7663872 s = 306.37 µs; the mode's own frame is 3264 lines.
  constexpr sCase kCases[] = {{30 * 256, 3264}, {200, 4178}, {0, 3264}};
  for (const sCase& c : kCases) {
    Host host(kHostMetaVersion);
    Exposure(host);
    host.Put<uint32_t>(0, 0x30, c.rate);
    core_->ReplayHostMetaDataConvert(host.Header(), host.bytes.size(), &meta_);
    EXPECT_EQ(meta_.ae.frameLengthLines, c.lines) << c.rate;
  }
}

TEST_F(HostConvert, AReplayedFramesIspGainIsAFractionFromVersion2332) {
  struct sCase {
    uint16_t version;
    uint16_t gain;
    uint32_t residual;
  };
  // 2332: 1040 x 65536 / 131072 = 520, over the black-level gain 260, gives 2 in 8.8. Before it,
  // the u16 at 0x06 (390) x 256 / 260 = 384.
  constexpr sCase kCases[] = {{2331, 384, 256}, {2332, 2, 131072}};
  for (const sCase& c : kCases) {
    Host host(c.version);
    Exposure(host);
    // Replaces the 520 that Exposure stored, so it has to follow that call. Every version gets
    // both the fraction and the u16 at 0x06, and the values differ enough to show which one was
    // read.
    host.Put<uint32_t>(2, 0x1484, 1040);
    host.Put<uint32_t>(2, 0x1488, 131072);
    host.Put<uint16_t>(2, 0x06, 390);
    core_->ReplayHostMetaDataConvert(host.Header(), host.bytes.size(), &meta_);
    EXPECT_EQ(meta_.ae.ispGain, c.gain) << c.version;
    EXPECT_EQ(meta_.ae.gainResidualNumerator, c.residual) << c.version;
  }
}

TEST_F(HostConvert, ABracketedReplayTakesTheHostsPropertiesOfItsIndexOnlyWithinTheTables) {
  // With a count of 3, index 2 is the last valid entry and 200 lies far outside; the latter must
  // be rejected before it is used as an index.
  core_->ubCount_ = 3;
  core_->ubFrameProperties_[2] = 7;
  core_->ubReflow_[2] = {.reflow = 5, .awb = 6};
  for (const uint8_t index : {uint8_t{2}, uint8_t{200}}) {
    // Without this the 7, 5 and 6 of the first pass would still be there when the second expects
    // zeros.
    std::memset(&meta_, 0, sizeof meta_);
    Host host(kHostMetaVersion);
    Exposure(host);
    host.Put<uint8_t>(2, 0x0C, 1);
    host.Put<uint8_t>(2, 0x0D, index);
    core_->ReplayHostMetaDataConvert(host.Header(), host.bytes.size(), &meta_);
    EXPECT_EQ(meta_.ae.bracketSifrMode, index == 2 ? 7 : 0);
    EXPECT_EQ(meta_.bracketByte[0], index == 2 ? 5 : 0);
    EXPECT_EQ(meta_.bracketByte[1], index == 2 ? 6 : 0);
  }
}

TEST_F(HostConvert, TheStoredResultsReachTheFramesHostMetadataOnlyWhereBothHaveThem) {
  Host stored(kHostMetaVersion);
  Host frame(kHostMetaVersion);
  for (size_t k = 0; k < 116; ++k) {
    // Values 1 to 116 are all non-zero and distinct, so a byte that was skipped or shifted shows
    // up against the zeroed frame.
    stored.Put<uint8_t>(28, k, static_cast<uint8_t>(k + 1));
  }
  stored.Put<uint16_t>(35, 0, 0x1234);  // a statistics record of another kind than the frame's
  stored.Put<uint32_t>(35, 0x2424, 0xABCD);
  // The kinds differ, 0x1234 against 0x9999, so the 0xABCD further into the record must not be
  // carried over.
  frame.Put<uint16_t>(35, 0, 0x9999);
  stored.Put<uint8_t>(0, 0x2A, 1);
  stored.Put<uint32_t>(2, 0xBF8, 0x77);
  stored.Put<uint32_t>(54, 0x1C, 0x54);
  frame.Header()->sectionOffset[54] = 0;  // the frame has no second exposure
  core_->ReplayHostMetaDataConvert(stored.Header(), stored.bytes.size(), frame.Header(),
                                   frame.bytes.size());
  for (size_t k = 0; k < 116; ++k) {
    ASSERT_EQ(frame.At<uint8_t>(28, k), k + 1) << k;
  }
  EXPECT_EQ(frame.At<uint32_t>(35, 0x2424), 0u);
  EXPECT_EQ(frame.At<uint32_t>(2, 0xBF8), 0x77u);
  // Read at the literal 22200 because the header no longer lists section 54; At would add the
  // offset to 0 and look inside the header.
  EXPECT_EQ(base::LoadUnaligned<uint32_t>(frame.bytes.data() + 22200 + 0x1C), 0u);

  // A stored buffer whose sections pass its end gives nothing and takes nothing.
  Host hostile(kHostMetaVersion, 12000);
  Host untouched(kHostMetaVersion);
  // A copy of the whole buffer, header included, so a changed section offset would be noticed as
  // well.
  const std::vector<uint8_t> before = untouched.bytes;
  core_->ReplayHostMetaDataConvert(hostile.Header(), hostile.bytes.size(), untouched.Header(),
                                   untouched.bytes.size());
  EXPECT_EQ(untouched.bytes, before);
}

TEST_F(HostConvert, ARawFrameOfAnOlderLayoutIsMovedUpgradedAndRead) {
  static constexpr uint64_t kMetaSizes[] = {sizeof(sMetaData)};
  vrm::CBufferPoolStatic metaPool{"Meta", nullptr, 1, 1, kMetaSizes, kAlignments};
  vrm::CBuffer* buffer = pool_.Get(vrm::kNoWait);
  vrm::CBuffer* metadata = metaPool.Get(vrm::kNoWait);
  ASSERT_NE(buffer, nullptr);
  ASSERT_NE(metadata, nullptr);
  // Version 282, its input section last and its exposure section first.
  Host host(282);
  // Drops the offsets the constructor listed, so that only the two sections set below are present.
  std::memset(host.Header()->sectionOffset, 0, sizeof host.Header()->sectionOffset);
  host.Header()->sectionCount = 3;
  host.Header()->sectionOffset[2] = 300;
  host.Header()->sectionOffset[0] = 6000;
  // Put looks up the offsets just set, so these values land at the old places, 300 and 6000.
  host.Put<uint32_t>(2, 0x00, 10000);
  host.Put<uint16_t>(2, 0x04, 512);
  host.Put<uint8_t>(0, 0x2E, 0);
  std::memcpy(buffer->Data<uint8_t>(), host.bytes.data(), kLength);

  ASSERT_EQ(core_->RawImageProcess(nullptr, metadata, buffer, nullptr), 0);
  // The upgrade happens in place: the same buffer now carries this core's section count and
  // offsets.
  const auto* header = buffer->Data<sCIspMetaDataShared>();
  EXPECT_EQ(header->sectionCount, kHostMetaSections);
  EXPECT_EQ(header->sectionOffset[0], core_->HostSectionOffset(0));
  EXPECT_EQ(header->sectionOffset[2], core_->HostSectionOffset(2));
  const uint8_t* input = buffer->Data<uint8_t>() + header->sectionOffset[0];
  EXPECT_EQ(base::LoadUnaligned<uint16_t>(input + 0x190), 0) << "282 is past the 256 step";
  const auto* meta = metadata->Data<sMetaData>();
  EXPECT_EQ(meta->ae.exposureTimeUs, 10000u) << "read from its new place";
  EXPECT_EQ(meta->ae.analogGain, 512);
  EXPECT_EQ(meta->captureCore.captureType, kStreamingRawInput5);

  // A buffer too short for this layout is not processed, and keeps what it held.
  Host short_host(282, 2000);
  std::memset(short_host.Header()->sectionOffset, 0, sizeof short_host.Header()->sectionOffset);
  short_host.Header()->sectionCount = 1;
  short_host.Header()->sectionOffset[0] = 272;
  static constexpr uint64_t kShortSizes[] = {2000};
  vrm::CBufferPoolStatic shortPool{"Short", nullptr, 1, 1, kShortSizes, kAlignments};
  vrm::CBuffer* small = shortPool.Get(vrm::kNoWait);
  ASSERT_NE(small, nullptr);
  std::memcpy(small->Data<uint8_t>(), short_host.bytes.data(), 2000);
  EXPECT_EQ(core_->RawImageProcess(nullptr, metadata, small, nullptr), -1);
  // The bytes are unchanged, so the length has to be checked before any section is moved or the
  // header rewritten.
  EXPECT_EQ(std::memcmp(small->Data<uint8_t>(), short_host.bytes.data(), 2000), 0);
  small->Release();
  metadata->Release();
  buffer->Release();
  // metaPool is local to this test while core_ lives until TearDown, so the core has to let go of
  // its metadata buffers before the pool is destroyed.
  core_->MetaBuffersDrop();
}

TEST_F(HostConvert, AMissingSectionIsListedAtTheCoresOffsetOnlyWhereTheBufferIsFree) {
  // A buffer in this core's layout that lacks section 1: it is listed where the core puts it.
  Host host(kHostMetaVersion);
  std::memset(host.Header()->sectionOffset, 0, sizeof host.Header()->sectionOffset);
  host.Header()->sectionOffset[0] = core_->HostSectionOffset(0);
  host.Header()->sectionOffset[2] = core_->HostSectionOffset(2);
  // Success both returns true and writes the offset into the header.
  EXPECT_TRUE(core_->HostSectionPlace(host.Header(), host.bytes.size(), 1));
  EXPECT_EQ(host.Header()->sectionOffset[1], core_->HostSectionOffset(1));
  // Where the buffer already holds another section, or past its end, it stays absent.
  Host crowded(kHostMetaVersion);
  std::memset(crowded.Header()->sectionOffset, 0, sizeof crowded.Header()->sectionOffset);
  // Section 0 starts 8 bytes into the place meant for section 1, so listing section 1 there would
  // make the two overlap.
  crowded.Header()->sectionOffset[0] = core_->HostSectionOffset(1) + 8;
  EXPECT_FALSE(core_->HostSectionPlace(crowded.Header(), crowded.bytes.size(), 1));
  EXPECT_EQ(crowded.Header()->sectionOffset[1], 0u);
  // The section would start inside this buffer but have only 16 bytes before the end, so checking
  // its start alone is not enough.
  Host small(kHostMetaVersion, core_->HostSectionOffset(1) + 16);
  // The constructor lists section 1 at 1100; it has to be absent for the placement to be tried.
  std::memset(small.Header()->sectionOffset, 0, sizeof small.Header()->sectionOffset);
  EXPECT_FALSE(core_->HostSectionPlace(small.Header(), small.bytes.size(), 1));
}

}  // namespace
}  // namespace irisk
