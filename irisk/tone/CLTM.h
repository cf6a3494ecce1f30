// The local tone-mapping filter: it owns a tone-mapping driver and feeds it each frame's colour
// statistics, metadata and faces; the driver computes the frame's tables into a buffer of pool 0,
// which goes out on output 0 (to the frame history, and from there to algorithm control).
// `CLTMWexa` is the generation that this system builds; it takes its frames on input 1.
//
// Commands reach the filter's task through the proxies below, which wait without limit, except
// FilterStrengthSet, which may be posted without waiting. A property-515 write is answered only
// after the next buffer has gone out, or at once when the filter stops, or with -1 when no buffer
// has gone out within the bound: the frames of a running stream may never reach the filter, and
// its sender, the command controller, would then never take another command.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/bases/proxies/CAFilterBase.h"
#include "irisk/records/face_descriptor.h"
#include "irisk/tone/CLTMDrv.h"
#include "vrm/port/kernel.h"

namespace vrm {
class CBuffer;
}

namespace irisk {

struct sMetaData;

// The driver reads the descriptor and the face records at these places.
ASSERT_OFFSET(sCIspFDProcDescr, width, kFdDescriptorWidthOffset);
ASSERT_OFFSET(sCIspFDProcDescr, height, kFdDescriptorHeightOffset);
ASSERT_OFFSET(sCIspFDProcDescr, faceCount, kFdDescriptorCountOffset);
ASSERT_SIZE(sCIspFDProcFaceDescr, kFdFaceRecordBytes);

/// The two bytes of the driver's configuration command.
struct sLTMConfigureParams {
  uint8_t first;
  uint8_t second;
};

namespace ltm_cmd {

struct sInitParamsArgs {
  uint16_t width;
  uint16_t height;
  uint32_t mode;  // eLTMMode
};

using InitParamsSet = sCommand<6, sInitParamsArgs>;
using ModeSet = sCommand<7, sValueArgs<uint32_t>>;
using ParamsConfigure = sCommand<8, sLTMConfigureParams>;
using ParamsReset = sCommand<9, sTwoValuesArgs<uint16_t>>;
using DeInit = sCommand<10>;
using FilterStrengthSet = sCommand<11, sValueArgs<uint32_t>>;
using FilterStrengthGet = sCommand<12, sValueArgs<uint32_t>>;
using MSControlEnable = sCommand<13, sValueArgs<uint8_t>>;
using EnableRGBToneCurve = sCommand<14, sValueArgs<uint8_t>>;
using StartRGBToneCurve = sCommand<15>;
using StopRGBToneCurve = sCommand<16>;
using EnableHLGGammaCurve = sCommand<17, sValueArgs<uint8_t>>;
using UpdateSuspend = sCommand<18>;
using UpdateResume = sCommand<19>;
using UpdateStart = sCommand<20>;
using UpdateStop = sCommand<21>;
using NShotUpdate = sCommand<22, sValueArgs<uint16_t>>;
inline constexpr int32_t kLastCommand = 22;

}  // namespace ltm_cmd

class CLTM : public CAFilterBase {
 public:
  static constexpr unsigned kFaces = kLtmFaceMax;
  /// Which driver property 514 selected last, for the whole system.
  static inline uint32_t engineSelector = 0;

  CLTM(const char* name, vrm::CObject* parent, int priority, int inputs, int outputs, int pools);
  ~CLTM() override;

  int DbgLevelSet(int level) override;
  void Info() const override;

  virtual void ProcessFDInput(const sMetaData* meta);
  virtual void ResetInternalState();

  // The proxies: 0, or -1 when the command was refused or could not be kept.
  virtual int InitParamsSet(uint16_t width, uint16_t height, eLTMMode mode);
  virtual int ParamsReset(uint16_t width, uint16_t height);
  virtual int ModeSet(eLTMMode mode);
  virtual int ParamsConfigure(const sLTMConfigureParams* params);
  virtual int DeInit();
  /// Posts without waiting unless `now` is clear, which keeps it for the next frame.
  virtual int FilterStrengthSet(uint32_t strength, bool now);
  virtual int FilterStrengthGet(uint32_t* strength);
  virtual int MSControlEnable(bool on);
  virtual int EnableRGBToneCurve(bool on);
  virtual int StartRGBToneCurve();
  virtual int StopRGBToneCurve();
  virtual int EnableHLGGammaCurve(bool on);
  virtual int ltmUpdateStart();
  virtual int ltmUpdateStop();
  virtual int ltmUpdateSuspend();
  virtual int ltmUpdateResume();
  virtual int ltmNShotUpdate(uint16_t count);

