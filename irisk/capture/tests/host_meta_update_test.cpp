// What the capture core writes into a frame's host metadata, field by field, from sources that
// the test sets: the frame description, the exposure section with its log lines, the DMA
// section's request, the LED, and the focus fields at frame done. The placeholder sensor's first
// mode is binned (672 x 512 output pixels, 10 bits).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <string>

#include "base/bytes.h"
#include "irisk/abi/host_metadata.h"
#include "irisk/abi/host_metadata_frame.h"
#include "irisk/bases/CImageSensorDummy.h"
#include "irisk/bases/CLEDDriver.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/capture/CImageCaptureCoreWexa.h"
#include "irisk/capture/tests/dma_double.h"
#include "irisk/capture/tests/isp_identity.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Runs the capture core's host metadata writer against sources the test sets and reads the result
// back as raw bytes at fixed offsets. The fixture points the core at its own frame metadata and
// lays a zeroed host buffer whose header holds the core's section offsets. A test then sets its
// sources, makes the update and reads fields relative to those offsets. The header has to be laid
// before an update, and laid again after the core's section layout changes, because the reads
// follow it. The small device doubles either supply known values or note the calls they receive.
class CHostMetaCore : public CImageCaptureCoreWexa {
 public:
  // The sections are initialised during construction, so the core is ready when the fixture's Lay
  // asks it for section offsets.
  CHostMetaCore() : CImageCaptureCoreWexa("IC0", vrm::CRoot::Instance(), 60, 0, nullptr, false) {
    HostMetadataSectionInit();
  }
  using CImageCaptureCore::captureMode_;
  using CImageCaptureCore::configuration_;
  using CImageCaptureCore::debugFlags_;
  using CImageCaptureCore::focusRecord_;
  using CImageCaptureCore::frameRate_;
  using CImageCaptureCore::frameSkipRequested_;
  using CImageCaptureCore::frameStartTime_;
  using CImageCaptureCore::frontEndCrop_;
  using CImageCaptureCore::hostMeta2_;
  using CImageCaptureCore::ispInputCrop_;
  using CImageCaptureCore::kDebugBracketing;
  using CImageCaptureCore::ledDriver_;
  using CImageCaptureCore::meta_;
  using CImageCaptureCore::modeParameters_;
  using CImageCaptureCore::outputCrop_;
  using CImageCaptureCore::outputSize_;
  using CImageCaptureCore::rvsyncCount_;
  using CImageCaptureCore::sensorTemperature_;
  using CImageCaptureCore::sensorWindow_;
  using CImageCaptureCore::UpdateHostMetaData;
  using CImageCaptureCore::UpdateHostMetaDataForFocus;
};

/// A fixed-focus module's sensor.
class CPinholeSensor : public CImageSensorDummy {
 public:
  CPinholeSensor() : CImageSensorDummy("Pinhole", nullptr) {}
  // 4.25 has an exact binary form, so the fixed-point value the focal length test expects involves
  // no rounding.
  float GetFixedPinHoleFocalLength(bool& valid) override {
    valid = true;
    return 4.25f;
  }
};

/// A strobe whose currents and pre-flash estimate the test gives.
class CCurrentStrobe : public CStrobeDriver {
 public:
  // The three values all differ, so a swap between the two currents or with the estimate would
  // show at offsets 380, 382 and 384.
  explicit CCurrentStrobe(CSMBusController* bus)
      : CStrobeDriver("Strobe", nullptr, nullptr, bus, 0x63) {
    StrobeCurrentSet(300, 150);
    preFlashCct_ = 5100;
  }
  int Reset() override { return 0; }
  int Standby(bool) override { return 0; }
  void PowerOff() override {}
  int SetStrobe(uint32_t) override { return 0; }
  // Reports 0 without writing either duration, so a caller's variables keep what they held before
  // the call.
  int DurationGet(uint32_t*, uint32_t*) override { return 0; }
};

/// A raw destination that notes each request to describe itself.
class CDescribedDma : public testing::CQuietDma {
 public:
  CDescribedDma() : CQuietDma("RawDst") {}
  // Writes nothing into the metadata: the pointer is kept only to be compared with the buffer's
  // start, and the length with the buffer's size.
  int DMAConfigInfoGet(uint32_t channel, sCIspMetaDataShared* metadata, size_t length) override {
    ++requests;
    lastChannel = channel;
    lastMetadata = metadata;
    lastLength = length;
    return 0;
  }

