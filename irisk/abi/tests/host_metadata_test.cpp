// The host metadata's header and sections, judged by the bytes that the host reads.

#include "irisk/abi/host_metadata.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "base/bytes.h"
#include "irisk/abi/host_metadata_capture.h"
#include "irisk/abi/host_metadata_frame.h"
#include "irisk/abi/host_metadata_processing.h"

namespace irisk {
namespace {

// The load is unaligned because some offsets are not multiples of the value's size, such as the
// 64-bit read at byte 4 of the header. Nothing checks the range, so offset plus sizeof(T) must
// stay inside the record.
template <typename T>
T At(const void* record, size_t offset) {
  return base::LoadUnaligned<T>(static_cast<const uint8_t*>(record) + offset);
}

// Clears the record with memset, padding included, so bytes that a test leaves unset read as 0 and
// a misplaced field shows up as a mismatch. Record must be trivially copyable. It is returned by
// value on the stack, so big records such as the depth aid come from make_unique instead.
template <typename Record>
Record Zeroed() {
  Record record;
  std::memset(&record, 0, sizeof record);
  return record;
}

TEST(HostMetaHeader, FieldsLieWhereTheHostReadsThem) {
  auto header = Zeroed<sCIspMetaDataShared>();
  header.version = kHostMetaVersion;
  header.chipId = 0x8103;
  header.frameTimeLow = 0x89ABCDEF;
  header.frameTimeHigh = 0x01234567;
  header.frameCount = 77;
  header.sectionCount = kHostMetaSections;
  // 272 is 20 + 63 x 4, the first byte after the offset table, so a section 0 that is present
  // starts here.
  header.sectionOffset[0] = 272;
  header.sectionOffset[62] = 0xCAFE;

  EXPECT_EQ(At<uint16_t>(&header, 0), 0x0C81);
  EXPECT_EQ(At<uint16_t>(&header, 2), 0x8103);
  // The two 32-bit halves are read as one 64-bit value, the low half at byte 4 and the high half
  // at byte 8. Swapped halves would give 0x89ABCDEF01234567.
  EXPECT_EQ(At<uint64_t>(&header, 4), 0x0123456789ABCDEFull);
  EXPECT_EQ(At<uint32_t>(&header, 12), 77u);
  EXPECT_EQ(At<uint32_t>(&header, 16), 63u);
  EXPECT_EQ(At<uint32_t>(&header, 20), 272u);
  EXPECT_EQ(At<uint32_t>(&header, 268), 0xCAFEu);
}

// Readers name sections by the header byte that holds their offset; each must land on the section
// that it means.
TEST(HostMetaHeader, HeaderBytesOfTheReadersNameTheirSections) {
  // A section's header byte is 20 + 4 x its number: 0x14 is 20 and belongs to section 0, 0x104 is
  // 260 and belongs to section 60. The rows mix hexadecimal and decimal, so convert before
  // comparing them.
  const struct {
    unsigned headerByte;
    unsigned section;
  } readers[] = {
      {0x14, kHostMetaInput},         {24, kHostMetaGeometry},
      {0x1C, kHostMetaExposure},      {32, kHostMetaFocus},
      {36, kHostMetaColour},          {40, kHostMetaToneCurve},
      {48, kHostMetaRawProcessing},   {0x40, kHostMetaStatistics},
      {0x48, kHostMetaStabilisation}, {0x5C, kHostMetaCalibration},
      {84, kHostMetaVisionReport},    {100, kHostMetaWarpMatrices},
      {0x68, kHostMetaMotion},        {128, kHostMetaKeypoints},
      {0xA0, kHostMetaFaceDetection}, {0x104, kHostMetaToneStatistics},
  };
  for (const auto& reader : readers) {
    EXPECT_EQ(HostMetaHeaderByte(reader.section), reader.headerByte) << reader.section;
  }
  // Those that count header words: word 5 is the frame description, word 39 the slave table.
  EXPECT_EQ(HostMetaSectionOfWord(5), unsigned{kHostMetaInput});
  // Word 5 is byte 20, so a section's number is its word less 5: 39 gives section 34, 59 gives 54,
  // and in the other direction section 59 gives word 64.
  EXPECT_EQ(HostMetaSectionOfWord(39), unsigned{kHostMetaSlaves});
  EXPECT_EQ(HostMetaSectionOfWord(59), unsigned{kHostMetaSecondaryExposure});
  EXPECT_EQ(HostMetaHeaderWord(kHostMetaSplitPd), 64u);
}

// The layout rule run over the size table: each present section at the running offset, its size
// rounded up to 4. The defaults must give the offsets that the host expects.
TEST(HostMetaSections, DefaultLayoutGivesTheHostsOffsets) {
  uint32_t offset = kHostMetaHeaderBytes;
  // 0 marks a section that is left out. It can't be mistaken for a real offset, since the first
  // section starts after the header, at 272.
  std::vector<uint32_t> offsets(kHostMetaSections, 0);
  for (unsigned section = 0; section < kHostMetaSections; ++section) {
    if (HostMetaSectionOnByDefault(section)) {
      offsets[section] = offset;
      // Adding 3 and clearing the low two bits rounds up to a multiple of 4: 5 becomes 8, while
      // 65540 stays as it is.
      offset += (kHostMetaSectionBytes[section] + 3) & ~3u;
    }
  }
  // Offsets of sections 0 to 10, which are all on by default. The gap between neighbours is the
  // rounded size of the earlier one: 1032 - 272 = 760 bytes for section 0, 5312 - 1032 = 4280 for
  // section 1. Growing a section therefore moves the present sections after it.
  const uint32_t expected[] = {272,   1032,  5312,  10576, 14228, 15104,
                               15128, 15152, 15548, 16320, 16508};
  for (unsigned section = 0; section < std::size(expected); ++section) {
    EXPECT_EQ(offsets[section], expected[section]) << section;
  }
  // Section 29 starts 4 bytes after section 10, so section 10 and whatever is on between them take
  // 4 bytes together. Switching on another section of non-zero size in that range would move this
  // offset.
  EXPECT_EQ(offsets[29], 16512u);
  EXPECT_EQ(offsets[11], 0u);
  EXPECT_EQ(offsets[28], 0u);
  EXPECT_EQ(offsets[33], 0u);
}

TEST(HostMetaSections, SizesOfTheTable) {
  // Sizes that other records spell out: 8 + 48 x 36 warp matrices, 8 + 64 x 60 ring events.
  EXPECT_EQ(kHostMetaSectionBytes[kHostMetaWarpMatrices], 8u + 48 * 36);
  EXPECT_EQ(kHostMetaSectionBytes[kHostMetaEventRing], 8u + 64 * 60);
  EXPECT_EQ(kHostMetaSectionBytes[kHostMetaVisionReport], 65540u);
  EXPECT_EQ(kHostMetaSectionBytes[46], 10033888u);
  EXPECT_EQ(kHostMetaSectionBytes[58], 8232u);
  // A size of 0 adds nothing to the running offset, so under the layout rule above, switching this
  // section on would not move the ones after it.
  EXPECT_EQ(kHostMetaSectionBytes[kHostMetaStatistics], 0u);
  EXPECT_EQ(kHostMetaSectionBytes[62], 0u);
}

TEST(HostMetaInput, FrameDescriptionFieldsLieWhereTheHostReadsThem) {
  // Values differ within groups of neighbouring fields, for instance 1, 2, 14, 10 and 3 for bytes
  // 42 to 46, so two swapped fields fail as surely as a shifted one.
  auto input = Zeroed<sCIspMetaDataSharedInput>();
  input.sensorId = 0x248;
  input.frameTime = 33333;
  input.rawWidth = 4032;
  input.rawHeight = 3024;
  input.flashLevel = 0x1234;
  input.mainFlashFrame = 1;
  input.wholeSensor = 2;
  input.requestKind = 14;
  input.rawBitDepth = 10;
  input.sensorModeIndex = 3;
  // The rate is stored times 256, so 30 frames per second is 7680 and fractions of a frame fit in
  // the low eight bits.
  input.frameRate = 30 * 256;
  input.pixelFormat = 11;
  input.packing = 2;
  input.preflashOn = 1;
  std::memcpy(input.fwVersion, "v1", 3);
  input.sensorConfigMode = 4;
  input.modeTiming[5] = 0x600D;
  input.wbGainMaxRatio = 4096;
  input.blackLevel = 64;
  input.hdrRatio = 256;
  input.pedestalGain = 0x0110;
  input.timestampFrequency = 24000000;
  input.inputType = 5;
  input.window[5] = 3024;
  input.channel = 4;
  input.hdrMode = 1;
  input.syncWord = 0x0A000123;
  input.focusWord = 0xF0C5;
  input.pinholeFocalLength = 0x00280000;
  input.attentionFlags = 0xE0;
  input.strobeColour[3] = 0x4000;
  input.frameSource = 2;
  input.rawFormatFlag = 1;
  input.captureFrameType = 9;
  input.pinholeValid = 1;
  input.companding = 5;

  EXPECT_EQ(At<uint32_t>(&input, 0), 0x248u);
  EXPECT_EQ(At<uint32_t>(&input, 20), 33333u);
  // One 32-bit read covers both dimensions: width is the low half and height the high half,
  // 0x0BD00FC0. It fails if the two are not adjacent 16-bit fields in this order.
  EXPECT_EQ(At<uint32_t>(&input, 24), 3024u << 16 | 4032);
  EXPECT_EQ(At<uint16_t>(&input, 40), 0x1234);
  EXPECT_EQ(At<uint8_t>(&input, 42), 1);
  EXPECT_EQ(At<uint8_t>(&input, 43), 2);
  EXPECT_EQ(At<uint8_t>(&input, 44), 14);
  EXPECT_EQ(At<uint8_t>(&input, 45), 10);
  EXPECT_EQ(At<uint8_t>(&input, 46), 3);
  EXPECT_EQ(At<uint32_t>(&input, 48), 7680u);
  EXPECT_EQ(At<uint16_t>(&input, 68), 11);
  EXPECT_EQ(At<uint16_t>(&input, 70), 2);
  EXPECT_EQ(At<uint8_t>(&input, 72), 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(&input) + 96, "v1");
  EXPECT_EQ(At<uint32_t>(&input, 340), 4u);
  EXPECT_EQ(At<uint32_t>(&input, 364), 0x600Du);
  EXPECT_EQ(At<uint32_t>(&input, 372), 4096u);
  EXPECT_EQ(At<uint32_t>(&input, 376), 64u);
  EXPECT_EQ(At<uint16_t>(&input, 386), 256);
  EXPECT_EQ(At<uint16_t>(&input, 388), 0x0110);
  EXPECT_EQ(At<uint32_t>(&input, 392), 24000000u);
  EXPECT_EQ(At<uint16_t>(&input, 400), 5);
  EXPECT_EQ(At<uint16_t>(&input, 414), 3024);
  EXPECT_EQ(At<uint16_t>(&input, 458), 4);
  EXPECT_EQ(At<uint8_t>(&input, 461), 1);
  EXPECT_EQ(At<uint32_t>(&input, 504), 0x0A000123u);
  EXPECT_EQ(At<uint32_t>(&input, 520), 0xF0C5u);
  EXPECT_EQ(At<int32_t>(&input, 608), 0x00280000);
  EXPECT_EQ(At<uint16_t>(&input, 634), 0xE0);
  EXPECT_EQ(At<uint16_t>(&input, 646), 0x4000);
  EXPECT_EQ(At<uint32_t>(&input, 648), 2u);
  EXPECT_EQ(At<uint8_t>(&input, 660), 1);
  EXPECT_EQ(At<uint8_t>(&input, 748), 9);
  EXPECT_EQ(At<uint8_t>(&input, 756), 1);
  EXPECT_EQ(At<uint8_t>(&input, 757), 5);
}

TEST(HostMetaSections, CaptureFieldsOfTheOtherSectionsLieWhereTheHostReadsThem) {
  auto geometry = Zeroed<sCIspMetaDataSharedGeometry>();
  geometry.width = 1920;
  geometry.crop[3] = 1080;
  geometry.unset[1] = -1.0f;
  EXPECT_EQ(At<uint16_t>(&geometry, 4), 1920);
  EXPECT_EQ(At<uint16_t>(&geometry, 4136), 1080);
  EXPECT_EQ(At<float>(&geometry, 4272), -1.0f);

  auto ae = Zeroed<sCIspMetaDataSharedAE>();
  ae.exposureTimeUs = 10000;
  ae.totalDigitalGain = 0x180;
  ae.bracketAux = 7;
  ae.unsetMarker[0] = 0xDEADBEEF;
  ae.unsetMarker[1] = 0xDEADBEEF;
  ae.aeMode = 3;
  ae.flashTileGain[511] = 1024;
  ae.exposureRecord[0] = 0xFFFFFFFF;
  ae.exposureRatio = 512;
  ae.gainLimit[1] = 256;
  EXPECT_EQ(At<uint32_t>(&ae, 0), 10000u);
  EXPECT_EQ(At<uint16_t>(&ae, 6), 0x180);
  EXPECT_EQ(At<uint8_t>(&ae, 15), 7);
  EXPECT_EQ(At<uint64_t>(&ae, 1708), 0xDEADBEEFDEADBEEFull);
  EXPECT_EQ(At<uint8_t>(&ae, 1732), 3);
  EXPECT_EQ(At<uint16_t>(&ae, 2036 + 2 * 511), 1024);
  EXPECT_EQ(At<uint32_t>(&ae, 3128), 0xFFFFFFFFu);
  EXPECT_EQ(At<int16_t>(&ae, 5224), 512);
  EXPECT_EQ(At<uint32_t>(&ae, 5260), 256u);

  auto af = Zeroed<sCIspMetaDataSharedAF>();
  af.lensPosition = 300;
  af.lensMoving = 1;
  af.dacPosition = 512;
  EXPECT_EQ(At<uint16_t>(&af, 26), 300);
  EXPECT_EQ(At<uint16_t>(&af, 424), 1);
  EXPECT_EQ(At<uint16_t>(&af, 3390), 512);

  auto awb = Zeroed<sCIspMetaDataSharedAWB>();
  awb.ccm[8] = 4096;
  awb.flickerValue[2] = -65536;
  awb.oneFrameCcm[8] = 0x1001;
  awb.slaveCount = 3;
  // A slave's matrix entries are read as signed 32-bit values, unlike the 16-bit ones of awb.ccm.
  // Slave records take 68 bytes each from byte 608, so slave 2 starts at 744 and its entry 8 lies
  // 64 bytes further, at 808. The -7 checks that the sign fills all four bytes.
  awb.slave[2].ccm[8] = -7;
  EXPECT_EQ(At<uint16_t>(&awb, 40), 4096);
  EXPECT_EQ(At<int32_t>(&awb, 424), -65536);
  EXPECT_EQ(At<uint16_t>(&awb, 602), 0x1001);
  EXPECT_EQ(At<uint8_t>(&awb, 607), 3);
  EXPECT_EQ(At<int32_t>(&awb, 608 + 68 * 2 + 64), -7);

  auto wb = Zeroed<sCIspMetaDataSharedRawProcessing>();
  wb.wbGain[2] = 0x1F00;
  wb.normalisedGain[2] = 0x0FFF;
  wb.whiteLevel = 256;
  wb.whiteLevelPair = 2112;
  wb.calibrationFirst[3] = 9.0f;
  EXPECT_EQ(At<uint16_t>(&wb, 92), 0x1F00);
  EXPECT_EQ(At<uint16_t>(&wb, 126), 0x0FFF);
  EXPECT_EQ(At<uint32_t>(&wb, 216), 2112u << 16 | 256);
  EXPECT_EQ(At<float>(&wb, 324), 9.0f);  // the fourth word that the upgrade clears

  auto power = Zeroed<sCIspMetaDataSharedPower>();
  power.kind = 0x1000;
  power.valid = 1;
  power.power[3] = -4;
  // kind is the low 16 bits and valid starts at byte 2: 0x1000 + (1 << 16) = 0x11000.
  EXPECT_EQ(At<uint32_t>(&power, 0), 0x11000u);
  EXPECT_EQ(At<int32_t>(&power, 40), -4);

  auto sifr = Zeroed<sCIspMetaDataSharedSifr>();
  sifr.wbRatio = 4096;
  sifr.exposureRatio = 0xFFFF;
  sifr.totalDigitalGain32 = 0x1234;
  EXPECT_EQ(At<uint16_t>(&sifr, 22), 4096);
  EXPECT_EQ(At<uint16_t>(&sifr, 24), 0xFFFF);
  EXPECT_EQ(At<uint32_t>(&sifr, 36), 0x1234u);

  auto split = Zeroed<sCIspMetaDataSharedSplitPD>();
  split.one = 1;
  split.region[3] = 1500;
  split.enabled = 1;
  EXPECT_EQ(At<uint32_t>(&split, 8), 1u);
  EXPECT_EQ(At<uint32_t>(&split, 32), 1500u);
  EXPECT_EQ(At<uint8_t>(&split, 38), 1);
}

TEST(HostMetaInput, AlgorithmControlsFieldsLieBesideTheCaptureFilters) {
  auto input = Zeroed<sCIspMetaDataSharedInput>();
  // The order matters: channel sits at 458, right after meanTorviCurrent at 456. If that field
  // were 32 bits wide, its later write would clear channel and the check for 0x0102 would fail.
  input.channel = 0x0102;
  input.oisRunMode = 0xA0;
  input.boost = 0xA3;
  input.meanTorviCurrent = 0xFFFF;  // 16 bits: the channel beside it keeps its value
  input.meanLensY = 0xAA;
  input.crop[2] = 1920;
  input.outputCrop[3] = 1080;
  input.fodScore = 0x8000;
  input.sideBySide = 1;
  input.frameOutputCrop[0] = 16;
  input.secondOutputCrop[3] = 720;
  input.colourOutputSize[1] = 540;
  input.stillSize[0] = 4000;
  EXPECT_EQ(At<uint32_t>(&input, 428), 0xA0u);
  EXPECT_EQ(At<uint32_t>(&input, 464), 0xA3u);
  EXPECT_EQ(At<uint16_t>(&input, 456), 0xFFFF);
  EXPECT_EQ(At<uint16_t>(&input, 458), 0x0102);
  EXPECT_EQ(At<uint32_t>(&input, 616), 0xAAu);
  EXPECT_EQ(At<uint16_t>(&input, 56), 1920);
  EXPECT_EQ(At<uint16_t>(&input, 498), 1080);
  EXPECT_EQ(At<uint32_t>(&input, 600), 0x8000u);
  EXPECT_EQ(At<uint8_t>(&input, 605), 1);
  EXPECT_EQ(At<uint16_t>(&input, 652), 16);
  EXPECT_EQ(At<uint16_t>(&input, 682), 720);
  EXPECT_EQ(At<uint16_t>(&input, 730), 540);
  EXPECT_EQ(At<uint16_t>(&input, 744), 4000);
}

TEST(HostMetaSections, ProcessingFieldsLieWhereAlgorithmControlWritesThem) {
  auto geometry = Zeroed<sCIspMetaDataSharedGeometry>();
  geometry.luxLevel = 1200;
  geometry.luxState[4] = 5;
  geometry.stillFrame = 1;
  geometry.outputCrop[2][3] = 1080;
  geometry.maxGdcStrength = 0.5f;
  EXPECT_EQ(At<uint32_t>(&geometry, 4108), 1200u);
  EXPECT_EQ(At<uint16_t>(&geometry, 4126), 5);
  EXPECT_EQ(At<uint8_t>(&geometry, 4188), 1);
  EXPECT_EQ(At<uint32_t>(&geometry, 4236), 1080u);
  EXPECT_EQ(At<float>(&geometry, 4276), 0.5f);

  auto grid = Zeroed<sCIspMetaDataSharedLtmGrid>();
  grid.regionBottom = 3000;
  grid.gridStartY = 12;
  EXPECT_EQ(At<uint16_t>(&grid, 6), 3000);
  EXPECT_EQ(At<uint32_t>(&grid, 16), 12u);

  auto raw = Zeroed<sCIspMetaDataSharedRawProcessing>();
  raw.ctfEnabled = 1;
  raw.rnfFloatA = 1.5f;
  raw.pdpEnabled = 1;
  raw.zeroBias = 64;
  raw.mbnrCase = 2;
  // Rows of 16 bytes start at 244, directly after mbnrCase: 244 + 2 x 16 + 15 = 291.
  raw.mbnr[2][15] = 9;
  raw.calibrationRest[0][0] = 3.0f;
  // Rows are 16 bytes apart from byte 348: 348 + 2 x 16 + 3 x 4 = 392. They do not continue
  // calibrationFirst, whose fourth float at 324 ends 20 bytes before them.
  raw.calibrationRest[2][3] = 2.0f;
  EXPECT_EQ(At<uint8_t>(&raw, 61), 1);
  EXPECT_EQ(At<float>(&raw, 84), 1.5f);
  EXPECT_EQ(At<uint8_t>(&raw, 163), 1);
  EXPECT_EQ(At<uint16_t>(&raw, 168), 64);
  EXPECT_EQ(At<uint8_t>(&raw, 243), 2);
  EXPECT_EQ(At<uint8_t>(&raw, 291), 9);
  EXPECT_EQ(At<float>(&raw, 348), 3.0f);
  EXPECT_EQ(At<float>(&raw, 392), 2.0f);

  auto state = Zeroed<sCIspMetaDataSharedProcessState>();
  // Index 256 is the last of 257 entries from byte 36: 36 + 2 x 256 = 548, and extraGain follows
  // at 550 with no gap.
  state.gamma[256] = 0x3FF;
  state.extraGain = 256;
  state.ctfY = 65536;
  state.ltmTable[129] = 7;
  EXPECT_EQ(At<uint16_t>(&state, 548), 0x3FF);
  EXPECT_EQ(At<uint16_t>(&state, 550), 256);
  EXPECT_EQ(At<uint32_t>(&state, 636), 65536u);
  EXPECT_EQ(At<uint8_t>(&state, 771), 7);

  auto noise = Zeroed<sCIspMetaDataSharedNoise>();
  noise.luxAdaptiveKnob = 3;
  noise.nfFloats[2] = 0.25f;
  noise.lceFlag = 1;
  EXPECT_EQ(At<uint8_t>(&noise, 5), 3);
  EXPECT_EQ(At<float>(&noise, 180), 0.25f);
  EXPECT_EQ(At<uint8_t>(&noise, 184), 1);

  // This record runs past 35,000 bytes and the depth aid below past 1.4 million, too much for many
  // stacks, so they go on the heap. make_unique value-initialises them, so no memset is needed
  // here.
  auto ltm = std::make_unique<sCIspMetaDataSharedLtmStatistics>();
  ltm->toneCurve[256] = 1023;
  ltm->stillBlockHeight = 40;
  ltm->outputByte = 1;
  EXPECT_EQ(At<uint16_t>(ltm.get(), 35352 + 512), 1023);
  EXPECT_EQ(At<uint16_t>(ltm.get(), 35880), 40);
  EXPECT_EQ(At<uint8_t>(ltm.get(), 35896), 1);

  auto keypoints = std::make_unique<sCIspMetaDataSharedKeypoints>();
  keypoints->cellsX = 804;
  keypoints->cellsY = 603;
  keypoints->spacingY = 32;
  EXPECT_EQ(At<uint16_t>(keypoints.get(), 162), 804);
  EXPECT_EQ(At<uint16_t>(keypoints.get(), 164), 603);
  EXPECT_EQ(At<uint16_t>(keypoints.get(), 180), 32);

  auto calibration = Zeroed<sCIspMetaDataSharedScaledCalibration>();
  calibration.milli = 1500;
  calibration.word = 3;
  calibration.valueB[4] = -1000000;
  EXPECT_EQ(At<int32_t>(&calibration, 20), 1500);
  EXPECT_EQ(At<uint32_t>(&calibration, 60), 3u);
  EXPECT_EQ(At<int32_t>(&calibration, 80), -1000000);

  auto depth = std::make_unique<sCIspMetaDataSharedDepthAid>();
  depth->block[0] = 0xD0;
  EXPECT_EQ(At<uint8_t>(depth.get(), 1437700), 0xD0);
}

TEST(HostMetaSections, StatisticsFieldsLieWhereTheStatisticsFiltersWriteThem) {
  auto input = Zeroed<sCIspMetaDataSharedInput>();
  input.secondPdp = 1;
  input.frameFlag = 1;
  input.decimationShiftX = 2;
  input.decimationShiftY = 3;
  input.decimationScaleY = 0x10000;
  EXPECT_EQ(At<uint8_t>(&input, 73), 1);
  EXPECT_EQ(At<uint8_t>(&input, 339), 1);
  // Two single bytes read as one 16-bit value: shift X, 2, is the low byte at 500 and shift Y, 3,
  // the high byte at 501.
  EXPECT_EQ(At<uint16_t>(&input, 500), 0x0302);
  EXPECT_EQ(At<uint32_t>(&input, 584), 0x10000u);

  auto geometry = Zeroed<sCIspMetaDataSharedGeometry>();
  geometry.rawOutputType = 4;
  geometry.rawOutputEnable = 1;
  EXPECT_EQ(At<uint32_t>(&geometry, 0), 0x00010004u);

  auto af = Zeroed<sCIspMetaDataSharedAF>();
  af.faceWindow = 0xFFFF;
  af.faceRect[3] = 250;
  EXPECT_EQ(At<uint32_t>(&af, 156), 0xFFFFu);
  EXPECT_EQ(At<uint16_t>(&af, 166), 250);

  auto histogram = Zeroed<sCIspMetaDataSharedLocalHistogram>();
  histogram.header[5] = 6;
  histogram.data[0] = 0x11;
  EXPECT_EQ(At<uint16_t>(&histogram, 10), 6);
  EXPECT_EQ(At<uint8_t>(&histogram, 12), 0x11);

  auto checks = Zeroed<sCIspMetaDataSharedCRC>();
  // Entries take four bytes, so entry 62 is at 62 x 4 = 248. The first member is the low half, so
  // the pair reads as 0x0040BEEF.
  checks.entry[62] = {0xBEEF, 0x0040};
  EXPECT_EQ(At<uint32_t>(&checks, 248), 0x0040BEEFu);
}

TEST(HostMetaSections, FocusPixelAndToneStatisticsRecordsLieWhereTheHostReadsThem) {
  auto pixels = Zeroed<sCIspMetaDataSharedFocusPixelDescriptor>();
  pixels.count = 8;
  // Entries are 24 bytes from byte 8. Entry 7 starts at 176 and its height at 196, so eight
  // entries end at 200, exactly where source begins. A larger entry or a ninth one would push
  // source away.
  pixels.entry[7].height = 0x77;
  pixels.entry[1].x = 0x11;
  pixels.source = 3;
  EXPECT_EQ(At<uint32_t>(&pixels, 4), 8u);
  EXPECT_EQ(At<uint16_t>(&pixels, 8 + 24 + 8), 0x11);
  EXPECT_EQ(At<uint32_t>(&pixels, 8 + 24 * 7 + 20), 0x77u);
  EXPECT_EQ(At<uint32_t>(&pixels, 200), 3u);

  auto ctm = Zeroed<sCIspMetaDataSharedCTMStats>();
  ctm.numTilesY = 16;
  ctm.tileRGB[255] = 0x3FFFFFFF;
  EXPECT_EQ(At<uint16_t>(&ctm, 2), 16);
  EXPECT_EQ(At<uint32_t>(&ctm, 1024), 0x3FFFFFFFu);
}

TEST(HostMetaSlaves, RecordsAndCountLieWhereTheMasterCopiesThem) {
  auto table = Zeroed<sCIspMetaDataSharedSlaves>();
  // Records 1 and 2 are used rather than 0 because their places, 416 and 832, depend on the record
  // size. A record that changed size would move both, and also the count, which follows three
  // records at 3 x 416 = 1248.
  table.slave[1].one = 1;
  table.slave[1].outputHeight = 1080;
  table.slave[1].section54[0] = 0x54;
  table.slave[2].channel = 5;
  table.slave[2].pinholeValid = 1;
  table.count = 3;
  EXPECT_EQ(At<uint16_t>(&table, 416), 1);
  EXPECT_EQ(At<uint16_t>(&table, 416 + 42), 1080);
  EXPECT_EQ(At<uint8_t>(&table, 416 + 360), 0x54);
  EXPECT_EQ(At<uint16_t>(&table, 832 + 402), 5);
  EXPECT_EQ(At<uint8_t>(&table, 832 + 412), 1);
  EXPECT_EQ(At<uint32_t>(&table, 1248), 3u);
}

}  // namespace
}  // namespace irisk
