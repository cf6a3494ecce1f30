// The host metadata of the generation-6 capture filter: the section layout, the header of a new
// buffer, the fields written at start of frame, the upgrade of older layouts, the relayout of a
// foreign one and the conversion of a host buffer for reprocessing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "base/native/bus.h"
#include "irisk/abi/host_metadata.h"
#include "irisk/bases/CImageSensorDummy.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/capture/gen6/tests/quil_rig.h"
#include "irisk/capture/gen6/tests/time_code.h"
#include "irisk/drivers/board/tests/quiet_power_supply.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

// Drives the host metadata code of the capture filter on plain memory buffers and checks the bytes
// that it leaves there. A rig opens the filter's inner steps, and a fixture gives each test an
// initialised filter and a pool of large buffers. A test has the filter write a header, or fills
// in an older layout by hand, then runs the update, upgrade, relayout or conversion and reads
// fields back at fixed distances from the section offsets in the header. The filter is handed
// plain pointers to the frame record and the attached devices, so tests withdraw them before those
// locals go away.
class CMetaRig : public CQuilRig {
 public:
  using CQuilRig::CQuilRig;
  // Stores the pointer, not a copy, so a later change to the record shows in the next Update().
  // The record has to live until the pointer is set back to null.
  void HeldMetaSet(sMetaData* record) { meta_ = record; }
  using CImageCaptureQuil::HostMetadataOffsetAdjust;
  using CImageCaptureQuil::HostMetadataUpdate;
  void Init() { Initialization(); }
  uint32_t Offset(unsigned section) const { return hostSections_[section].offset; }
  // Changing the flag does not move anything by itself. The table is laid out again at once,
  // because the offsets of later sections and the end of the layout both depend on which sections
  // are enabled.
  void Enable(unsigned section, bool on) {
    hostSections_[section].enabled = on ? 1 : 0;
    hostMetaEnd_ = HostMetaTableLayOut(hostSections_);
  }
  uint32_t End() const { return hostMetaEnd_; }
  void HeaderInit(vrm::CBuffer* buffer) { HostMetaHeaderInit(buffer); }
  void Update(vrm::CBuffer* buffer) { UpdateHostMetaData(buffer); }
  int Convert(vrm::CBuffer* buffer, sMetaData* meta) { return HostMetaDataConvert(buffer, meta); }
  void FrameTimeSet(uint64_t time) { frameTime_ = time; }
};

/// The ISP's identity register, which the header's chip identifier comes from.
class CChipBus final : public base::port::Bus {
 public:
  static constexpr uint64_t kIdentity = 0x2'2B80'0000;
  static constexpr uint32_t kChip = 0x000C'0003;
  // Attached for as long as the object lives. The destructor attaches null and does not put an
  // earlier bus back, so two of these must not overlap in time. Addresses other than the identity
  // register fall through to the base class.
  CChipBus() { base::port::AttachBus(this); }
  ~CChipBus() { base::port::AttachBus(nullptr); }
  uint64_t Load(uint64_t address, unsigned bytes) override {
    return address == kIdentity ? kChip : Bus::Load(address, bytes);
  }
};

// The members are destroyed in reverse order of declaration, so the native rig, the bus and the
// time code outlive the filter and the pool that are built on top of them.
class QuilHostMeta : public ::testing::Test {
 protected:
  static constexpr uint64_t kBig = 1 << 20;
  static constexpr uint64_t kSizes[] = {kBig};
  static constexpr uint64_t kAlignments[] = {64};

  // The section table depends on what is present when Init() runs, so a test that needs another
  // environment, such as a power supply, has to build and initialise a new filter after setting
  // that up.
  void SetUp() override {
    filter_ = std::make_unique<CMetaRig>(2, 60);
    filter_->Init();
    pool_ = std::make_unique<vrm::CBufferPoolStatic>("Host", nullptr, 2, 1, kSizes, kAlignments);
  }
  void TearDown() override {
    filter_.reset();
    pool_.reset();
  }
  // Clears the whole buffer and makes all of it payload. Pool memory can carry bytes from an
  // earlier use, and many checks here read zero as "not written", which holds only on a cleared
  // buffer. The caller releases the buffer; the pool is created for two.
  vrm::CBuffer* Take() {
    vrm::CBuffer* buffer = pool_->Get(vrm::kNoWait);
    buffer->PayloadSet(buffer->Size());
    std::memset(buffer->Data<void>(), 0, buffer->Size());
    return buffer;
  }
  static sCIspMetaDataShared* Header(vrm::CBuffer* buffer) {
    return buffer->Data<sCIspMetaDataShared>();
  }