  int requests = 0;
  // Starts at a value other than the expected channel 0, so the check passes only if a request
  // really stored it.
  uint32_t lastChannel = 99;
  const sCIspMetaDataShared* lastMetadata = nullptr;
  size_t lastLength = 0;
};

// An LED driver with no bus behind it, which keeps the last light value and counts the updates, so
// that a missing or a doubled update shows.
class CNotedLed : public CLEDDriver {
 public:
  CNotedLed() : CLEDDriver("LED", nullptr, 0) {}
  int setAmbientLux(uint16_t value) override {
    lux = value;
    return 1;
  }
  int updateLED() override {
    ++updates;
    return 1;
  }
  uint16_t lux = 0;
  int updates = 0;
};

// Owns everything the core points at between tests. The core is declared last and reset in
// TearDown, so the sensor, the metadata and the pool outlive it.
class HostMetaUpdate : public ::testing::Test {
 protected:
  static constexpr uint64_t kBytes = 32 * 1024;
  static constexpr uint64_t kSizes[] = {kBytes};
  static constexpr uint64_t kAlignments[] = {64};
  // The header alone, not the sections: enough for a second buffer to share the first one's
  // section offsets.
  static constexpr size_t kHostBytesLaid = sizeof(sCIspMetaDataShared);

  // The order matters at the end: Lay needs both the core, for the offsets, and the buffer, to
  // write them into.
  void SetUp() override {
    core_ = std::make_unique<CHostMetaCore>();
    core_->AttachDevice(kDeviceImageSensor, &sensor_);
    std::memset(&meta_, 0, sizeof meta_);
    core_->meta_ = &meta_;
    buffer_ = pool_.Get(vrm::kNoWait);
    ASSERT_NE(buffer_, nullptr);
    Lay();
  }
  // The strobe, DMA and LED doubles are locals of the test bodies and are already gone by now, so
  // the core's pointers to them are cleared before it is destroyed. The sensor can stay attached
  // because it is a member of the fixture.
  void TearDown() override {
    core_->meta_ = nullptr;
    core_->ledDriver_ = nullptr;
    core_->AttachDevice(kDeviceStrobe, nullptr);
    core_->AttachDevice(kDeviceRawDmaDestination, nullptr);
    buffer_->Release();
    core_.reset();
  }

  /// The buffer's header, with the core's layout of the moment.
  void Lay() {
    // Clearing the whole buffer makes an unwritten field read 0. The cases that expect 0 rely on
    // this, as they would otherwise see the previous round's values.
    std::memset(buffer_->Data<uint8_t>(), 0, kBytes);
    auto* header = buffer_->Data<sCIspMetaDataShared>();
    header->sectionCount = kHostMetaSections;
    for (unsigned section = 0; section < kHostMetaSections; ++section) {
      header->sectionOffset[section] = core_->HostSectionOffset(section);
    }
  }
  // Reads a T at a byte offset counted from the section's start, not from the buffer's:
  // At<uint16_t>(0, 512) takes the two bytes at sectionOffset[0] + 512. The load is unaligned, so
  // any byte offset will do.
  template <typename T>
  T At(unsigned section, size_t offset) const {
    const uint32_t start = buffer_->Data<sCIspMetaDataShared>()->sectionOffset[section];
    return base::LoadUnaligned<T>(buffer_->Data<uint8_t>() + start + offset);
  }

  vrm::CNativeRig rig_;
  CIspIdentityRegister identity_;
  CImageSensorDummy sensor_{"Sensor", nullptr};
  CSMBusControllerDummy bus_{"Bus", nullptr};
  sMetaData meta_{};
  vrm::CBufferPoolStatic pool_{"Host", nullptr, 1, 1, kSizes, kAlignments};
  vrm::CBuffer* buffer_ = nullptr;
  std::unique_ptr<CHostMetaCore> core_;
};

// One row of a table of expected fields. The expected value is held as 32 bits whatever the
// field's size, and a float is given by its bit pattern.
struct sField {
  const char* what;
  uint32_t offset;
  uint32_t size;  // 1, 2 or 4 bytes
  uint32_t expected;
};

