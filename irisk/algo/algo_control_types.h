// The numbers and records through which algorithm control meets the rest of the pipeline: its pins,
// the states and events of its per-channel machines, the multi-pass and multi-step modes, and the
// payloads of the messages that it takes from the statistics filters and hands to the flows.
//
// Pins are numbered within a port: an input is (channel, port, type) and an output (channel, 0,
// type). The capture, statistics and camera-control filters and the image flow bind them by those
// three numbers; nothing outside the filter sees a flat pin index.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/records/flow_numbers.h"

namespace irisk {

inline constexpr unsigned kAlgoControlMaxChannels = 6;  // the tuning look-up stops at channel 5
inline constexpr unsigned kAlgoControlInputPorts = 2;
inline constexpr unsigned kAlgoControlOutputPorts = 1;
inline constexpr unsigned kAlgoControlInputTypes = 14;
inline constexpr unsigned kAlgoControlOutputTypes = 18;
inline constexpr unsigned kAlgoControlPoolsPerChannel = 5;
inline constexpr unsigned kAlgoControlQueueDepth = 16;  // as the image flow makes it
inline constexpr unsigned kAlgoControlStackBytes = 10240;
inline constexpr unsigned kAlgoControlPriorityAboveFlow = 5;

// The input pin types (`eCAlgoControlInputPin`) and output pin types (`eCAlgoControlOutput`)
// are the image flow's numbers, by which it binds them. Input 10 and output 8 are never bound.
inline constexpr unsigned kAlgoControlStatPort = 0;   // the statistics pins 4 and 5
inline constexpr unsigned kAlgoControlFramePort = 1;  // every other bound input

/// Per-channel buffer pools that the image flow binds; pool 2 gives the slave face results.
inline constexpr unsigned kAlgoControlSlaveFDPool = 2;

/// States of a channel's machine. PROCESS is never a resting state.
enum eCAlgoControlChState : uint32_t {
  CALGOCONTROL_CHSTATE_STOPPED = 0,
  CALGOCONTROL_CHSTATE_IDLE = 1,
  CALGOCONTROL_CHSTATE_PROCESS = 2,
  CALGOCONTROL_CHSTATE_WAIT_GO = 3,
  CALGOCONTROL_CHSTATE_WAIT_RESOURCE = 4,
};

/// Events of a channel's machine; 5 and 6 are not used.
enum eCAlgoControlChEvent : uint32_t {
  CALGOCONTROL_CHEV_START = 0,
  CALGOCONTROL_CHEV_STOP = 1,
  CALGOCONTROL_CHEV_FRAME = 2,
  CALGOCONTROL_CHEV_DONE = 3,
  CALGOCONTROL_CHEV_GO = 4,
  CALGOCONTROL_CHEV_NEXT_PASS = 7,
  CALGOCONTROL_CHEV_NEXT_STEP = 8,
  CALGOCONTROL_CHEV_RESOURCE_RETRY = 9,
  CALGOCONTROL_CHEV_NO_RESOURCE = 10,
  CALGOCONTROL_CHEV_DONE_WAIT_GO = 11,
};

/// Multi-pass modes and their pass counts.
enum eMultiPassMode : uint32_t {
  kMultiPassNone = 0,
  kMultiPassMode1 = 1,
  kMultiPassMode2 = 2,  // white balance, LTM and tone curve from earlier passes
  kMultiPassMode3 = 3,
  kMultiPassMode4 = 4,  // reflowed white balance
};
inline constexpr unsigned kMultiPassModes = 5;
inline constexpr uint8_t kMultiPassCounts[kMultiPassModes] = {1, 2, 5, 3, 3};

/// Multi-step modes, each a frame's pipeline mode, and their step counts.
enum eMultiStepMode : uint32_t {
  kMultiStepNone = 0,
  kMultiStepMode1 = 1,
  kMultiStepHR = 2,
  kMultiStepPyramid = 3,
  kMultiStepHold = 4,  // hold-until-released frames
  kMultiStepTileGDC = 5,
};
inline constexpr unsigned kMultiStepModes = 6;
inline constexpr uint8_t kMultiStepCounts[kMultiStepModes] = {1, 9, 2, 3, 2, 3};

/// The data a pass may wait for, as bits of `dataExp` and `dataAct`.
namespace mp_data {
inline constexpr uint32_t kLtm = 1 << 0;
inline constexpr uint32_t kAwb = 1 << 1;
inline constexpr uint32_t kToneCurve = 1 << 3;
}  // namespace mp_data

/// The three per-use-case parameter sets (noise reduction, RNF strength, ...).
enum eAlgoControlUseCase : uint32_t {
  kUseCaseVideo = 0,
  kUseCaseStill = 1,
  kUseCaseStillAlternate = 2,
};
inline constexpr unsigned kAlgoControlUseCases = 3;

/// The outputs of the back-end scaler.
enum eBackEndOutput : uint32_t {
  kBackEndOutput0 = 0,
  kBackEndOutput1 = 1,
  kBackEndOutput2 = 2,
};
inline constexpr unsigned kBackEndOutputs = 3;

/// Trace categories: bits of `traceMask` and entries of `traceLevels`.
enum eAlgoControlTrace : uint32_t {
  kTraceStillCap = 0,
  kTraceMultiPass = 1,
  kTraceCmd = 2,
  kTraceIo = 3,
  kTraceGdc = 4,
  kTraceDepth = 5,
  kTraceAwbReflow = 6,
  kTraceNegStats = 7,
  kTraceHdrScore = 8,  // has no level byte
};
inline constexpr unsigned kTraceLevels = 8;

/// References in the table that a statistics message's buffer carries as its payload.
inline constexpr unsigned kStatTableSlots = 15;

/// The payload of a statistics message on CALGOCONTROL_INPUT_STAT or _STAT_STILL.
struct sAlgoControlStatPayload {
  uint64_t reserved0;
  uint32_t requestId;    // the engine request of the frame
  uint8_t droppedCount;  // non-zero: the engine did not process the frame
  uint8_t reserved1[3];
  uint32_t multiPassMode;
  uint32_t multiStepMode;
  uint8_t passIndex;
  uint8_t stepIndex;
  uint8_t reserved2[14];
};
ASSERT_OFFSET(sAlgoControlStatPayload, requestId, 8);
ASSERT_OFFSET(sAlgoControlStatPayload, droppedCount, 12);
ASSERT_OFFSET(sAlgoControlStatPayload, multiPassMode, 16);
ASSERT_OFFSET(sAlgoControlStatPayload, multiStepMode, 20);
ASSERT_OFFSET(sAlgoControlStatPayload, passIndex, 24);
ASSERT_OFFSET(sAlgoControlStatPayload, stepIndex, 25);
ASSERT_SIZE(sAlgoControlStatPayload, 40);

/// `sAlgoControlProcessedFrame::flags`.
namespace processed_flags {
inline constexpr uint8_t kRequestBit0 = 1 << 0;  // bit 0 of the request's flags
inline constexpr uint8_t kMbnrApplied = 1 << 1;
inline constexpr uint8_t kNotRequestBit2 = 1 << 2;
inline constexpr unsigned kKindShift = 3;  // 3 bits: the request kind
}  // namespace processed_flags

/// The payload of a finished frame's outgoing entry; statistics find the entry by `requestId`.
struct sAlgoControlProcessedFrame {
  uint16_t requestId;
  uint16_t reserved0;
  uint32_t requestWord0;  // words 0 and 1 of the frame request
  uint32_t requestWord1;
  uint8_t hithInfo[24];  // the generation layer's histogram-and-thumbnail layout
  // Bits 0-3 the multi-pass mode, 4-7 the pass, 8-11 the multi-step mode, 12-15 the step.
  uint16_t passStep;
  uint8_t flags;         // processed_flags
  uint8_t statsEnables;  // bits 0-5: the frame's decimation enables 2 to 7
};
ASSERT_OFFSET(sAlgoControlProcessedFrame, requestWord0, 4);
ASSERT_OFFSET(sAlgoControlProcessedFrame, requestWord1, 8);
ASSERT_OFFSET(sAlgoControlProcessedFrame, hithInfo, 12);
ASSERT_OFFSET(sAlgoControlProcessedFrame, passStep, 36);
ASSERT_OFFSET(sAlgoControlProcessedFrame, flags, 38);
ASSERT_OFFSET(sAlgoControlProcessedFrame, statsEnables, 39);
ASSERT_SIZE(sAlgoControlProcessedFrame, 40);

/// `sAlgoControlFlowFrame::flags`.
namespace flow_frame_flags {
inline constexpr uint8_t kRequestBit0 = 1 << 0;
inline constexpr uint8_t kMbnrApplied = 1 << 3;
inline constexpr uint8_t kStepOrHr = 1 << 4;  // video: the step that ends a sequence; still: HR
}  // namespace flow_frame_flags

/// The payload of the 8-buffer frame message that goes to a flow.
struct sAlgoControlFlowFrame {
  uint32_t frameNumber;
  uint32_t processedWord2;  // word 2 of the outgoing payload
  uint8_t reserved0[24];
  uint8_t passIndex;  // still flow; 0 for the video flow
  uint8_t stepIndex;
  uint8_t reserved1;
  uint8_t orderingGroup;
  uint8_t reserved2;
  uint8_t requestKind;
  uint8_t flags;  // flow_frame_flags
  uint8_t reserved3;
};
ASSERT_OFFSET(sAlgoControlFlowFrame, passIndex, 32);
ASSERT_OFFSET(sAlgoControlFlowFrame, stepIndex, 33);
ASSERT_OFFSET(sAlgoControlFlowFrame, orderingGroup, 35);
ASSERT_OFFSET(sAlgoControlFlowFrame, requestKind, 37);
ASSERT_OFFSET(sAlgoControlFlowFrame, flags, 38);
ASSERT_SIZE(sAlgoControlFlowFrame, 40);

/// Buffers of the frame message, as the flows read them.
enum eAlgoControlFlowBuffer : uint32_t {
  kFlowBufferImage = 0,
  kFlowBufferMetadata = 1,
  kFlowBufferParameters = 2,
  kFlowBufferReprocessSource = 3,
  kFlowBufferHrCompanionA = 4,
  kFlowBufferHrCompanionB = 5,
  kFlowBufferStillCompanion = 6,
  kFlowBufferCompanion = 7,
};
inline constexpr unsigned kFlowFrameBuffers = 8;

/// Buffer slots of a frame request, as the capture side fills them.
enum eAlgoControlRequestSlot : uint32_t {
  kRequestSlotImage = 0,
  kRequestSlotMetadata = 1,
  kRequestSlotParameters = 2,
  kRequestSlotHrB = 3,
  kRequestSlotCaptureCompanion = 4,
  kRequestSlotReprocessSource = 5,
  kRequestSlotStillCompanion = 6,
  kRequestSlotHrA = 7,
  kRequestSlotAlternateImage = 8,
  kRequestSlotCompanion = 10,
};
/// Two more slots carry the statistics-header copies, so a request carries at most 12.
inline constexpr unsigned kRequestMaxBuffers = 12;

/// The LTM parameters that a multi-pass still carries in its parameter buffer (request slot 2) for
/// the generation layer's tone-mapping set-up. The buffer begins with the offsets of three
/// sub-blocks; an offset of 0 means the frame has no such sub-block.
struct sLtmParamOffsets {
  uint32_t grid;
  uint32_t tone;
  uint32_t third;
};
ASSERT_SIZE(sLtmParamOffsets, 12);

/// The grid sub-block; the grid and then a 257-entry u16 curve follow it.
struct sLtmGridParams {
  uint8_t valid;
  uint8_t packed;  // the grid is one copy of stride x rows bytes
  uint16_t cellsX;
  uint16_t cellsY;
  uint16_t reserved0;
  uint32_t rowStride;  // bytes
  uint32_t gain256;    // the result's curve gain x 256
  uint32_t residual256;
  uint64_t exposureIndex;
  uint8_t cameraIndex;
  uint8_t reserved1;
  uint16_t sceneLevel;
  uint32_t cellEntries;  // 92 for the wide format, else 65
  uint32_t constant[2];  // 65, and 27 for the wide format, else 0
  float zero[2];
  uint32_t frameNumber;  // written only for a valid result
};
ASSERT_OFFSET(sLtmGridParams, exposureIndex, 24);
ASSERT_SIZE(sLtmGridParams, 64);

/// The tone sub-block.
struct sLtmToneParams {
  uint8_t valid;
  uint8_t hlgGamma;
  uint16_t reserved;
  uint32_t frameTag;
  uint16_t meanCurve[65];
  uint16_t rgbCurve[257];  // with the LTM-RGB tone curve
};

/// The 16-byte payload of a face-detection result message.
struct sAlgoControlFDPayload {
  uint32_t word[4];  // word 0 passes to a slave result; 1, 2 its width and height; 3 its faces
};
ASSERT_SIZE(sAlgoControlFDPayload, 16);

inline constexpr unsigned kFDConfigBytes = 544;
inline constexpr unsigned kFDMaxFaces = 11;
inline constexpr unsigned kFDHeaderWords = 13;
inline constexpr unsigned kFDFaceRecordBytes = 104;
inline constexpr unsigned kFDFacesOffset = 100;

}  // namespace irisk
