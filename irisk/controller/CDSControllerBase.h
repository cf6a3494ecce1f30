// The product controller as the command controller sees it: the per-channel work behind the host's
// channel commands, the channels' life from set-up to tear-down, and the controller-wide steps of
// start, stop, reset, suspend and resume. The generation layers derive from it; the command
// controller creates one at power-on and calls it only on its own task.

#pragma once

#include <cstdint>

#include "irisk/abi/commands.h"
#include "vrm/core/CObject.h"

namespace vrm {
class CPipe;
struct vrmInterProcMsgBuff;
}  // namespace vrm

namespace irisk {

struct sDSCChannelInfo;

class CDSControllerBase : public vrm::CObject {
 public:
  using CObject::CObject;

  /// Answers one channel command in place; 0 when done. `status` is the command's own status word,
  /// which the command controller merges into the reply.
  virtual int ChannelCommand(sCIspCmdHeader* message, uint32_t length, uint32_t* replyRoom,
                             uint32_t* status, bool internal) = 0;
  /// The streams that a channel word names, each once, in the order they are to be served; their
  /// number. `targets` has room for `room` entries.
  virtual uint32_t MultiChannelCommandCheck(const sCIspCmdChHeader* message, uint32_t* targets,
                                            uint32_t room) = 0;
  virtual void CurrentChannelSet(uint32_t stream) = 0;
  virtual void PrintEnable(bool enable) = 0;

  // The channels' life, each returning 0 on success.
  virtual int ChannelSetup(uint32_t stream) = 0;
  virtual int ChannelReset(uint32_t stream, int mode) = 0;
  virtual int ChannelStart(uint32_t stream) = 0;
  virtual int ChannelStop(uint32_t stream, bool standby) = 0;
  virtual int ChannelTearDown(uint32_t stream) = 0;
  /// Where the stream's flow posts its notifications; null unbinds.
  virtual void NotificationPipeInstall(uint32_t stream, vrm::CPipe* pipe) = 0;
  /// Refreshes the stream's sensor information from the image flow; whether a sensor is there.
  virtual bool GetSensorInfo(uint32_t stream) = 0;
  /// Sets up the image flow's hardware of the stream.
  virtual int SetupHardware(uint32_t stream) = 0;
  /// Null for a stream beyond the count.
  virtual sDSCChannelInfo* ChannelInfoGet(uint32_t stream) = 0;

  // The controller-wide steps.
  virtual int Setup(uint32_t streamMask) = 0;
  virtual int Start() = 0;
  virtual int Stop() = 0;
  virtual int TearDown(uint32_t streamMask) = 0;
  virtual int Reset() = 0;
  virtual int Resume() = 0;

  /// The buffer-pool manager's completion callback, with the product controller as `data`.
  static int BuffersToHost(void* data, const vrm::vrmInterProcMsgBuff* message);
  virtual int BuffersToHostProcess(const vrm::vrmInterProcMsgBuff* message) = 0;

  // What the controller-wide commands and the notifications ask of it.
  virtual void DMAInfo() = 0;
  virtual int SetPreviewFrameRate(uint16_t rate) = 0;
  virtual int SetStatsMaster(uint32_t stream, uint32_t mode) = 0;
  virtual void SetMultiCamBit(uint32_t stream, uint32_t mask, bool set) = 0;
  virtual int EnableMultiCamSession(bool enable, const void* session) = 0;
  virtual int MaxDataRateGet(uint32_t streamMask, uint32_t streamCount, uint32_t* rates) = 0;
  virtual int ProcessMultiCamSessionStatusCommand(void* message) = 0;
  virtual int ProcessMulitCamZoomCommand(void* message, const uint8_t* flags) = 0;
  virtual int PropertyWrite(uint32_t stream, uint32_t property, uint32_t value) = 0;
  virtual int NotificationAckProcess(uint32_t stream, uint32_t kind) = 0;
  virtual int ContextSwitchNotificaiton(uint32_t stream, const uint32_t* parameters) = 0;
};

inline int CDSControllerBase::BuffersToHost(void* data, const vrm::vrmInterProcMsgBuff* message) {
  return static_cast<CDSControllerBase*>(data)->BuffersToHostProcess(message);
}

}  // namespace irisk
