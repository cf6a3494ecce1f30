// The depth-histogram filter of the time-of-flight camera's channel ("DepthHist05"). Once enabled,
// every frame's input set from the capture returns one buffer of its pool ("DHPPool") to the
// capture on its output ("DHPOut"), which releases it; the filter writes nothing into that buffer.
// On the host's request it assembles the projector-compliance report from the ToF sensor, the
// laser's driver and the board's power supply.
//
// Created disabled and without devices: the image flow gives it the channel's sensor and strobe
// when the hardware is ready, and enables it when the channel starts. Commands and frames run on
// the filter's own task; the proxies wait without limit, so the compliance query never overlaps a
// frame and the rails it switches on are off again before it returns.
#pragma once

#include <cstdint>

#include "irisk/bases/proxies/CAFilterBase.h"

namespace irisk {

class CImageSensor;
class CStrobeDriver;
struct sCIspTofProjectorCompliance;

namespace depth_hist_cmd {

/// The devices, by address, behind the channel and the run-now mark.
struct sDevicesArgs {
  uint64_t sensor;  // CImageSensor*
  uint64_t strobe;  // CStrobeDriver*
};

using EnableSet = sCommand<6, sValueArgs<uint8_t>>;
using EnableGet = sCommand<7, sValueArgs<uint8_t>>;
using TaskPrioritySet = sCommand<8, sValueArgs<uint32_t>>;
using TofProjectorComplianceGet = sCommand<9, sValueArgs<uint64_t>>;  // the record, by address
using SetupDevice = sCommand<10, sDevicesArgs>;
inline constexpr int32_t kLastCommand = 10;

}  // namespace depth_hist_cmd

class CDepthHistProc : public CAFilterBase {
 public:
  static constexpr uint64_t kStackSize = 1792;

  CDepthHistProc(const char* name, vrm::CObject* parent, int priority);
  ~CDepthHistProc() override;

  // The proxies; each returns the command's status.
  int SetupDeviceByChannel(unsigned channel, CImageSensor* sensor, CStrobeDriver* strobe);
  int EnableSet(bool enable, bool now);
  int TofProjectorComplianceGet(unsigned long channel, sCIspTofProjectorCompliance* record);

  void Initialization();
  void Info() const override;
  bool Enabled() const { return enabled_ != 0; }

 protected:
  void Started() override;
  void Stopped() override;
  void BufferProcessor(uint64_t input, uint64_t count, vrm::CBuffer** buffers, uint64_t length,
                       void* payload) override;
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* record) override;

 private:
  void Run(uint64_t type, uint64_t length, void* record);
  // The command table, by code.
  void CmdReset(void* record);
  void CmdUpdateSuspend(void* record);
  void CmdUpdateResume(void* record);
  void CmdPropertyWrite(void* record);
  void CmdPropertyRead(void* record);
  void CmdEnableSet(void* record);
  void CmdEnableGet(void* record);
  void CmdTaskPrioritySet(void* record);
  void CmdTofProjectorComplianceGet(void* record);
  void CmdSetupDevice(void* record);
  void SensorFieldsFill(sCIspTofProjectorCompliance& record) const;
  void PowerFieldsFill(sCIspTofProjectorCompliance& record) const;

  uint8_t enabled_ = 0;
  CImageSensor* sensor_ = nullptr;  // the channel's, not owned
  CStrobeDriver* strobe_ = nullptr;
};

}  // namespace irisk