// Widens the field to 32 bits without sign, so one comparison serves all sizes. A size other than
// 1 or 2 reads four bytes.
uint32_t FieldAt(const uint8_t* section, const sField& field) {
  switch (field.size) {
    case 1:
      return section[field.offset];
    case 2:
      return base::LoadUnaligned<uint16_t>(section + field.offset);
    default:
      return base::LoadUnaligned<uint32_t>(section + field.offset);
  }
}

TEST_F(HostMetaUpdate, TheHeaderNamesTheChipTheFrameStartAndTheFrame) {
  // Split into two 32-bit halves: 0x3456789A in the low word and 0x12 in the high one.
  core_->frameStartTime_ = 0x0000'0012'3456'789AULL;
  core_->rvsyncCount_ = 41;
  const struct {
    uint32_t identity;
    uint16_t chip;
  } cases[] = {{11u << 16, 12}, {8u << 16 | 0x1C9, 9}, {10u << 16, 11}};
  // The expected chip is the identity shifted right by 16, plus one: 8 << 16 | 0x1C9 gives 9, so
  // the low bits do not count. The same core serves all three rounds, so the identity must be read
  // afresh at each update.
  for (const auto& c : cases) {
    identity_.identity = c.identity;
    core_->UpdateHostMetaData(buffer_);
    const auto* header = buffer_->Data<sCIspMetaDataShared>();
    EXPECT_EQ(header->chipId, c.chip) << std::hex << c.identity;
    EXPECT_EQ(header->frameTimeLow, 0x3456'789Au);
    EXPECT_EQ(header->frameTimeHigh, 0x12u);
    EXPECT_EQ(header->frameCount, 41u);
  }
}

TEST_F(HostMetaUpdate, TheFrameDescriptionTakesEachFieldFromItsSource) {
  // The setfile versions are static and shared by every core in the process, which is why the test
  // puts them back to 0 at its end.
  CImageCaptureCore::setfileMainVersion[0] = 0x01020304;
  CImageCaptureCore::setfileSubVersion[0] = 0x0506;
  core_->frameSkipRequested_ = 3;
  // Shown in two fields: the whole degrees, 25, at offset 336, and the fraction in units of
  // 1/32768 at offset 462, where 0.75 x 32768 = 24576 = 0x6000.
  core_->sensorTemperature_ = 25.75f;
  core_->configuration_ = 0;
  core_->sensorWindow_ = {8, 12, 656, 496};
  core_->ispInputCrop_ = {2, 3, 650, 490};
  // The front-end crop is shown with the output crop's origin added: x is 10 + 4 = 14 and y is 20
  // + 6 = 26, while the width and height stay 300 and 200.
  core_->frontEndCrop_ = {10, 20, 300, 200};
  core_->outputCrop_ = {4, 6, 640, 480};
  core_->outputSize_[0] = 320;
  core_->outputSize_[1] = 240;
  // Configuration 0 is binned both ways with binning kind 1: configuration mode 4, whose row of
  // the per-mode parameters falls back to row 0 where it holds zero.
  core_->modeParameters_[4][0] = 7.5f;
  core_->modeParameters_[0][1] = 2.5f;
  // Each value is widened to 64 bits before its shift, so no bits are lost if a field lies in the
  // upper half of the word.
  meta_.formatWord = uint64_t{2} << format_word::kPackingShift |
                     uint64_t{3} << format_word::kCompandingShift |
                     uint64_t{1} << format_word::kRawFormatFlagShift;
  meta_.flash.level = 0x1234;
  // Both flash flags are on but no strobe is attached, so the currents and the pre-flash estimate
  // must still read 0. The single four-byte read at 380 covers both currents.
  meta_.flash.mainFlashFrame = 1;
  meta_.flash.preflashOn = 1;
  core_->UpdateHostMetaData(buffer_);

  const uint8_t* input =
      buffer_->Data<uint8_t>() + buffer_->Data<sCIspMetaDataShared>()->sectionOffset[0];
  const sField fields[] = {
      {"zero", 12, 4, 0},
      // The configuration's output pixels, already halved by its binning: what the raw buffer
      // holds and what a replay reads back as the frame's width and lines.
      {"width", 24, 2, 656},
      {"height", 26, 2, 496},
      {"binning h", 28, 2, 1},
      {"binning v", 30, 2, 1},
      {"flash level", 40, 2, 0x1234},
      {"main flash frame", 42, 1, 1},
      {"packing", 70, 2, 2},
      {"pre-flash on", 72, 1, 1},
      {"setfile main", 320, 4, 0x01020304},
      {"setfile sub", 324, 4, 0x0506},
      {"temperature", 336, 2, 25},
      {"frame skip", 338, 1, 3},
      {"configuration mode", 340, 4, 4},
      {"mode parameter 0", 344, 4, std::bit_cast<uint32_t>(7.5f)},
      {"mode parameter 1 (row 0)", 348, 4, std::bit_cast<uint32_t>(2.5f)},
      {"front-end x in the output crop", 404, 2, 14},
      {"front-end y in the output crop", 406, 2, 26},
      {"front-end width", 408, 2, 300},
      {"front-end height", 410, 2, 200},
      {"output width", 412, 2, 320},
      {"output height", 414, 2, 240},
      {"temperature fraction", 462, 2, 0x6000},
      {"output crop x", 492, 2, 4},
      {"output crop height", 498, 2, 480},
      {"sensor window x", 508, 2, 8},
      {"sensor window y", 510, 2, 12},
      {"sensor window width", 512, 2, 656},
      {"sensor window height", 514, 2, 496},
      {"ISP input crop x", 624, 2, 2},
      {"ISP input crop y", 626, 2, 3},
      {"ISP input crop width", 628, 2, 650},
      {"ISP input crop height", 630, 2, 490},
      {"compressed", 660, 1, 1},
      {"companding", 757, 1, 3},
      {"no strobe: currents", 380, 4, 0},
      {"no strobe: pre-flash estimate", 384, 2, 0},
  };
  for (const sField& field : fields) {
    EXPECT_EQ(FieldAt(input, field), field.expected) << field.what;
  }
  // The checks above are EXPECTs, which do not leave the test on a failure, so this reset is
  // reached even when a field is wrong.
  CImageCaptureCore::setfileMainVersion[0] = 0;
  CImageCaptureCore::setfileSubVersion[0] = 0;
}

TEST_F(HostMetaUpdate, StrobeCurrentsAndThePreflashEstimateComeOnlyWithTheStrobeOn) {
  CCurrentStrobe strobe(&bus_);
  core_->AttachDevice(kDeviceStrobe, &strobe);
  struct sCase {
    const char* what;
    uint8_t strobeOn, preflash, mainFlash;
  };
  // Each lit case sets just one of the three flags, showing that any of them alone is enough.
  const sCase cases[] = {
      {"unlit", 0, 0, 0},
      {"the exposure's strobe", 1, 0, 0},
      {"pre-flash", 0, 1, 0},
      {"main flash", 0, 0, 1},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.what);
    Lay();
    meta_.ae.strobeOn = c.strobeOn;
    meta_.flash.preflashOn = c.preflash;
    meta_.flash.mainFlashFrame = c.mainFlash;
    core_->UpdateHostMetaData(buffer_);
    const bool lit = c.strobeOn + c.preflash + c.mainFlash != 0;
    EXPECT_EQ(At<uint16_t>(0, 380), lit ? 300 : 0);
    EXPECT_EQ(At<uint16_t>(0, 382), lit ? 150 : 0);
    EXPECT_EQ(At<uint16_t>(0, 384), lit ? 5100 : 0);
  }
}

