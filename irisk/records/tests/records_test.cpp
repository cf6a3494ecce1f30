// Each record is filled through its fields and read back as the bytes that its other side sees.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <type_traits>

#include "base/bytes.h"
#include "irisk/records/ae_bracketing.h"
#include "irisk/records/alg_data_payload.h"
#include "irisk/records/capture_modes.h"
#include "irisk/records/frame_payload.h"
#include "irisk/records/general_process.h"
#include "irisk/records/job_tag.h"
#include "irisk/records/ltm_metadata.h"
#include "irisk/records/ms_be_init.h"
#include "irisk/records/time_machine_snapshot.h"
#include "irisk/records/update_unit.h"
#include "irisk/records/zoom.h"

namespace irisk {
namespace {

template <typename T>
T At(const void* record, size_t offset) {
  return base::LoadUnaligned<T>(static_cast<const uint8_t*>(record) + offset);
}

template <typename Record>
Record Zeroed() {
  static_assert(std::is_trivially_copyable_v<Record>);
  Record record;
  std::memset(&record, 0, sizeof record);
  return record;
}

TEST(ZoomParam, PartsLieWhereTheCaptureCoreCopiesThem) {
  auto zoom = Zeroed<sZoomParam>();
  zoom.partChanged[kZoomPartSensorCrop] = 1;
  zoom.partChanged[kZoomPartFaceDetection] = 1;
  zoom.splitPdZoom = 1;
  zoom.sensorCrop = {8, 4, 4000, 3000};
  zoom.frontEndCrop = {2, 2, 1996, 1496};
  zoom.fesCrop = {1, 3, 1990, 1490};
  zoom.fesOutputWidth = 1920;
  zoom.fesOutputHeight = 1440;
  zoom.besCrops[0] = {10, 11, 12, 13};
  zoom.besCrops[1] = {20, 21, 22, 23};
  zoom.previewCrop2 = {30, 31, 32, 33};
  zoom.cascadeScaledSizes[2] = {640, 480};
  zoom.cascadeInnerCrops[0] = {40, 41, 42, 43};
  zoom.yccCrop = {50, 51, 52, 53};
  zoom.previewCrop4 = {60, 61, 62, 63};
  zoom.fdWindow = {70, 71, 72, 73};
  zoom.fdParams[1] = 0x7475;
  zoom.residualCrops[2] = {80, 81, 82, 83};
  zoom.wholeRecord = 1;
  zoom.yccZoom = 0x5A;
  zoom.pendingOutputFactors[0] = 1024;
  zoom.pendingOutputFactors[1] = 1536;
  zoom.sequence = 0xC0FFEE;

  EXPECT_EQ(At<uint8_t>(&zoom, 0), 1);
  EXPECT_EQ(At<uint8_t>(&zoom, 5), 1);
  EXPECT_EQ(At<uint8_t>(&zoom, 8), 1);
  EXPECT_EQ(At<uint32_t>(&zoom, 12), 8u);  // the sensor crop
  EXPECT_EQ(At<uint32_t>(&zoom, 24), 3000u);
  EXPECT_EQ(At<uint32_t>(&zoom, 28 + 8), 1996u);  // the front-end crop
  EXPECT_EQ(At<uint32_t>(&zoom, 44 + 4), 3u);     // the FES crop
  EXPECT_EQ(At<uint16_t>(&zoom, 60), 1920);       // the size's low halves
  EXPECT_EQ(At<uint16_t>(&zoom, 64), 1440);
  EXPECT_EQ(At<uint32_t>(&zoom, 68), 10u);  // the BES crops
  EXPECT_EQ(At<uint32_t>(&zoom, 84 + 12), 23u);
  EXPECT_EQ(At<uint32_t>(&zoom, 100), 30u);
  EXPECT_EQ(At<uint32_t>(&zoom, 116 + 16), 640u);  // the cascade sizes
  EXPECT_EQ(At<uint32_t>(&zoom, 140 + 12), 43u);   // the cascade crops
  EXPECT_EQ(At<uint32_t>(&zoom, 188), 50u);        // the YCC crops
  EXPECT_EQ(At<uint32_t>(&zoom, 204 + 12), 63u);
  EXPECT_EQ(At<uint32_t>(&zoom, 220 + 4), 71u);  // the face-detection window
  EXPECT_EQ(At<uint32_t>(&zoom, 240), 0x7475u);
  EXPECT_EQ(At<uint32_t>(&zoom, 244 + 32), 80u);  // the residual crops
  EXPECT_EQ(At<uint32_t>(&zoom, 288), 83u);
  EXPECT_EQ(At<uint8_t>(&zoom, 292), 1);
  EXPECT_EQ(At<uint8_t>(&zoom, 293), 0x5A);
  EXPECT_EQ(At<uint32_t>(&zoom, 294), 1536u << 16 | 1024);
  EXPECT_EQ(At<uint32_t>(&zoom, 300), 0xC0FFEEu);
}

TEST(ZoomParam, MultiCameraEntriesAre308BytesApart) {
  sMultiCamZoomCmdParam entries[kMultiCamZoomEntries] = {};
  entries[1].channel = 4;
  entries[1].zoom.wholeRecord = 1;
  entries[3].zoom.sequence = 9;

  const auto* bytes = reinterpret_cast<const uint8_t*>(entries);
  EXPECT_EQ(bytes[308], 4);
  EXPECT_EQ(bytes[308 + 4 + 292], 1);
  EXPECT_EQ(At<uint32_t>(bytes, 3 * 308 + 4 + 300), 9u);
}

TEST(UpdateUnit, EachKindsPayloadFollowsTheKindWord) {
  auto unit = Zeroed<sUpdateUnit>();
  unit.id = UPDATE_UNIT_EXPOSURE;
  unit.exposure = {.integration = 1234, .secondIntegration = 56, .splitPdEnable = 1};
  EXPECT_EQ(At<uint32_t>(&unit, 0), 1u);
  EXPECT_EQ(At<uint32_t>(&unit, 8), 1234u);
  EXPECT_EQ(At<uint32_t>(&unit, 12), 56u);
  EXPECT_EQ(At<uint8_t>(&unit, 16), 1);

  unit = Zeroed<sUpdateUnit>();
  unit.analogGain = {.analogGain = 512, .secondAnalogGain = 256, .sifSkipRatio = 3};
  EXPECT_EQ(At<uint32_t>(&unit, 8), 256u << 16 | 512);
  EXPECT_EQ(At<uint32_t>(&unit, 12), 3u);

  unit = Zeroed<sUpdateUnit>();
  unit.sync = {.applyOnRSync = 1, .repeat = 1, .strobeTypeOrTag = 6};
  EXPECT_EQ(At<uint16_t>(&unit, 8), 0x0101);
  EXPECT_EQ(At<uint32_t>(&unit, 12), 6u);

  unit = Zeroed<sUpdateUnit>();
  unit.projector.kind = sUpdateProjector::kStrobeParameters;
  unit.projector.strobe = {.integration = 100, .strobeType = 2, .strobeParameter = 7};
  EXPECT_EQ(At<uint32_t>(&unit, 8), 1u);
  EXPECT_EQ(At<uint32_t>(&unit, 12), 100u);
  EXPECT_EQ(At<uint32_t>(&unit, 20), 7u);
  unit.projector.mode.groups[4].width = 0xCA1C;
  EXPECT_EQ(At<uint32_t>(&unit, 12 + 68), 0xCA1Cu);

  unit = Zeroed<sUpdateUnit>();
  unit.bracket.mode = 101;
  unit.bracket.parameter2 = 0x22;
  unit.bracket.captureEv = 0xFF80;
  unit.bracket.lensNotify = 1;
  EXPECT_EQ(At<uint8_t>(&unit, 8), 101);
  EXPECT_EQ(At<uint32_t>(&unit, 8 + 12), 0x22u);
  EXPECT_EQ(At<uint16_t>(&unit, 8 + 16), 0xFF80);
  EXPECT_EQ(At<uint8_t>(&unit, 8 + 20), 1);
}

TEST(UpdateUnit, FrameRecordCarriesTheAppliedExposure) {
  auto unit = Zeroed<sUpdateUnit>();
  sUpdateFrameRecord& record = unit.frameRecord;
  record.analogGain = 0x100;
  record.secondIspGain = 0x120;
  record.aeValues[2] = 1.5f;
  record.hdrRatio = 0x400;
  record.secondIntegration = 0x3333;
  record.hdrGain = 256;
  record.passThrough[1] = 0x4444;
  record.aeFlags = 0x8001;
  record.requestTime = 0x1122334455667788;
  record.frameNumber = 77;
  record.bracketSifrMode = 2;
  record.sifSkipRatio = 5;
  record.projector.control = 0x10000000;
  record.projectorValue = 0x66;
  record.splitPdEnable = 1;
  record.gainResidualNumerator = 256;
  record.gainLimits[1] = 0x7777;

  const uint8_t* payload = reinterpret_cast<const uint8_t*>(&unit) + 8;
  EXPECT_EQ(At<uint16_t>(payload, 0), 0x100);
  EXPECT_EQ(At<uint16_t>(payload, 10), 0x120);
  EXPECT_EQ(At<float>(payload, 24), 1.5f);
  EXPECT_EQ(At<uint16_t>(payload, 30), 0x400);
  EXPECT_EQ(At<uint32_t>(payload, 44), 0x3333u);
  EXPECT_EQ(At<uint16_t>(payload, 48), 256);
  EXPECT_EQ(At<uint32_t>(payload, 56), 0x4444u);
  EXPECT_EQ(At<uint16_t>(payload, 60), 0x8001);
  EXPECT_EQ(At<uint64_t>(payload, 64), 0x1122334455667788u);
  EXPECT_EQ(At<uint16_t>(payload, 72), 77);
  EXPECT_EQ(At<uint8_t>(payload, 79), 2);
  EXPECT_EQ(At<uint32_t>(payload, 80), 5u);
  EXPECT_EQ(At<uint32_t>(payload, 84 + 4), 0x10000000u);
  EXPECT_EQ(At<uint32_t>(payload, 160), 0x66u);
  EXPECT_EQ(At<uint8_t>(payload, 166), 1);
  EXPECT_EQ(At<uint32_t>(payload, 168), 256u);
  EXPECT_EQ(At<uint32_t>(payload, 180), 0x7777u);
}

TEST(FramePayload, CaptureRequestBecomesALiveFramePayload) {
  auto request = Zeroed<sCaptureRequest>();
  request.frameNumber = 41;
  request.width = 4032;
  request.height = 3024;
  request.parity = 1;
  request.ackReady = 17;
  request.spareList = 18;
  EXPECT_EQ(At<uint32_t>(&request, 0), 41u);
  EXPECT_EQ(At<uint32_t>(&request, 4), 3024u << 16 | 4032);
  EXPECT_EQ(At<uint32_t>(&request, 8), 1u);
  EXPECT_EQ(At<int64_t>(&request, 16), 17);
  EXPECT_EQ(At<int64_t>(&request, 24), 18);

  // The frame history passes the bytes on and rewrites the bank selector, origin and flags.
  sFramePayload payload;
  std::memcpy(&payload, &request, sizeof payload);
  EXPECT_EQ(payload.frameNumber, 41u);
  EXPECT_EQ(payload.width, 4032);
  EXPECT_EQ(payload.origin, kFrameOriginLive);
  EXPECT_EQ(payload.carried[0], 17u);
  payload.bankSelect = 0;
  payload.captureMode = 7;
  payload.stillChannelMask = 0x3;
  payload.origin = kFrameOriginStill;
  payload.flags = frame_flags::kRetain | frame_flags::kHueMap;
  EXPECT_EQ(At<uint32_t>(&payload, 8), 0u);
  EXPECT_EQ(At<uint16_t>(&payload, 34), 7);
  EXPECT_EQ(At<uint8_t>(&payload, 36), 0x3);  // read by algorithm control as the still mask
  EXPECT_EQ(At<uint8_t>(&payload, 37), 2);    // and as the flow kind
  EXPECT_EQ(At<uint8_t>(&payload, 38), 0x5);
}

TEST(FlowAlgDataPayload, StatisticsFindTheirFrameByRequest) {
  auto payload = Zeroed<sFlowAlgDataPayload>();
  payload.frameNumber = 99;
  payload.requestId = 5;
  payload.droppedCount = 1;
  payload.multiPassMode = 3;
  payload.multiStepMode = 4;
  payload.passIndex = 2;
  payload.stepIndex = 1;
  payload.algDataWords[1] = 0xAB;
  EXPECT_EQ(At<uint32_t>(&payload, 0), 99u);
  EXPECT_EQ(At<uint32_t>(&payload, 8), 5u);
  EXPECT_EQ(At<uint8_t>(&payload, 12), 1);
  EXPECT_EQ(At<uint32_t>(&payload, 16), 3u);
  EXPECT_EQ(At<uint32_t>(&payload, 20), 4u);
  EXPECT_EQ(At<uint16_t>(&payload, 24), 0x0102);
  EXPECT_EQ(At<uint32_t>(&payload, 32), 0xABu);
}

TEST(JobTag, FieldsPackAsTheEngineHandsThemBack) {
  const uint32_t tag = job_tag::kFlow(1) | job_tag::kChannel(5) | job_tag::kSequence(0x1ABCD) |
                       job_tag::kPass(2) | job_tag::kStep(1);
  EXPECT_EQ(tag, 0x15ABCD21u);  // the sequence number keeps its low 16 bits
  EXPECT_EQ(job_tag::kChannel.Get(tag), 5u);
  EXPECT_EQ(job_tag::kStep.Get(tag + 1), 2u);
  EXPECT_EQ(job_tag::kFlow.Get(0xF0000000), 15u);
}

TEST(AEBracketingParams, ClassicAndManualMembersLieWhereTheExposureFilterReads) {
  auto params = Zeroed<sAEBracketingParams>();
  params.mode = 8;
  params.multiCamera = 1;
  params.maxIntegrationTime = 33000;
  params.maxGain = 0x800;
  params.bias = 0xFF00;
  params.count = 3;
  params.perBracket.offsets.first[0] = -256;
  params.perBracket.offsets.partner[11] = 512;
  params.gains[1] = 0x180;
  params.partnerIntegrationTimes[0] = 10000;
  params.partnerGains[11] = 0x200;
  params.projectorWords[2] = 0xABC;
  params.focusDeltas[0] = -5;
  params.partnerFocusDeltas[11] = 6;

  // As the exposure proxy copies it: the u32 at 0, u16 at 4, u8 at 6, u32 at 8 and 12, u8 at 16.
  EXPECT_EQ(At<uint32_t>(&params, 0), 8u);
  EXPECT_EQ(At<uint16_t>(&params, 4), 1);
  EXPECT_EQ(At<uint32_t>(&params, 8), 33000u);
  EXPECT_EQ(At<uint32_t>(&params, 12), 0xFF000800u);
  EXPECT_EQ(At<uint8_t>(&params, 16), 3);
  EXPECT_EQ(At<int16_t>(&params, 20), -256);
  EXPECT_EQ(At<int16_t>(&params, 44 + 22), 512);
  EXPECT_EQ(At<uint16_t>(&params, 68 + 2), 0x180);
  EXPECT_EQ(At<uint32_t>(&params, 92), 10000u);
  EXPECT_EQ(At<uint16_t>(&params, 140 + 22), 0x200);
  EXPECT_EQ(At<uint32_t>(&params, 164 + 8), 0xABCu);
  EXPECT_EQ(At<int16_t>(&params, 212), -5);
  EXPECT_EQ(At<int16_t>(&params, 236 + 22), 6);

  params.perBracket.integrationTimes[11] = 66666;
  EXPECT_EQ(At<uint32_t>(&params, 20 + 44), 66666u);
}

TEST(AEBracketingParams, InfraredAndProjectorModesShareTheTail) {
  auto params = Zeroed<sAEBracketingParams>();
  auto& ir = params.projection.infrared;
  ir.strobeTypes[1] = 4;
  ir.doubletOrder = 2;
  ir.patternProfile = 6;
  ir.probeProfile = 4;
  ir.probeIds[0] = 0x1234;
  ir.probeFlags[5] = -1;
  EXPECT_EQ(At<uint32_t>(&params, 260 + 4), 4u);
  EXPECT_EQ(At<int16_t>(&params, 308), 2);
  EXPECT_EQ(At<uint32_t>(&params, 312), 6u);
  EXPECT_EQ(At<uint32_t>(&params, 316), 4u);
  EXPECT_EQ(At<uint16_t>(&params, 320), 0x1234);
  EXPECT_EQ(At<int16_t>(&params, 354), -1);

  // Mode 14: twelve projector settings of 72 bytes from 260, the last ending at byte 1123.
  params.projection.projector[11].groups[4].width = 0xDEADBEEF;
  EXPECT_EQ(At<uint32_t>(&params, 1120), 0xDEADBEEFu);
  params.projection.infraredValues[0] = 0.25f;
  EXPECT_EQ(At<float>(&params, 260), 0.25f);
}

TEST(AEBracketingParams, UnifiedBlocksOfBothCameras) {
  auto params = Zeroed<sAEUnifiedBracketingParams>();
  params.mode = 16;
  params.partnerIsInfrared = 1;
  params.count = 12;
  params.exposureTypes[0] = 2;
  params.captureTypes[11] = 3;
  params.secondRatioModes[0] = 1;
  params.exposureRatios[0] = -512;
  params.secondRatios[11] = 256;
  params.partnerExposureTypes[0] = 4;
  params.partnerSecondRatioModes[11] = 1;
  params.partnerExposureRatios[0] = 128;
  params.partnerSecondRatios[11] = -128;
  params.partnerStrobePatterns[11] = 7;
  EXPECT_EQ(At<uint32_t>(&params, 4) & 0xFFFFFF, 12u << 16 | 1u << 8);
  EXPECT_EQ(At<uint8_t>(&params, 7), 2);
  EXPECT_EQ(At<uint8_t>(&params, 30), 3);
  EXPECT_EQ(At<uint8_t>(&params, 31), 1);
  EXPECT_EQ(At<int16_t>(&params, 44), -512);
  EXPECT_EQ(At<int16_t>(&params, 90), 256);
  EXPECT_EQ(At<uint8_t>(&params, 92), 4);
  EXPECT_EQ(At<uint8_t>(&params, 127), 1);
  EXPECT_EQ(At<int16_t>(&params, 128), 128);
  EXPECT_EQ(At<int16_t>(&params, 174), -128);
  EXPECT_EQ(At<uint32_t>(&params, 220), 7u);
}

TEST(AEBracketingParams, MultiChannelBlocksCopyTheHostsBracketRecords) {
  // The host's per-camera block: u32 channel, then twelve 28-byte records.
  uint8_t block[340] = {};
  base::StoreUnaligned<uint32_t>(block, 3);
  uint8_t* frame = block + 4 + 28 * 2;
  base::StoreUnaligned<int16_t>(frame, 0x1000);
  frame[4] = 2;
  frame[6] = 9;
  frame[7] = 1;
  base::StoreUnaligned<float>(frame + 8, 2.0f);
  base::StoreUnaligned<uint32_t>(frame + 12, 8000);
  base::StoreUnaligned<float>(frame + 20, 16.0f);
  frame[25] = 1;

  auto params = Zeroed<sAEMultiChUnifiedBracketingParams>();
  std::memcpy(&params.blocks[1], block, sizeof block);
  params.multiCamera = 1;
  const sAEChannelBracket& bracket = params.blocks[1].frames[2];
  EXPECT_EQ(params.blocks[1].channel, 3u);
  EXPECT_EQ(bracket.offset, 0x1000);
  EXPECT_EQ(bracket.tableKind, 2);
  EXPECT_EQ(bracket.patternTag, 9);
  EXPECT_EQ(bracket.settle, 1);
  EXPECT_EQ(bracket.gain, 2.0f);
  EXPECT_EQ(bracket.exposureTime, 8000u);
  EXPECT_EQ(bracket.gainLimit, 16.0f);
  EXPECT_EQ(bracket.sawb, 1);
  EXPECT_EQ(At<uint32_t>(&params, 8 + 340), 3u);
  EXPECT_EQ(At<uint8_t>(&params, 1028), 1);
}

TEST(AEBracketingParams, RepeatSequenceEntriesFollowTheCounts) {
  auto sequence = Zeroed<sAEProjectorRepeatSequenceParams>();
  sequence.count = 4;
  sequence.tagStep = 1;
  sequence.floodCount = 2;
  sequence.strobeTypes[3] = 6;
  EXPECT_EQ(At<uint32_t>(&sequence, 0), 0x020104u);
  EXPECT_EQ(At<uint32_t>(&sequence, 4 + 12), 6u);
}

TEST(TimeMachineSnapShot, ListsFollowTheRequest) {
  auto snapshot = Zeroed<sTimeMachineSnapShot>();
  snapshot.retain = 1;
  snapshot.count = 3;
  snapshot.selectionType = 2;
  snapshot.presentationTime = 0x0000000100000002;
  snapshot.bracketingMode = 0xFFFFFFFF;
  snapshot.captureTag = 1u << 17;
  snapshot.listMode = 1;
  snapshot.queueIndices[2] = -1;
  snapshot.frameTypes[7] = 1;
  snapshot.channelMask = 0x3;
  EXPECT_EQ(At<uint32_t>(&snapshot, 4), 3u << 16 | 1);
  EXPECT_EQ(At<uint16_t>(&snapshot, 8), 2);
  EXPECT_EQ(At<uint64_t>(&snapshot, 16), 0x0000000100000002u);
  EXPECT_EQ(At<uint32_t>(&snapshot, 28), 1u << 17);
  EXPECT_EQ(At<int8_t>(&snapshot, 38), -1);
  EXPECT_EQ(At<uint32_t>(&snapshot, 44 + 28), 1u);
  EXPECT_EQ(At<uint32_t>(&snapshot, 76), 3u);
}

TEST(GeneralProcessRequestInfo, OneOutputPerOperationFitsItsBuffer) {
  auto info = Zeroed<sGeneralProcessRequestInfo>();
  int markers[kGeneralProcessOperations + 3];
  auto buffer = [&](int i) { return reinterpret_cast<vrm::CBuffer*>(&markers[i]); };
  info.operationCount = kGeneralProcessOperations;
  info.operationList = buffer(0);
  info.actionList = buffer(1);
  info.outputMetadata = buffer(2);
  info.requestTime = 123456789;
  for (unsigned i = 0; i < kGeneralProcessOperations; ++i) {
    info.outputs[i] = buffer(3 + i);
  }
  EXPECT_EQ(info.outputs[15], buffer(18));
  EXPECT_EQ(info.actionList, buffer(1));
  EXPECT_EQ(info.requestTime, 123456789u);
  EXPECT_LE(sizeof info, 176u);
}

TEST(LTMMetaDataBuffer, TheOverlayFindsItsThreeCurvesInOrder) {
  auto buffer = std::make_unique<sLTMMetaDataBuffer>();
  std::memset(buffer.get(), 0, sizeof *buffer);
  buffer->meanCurveAddress = buffer->meanCurveTable;
  buffer->globalCurveAddress = buffer->globalCurveTable;
  buffer->globalCurveEncodedAddress = buffer->globalCurveEncodedTable;
  buffer->globalCurveTable[256] = 65535;
  buffer->frameNumber = 1234;
  buffer->dataValid = 1;

  // Three consecutive pointers: average local, global and RGB curves.
  const auto* curves = &buffer->meanCurveAddress;
  EXPECT_EQ(curves[0], buffer->meanCurveTable);
  EXPECT_EQ(curves[1][256], 65535);
  EXPECT_EQ(curves[2], buffer->globalCurveEncodedTable);
  EXPECT_EQ(std::size(buffer->localTable), 64u * 736);  // 64 rows at the largest pitch
  EXPECT_EQ(At<uint32_t>(buffer.get(), sizeof *buffer - 4), 1234u);
}

TEST(MsBEInitParam, LevelsThenTheRegisterValues) {
  auto param = Zeroed<sMsBEInitParam>();
  param.extraChannels = 4;
  param.size[4] = 0x1000;
  param.address[0] = 0x1'2345'6780;
  param.address[4] = 0x40;
  param.valueA = 684;
  param.valueB = 513;
  EXPECT_EQ(At<uint32_t>(&param, 0), 4u);
  EXPECT_EQ(At<uint32_t>(&param, 20), 0x1000u);
  EXPECT_EQ(At<uint32_t>(&param, 24), 0x23456780u);  // the programmed low half
  EXPECT_EQ(At<uint64_t>(&param, 56), 0x40u);
  EXPECT_EQ(At<uint32_t>(&param, 64), 684u);
  EXPECT_EQ(At<uint32_t>(&param, 68), 513u);
}

}  // namespace
}  // namespace irisk