  vrm::CNativeRig rig_;
  CChipBus bus_;
  CKernelTimeCode timeCode_;
  std::unique_ptr<CMetaRig> filter_;
  std::unique_ptr<vrm::CBufferPoolStatic> pool_;
};

TEST_F(QuilHostMeta, DefaultLayoutAndTheStatisticsSection) {
  // Offsets of sections 0 to 10, which follow one another from the end of the 272-byte header. The
  // difference of two neighbours is the room a section takes: section 0 has 1032 - 272 = 760
  // bytes, section 10 has the 4 bytes from 16508 to 16512.
  constexpr uint32_t kDefault[11] = {272,   1032,  5312,  10576, 14228, 15104,
                                     15128, 15152, 15548, 16320, 16508};
  for (unsigned section = 0; section < 11; ++section) {
    EXPECT_EQ(filter_->Offset(section), kDefault[section]) << section;
  }
  // Section 29 follows section 10 directly, because the sections between them are off by default
  // and take no room.
  EXPECT_EQ(filter_->Offset(29), 16512u);
  // A section that is not laid out has offset 0. That cannot be mistaken for a real place, since
  // the header itself starts there.
  for (unsigned section : {11u, 12u, 28u, 33u, 30u, 62u}) {
    EXPECT_EQ(filter_->Offset(section), 0u) << section;
  }
  EXPECT_EQ(filter_->End(), 16512u + 456);
  // Once enabled, the statistics section takes the place at 16512 and pushes section 29 back by
  // its size, rounded up to a multiple of four so that the next section stays aligned.
  filter_->Enable(kHostMetaStatistics, true);
  EXPECT_EQ(filter_->Offset(kHostMetaStatistics), 16512u);
  EXPECT_EQ(filter_->Offset(29), 16512u + ((MaxStatSizeGet() + 3) & ~3u));
}

TEST_F(QuilHostMeta, NewBufferHeaderListsWhatFitsAndResetsFrameFields) {
  // The first header is written before a sensor is installed and lists no sections at all. The
  // same buffer is used again below, once the placeholder sensor is there.
  vrm::CBuffer* buffer = Take();
  filter_->HeaderInit(buffer);
  EXPECT_EQ(Header(buffer)->sectionCount, 0u) << "no image sensor";
  EXPECT_EQ(Header(buffer)->sectionOffset[0], 0u);

  filter_->InstallFakeSensor(CImageCaptureQuil::kFakeSensorPlaceholder);
  // A buffer that ends inside section 29 lists every section before it only.
  static constexpr uint64_t kShortSizes[] = {16600};
  vrm::CBufferPoolStatic small("Short", nullptr, 1, 1, kShortSizes, kAlignments);
  vrm::CBuffer* shortBuffer = small.Get(vrm::kNoWait);
  // With 16600 bytes, section 10 ends at 16512 and still fits, while section 29 would end at 16512
  // + 456 = 16968 and is left out with offset 0. The section count stays that of the full table,
  // so a reader has to test the offset, not the count, to learn whether a section is present.
  filter_->HeaderInit(shortBuffer);
  EXPECT_EQ(Header(shortBuffer)->sectionCount, kHostMetaSections);
  EXPECT_EQ(Header(shortBuffer)->sectionOffset[10], 16508u);
  EXPECT_EQ(Header(shortBuffer)->sectionOffset[29], 0u);
  shortBuffer->Release();

  filter_->HeaderInit(buffer);
  const auto* bytes = buffer->Data<uint8_t>();
  EXPECT_EQ(Header(buffer)->version, kHostMetaVersion);
  EXPECT_EQ(Header(buffer)->sectionOffset[29], 16512u);
  // Section 2 starts at 5312, and the word 3128 bytes into it is set to all ones. The buffer came
  // zeroed from Take(), so the value must have been written by the header initialisation.
  EXPECT_EQ(base::LoadUnaligned<uint32_t>(bytes + 5312 + 3128), 0xFFFFFFFFu);
  buffer->Release();
}

