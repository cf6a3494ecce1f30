// The LPDP serial-link receiver of generation 12: five link controllers, their back ends, the
// lane routing and the two PHYs of six lanes each, with link training per camera channel, and
// the sideband drivers of its five units.

#pragma once

#include <cstdint>

#include "irisk/bases/CDeviceDriver.h"

namespace irisk {

class CSideBandInDrv;
class CSideBandOutDrv;

/// The PHY-lane programming and equalisation that the generation-12 receiver builds on.
class CLPDP : public CDeviceDriver {
 public:
  static constexpr int kLanes = 12;

  CLPDP(const char* name, vrm::CObject* parent, uint64_t registerBase)
      : CDeviceDriver(name, parent, registerBase) {}

  virtual int ReceiverTuningSet(uint32_t trim0, uint32_t trim1);

 protected:
  uint32_t receiverTrim_[2] = {8, 8};
};

class CLPDPWexa : public CLPDP {
 public:
  using Callback = void (*)(void* user, uint32_t status);

  static constexpr uint64_t kReceiverTop = 0x2'2BC1'0000;
  static constexpr int kLinkControllers = 5;
  static constexpr int kSidebands = 5;

  CLPDPWexa(const char* name, vrm::CObject* parent);
  ~CLPDPWexa() override;

  void Info() const override;
  int Reset() override;
  int Standby(bool enter) override;

  /// 0 when trained; 2 when a PHY or lane did not come up or the rate was refused.
  virtual int LinkTraining(uint32_t channel);
  virtual int PowerOn(uint32_t channel);
  virtual int PowerOff(uint32_t channel);
  virtual void InstallCallback(Callback, void*) {}
  virtual void PHYExternalFilterEnable(bool enable) { externalFilter_ = enable; }
  virtual int PHYAdaptiveEqualization(uint32_t channel);
  virtual int PHYLaneConfig(uint32_t channel, uint64_t linkRate);
  virtual void ResolSet(uint32_t height, uint32_t width);
  virtual void LinkRateOverrideSet(uint64_t bitsPerSecond) { linkRateOverride_ = bitsPerSecond; }

  CSideBandInDrv* SideBandInGet(uint32_t index) const;
  CSideBandOutDrv* SideBandOutGet(uint32_t index) const;

 protected:
  uint32_t equalisationMode_ = 1;
  uint32_t equalisationA_ = 10;
  uint32_t equalisationB_ = 12;
  uint32_t dfe_[3] = {};
  uint32_t adaptiveDfeMode_ = 7;
  uint8_t coefficientReadback_ = 0;
  uint8_t boardEqualisation_ = 1;
  Callback callback_ = nullptr;
  void* user_ = nullptr;
  uint8_t externalFilter_ = 0;
  uint32_t frameHeight_ = 1080;
  uint32_t frameWidth_ = 1920;
  uint8_t coefficientCapture_ = 1;
  uint64_t linkRateOverride_ = 0;
  int32_t phyUsers_[2] = {};
  uint32_t adaptedCoefficients_[6][kLanes] = {};
  CSideBandInDrv* sidebandIn_[kSidebands] = {};
  CSideBandOutDrv* sidebandOut_[kSidebands] = {};
};

}  // namespace irisk
