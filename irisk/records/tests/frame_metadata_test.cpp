// The per-frame metadata and the records inside it, judged by the bytes that their readers take by
// number.

#include "irisk/records/frame_metadata.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <type_traits>

#include "base/bytes.h"
#include "irisk/records/awb_metadata.h"
#include "irisk/records/frame_extra_info.h"

namespace irisk {
namespace {

template <typename T>
T At(const void* record, size_t offset) {
  return base::LoadUnaligned<T>(static_cast<const uint8_t*>(record) + offset);
}

// The frame record is too big for a test's stack frame to hold two of comfortably.
template <typename Record>
std::unique_ptr<Record> Zeroed() {
  static_assert(std::is_trivially_copyable_v<Record>);
  auto record = std::make_unique<Record>();
  std::memset(record.get(), 0, sizeof(Record));
  return record;
}

TEST(MetaData, FieldsThatStagesReadByNumberLieThere) {
  auto meta = Zeroed<sMetaData>();
  meta->frameCount = 0x01020304;
  meta->timestamp = 0x1122334455667788ull;
  meta->channel = 5;
  meta->aeValid = 1;
  meta->aeValid2 = 1;
  meta->postGain = 0x0200;
  meta->totalGain = 0x00000800;
  meta->flash.mainFlashFrame = 1;
  meta->captureKind = 13;
  meta->skipMarkerA = 1;
  meta->skipMarkerB = 1;
  meta->ae.projector.firstWord = 0xFFFFFFFF;
  meta->focusMovingWord = 2;
  meta->faceCrop = 1;
  meta->eventMark = 1;
  meta->colourReading = -300;
  meta->frameCountWord = 0xAB000042;
  meta->engineShiftX = -16;
  meta->engineShiftY = 12;
  meta->crop[3] = 2250;
  meta->centre2Adj[1] = 1511.5f;
  meta->pixelSizeMm = 0.5f;
  meta->gmsCorrectionId = 7;
  meta->idealRadius[255] = 2000.0f;
  meta->distortedRadius[0] = 1.0f;
  meta->ae.patternlessSource = 6;
  meta->projectorSubMode = 0x1000;
  meta->probeMode = 2;
  meta->projectorTemperature = 36.75f;

  EXPECT_EQ(At<uint32_t>(meta.get(), 4), 0x01020304u);
  EXPECT_EQ(At<uint64_t>(meta.get(), 8), 0x1122334455667788ull);
  EXPECT_EQ(At<uint8_t>(meta.get(), 60), 5);
  // The slow-sync test compares these two bytes.
  EXPECT_EQ(At<uint8_t>(meta.get(), 61), At<uint8_t>(meta.get(), 62));
  // The black-level curve is read at (u32 at 288) x 256 / (u16 at 254).
  EXPECT_EQ(At<uint32_t>(meta.get(), 288) * 256 / At<uint16_t>(meta.get(), 254), 1024u);
  EXPECT_EQ(At<uint8_t>(meta.get(), 140), 1);
  EXPECT_EQ(At<uint8_t>(meta.get(), 328), 13);
  EXPECT_EQ(At<uint8_t>(meta.get(), 330), 1);
  EXPECT_EQ(At<uint8_t>(meta.get(), 334), 1);
  EXPECT_EQ(At<int32_t>(meta.get(), 1580), -1);
  EXPECT_EQ(At<int32_t>(meta.get(), 2644), 6);
  EXPECT_EQ(At<uint32_t>(meta.get(), 3560), 2u);
  EXPECT_EQ(At<uint8_t>(meta.get(), 7672), 1);
  EXPECT_EQ(At<uint8_t>(meta.get(), 7960), 1);
  EXPECT_EQ(At<int16_t>(meta.get(), 8050), -300);
  EXPECT_EQ(At<uint32_t>(meta.get(), 8108) & 0xFFFFFF, 0x42u);
  EXPECT_EQ(At<int16_t>(meta.get(), 8144), -16);
  EXPECT_EQ(At<int16_t>(meta.get(), 8148), 12);
  EXPECT_EQ(At<uint16_t>(meta.get(), 8190), 2250);
  EXPECT_EQ(At<float>(meta.get(), 8208), 1511.5f);
  EXPECT_EQ(At<float>(meta.get(), 8212), 0.5f);
  EXPECT_EQ(At<uint16_t>(meta.get(), 8228), 7);
  EXPECT_EQ(At<float>(meta.get(), 8324 + 4 * 255), 2000.0f);
  EXPECT_EQ(At<float>(meta.get(), 9348), 1.0f);
  EXPECT_EQ(At<uint32_t>(meta.get(), 10376), 0x1000u);
  EXPECT_EQ(At<uint32_t>(meta.get(), 10380), 2u);
  EXPECT_EQ(At<float>(meta.get(), 10384), 36.75f);
}

TEST(MetaData, SplitPhaseDetectionFieldsLieWhereTheDepthFilterTakesThem) {
  auto meta = Zeroed<sMetaData>();
  meta->splitPdWidth = 4032;
  meta->splitPdStride = 5040;
  meta->splitPdHeight = 756;
  meta->splitPdRoi[0] = 16;
  meta->splitPdRoi[3] = 700;
  meta->splitPdOutput[0] = 1;   // startX
  meta->splitPdOutput[9] = 10;  // scale
  meta->faceOriginX = 100;
  meta->faceOriginY = 200;
  EXPECT_EQ(At<uint32_t>(meta.get(), 5204), 4032u);
  EXPECT_EQ(At<uint32_t>(meta.get(), 5212), 5040u);
  EXPECT_EQ(At<uint32_t>(meta.get(), 5216), 756u);
  EXPECT_EQ(At<uint32_t>(meta.get(), 5232), 16u);
  EXPECT_EQ(At<uint32_t>(meta.get(), 5244), 700u);
  EXPECT_EQ(At<uint16_t>(meta.get(), 5252), 1);
  EXPECT_EQ(At<uint16_t>(meta.get(), 5270), 10);
  EXPECT_EQ(At<uint16_t>(meta.get(), 7668), 100);
  EXPECT_EQ(At<uint16_t>(meta.get(), 7670), 200);
}

TEST(MetaData, FormatWordBytesAreThoseTheDepthPathsRead) {
  auto meta = Zeroed<sMetaData>();
  meta->formatWord =
      uint64_t{12} << format_word::kPixelFormatShift | uint64_t{3} << format_word::kPackingShift |
      uint64_t{9} << format_word::kCompandingShift | uint64_t{1} << format_word::kFromHostShift;
  EXPECT_EQ(At<uint8_t>(meta.get(), 114), 12);         // the pixel format
  EXPECT_EQ(At<uint32_t>(meta.get(), 116) & 0xF, 3u);  // the pack type
  EXPECT_EQ(At<uint8_t>(meta.get(), 116) >> 4, 9);
  EXPECT_EQ(At<uint8_t>(meta.get(), 117), 1);
}

// Saving, restoring or matching exposure parameters copies one span from the start of the record:
// it must carry every parameter and nothing of the focus, colour or result fields.
TEST(AEMetaData, ExposureGroupIsOneSpanAtTheStart) {
  auto from = Zeroed<sAEMetaData>();
  auto to = Zeroed<sAEMetaData>();
  from->flags = kAEFlagsSavedExposure;
  from->exposureClocks = 123456;
  from->analogGain = 512;
  from->frameLengthLines = 3100;
  from->unsetMarker = kAEUnsetMarker;
  from->aeBlock[1023] = 0x5A;
  from->sifrActive = 4;
  from->splitPdOn = 1;
  from->gainLimitA = 256;
  from->gainLimitB = 384;
  from->projectorExposureReference = 9;
  from->focusPosition = 321;
  from->ccm[0] = 4096;
  from->tileLuma[15][15] = 1;

  std::memcpy(to.get(), from.get(), kAEExposureGroupBytes);
  EXPECT_EQ(to->flags, 0x17E);
  EXPECT_EQ(to->exposureClocks, 123456u);
  EXPECT_EQ(to->analogGain, 512);
  EXPECT_EQ(to->frameLengthLines, 3100u);
  EXPECT_EQ(to->unsetMarker, 0xDEADBEEFDEADBEEFull);
  EXPECT_EQ(to->aeBlock[1023], 0x5A);
  EXPECT_EQ(to->sifrActive, 4u);
  EXPECT_EQ(to->splitPdOn, 1);
  EXPECT_EQ(to->gainLimitA, 256u);
  EXPECT_EQ(to->gainLimitB, 384u);
  EXPECT_EQ(to->projectorExposureReference, 0u);
  EXPECT_EQ(to->focusPosition, 0);
  EXPECT_EQ(to->ccm[0], 0);
  EXPECT_EQ(to->tileLuma[15][15], 0u);
}

// Raw reprocessing restores the 1024-byte block from the host's flash tile gains: the engine's
// map and the block are one span.
TEST(AEMetaData, FlashTileGainIsTheExposureLoopBlock) {
  auto ae = Zeroed<sAEMetaData>();
  ae->flashTileGain[0] = 0x0400;
  ae->flashTileGain[511] = 0x0201;
  EXPECT_EQ(ae->aeBlock[0], 0x00);
  EXPECT_EQ(ae->aeBlock[1], 0x04);
  EXPECT_EQ(ae->aeBlock[1022], 0x01);
  EXPECT_EQ(ae->aeBlock[1023], 0x02);
}

// The strobe setting is the projector record's words after the mode: the frame's state word at
// 1580 stays put, the strobes follow it, and a whole projector record queued with the exposure
// carries them into the frame.
TEST(AEMetaData, StrobeSettingFollowsTheProjectorModeWord) {
  auto meta = Zeroed<sMetaData>();
  sAEMetaData& ae = meta->ae;
  ae.strobe.projectorMode = 4096;
  ae.strobe.strobeType = 3;
  ae.strobe.strobeParameter = 0x00C80000;
  ae.strobe.secondStrobeType = 0;
  ae.strobe.secondStrobeParameter = 0xFFFFFFFF;
  EXPECT_EQ(At<uint32_t>(meta.get(), 1580), 4096u);
  EXPECT_EQ(At<uint32_t>(meta.get(), 1584), 3u);
  EXPECT_EQ(At<uint32_t>(meta.get(), 1588), 0x00C80000u);
  EXPECT_EQ(At<uint32_t>(meta.get(), 1592), 0u);
  EXPECT_EQ(At<uint32_t>(meta.get(), 1596), 0xFFFFFFFFu);
  EXPECT_EQ(At<uint32_t>(meta.get(), 1600), 0u);  // the rest of the projector record

  // A whole mode handed to the driver reads back as strobe type 0x10000000 with the exposure.
  ProjectorMode programmed{};
  programmed.firstWord = 3;
  programmed.control = 0x10000000;
  programmed.slot = 16000;
  programmed.groups[0].current = 6;
  programmed.groups[0].delay = 250;
  ae.projector = programmed;
  EXPECT_EQ(ae.strobe.projectorMode, 3u);
  EXPECT_EQ(ae.strobe.strobeType, 0x10000000u);
  EXPECT_EQ(ae.strobe.strobeParameter, 16000u);
  EXPECT_EQ(ae.strobe.secondStrobeType, 6u);
  EXPECT_EQ(ae.strobe.secondStrobeParameter, 250u);
  EXPECT_EQ(ae.focusPosition, 0);
}

TEST(FlashMetaData, PreflashReferencesAndCalibrationLieWhereTheirReadersTakeThem) {
  auto flash = Zeroed<sFlashMetaData>();
  flash->flashRatio = 0x300;
  flash->unity = 256;
  flash->ledCalibration.valid = 1;
  flash->ledCalibration.led2BG = 0.75f;
  EXPECT_EQ(At<uint32_t>(flash.get(), 0), 0x300u);  // the first preflash reference
  EXPECT_EQ(At<uint16_t>(flash.get(), 4), 256);     // and the u16 after it
  const uint8_t* calibration = reinterpret_cast<const uint8_t*>(&flash->ledCalibration);
  EXPECT_EQ(calibration[1], 1);
  EXPECT_EQ(At<float>(calibration, 16), 0.75f);
}

// The lens driver reads the focus request and the frame's focus sub-record by the same bytes.
TEST(AFMetaData, FieldsLieWhereTheLensDriverReadsThem) {
  auto af = Zeroed<sAFMetaData>();
  af->valid = 1;
  af->requestFlags = 0x0102;
  af->pendingFlags = 0x0007;
  af->positionCode = 0x0304;
  af->targetPosition = 512;
  af->requestFlag = 1;
  af->carriedB = 0x14;
  af->soft = 1;
  af->requestKind = 4;
  af->lensRecordValue = 0x44;
  af->largeMoveThreshold = 64;
  af->moving = 1;
  af->pending = 1;
  af->referencePosition = 300;
  af->focusMode = 8;
  af->tag = 0xC0DE;
  af->hold = 1;
  af->lensRecordB = 0x70;
  EXPECT_EQ(At<uint8_t>(af.get(), 0), 1);
  EXPECT_EQ(At<uint16_t>(af.get(), 2), 0x0102);
  EXPECT_EQ(At<uint16_t>(af.get(), 4), 0x0007);
  EXPECT_EQ(At<uint16_t>(af.get(), 6), 0x0304);
  EXPECT_EQ(At<uint16_t>(af.get(), 8), 512);
  EXPECT_EQ(At<uint8_t>(af.get(), 12), 1);
  EXPECT_EQ(At<uint8_t>(af.get(), 14), 0x14);
  EXPECT_EQ(At<uint8_t>(af.get(), 15), 1);
  EXPECT_EQ(At<uint32_t>(af.get(), 16), 4u);
  EXPECT_EQ(At<uint16_t>(af.get(), 44), 0x44);
  EXPECT_EQ(At<uint16_t>(af.get(), 64), 64);
  EXPECT_EQ(At<uint16_t>(af.get(), 72), 0x0101);
  EXPECT_EQ(At<uint16_t>(af.get(), 808), 300);
  EXPECT_EQ(At<uint32_t>(af.get(), 844), 8u);
  EXPECT_EQ(At<uint32_t>(af.get(), 864), 0xC0DEu);
  EXPECT_EQ(At<uint8_t>(af.get(), 868), 1);
  EXPECT_EQ(At<uint8_t>(af.get(), 870), 0x70);
}

TEST(AFEProcMetaData, FieldsLieWhereThePhaseDetectionFilterReadsThem) {
  auto afe = Zeroed<sAFEProcMetaData>();
  afe->windowA = {8, 16, 2000, 1500};
  afe->windowB.height = 750;
  afe->verticalMode = 1;
  afe->programmed = 1;
  afe->outputReady = 1;
  afe->dataSource = kAFEDataSourceUnit1;
  afe->outputSize = 0x123456789ull;
  afe->outputDescriptor[263] = 0xDE;
  EXPECT_EQ(At<uint32_t>(afe.get(), 0x20), 8u);
  EXPECT_EQ(At<uint32_t>(afe.get(), 0x2C), 1500u);
  EXPECT_EQ(At<uint32_t>(afe.get(), 0x4C), 750u);
  EXPECT_EQ(At<uint32_t>(afe.get(), 0x60), 1u);
  EXPECT_EQ(At<uint16_t>(afe.get(), 0x64), 0x0101);
  EXPECT_EQ(At<uint32_t>(afe.get(), 0x68), 545u);
  EXPECT_EQ(At<uint64_t>(afe.get(), 0x70), 0x123456789ull);
  EXPECT_EQ(At<uint8_t>(afe.get(), 0x7A + 263), 0xDE);
}

TEST(AWBMetaData, FieldsFollowInTheEnginesOrder) {
  auto awb = Zeroed<sAWBMetaData>();
  awb->engineStamp = 5;
  awb->wbGain[3] = 0x2000;
  awb->slave[5].valid = 1;
  awb->slave[5].detection = 0.25f;
  awb->skinGain.value[0] = 0xABCD;
  awb->ccm.value[8] = 0x1234;
  awb->cct = 6500;
  awb->frameFlags = 0x0142;
  awb->frameNumber = 99;
  awb->syncFlag = 1;
  awb->oneFrameValid = 1;
  awb->oneFrame.ccm[8] = 0x0FFF;
  awb->metaBytes[1] = 0x77;
  EXPECT_EQ(At<uint16_t>(awb.get(), 2), 5);
  EXPECT_EQ(At<uint16_t>(awb.get(), 12), 0x2000);
  EXPECT_EQ(At<uint8_t>(awb.get(), 48 + 5 * 96 + 68), 1);  // the validity byte of entry 5
  EXPECT_EQ(At<float>(awb.get(), 48 + 5 * 96 + 88), 0.25f);
  EXPECT_EQ(At<uint16_t>(awb.get(), 641), 0xABCD);  // right after the flag byte at 640
  EXPECT_EQ(At<uint16_t>(awb.get(), 665 + 16), 0x1234);
  EXPECT_EQ(At<uint32_t>(awb.get(), 684), 6500u);
  EXPECT_EQ(At<uint16_t>(awb.get(), 792), 0x0142);
  EXPECT_EQ(At<uint32_t>(awb.get(), 816), 99u);
  EXPECT_EQ(At<uint8_t>(awb.get(), 832), 1);
  EXPECT_EQ(At<uint8_t>(awb.get(), 833), 1);        // the one-frame block follows the sync flag
  EXPECT_EQ(At<uint16_t>(awb.get(), 892), 0x0FFF);  // and ends at 894
  EXPECT_EQ(At<uint8_t>(awb.get(), 911), 0x77);     // the last two bytes of the record
}

// The algorithm control's view of the frame request and the capture filter's and frame history's
// views of the same 40 bytes.
TEST(FrameExtraInfo, SharesItsBytesWithThePayloadsOfTheFrame) {
  sFramePayload payload{};
  payload.frameNumber = 1234;
  payload.width = 4032;
  payload.height = 3024;
  payload.bankSelect = 1;
  payload.stillChannelMask = 0x13;
  payload.origin = kFrameOriginStill;
  payload.flags = frame_flags::kLtmReference;
  sFrameExtraInfo extra;
  std::memcpy(&extra, &payload, sizeof extra);
  EXPECT_EQ(extra.frameNumber, 1234u);
  EXPECT_EQ(extra.width, 4032);
  EXPECT_EQ(extra.height, 3024);
  EXPECT_EQ(extra.bank, 1u);
  EXPECT_EQ(extra.stillChannelMask, 0x13);
  EXPECT_EQ(extra.flowKind, kAlgoControlFlowStill);
  EXPECT_EQ(extra.flags & extra_info_flags::kLtm, extra_info_flags::kLtm);

  extra.passIndex = 4;
  extra.stepIndex = 2;
  extra.syncCount = 2;
  extra.flags = extra_info_flags::kMultiScale | extra_info_flags::kWaitForEarlierJobs;
  EXPECT_EQ(At<uint8_t>(&extra, 32), 4);
  EXPECT_EQ(At<uint8_t>(&extra, 33), 2);
  EXPECT_EQ(At<uint8_t>(&extra, 12), 2);
  EXPECT_EQ(At<uint8_t>(&extra, 38), 0x18);
}

}  // namespace
}  // namespace irisk