TEST_F(QuilHostMeta, StartOfFrameFieldsComeFromTheRecord) {
  filter_->InstallFakeSensor(CImageCaptureQuil::kFakeSensorPlaceholder);
  vrm::CBuffer* buffer = Take();
  filter_->HeaderInit(buffer);
  // The record is a local that the filter reaches through a pointer until HeldMetaSet(nullptr) at
  // the end; the filter itself lives on until TearDown().
  sMetaData record = {};
  record.frameCount = 41;
  record.pedestalGain = 512;
  record.ae.exposureTimeUs = 10000;
  record.ae.analogGain = 768;
  record.ae.ispGain = 384;
  record.ae.sensorDigitalGain = 300;
  record.ae.bracketing = 1;
  record.ae.aeTarget = 77;
  record.ae.frameMode = 4;
  record.ae.focusPosition = 123;
  record.ae.ccm[0] = 4500;
  record.ae.ccm[8] = -300;
  record.ae.ccmScaleA = 16000;
  record.ae.ccmScaleB = 15000;
  filter_->HeldMetaSet(&record);
  // The value needs more than 32 bits, so the two halves in the header can be told apart:
  // 0x23456789 below and 1 above.
  filter_->FrameTimeSet(0x123456789ull);
  filter_->Update(buffer);
  const auto* bytes = buffer->Data<uint8_t>();
  const sCIspMetaDataShared& header = *Header(buffer);
  EXPECT_EQ(header.frameCount, 41u);
  // The header has sixteen bits for the chip identifier, so the expected value is cut to the same
  // width.
  EXPECT_EQ(header.chipId, static_cast<uint16_t>(ChipIDGet()));
  EXPECT_EQ(header.frameTimeLow, 0x23456789u);
  EXPECT_EQ(header.frameTimeHigh, 1u);
  const uint8_t* input = bytes + header.sectionOffset[0];
  // The frame mode is translated on its way into the section: the record's 4 is stored as 3.
  EXPECT_EQ(base::LoadUnaligned<uint32_t>(input + 396), 3u) << "frame mode 4";
  EXPECT_EQ(base::LoadUnaligned<uint16_t>(input + 400), 5u);
  EXPECT_EQ(base::LoadUnaligned<uint16_t>(input + 458), 2u);
  const uint8_t* exposure = bytes + header.sectionOffset[2];
  EXPECT_EQ(base::LoadUnaligned<uint32_t>(exposure + 0), 10000u);
  EXPECT_EQ(base::LoadUnaligned<uint16_t>(exposure + 4), 768u);
  // The ISP gain is stored together with the pedestal gain, in units where 256 stands for one: 512
  // is a factor of 2 and 384 one of 1.5, which gives 3, or 768.
  EXPECT_EQ(base::LoadUnaligned<uint16_t>(exposure + 6), 768u) << "512 x 384 / 256";
  EXPECT_EQ(base::LoadUnaligned<uint32_t>(exposure + 5252), 768u);
  EXPECT_EQ(base::LoadUnaligned<uint32_t>(exposure + 1728), 77u) << "the target while bracketing";
  EXPECT_EQ(base::LoadUnaligned<uint32_t>(exposure + 1736), 0u) << "live capture";
  EXPECT_EQ(base::LoadUnaligned<uint16_t>(bytes + header.sectionOffset[3] + 26), 123u);
  EXPECT_EQ(base::LoadUnaligned<uint16_t>(bytes + header.sectionOffset[7] + 218), 2112u);
  // The colour calibration of a record that did not fall back to the defaults.
  const uint8_t* colour = bytes + header.sectionOffset[4];
  EXPECT_EQ(base::LoadUnaligned<int16_t>(colour + 24), 4500);
  EXPECT_EQ(base::LoadUnaligned<int16_t>(colour + 40), -300);
  EXPECT_EQ(base::LoadUnaligned<uint16_t>(colour + 42), 16000u);
  EXPECT_EQ(base::LoadUnaligned<uint16_t>(colour + 44), 15000u);
  // One that did leaves the section as its other writers left it.
  record.ae.wbDefaultsUsed = 1;
  // The coefficient is changed along with the flag, so that a section written again would show 1.
  // The 4500 from the first update must still be there.
  record.ae.ccm[0] = 1;
  filter_->Update(buffer);
  EXPECT_EQ(base::LoadUnaligned<int16_t>(colour + 24), 4500);
  filter_->HeldMetaSet(nullptr);
  buffer->Release();
}

/// A power supply that reads scripted values, or does not answer, and keeps what it was handed.
class CReadingSupply final : public testing::CQuietPowerSupply {
 public:
  CReadingSupply() : CQuietPowerSupply("ReadingSupply") {}
  bool MeasurementsReadGet(sPowerSupplyMeasurements* measurements) override {
    // The copy is taken before the values are overwritten, so it shows what the filter passed in,
    // and it is taken for calls that fail as well.
    handed.push_back(*measurements);
    if (!answers) {
      return false;
    }
    std::copy(std::begin(values), std::end(values), measurements->values);
    return true;
  }
  // The first four are temperatures, the last four powers. -0.00019 x 10000 is -1.9, which tells
  // truncation (-1) from rounding down (-2), and 3e9 x 10000 is far beyond 32 bits and must stop
  // at INT32_MAX.
  float values[8] = {25.5f, -1.25f, 0.0f, 100.0f, 0.12345f, -0.00019f, 1.0f, 3e9f};
  bool answers = true;
  std::vector<sPowerSupplyMeasurements> handed;
};

