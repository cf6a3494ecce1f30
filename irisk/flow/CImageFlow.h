// The image flow as the product controller drives it: it builds, binds and tears down each
// channel's graph, takes the pools and pipes that the controller makes for a channel, and runs the
// channel's face detection and local raw buffers. The generation's flow derives from it.
//
// The operations here are those that the controller's generation-neutral layer calls; the flow's
// own graph building is the generation's.
#pragma once

#include <cstdint>

#include "irisk/flow/flow_numbers.h"
#include "irisk/records/capture_modes.h"
#include "vrm/core/CObject.h"

namespace vrm {
class CBufferPool;
class CPipe;
}  // namespace vrm

namespace irisk {

class CICBase;
class CLensController;
class CMotionCaptureBase;

class CImageFlow : public vrm::CObject {
 public:
  using CObject::CObject;

  // The flow as a whole.
  virtual int Start() = 0;
  virtual int Stop() = 0;
  virtual int Setup() = 0;
  virtual int SetupAE() = 0;
  virtual int SetupAWB() = 0;
  virtual int TearDown() = 0;

  // A channel's hardware and streaming.
  /// Refreshes what the flow keeps of the channel's sensor from its capture filter; whether the
  /// channel has a sensor.
  virtual bool GetSensorInfo(uint32_t channel) = 0;
  /// Starts the channel's camera; a later wait for the hardware finishes it.
  virtual int SetupHardware(uint32_t channel) = 0;
  virtual int ChannelStart(uint32_t channel, eStreamingMode mode) = 0;
  virtual int ChannelStop(uint32_t channel) = 0;
  virtual int StatAlgoControlReset(uint32_t channel) = 0;
  virtual int ImageCaptureLocalRawOutDisable(uint32_t channel) = 0;

  // What the flow made at construction; null for what it has not.
  virtual CICBase* ICGet(uint32_t channel) const = 0;
  virtual CMotionCaptureBase* MotionCaptureGet() const = 0;
  virtual CLensController* LensControllerGet() const = 0;

  // A channel's graph.
  virtual int Bind(uint32_t channel) = 0;
  virtual int Unbind(uint32_t channel) = 0;
  virtual int BindSink(uint32_t channel) = 0;
  virtual int UnbindSink(uint32_t channel) = 0;
  virtual int BindVFlowOutputVio(uint32_t channel) = 0;
  virtual int UnbindVFlowOutputVio(uint32_t channel) = 0;
  /// Places a pool that the controller made into the channel's pool table; null clears the place.
  virtual int BindDynamicBufferPool(uint32_t channel, CImageFlowDynamicPooID id,
                                    vrm::CBufferPool* pool) = 0;
  /// Binds one of the controller's pipes to an input of the channel's graph; null unbinds.
  virtual int BindInput(uint32_t channel, eCImageFlowInput input, vrm::CPipe* pipe) = 0;
  /// Where the channel's capture filter posts its notifications; null unbinds.
  virtual void BindNotificationChannel(uint32_t channel, vrm::CPipe* pipe) = 0;
  /// Whether the channel's graph carries phase-detection data.
  virtual bool PhaseDetectionEnabled(uint32_t channel) const = 0;

  // Face detection, with the kinds of the controller's enable mask.
  virtual uint32_t FDBufferOutputSize() const = 0;
  virtual int FDEnable(uint32_t channel, uint32_t kinds) = 0;
  virtual int FDDisable(uint32_t channel, uint32_t kinds) = 0;
  virtual int FDStart(uint32_t channel, uint32_t kinds) = 0;
  virtual int FDStop(uint32_t channel, uint32_t kinds) = 0;

  // The capture filter's local raw buffers.
  /// `count` buffers of `lines` lines of `lineBytes` bytes for a `width` x `lines` image; `master`
  /// gives the buffers to the group's master, `secondPass` adds a second set of full height.
  virtual int ImageCaptureLocalRawOutEnable(uint32_t channel, uint32_t lineBytes, uint32_t width,
                                            uint32_t lines, uint32_t count, bool packed,
                                            bool master, bool secondPass) = 0;
  virtual int LocalRawPoolSelect(uint32_t channel, eLocalRawPool pool) = 0;
  virtual int ThumbnailBufCountSet(uint32_t channel, uint64_t count) = 0;
  virtual int EnableCommonHRBuffer(uint32_t channel, bool enable) = 0;
  virtual int AllocateBufForSplitPD(uint32_t channel, uint32_t size, uint32_t word,
                                    uint32_t count) = 0;
  virtual int AllocateBufForSifr(uint32_t channel, uint32_t a, uint32_t b) = 0;
  virtual int AllocateBufForIR() = 0;

  // Buffers that properties and configuration ask for.
  virtual int RequestMBNRBuffers(uint32_t channel, uint32_t width, uint32_t height) = 0;
  virtual int RequestVHDRRegistrationBuffers(uint32_t channel, uint32_t width, uint32_t height) = 0;
  virtual int AllocatePDEBuffers() = 0;
  /// The bytes of a channel's depth metadata.
  virtual uint32_t GetDepthMetaDataBufferSize(uint32_t channel) const = 0;

  /// The pool and pipe through which motion samples reach the motion-capture filter; both null
  /// when it has none.
  virtual void MotionCaputreInputInfoGet(vrm::CBufferPool** pool, vrm::CPipe** pipe) = 0;
};

}  // namespace irisk
