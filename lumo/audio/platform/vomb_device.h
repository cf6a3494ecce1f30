// The Vomb, the system's low-power audio processor: a two-core cluster with its own memories,
// a 16 MB register window and a wrapper. The node 'vomb' powers and clocks it, resets its cores
// and loads its firmware from the asset node 'lpfw' when its chain reaches the Vomb-on state, and
// sets the microphone gain that the Vomb's firmware applies.
//
// Four layers, each adding one concern: `VOMBDevice` is the node (firmware, register access, when
// the Vomb runs); `VOMBManagerDevice` its power and clock; `VOMBManagerDeviceYq9107` the wrapper
// and the optional route write of this SoC; `Slatto9pVOMBManagerDevice` this board's gain and mute.
#pragma once

#include "lumo/audio/audio_node.h"
#include "lumo/audio/platform/components.h"
#include "lumo/audio/platform/vomb_cluster.h"
#include "lumo/audio/platform/vomb_firmware_asset.h"
#include "lumo/kalp/RunLoop.h"

namespace lumo {

namespace VOMBProperties {
inline constexpr uint32_t kIdentification = 200;
inline constexpr uint32_t kReady = 201;
inline constexpr uint32_t kNumCores = 202;
inline constexpr uint32_t kMode = 203;
inline constexpr uint32_t kBufferLimit = 204;
inline constexpr uint32_t kBuffersInUse = 205;
inline constexpr uint32_t kMute = 206;
inline constexpr uint32_t kMutePin = 207;
}  // namespace VOMBProperties

/// The Vomb as a node: its firmware, register access to its window, and the state from which
/// it runs.
class VOMBDevice : public OrvakLumoAudioNode {
 public:
  VOMBDevice(uint32_t identifier, OrvakLumoAudioPropertyTable& table, Links links,
             OrvakLumoAudioFirmwareAsset* firmware, VombCluster* cluster, VombMapper* mapper);

  KalpStatus ready(RunLoop* runLoop) override;
  virtual bool enabled() const { return enabled_; }
  /// The lowest state at which the Vomb runs.
  virtual uint32_t vombOnState() const { return AudioNodeStates::kStatePreWarm0; }

 protected:
  KalpStatus _setProperty(uint32_t id, const void* data, size_t size) override;
  KalpStatus _performStateChange(StateChange type, bool& pending) override;
  KalpStatus _powerUp(bool& pending) override;
  KalpStatus _readRegister(size_t addressSize, const void* address, size_t size,
                           void* out) override;
  KalpStatus _writeRegister(size_t addressSize, const void* address, size_t size,
                            const void* data) override;

  virtual KalpStatus _enableVomb() { return KALP_ST_UNSUPPORTED; }
  virtual KalpStatus _disableVomb() { return KALP_ST_UNSUPPORTED; }
  virtual KalpStatus _enableVOMBPS(bool /*on*/) { return KALP_ST_OK; }
  virtual KalpStatus _enableVOMBClock(bool /*on*/) { return KALP_ST_OK; }
  KalpStatus _loadFirmware();

  /// The Vomb's register window.
  static void windowWrite(uint32_t offset, uint32_t value);

 private:
  KalpStatus readyBody();
  KalpStatus checkAccess(size_t addressSize, const void* address, size_t size,
                         const void* data) const;

  OrvakLumoAudioFirmwareAsset* firmware_;
  VombCluster* mVOMBCluster;
  VombMapper* mapper_;
  bool enabled_ = false;
  uint32_t changes_ = 0;
};

/// Power and clock of the Vomb: its power-manager device and its clock-generator output.
class VOMBManagerDevice : public VOMBDevice {
 public:
  struct Clock {
    uint32_t source;  // FourCC of a clock source
    uint32_t frequency;
  };

  VOMBManagerDevice(uint32_t identifier, OrvakLumoAudioPropertyTable& table, Links links,
                    OrvakLumoAudioFirmwareAsset* firmware, VombCluster* cluster, VombMapper* mapper,
                    Clock clock);

  KalpStatus init(AudioProvider* provider, RunLoop* runLoop) override;

 protected:
  KalpStatus _enableVOMBPS(bool on) override;
  KalpStatus _enableVOMBClock(bool on) override;

 private:
  static constexpr uint32_t mVOMBClkRegOffset = 0x40004;

  uint32_t mVOMBClkSrc;
  uint32_t mVOMBClkFreq;
  OrvakLumoAudioPMGRClkGenClock* mPMGRClkGenVOMBClk = nullptr;
  OrvakLumoAudioPMGR* mPMGRVOMB = nullptr;
};

/// This SoC's Vomb: the wrapper is reset, configured and enabled around each firmware load, and a
/// route register may be written once the Vomb runs.
class VOMBManagerDeviceYq9107 : public VOMBManagerDevice {
 public:
  struct Wrapper {
    OrvakLumoAudioVOMBWMiscComponent* driver;  // optional
    const void* config;                        // optional; without it the wrapper is left alone
  };
  struct Route {
    bool configured;
    uint32_t index;
    uint32_t value;
  };

  VOMBManagerDeviceYq9107(uint32_t identifier, OrvakLumoAudioPropertyTable& table, Links links,
                          OrvakLumoAudioFirmwareAsset* firmware, VombCluster* cluster,
                          VombMapper* mapper, Clock clock, Wrapper wrapper, Route route);

 protected:
  KalpStatus _enableVomb() override;
  KalpStatus _disableVomb() override;

 private:
  OrvakLumoAudioVOMBWMiscComponent* mDriverVOMBWMisc;
  const void* mConfigVOMBWMisc;
  Route route_;
};

/// 'vomb' on this board: the microphone gain, muted by a pin or by property 206.
class Slatto9pVOMBManagerDevice : public VOMBManagerDeviceYq9107 {
 public:
  struct Settings {
    OrvakLumoAudioFirmwareAsset* firmware;
    VombCluster* cluster;
    VombMapper* mapper;
    Clock clock;
    uint32_t vombOnState;
    uint32_t gainRegister;
    uint32_t rampRegister;
    uint16_t mutePin;
    Wrapper wrapper;
    Route route;
  };

  Slatto9pVOMBManagerDevice(uint32_t identifier, OrvakLumoAudioPropertyTable& table, Links links,
                            const Settings& settings);

  KalpStatus init(AudioProvider* provider, RunLoop* runLoop) override;
  KalpStatus ready(RunLoop* runLoop) override;
  uint32_t vombOnState() const override { return vombOnState_; }

 protected:
  KalpStatus _setProperty(uint32_t id, const void* data, size_t size) override;
  KalpStatus _performStateChange(StateChange type, bool& pending) override;

 private:
  KalpStatus _updateTargetGain();

  uint32_t vombOnState_;
  uint32_t gainRegister_;
  uint32_t rampRegister_;
  uint16_t mutePin_;
  RunLoopEventSource pinSource_;
};

}  // namespace lumo