// With a power supply the power section is laid out after the default ones; each frame carries
// the supply's readings while it answers, and says that it did not once it stops answering.
TEST_F(QuilHostMeta, ThePowerSectionIsListedWithAPowerSupplyAndCarriesItsReadings) {
  CReadingSupply supply;
  // The supply has to be in place before the filter is initialised, because that is when the power
  // section gets its room. The filter from SetUp() was laid out without it and is therefore
  // replaced.
  CPowerSupply* const before = std::exchange(CPowerSupply::instance, &supply);
  filter_ = std::make_unique<CMetaRig>(2, 60);
  filter_->Init();
  EXPECT_EQ(filter_->Offset(kHostMetaPower), 16512u + 456);
  // The 44 bytes are a 4-byte status word, an 8-byte frame time, four 4-byte temperatures and four
  // 4-byte powers.
  EXPECT_EQ(filter_->End(), 16512u + 456 + 44);
  filter_->InstallFakeSensor(CImageCaptureQuil::kFakeSensorPlaceholder);
  vrm::CBuffer* buffer = Take();
  filter_->HeaderInit(buffer);
  ASSERT_EQ(Header(buffer)->sectionOffset[kHostMetaPower], 16512u + 456);
  sMetaData record = {};
  filter_->HeldMetaSet(&record);
  filter_->FrameTimeSet(0x123456789ull);
  filter_->Update(buffer);
  const uint8_t* section = buffer->Data<uint8_t>() + 16512 + 456;
  ASSERT_EQ(supply.handed.size(), 1u);
  EXPECT_EQ(supply.handed[0].request, 0);
  EXPECT_EQ(supply.handed[0].values[0], 0.0f);
  EXPECT_EQ(supply.handed[0].values[4], -1000.0f) << "no power read before the first answer";
  EXPECT_EQ(supply.handed[0].values[7], -1000.0f);
  // The upper half of this word is 1 when the supply answered. It is read alone at section + 2
  // further down, where it has to be 0 after a failed reading.
  EXPECT_EQ(base::LoadUnaligned<uint32_t>(section), 0x11000u);
  EXPECT_EQ(base::LoadUnaligned<uint64_t>(section + 4), 0x123456789ull);
  // x 32 and x 10000, toward zero, held to 32 bits.
  const int32_t temperatures[4] = {816, -40, 0, 3200};
  const int32_t powers[4] = {1234, -1, 10000, INT32_MAX};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(base::LoadUnaligned<int32_t>(section + 12 + 4 * k), temperatures[k]) << k;
    EXPECT_EQ(base::LoadUnaligned<int32_t>(section + 28 + 4 * k), powers[k]) << k;
  }
  supply.answers = false;
  filter_->Update(buffer);
  ASSERT_EQ(supply.handed.size(), 2u);
  EXPECT_EQ(supply.handed[1].values[7], 3e9f) << "the last answer is handed back";
  EXPECT_EQ(base::LoadUnaligned<uint16_t>(section + 2), 0u);
  filter_->HeldMetaSet(nullptr);
  buffer->Release();
  // The filter goes before the previous supply is put back and before the local one is destroyed.
  // TearDown() then resets an empty pointer, which does nothing.
  filter_.reset();
  CPowerSupply::instance = before;
}

/// A fixed-focus sensor that knows its focal length.
class CPinholeSensor final : public CImageSensorDummy {
 public:
  CPinholeSensor() : CImageSensorDummy("Pinhole", nullptr) {}
  float GetFixedPinHoleFocalLength(bool& valid) override {
    // The filter takes the length over only together with this flag; byte 756 of section 0 carries
    // it to the reader.
    valid = true;
    return 4.25f;
  }
};

/// A strobe whose temperature sensor reports a status and whose pre-flash estimate is known.
class CWarmStrobe final : public CStrobeDriver {
 public:
  CWarmStrobe() : CStrobeDriver("Warm", nullptr, nullptr, nullptr, 0x63) { preFlashCct_ = 4200; }
  int Reset() override { return 0; }
  int Standby(bool) override { return 0; }
  void PowerOff() override {}
  int SetStrobe(uint32_t) override { return 0; }
  int DurationGet(uint32_t*, uint32_t*) override { return 0; }
  uint32_t StrobeNTCStatusGet() override { return 5; }
};

