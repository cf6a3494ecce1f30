// The calibration algorithm task "PCEAlgoT": it takes the depth filter's requests (a request
// buffer and the engine's matched points of a wide-superwide pair), fits the epipolar constraint
// of the two rear cameras and posts the accumulated correction to the capture filter and back
// to the depth filter. It runs only the fitting; the depth filter's task does everything else.
#pragma once

#include <cstdint>

#include "irisk/depth/depth_geometry.h"
#include "irisk/depth/depth_records.h"
#include "vrm/io/CMultiFilter.h"

namespace vrm {
class CBuffer;
}  // namespace vrm

namespace irisk {

class CPCEAlgoProcessor : public vrm::CMultiFilter {
 public:
  CPCEAlgoProcessor(const char* name, vrm::CObject* parent, int priority, uint64_t channels);
  ~CPCEAlgoProcessor() override;

  virtual int CmdPropertyWrite(uint32_t property, uint32_t value);
  virtual int CmdPropertyRead(uint32_t property, uint32_t* value);

 protected:
  void ChannelStopped(uint64_t channel) override;
  void BufferProcessor(uint64_t channel, uint64_t count, vrm::CBuffer** buffers, uint64_t length,
                       void* payload) override;
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) override;

 private:
  friend struct CPCEAlgoProbe;  // the native tests' view of the camera pair and the totals

  /// The outputs of a channel: to the capture filter, and back to the depth filter.
  static constexpr uint32_t kOutputCapture = 0;
  static constexpr uint32_t kOutputDepth = 1;

  void CPCEAlgoRunGMSLoop();
  void CPCEAlgoCalcRearCamCalib();
  void CPCEAlgoCalcRearCamCalibWq218();
  void CPCEAlgoGMSLoopEpipolarConstraintFitting();
  void ReleaseHeld();
  /// Posts the totals, for the request of frame `frame`, on `output` of the rear channel.
  void PostResult(uint32_t output, uint32_t frame);

  const sPCEAlgoRequest* request = nullptr;
  const sCIspGMSPoint* points = nullptr;
  uint16_t pointCount = 0;
  CamParams* cameraPair = nullptr;  // two cameras in shared memory, with their own radius tables
  double totalPpx = 0;
  double totalPpy = 0;
  double totalEfl = 1.0;
  uint16_t configId = 0;
  uint32_t heldCount = 0;
  vrm::CBuffer* held[2] = {};  // the request and point buffers of the message in hand
  char* resultText = nullptr;  // 400 bytes in shared memory
};

}  // namespace irisk