  CLTMDrv* Engine() const { return engine_; }
  bool UpdateSuspended() const { return bUpdateSuspended; }
  bool OneShotPending() const { return oneShotPending_; }
  bool RgbToneCurveEnabled() const { return rgbToneCurveEnabled_; }
  bool MSControl() const { return msControl_; }
  const sCIspFDProcDescr& FaceDescriptor() const { return faceDescriptor_; }
  const sCIspFDProcFaceDescr& Face(unsigned i) const { return faces_[i]; }

 protected:
  void Started() override;
  void Stopped() override;
  void BufferProcessor(uint64_t input, uint64_t count, vrm::CBuffer** buffers, uint64_t length,
                       void* payload) override;
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* record) override;
  /// The one-shot's time-out: a property-515 write that no buffer has answered is answered with -1.
  int SignalProcessor(vrm::Semaphore signal) override;

  /// Posts the frame's buffer on output 0, and answers a pending property-515 write after it.
  /// With `dropOldest`, a full pipe gives up its oldest message for the new one.
  void LtmBufferPost(vrm::CBuffer* buffer, bool dropOldest);
  void InputsRelease(uint64_t count, vrm::CBuffer** buffers);

  CLTMDrv* engine_ = nullptr;          // the driver in use
  CLTMDrv* owned_ = nullptr;           // the one this filter made, deleted with it
  CLTMDrv* selectable_[2] = {};        // property 514's choices; this generation fills neither
  vrm::Semaphore oneShotTimeout_ = 0;  // signalled by oneShotTimer_; given to the task's Spawn
  vrm::Timer oneShotTimer_ = 0;        // 0 without the kernel's timer pool

 private:
  void Run(uint64_t type, uint64_t length, void* record);
  int PropertyWriteRun(sPropertyArgs& property);
  // The command table, by code; each returns the command's status.
  int CmdReset(void* record);
  int CmdUpdateSuspend(void* record);
  int CmdUpdateResume(void* record);
  int CmdPropertyWrite(void* record);
  int CmdPropertyRead(void* record);
  int CmdInitParamsSet(void* record);
  int CmdModeSet(void* record);
  int CmdParamsConfigure(void* record);
  int CmdParamsReset(void* record);
  int CmdDeInit(void* record);
  int CmdFilterStrengthSet(void* record);
  int CmdFilterStrengthGet(void* record);
  int CmdMSControlEnable(void* record);
  int CmdEnableRGBToneCurve(void* record);
  int CmdStartRGBToneCurve(void* record);
  int CmdStopRGBToneCurve(void* record);
  int CmdEnableHLGGammaCurve(void* record);
  int CmdLtmUpdateSuspend(void* record);
  int CmdLtmUpdateResume(void* record);
  int CmdLtmUpdateStart(void* record);
  int CmdLtmUpdateStop(void* record);
  int CmdLtmNShotUpdate(void* record);
  void OneShotAnswer();

  bool oneShotPending_ = false;
  vrm::sDeferredCmd oneShotCommand_{};
  bool msControl_ = false;
  bool rgbToneCurveEnabled_ = false;
  sCIspFDProcDescr faceDescriptor_{};
  sCIspFDProcFaceDescr faces_[kFaces] = {};
};

class CLTMWexa : public CLTM {
 public:
  static constexpr uint64_t kStackSize = 4608;
  static constexpr int kPriority = 120;

  CLTMWexa(const char* name, vrm::CObject* parent, int priority);
  ~CLTMWexa() override;

 protected:
  void BufferProcessor(uint64_t input, uint64_t count, vrm::CBuffer** buffers, uint64_t length,
                       void* payload) override;
};

}  // namespace irisk