TEST_F(QuilHostMeta, FrameSectionTakesTheSensorsFocalLengthAndTheStrobesState) {
  CPinholeSensor sensor;
  CWarmStrobe strobe;
  filter_->Attach(kDeviceImageSensor, &sensor);
  filter_->Attach(kDeviceStrobe, &strobe);
  vrm::CBuffer* buffer = Take();
  filter_->HeaderInit(buffer);
  sMetaData record = {};
  // The check of the strobe's temperature status below rests on this count, as the status is
  // expected to be sampled on this frame.
  record.frameCount = 30;
  filter_->HeldMetaSet(&record);
  filter_->Update(buffer);
  const uint8_t* input = buffer->Data<uint8_t>() + Header(buffer)->sectionOffset[0];
  // The focal length is stored as fixed point with 16 fraction bits: 4.25 becomes 4 x 65536 +
  // 16384 = 278528.
  EXPECT_EQ(base::LoadUnaligned<int32_t>(input + 608), 4 * 65536 + 65536 / 4);
  EXPECT_EQ(input[756], 1);
  EXPECT_EQ(base::LoadUnaligned<uint16_t>(input + 384), 4200u);
  EXPECT_EQ(input[460], 5) << "sampled on this frame";
  filter_->HeldMetaSet(nullptr);
  // Both devices are locals, while the filter lives until TearDown(), so it must let go of them
  // here.
  filter_->Attach(kDeviceStrobe, nullptr);
  filter_->Attach(kDeviceImageSensor, nullptr);
  buffer->Release();
}

// A frame of a replay says so: its source is the replay, its exposure is also the applied one,
// and the sensor's focal length is not claimed for it. A live frame, before and after, says live.
TEST_F(QuilHostMeta, AReplayedFrameIsMarkedAsReplayedWithItsAppliedExposure) {
  CPinholeSensor sensor;
  filter_->Attach(kDeviceImageSensor, &sensor);
  vrm::CBuffer* buffer = Take();
  filter_->HeaderInit(buffer);
  sMetaData record = {};
  // A pedestal gain of 256 is a factor of one, so the ISP gain of 384 keeps its value whether or
  // not the two are multiplied.
  record.pedestalGain = 256;
  record.ae.exposureTimeUs = 8000;
  record.ae.analogGain = 512;
  record.ae.ispGain = 384;
  record.ae.sensorDigitalGain = 300;
  filter_->HeldMetaSet(&record);
  const uint8_t* input = buffer->Data<uint8_t>() + Header(buffer)->sectionOffset[0];
  const uint8_t* exposure = buffer->Data<uint8_t>() + Header(buffer)->sectionOffset[2];
  // The three passes write into the same buffer without a new header between them. The last live
  // pass therefore proves that an update clears what the replayed frame left, and does not merely
  // skip those fields.
  for (const uint64_t frames : {0, 3, 0}) {
    filter_->replay_.frameCount = frames;
    filter_->Update(buffer);
    const bool replayed = frames != 0;
    EXPECT_EQ(base::LoadUnaligned<uint32_t>(input + 648), replayed ? 2u : 0u) << frames;
    EXPECT_EQ(input[756], replayed ? 0 : 1) << frames;
    EXPECT_EQ(base::LoadUnaligned<uint32_t>(exposure + 1736), replayed ? 8000u : 0u) << frames;
    EXPECT_EQ(base::LoadUnaligned<uint16_t>(exposure + 1740), replayed ? 512u : 0u) << frames;
    EXPECT_EQ(base::LoadUnaligned<uint16_t>(exposure + 1742), replayed ? 384u : 0u) << frames;
    EXPECT_EQ(base::LoadUnaligned<uint16_t>(exposure + 1744), replayed ? 300u : 0u) << frames;
  }
  filter_->HeldMetaSet(nullptr);
  filter_->Attach(kDeviceImageSensor, nullptr);
  buffer->Release();
}