TEST_F(HostMetaUpdate, TheRawInputModesLeaveTheSensorWindowOut) {
  core_->sensorWindow_ = {8, 12, 656, 496};
  for (const eStreamingMode mode : {kStreamingDma, kStreamingRawInput5, kStreamingRawInput6}) {
    SCOPED_TRACE(static_cast<int>(mode));
    // Without a fresh buffer the 656 written in the DMA round would still be there when the
    // raw-input rounds expect 0.
    Lay();
    core_->captureMode_ = mode;
    core_->UpdateHostMetaData(buffer_);
    EXPECT_EQ(At<uint16_t>(0, 512), mode == kStreamingDma ? 656 : 0);
    EXPECT_EQ(At<uint32_t>(0, 648), mode == kStreamingDma ? 0u : 1u) << "the capture source";
  }
}

TEST_F(HostMetaUpdate, TheExposureSectionCarriesTheFramesExposureWithItsGainsCombined) {
  struct sCase {
    eStreamingMode mode;
    uint16_t pedestalGain;
    uint16_t ispGain;
    uint32_t combined;  // pedestal x ISP / 256, held to 16 bits, or 65280 in the raw-input modes
  };
  // Worked through: 512 x 384 / 256 = 768 fits; 1024 x 65535 / 256 = 262140 is held to 65535, and
  // in the raw-input mode to 65280, which is 255 x 256.
  const sCase cases[] = {
      {kStreamingDma, 512, 384, 768},
      {kStreamingDma, 1024, 65535, 65535},
      {kStreamingRawInput5, 1024, 65535, 65280},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.combined);
    Lay();
    core_->captureMode_ = c.mode;
    meta_.pedestalGain = c.pedestalGain;
    meta_.ae.ispGain = c.ispGain;
    meta_.ae.exposureTimeUs = 10000;
    meta_.ae.analogGain = 512;
    meta_.ae.sensorDigitalGain = 300;
    meta_.ae.bracketing = 1;
    meta_.ae.bracketIndex = 2;
    meta_.ae.bracketLast = 1;
    meta_.ae.bracketAux = 7;
    core_->UpdateHostMetaData(buffer_);
    EXPECT_EQ(At<uint32_t>(2, 0), 10000u);
    EXPECT_EQ(At<uint16_t>(2, 4), 512);
    // The combined gain is written twice, as 16 bits here and as 32 bits at offset 5252, and both
    // have to agree.
    EXPECT_EQ(At<uint16_t>(2, 6), static_cast<uint16_t>(c.combined));
    EXPECT_EQ(At<uint16_t>(2, 8), 300);
    // Four single bytes read as one little-endian word: 1, 2, 1, 7 from the lowest address up.
    EXPECT_EQ(At<uint32_t>(2, 12), 0x07010201u) << "on, index, last, aux";
    EXPECT_EQ(At<uint32_t>(2, 5252), c.combined);
  }
}

