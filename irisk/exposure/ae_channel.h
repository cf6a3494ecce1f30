// The exposure filter's two records of each channel it serves: `sCAEDesc`, the frame in flight and
// the state machine's context, and `sCAERec`, the exposure state that commands change. Both are
// zero-filled when allocated and touched only on the filter's task.
#pragma once

#include <cstdint>

#include "irisk/exposure/ae_update.h"
#include "irisk/records/ae_bracketing.h"
#include "irisk/records/ae_params.h"
#include "irisk/records/face_descriptor.h"
#include "vrm/io/sCIOObjectCmd.h"

namespace vrm {
class CBuffer;
struct sFSM;
}  // namespace vrm

namespace irisk {

class CAEOrvak;
class CAEAFE;
class CFlickerDetection;
struct sAEMetaDataExt;
struct sAEUnifiedBracketingParams;
struct sAEMultiChUnifiedBracketingParams;

inline constexpr unsigned kAEFrameBuffers = 14;
inline constexpr unsigned kAEPayloadBytes = 64;

/// Indices of a frame's buffers in the message from the capture side.
enum eAEFrameBuffer : unsigned {
  kAEBufferStatistics = 0,
  kAEBufferMetaData = 1,
  kAEBufferHostMetaData = 2,
  kAEBufferReferenceHostMetaData = 4,
};

struct sCAEDesc {
  CAEOrvak* owner;
  uint64_t channel;
  uint64_t bufCount;  // 0: no frame
  vrm::CBuffer* bufs[kAEFrameBuffers];
  uint8_t payload[kAEPayloadBytes];  // byte 37 is the still-capture type
  uint32_t payloadBytes;
  CFlickerDetection* pFlicker;
  uint8_t preflashFirst;
  uint8_t fullUpdateNext;
  uint8_t expBiasPending;
  uint64_t lockedEIT;
  uint8_t bktIndex;
  uint8_t bktBatchEnd;
  uint64_t bktBaseEIT;
  uint8_t waitBktLast;
  uint8_t waitBktLastCountdown;
  uint8_t waitRestore;
  uint8_t bumpCounterOnRestore;
  uint32_t stableMinFrames;
  uint32_t stableMaxFrames;
  uint32_t flashParams[4];  // preflash phase 1 minimum and maximum, phase 2 minimum and maximum
  uint32_t preflashRef;
  uint16_t preflashRef2;
  uint32_t photometerFlickerFreq;  // 0 none, 0xFFFFFFFF not available
  uint32_t hostFlickerFreq;
  uint32_t framesSkipped;
  uint32_t lastRequest;
  uint32_t inRequest;
  uint32_t inStatus;
  uint32_t inCounter;
  uint8_t suspendPending;
  uint8_t updatePending;
  uint32_t consecutiveSkips;
  uint8_t lastFrameValid;
  uint32_t flickerFreq;  // given to the engine each frame
  uint32_t biasAux;
  uint32_t configInfo;
  uint8_t splitPDFlag;
  uint8_t intermediateGainEnable;
  // Kept at the end of a frame, whose buffers are then released.
  uint8_t heldFrameValid;
  uint32_t heldFastFocus;
  uint8_t heldLockDeferral;
  // The senders kept waiting: a lock until it takes effect, a converge-and-save until the
  // exposure is stable. Each is answered on its own.
  vrm::sDeferredCmd suspendAck;
  vrm::sDeferredCmd convergeAck;
};

struct sCAERec {
  CAEOrvak* owner;
  uint64_t channel;
  CAEAFE* pEngine;
  vrm::sFSM* pFSM;
  vrm::CBuffer* pOutBuf;
  uint8_t manualPending;
  uint32_t manual[5];
  // Copies of the bracketing commands' records, read for as long as the capture runs.
  struct {
    uint32_t mode;  // eAEBracketingMode: chooses the parameter set below
    sAEBracketingParams legacy;
    sAEUnifiedBracketingParams unified;
    sAEMultiChUnifiedBracketingParams multiChannel;
  } bkt;
  sFlashAEParams savedParams;
  // The frame's faces as the engine takes them.
  sCIspFDProcDescr faceDescriptor;
  sCIspFDProcFaceDescr faces[10];
  sAEFlashManualExposure manualFlash;
  uint32_t operationMode;
  sAEMetaDataExt* pOutMeta;  // only while a frame of the channel is handled
  // An output has been prepared since construction or the last reset. The output pointer goes
  // when the frame's buffers do; this keeps what it told the other channels and the commands.
  uint8_t hasOutput;
  uint32_t framesReceived;
  uint8_t sbFirst;
  uint16_t aeCounter;
  uint8_t locked;
  uint8_t biasMode;
  uint8_t sessionId;  // 0xFF: none
  SensorConfigParams sensor;
  uint8_t stopped;
  uint8_t parked;  // the stream is paused in standby: no frame comes until it starts again
  uint32_t flickerHoldOff;
  uint32_t prevLuxLevel;
};

}  // namespace irisk