/// A buffer of layout `version` that lists sections 0-10, 19 and 29 at this filter's offsets.
void OldBuffer(vrm::CBuffer* buffer, uint16_t version, uint32_t sensor) {
  auto* header = buffer->Data<sCIspMetaDataShared>();
  header->version = version;
  header->sectionCount = kHostMetaSections;
  // Sections follow one another after the header, with sizes rounded up to four bytes. The ones
  // that are not listed keep offset 0, which relies on a buffer cleared by Take().
  uint32_t offset = kHostMetaHeaderBytes;
  for (unsigned section = 0; section < kHostMetaSections; ++section) {
    if (section <= 10 || section == 19 || section == 29) {
      header->sectionOffset[section] = offset;
      offset += (kHostMetaSectionBytes[section] + 3) & ~3u;
    }
  }
  uint8_t* bytes = buffer->Data<uint8_t>();
  uint8_t* s0 = bytes + header->sectionOffset[0];
  base::StoreUnaligned<uint32_t>(s0 + 0, sensor);
  base::StoreUnaligned<uint16_t>(s0 + 24, 640);
  base::StoreUnaligned<uint16_t>(s0 + 26, 480);
  base::StoreUnaligned<uint32_t>(s0 + 376, 64);
  base::StoreUnaligned<uint8_t>(s0 + 45, 10);
  // The 9 is the window's origin and the 4 at 508 the reduction. The upgrade of an old layout
  // resets the origin to 0 and takes 4 off, which wraps to 0xFFFC in 16 bits.
  base::StoreUnaligned<uint16_t>(s0 + 404, 9);
  base::StoreUnaligned<uint16_t>(s0 + 508, 4);
  uint8_t* s1 = bytes + header->sectionOffset[1];
  base::StoreUnaligned<uint16_t>(s1 + 4, 640);
  base::StoreUnaligned<uint16_t>(s1 + 6, 480);
  base::StoreUnaligned<uint16_t>(s1 + 4130, 7);
  uint8_t* s2 = bytes + header->sectionOffset[2];
  base::StoreUnaligned<uint16_t>(s2 + 4, 400);
  base::StoreUnaligned<uint16_t>(s2 + 8, 300);
  // Two different values, so that the upgrade's choice can be seen: 2222 is the one expected in
  // section 9.
  base::StoreUnaligned<uint32_t>(s2 + 28, 1111);
  base::StoreUnaligned<uint32_t>(s2 + 32, 2222);
  uint8_t* s7 = bytes + header->sectionOffset[7];
  base::StoreUnaligned<uint16_t>(s7 + 88, 11);
  base::StoreUnaligned<uint8_t>(s7 + 160, 9);
  base::StoreUnaligned<uint32_t>(s7 + 312, 5);
  uint8_t* s19 = bytes + header->sectionOffset[19];
  base::StoreUnaligned<uint16_t>(s19 + 2, 100);
  base::StoreUnaligned<uint16_t>(s19 + 4, 50);
}