TEST_F(HostMetaUpdate, ABracketedFrameIsLoggedWhenAskedAndAFlashFrameAlways) {
  // The rate is in 1/256 frames per second, so 30 x 256 is logged as "fps 30.00".
  core_->frameRate_ = 30 * 256;
  meta_.frameCount = 17;
  meta_.ae.bracketing = 1;
  meta_.ae.bracketIndex = 2;
  meta_.ae.bracketFirst = 0;
  meta_.ae.bracketLast = 1;
  meta_.ae.bracketAux = 4;
  meta_.ae.sifrActive = 2;
  // Drops whatever was logged so far, so the text taken next comes from this update alone.
  vrm::CNativeRig::LogTake();
  core_->UpdateHostMetaData(buffer_);
  const std::string quiet = vrm::CNativeRig::LogTake();
  EXPECT_THAT(quiet, Not(HasSubstr("BKTLOG")));
  EXPECT_THAT(quiet, Not(HasSubstr("Flash:"))) << "not lit by the main flash";
  // The frame is unchanged and only the debug bit is added, so the line's appearance is due to the
  // bit. Its brackets list bracketing, index, first, last and aux.
  core_->debugFlags_ |= CHostMetaCore::kDebugBracketing;
  core_->UpdateHostMetaData(buffer_);
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("BKTLOG:ch 0:# 17, bkt (1, 2, 0, 1, 4), fps 30.00, sifrSkipRatio 2\n"));

  meta_.ae.exposureClocks = 2348 * 100;
  meta_.ae.exposureTimeUs = 30637;
  meta_.ae.analogGain = 0x200;
  meta_.ae.ispGain = 0x180;
  meta_.ae.sensorDigitalGain = 0x100;
  meta_.flash.frameCount = 2;
  meta_.flash.tag = 9;
  // The two checks below skip the text between "v " and "us, ag", so that value is not pinned. In
  // the line "dg" is the ISP gain, "sdg" the sensor's digital gain, and the last two numbers are
  // the flash frame count and tag.
  meta_.flash.mainFlashFrame = 1;
  core_->UpdateHostMetaData(buffer_);
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_THAT(log, HasSubstr("Flash:ch 0:17:\t\t exp=234800 (30637us),v "));
  EXPECT_THAT(log, HasSubstr("us, ag 0x200, dg 0x180, sdg 0x100,flash# 2 9\n"));
}

