// 'hpai': the chain of the high-power microphones. Besides stepping its nodes (the Vomb and the
// clocks-only PDM device) it powers the audio shim and routes the Vomb's FIFO to the audio DMA.
#pragma once

#include "lumo/audio/chain.h"
#include "lumo/audio/platform/components.h"

namespace lumo {

struct HPMicsRouteInfo {
  static constexpr uint32_t kInvalid = 0xFFFFFFFF;

  uint32_t rxFifoId;
  uint32_t rxChannels;
  uint32_t sampleFormat;
  uint32_t routeIndex;
  uint32_t routeValue;
};

struct HPMicsFifoConfig {
  OrvakLumoAudioDMAComponentFIFO* rxFifoDrv;
  OrvakLumoAudioDMAComponentFIFO::Config* rxFifoCfg;
  OrvakLumoAudioVOMBFIFOComponent* rxVombFifoDrv;
  OrvakLumoAudioVOMBFIFOComponent::Config* rxVombFifoCfg;
};

class HPMicsManager : public OrvakLumoAudioChain {
 public:
  HPMicsManager(uint32_t identifier, OrvakLumoAudioPropertyTable& table, const NodeVector& nodes,
                OrvakLumoAudioNode* vomb, OrvakLumoAudioNode* pdm, const HPMicsRouteInfo* route,
                HPMicsFifoConfig* fifos, OrvakLumoAudioDMAComponentShim* shim);

  KalpStatus init(AudioProvider* provider, RunLoop* runLoop) override;
  KalpStatus ready(RunLoop* runLoop) override;

 protected:
  KalpStatus _performStateChange(uint32_t state, bool& pending) override;

 private:
  KalpStatus _configureDMAFIFO();
  KalpStatus _configureVOMBFIFO(bool enable);
  KalpStatus step(OrvakLumoAudioNode* node, uint32_t state);
  KalpStatus shimPower(bool on);
  void writeRoute(uint32_t value);

  OrvakLumoAudioNode* mVomb;
  OrvakLumoAudioNode* mPdm;
  const HPMicsRouteInfo* mRouteInfo;
  HPMicsFifoConfig* mFifoCfg;
  OrvakLumoAudioDMAComponentShim* mShimDriver;
};

}  // namespace lumo