TEST_F(QuilHostMeta, UpgradeStepsByVersion) {
  struct sCase {
    uint16_t version;
    uint32_t sensor;
    bool old;        // every version-bound fix-up but the sensor's applies
    bool sensorFix;  // the sensor-bound fix-up applies
  };
  // The sensor-bound fix-up does not hang on the old layout: it applies to sensor 583 at version
  // 20 and to sensor 567 at version 2077, where the other steps no longer run. Sensor 100 at
  // version 20 gets the other steps without it.
  constexpr sCase kCases[] = {{20, 100, true, false},
                              {20, 583, true, true},
                              {2077, 567, false, true},
                              {3000, 100, false, false}};
  for (const sCase& c : kCases) {
    vrm::CBuffer* buffer = Take();
    OldBuffer(buffer, c.version, c.sensor);
    auto* header = Header(buffer);
    // The upgrade works in place. The section pointers are taken from the header afterwards, so
    // the checks follow whatever offsets it then holds.
    filter_->HostMetadataUpdate(header, buffer->Size());
    const uint8_t* bytes = buffer->Data<uint8_t>();
    const uint8_t* s0 = bytes + header->sectionOffset[0];
    const uint8_t* s1 = bytes + header->sectionOffset[1];
    const uint8_t* s2 = bytes + header->sectionOffset[2];
    const uint8_t* s7 = bytes + header->sectionOffset[7];
    const uint8_t* s9 = bytes + header->sectionOffset[9];
    const uint8_t* s19 = bytes + header->sectionOffset[19];
    SCOPED_TRACE(c.version);
    EXPECT_EQ(base::LoadUnaligned<uint16_t>(s0 + 400), c.old ? 5 : 0);
    EXPECT_EQ(base::LoadUnaligned<uint32_t>(s2 + 1700), c.old ? 256u : 0u);
    EXPECT_EQ(base::LoadUnaligned<uint16_t>(s7 + 134), c.old ? 11 : 0);
    // The old layout's window is made whole, and the reduction is then taken off its origin.
    EXPECT_EQ(base::LoadUnaligned<uint16_t>(s0 + 404), c.old ? 0xFFFC : 9);
    EXPECT_EQ(base::LoadUnaligned<uint16_t>(s0 + 408), c.old ? 640 : 0);
    EXPECT_EQ(base::LoadUnaligned<uint16_t>(s7 + 152), c.old ? 400 : 0);
    EXPECT_EQ(base::LoadUnaligned<uint16_t>(s7 + 154), c.old ? 300 : 0);
    EXPECT_EQ(base::LoadUnaligned<uint16_t>(s9 + 160), c.old ? 256 : 0);
    EXPECT_EQ(base::LoadUnaligned<uint16_t>(s1 + 4130), c.old ? 0 : 7);
    EXPECT_EQ(base::LoadUnaligned<uint16_t>(s1 + 4134), c.old ? 640 : 0);
    EXPECT_EQ(base::LoadUnaligned<uint16_t>(s1 + 4138), c.old ? 257 : 0);
    EXPECT_EQ(base::LoadUnaligned<uint32_t>(s9 + 180), c.old ? 2222u : 0u);
    // 0xDEFF00 / (0xFFFF - (64 << 6)).
    EXPECT_EQ(base::LoadUnaligned<uint16_t>(s7 + 216), c.old ? 0xDEFF00 / (0xFFFF - (64 << 6)) : 0);
    EXPECT_EQ(base::LoadUnaligned<uint16_t>(s19 + 35334 + 2), c.old ? 103 : 0);
    // For the stored 100 this is 6600 + 261 = 6861, cut down to a multiple of 64, which is 6848.
    EXPECT_EQ(base::LoadUnaligned<uint16_t>(s19 + 35334 + 6), c.old ? (100 * 66 + 261) & ~63 : 0);
    EXPECT_EQ(base::LoadUnaligned<uint8_t>(s7 + 160), c.sensorFix ? 0 : 9);
    EXPECT_EQ(base::LoadUnaligned<uint32_t>(s7 + 312), c.old ? 0u : 5u);
    buffer->Release();
  }
}

TEST_F(QuilHostMeta, RelayoutMovesSectionsAndRefusesHostileHeaders) {
  vrm::CBuffer* buffer = Take();
  auto* header = Header(buffer);
  uint8_t* bytes = buffer->Data<uint8_t>();
  // Sections 2 and 0 in the other order, section 40 listed too.
  header->version = 500;
  header->sectionCount = 41;
  // The places overlap on purpose of the check: section 0 moves to 272 and reaches 1032, over the
  // old section 2 at 300, while section 2 moves to 5312 and reaches 10576, over the old sections 0
  // and 40. Moving full sections one by one inside the buffer would lose data in either order, so
  // the old contents have to be kept aside.
  header->sectionOffset[2] = 300;
  header->sectionOffset[0] = 6000;
  header->sectionOffset[40] = 9000;
  base::StoreUnaligned<uint32_t>(bytes + 300, 0xA2A2A2A2);
  base::StoreUnaligned<uint32_t>(bytes + 6000, 0xA0A0A0A0);
  base::StoreUnaligned<uint32_t>(bytes + 9000, 0x40404040);
  ASSERT_EQ(filter_->HostMetadataOffsetAdjust(header, buffer->Size()), 0);
  EXPECT_EQ(header->sectionCount, kHostMetaSections);
  EXPECT_EQ(header->sectionOffset[0], 272u);
  EXPECT_EQ(header->sectionOffset[2], 5312u);
  EXPECT_NE(header->sectionOffset[40], 0u) << "listed by the buffer, so kept";
  EXPECT_EQ(base::LoadUnaligned<uint32_t>(bytes + 272), 0xA0A0A0A0u);
  EXPECT_EQ(base::LoadUnaligned<uint32_t>(bytes + 5312), 0xA2A2A2A2u);
  EXPECT_EQ(base::LoadUnaligned<uint32_t>(bytes + header->sectionOffset[40]), 0x40404040u);

  struct sHostile {
    const char* what;
    uint32_t count;
    unsigned section;
    uint32_t offset;
  };
  // Each row breaks a single rule. The first has a valid offset and too high a count; the others
  // keep the count at 63 and place section 3 before the end of the 272-byte header or beyond the
  // buffer.
  constexpr sHostile kHostile[] = {{"more sections than the table", 64, 0, 272},
                                   {"an offset inside the header", 63, 3, 100},
                                   {"an offset past the buffer", 63, 3, kBig + 8}};
  for (const sHostile& h : kHostile) {
    std::memset(bytes, 0, 64 * 1024);
    header->version = 500;
    header->sectionCount = h.count;
    header->sectionOffset[h.section] = h.offset;
    // A refused header must leave the buffer as it was, so the checks have to be complete before
    // the first byte is moved.
    const std::vector<uint8_t> before(bytes, bytes + 64 * 1024);
    EXPECT_EQ(filter_->HostMetadataOffsetAdjust(header, buffer->Size()), -1) << h.what;
    EXPECT_EQ(std::memcmp(before.data(), bytes, before.size()), 0) << h.what;
  }
  // A layout that the buffer is too short to hold.
  std::memset(bytes, 0, 1024);
  header->version = 500;
  header->sectionCount = 1;
  header->sectionOffset[0] = 272;
  // The limit is the size passed in, not the real size of the buffer. Section 0 ends at 1032 and
  // lies within 2000 bytes, but the filter's own layout needs far more.
  EXPECT_EQ(filter_->HostMetadataOffsetAdjust(header, 2000), -1);
  buffer->Release();
}