TEST_F(HostMetaUpdate, ABufferListingTheDmaSectionAsksTheRawDestinationToDescribeItself) {
  CDescribedDma dma;
  core_->AttachDevice(kDeviceRawDmaDestination, &dma);
  core_->UpdateHostMetaData(buffer_);
  EXPECT_EQ(dma.requests, 0) << "the DMA section is not listed by default";
  ASSERT_EQ(core_->PropertyAccess(0x502, kHostMetaDmaConfig, true), 0u);
  // The property changes the core's layout, not the header already in the buffer, so the buffer is
  // laid again for the DMA section to be listed.
  Lay();
  core_->UpdateHostMetaData(buffer_);
  EXPECT_EQ(dma.requests, 1);
  EXPECT_EQ(dma.lastChannel, 0u);
  EXPECT_EQ(dma.lastMetadata, buffer_->Data<sCIspMetaDataShared>());
  EXPECT_EQ(dma.lastLength, buffer_->Size()) << "the driver bounds its entry by the host's buffer";
}

TEST_F(HostMetaUpdate, TheStatusLedFollowsTheFramesAmbientLight) {
  CNotedLed led;
  core_->ledDriver_ = &led;
  meta_.ae.luxLevel = 420;
  core_->UpdateHostMetaData(buffer_);
  EXPECT_EQ(led.lux, 420);
  EXPECT_EQ(led.updates, 1);
}

TEST_F(HostMetaUpdate, AFixedFocusModulesFocalLengthGoesIntoBothHostBuffers) {
  CPinholeSensor pinhole;
  core_->AttachDevice(kDeviceImageSensor, &pinhole);
  vrm::CBufferPoolStatic seconds("Host2", nullptr, 1, 1, kSizes, kAlignments);
  vrm::CBuffer* second = seconds.Get(vrm::kNoWait);
  ASSERT_NE(second, nullptr);
  // Gives the second buffer the same section offsets. Its sections are not cleared, so only fields
  // that the update writes can be checked there.
  std::memcpy(second->Data<uint8_t>(), buffer_->Data<uint8_t>(), kHostBytesLaid);
  core_->hostMeta2_ = second;
  core_->UpdateHostMetaData(buffer_);
  // Cleared before the second buffer is released and its local pool goes away, so the core keeps
  // no pointer to it.
  core_->hostMeta2_ = nullptr;
  const uint32_t start = buffer_->Data<sCIspMetaDataShared>()->sectionOffset[0];
  for (vrm::CBuffer* host : {buffer_, second}) {
    const uint8_t* input = host->Data<uint8_t>() + start;
    // 4.25 x 65536 = 278528.
    EXPECT_EQ(base::LoadUnaligned<int32_t>(input + 608), 278528) << "4.25 in 16.16";
    EXPECT_EQ(input[756], 1);
  }
  second->Release();
  // The pinhole sensor ends with this test and TearDown leaves the sensor slot alone, so the
  // fixture's own sensor is put back here.
  core_->AttachDevice(kDeviceImageSensor, &sensor_);
}

TEST_F(HostMetaUpdate, TheFocusSectionTakesOnlyTheFocusValuesInRange) {
  struct sCase {
    uint32_t status, method, lastMethod;  // the focus record's
    uint32_t shownStatus, shownMethod, shownLast;
  };
  // In order: a status out of range keeps the one shown before; a method outside 1 to 8 is none.
  const sCase cases[] = {
      {1, 3, 8, 1, 3, 8},
      {3, 0, 9, 1, 0, 0},
      {0, 9, 1, 0, 0, 1},
      {2, 1, 4, 2, 1, 4},
  };
  // The buffer is deliberately not laid again between rounds: the second case's status 3 is out of
  // range and must leave the 1 that the first case wrote. Reordering the cases would change what
  // is expected.
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.status);
    core_->focusRecord_.afStatus = c.status;
    core_->focusRecord_.afFocusingMethod = c.method;
    core_->focusRecord_.afLastFocusingMethod = c.lastMethod;
    core_->focusRecord_.targetPosition = 321;
    core_->UpdateHostMetaDataForFocus(buffer_);
    EXPECT_EQ(At<uint32_t>(3, 2728), c.shownStatus);
    EXPECT_EQ(At<uint32_t>(3, 2736), c.shownMethod);
    EXPECT_EQ(At<uint32_t>(3, 2748), c.shownLast);
    // The target position goes into section 0, unlike the other focus values, which are in section
    // 3.
    EXPECT_EQ(At<uint32_t>(0, 520), 321u);
  }
}

}  // namespace
}  // namespace irisk