TEST_F(QuilHostMeta, ConversionFitsTheCropAndCountsFrames) {
  vrm::CBuffer* buffer = Take();
  OldBuffer(buffer, kHostMetaVersion, 100);
  auto* header = Header(buffer);
  uint8_t* bytes = buffer->Data<uint8_t>();
  uint8_t* s1 = bytes + header->sectionOffset[1];
  // Left, top, width and height. The crop ends at 310 x 220, inside the 640 x 480 image, and is
  // taken over unchanged.
  const uint16_t inside[4] = {10, 20, 300, 200};
  std::memcpy(s1 + 4130, inside, sizeof inside);
  base::StoreUnaligned<uint32_t>(bytes + header->sectionOffset[2] + 5252, 512);
  uint8_t* s7 = bytes + header->sectionOffset[7];
  const uint16_t scale[2] = {16000, 15000};
  const uint16_t gains[3] = {8192, 4096, 6144};  // R, G, B of the frame
  std::memcpy(s7 + 112, scale, sizeof scale);
  std::memcpy(s7 + 116, gains, sizeof gains);
  sMetaData meta = {};
  ASSERT_EQ(filter_->Convert(buffer, &meta), 0);
  EXPECT_EQ(meta.ae.ccmScaleA, 16000);
  EXPECT_EQ(meta.ae.ccmScaleB, 15000);
  // Without normalisation the frame's gains stand as they are, with a ratio of unity.
  EXPECT_EQ(meta.wbGain[0], 8192u);
  EXPECT_EQ(meta.wbGain[2], 4096u);
  EXPECT_EQ(meta.wbGain[3], 6144u);
  EXPECT_EQ(meta.ae.wbGainMaxRatio, 4096u);
  EXPECT_EQ(header->sectionOffset[1], 1032u) << "no relayout for the current version";
  EXPECT_EQ(meta.ae.hostCrop[0], 10u);
  EXPECT_EQ(meta.ae.hostCrop[3], 200u);
  EXPECT_EQ(meta.ae.analogGain, 400u);
  EXPECT_EQ(meta.requestKind, 14u);
  EXPECT_EQ(meta.frameCount, 0u);
  EXPECT_EQ(meta.startUp, 1u) << "the counter wrapped";

  // 600 + 100 is 700 and exceeds the width of 640. The crop is not trimmed but replaced by the
  // whole image.
  const uint16_t outside[4] = {600, 0, 100, 480};
  std::memcpy(s1 + 4130, outside, sizeof outside);
  ASSERT_EQ(filter_->Convert(buffer, &meta), 0);
  const uint32_t whole[4] = {0, 0, 640, 480};
  EXPECT_EQ(std::memcmp(meta.ae.hostCrop, whole, sizeof whole), 0);
  EXPECT_EQ(meta.frameCount, 1u);

  // Normalised: each gain times the smallest over the largest, and the ratio kept.
  meta.wbGainsNormalised = 1;
  ASSERT_EQ(filter_->Convert(buffer, &meta), 0);
  EXPECT_EQ(meta.wbGain[0], 4096u);
  EXPECT_EQ(meta.wbGain[1], 2048u);
  EXPECT_EQ(meta.wbGain[3], 3072u);
  EXPECT_EQ(meta.ae.wbGainMaxRatio, 8192u);

  // The count is checked even for the current version, which skips the relayout.
  header->sectionCount = 70;
  EXPECT_EQ(filter_->Convert(buffer, &meta), -1);
  buffer->Release();
}

}  // namespace
}  // namespace irisk
