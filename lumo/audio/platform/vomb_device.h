// The Vomb, the system's low-power audio processor: a two-core cluster with its own memories,
// a 16 MB register window and a wrapper. The node 'vomb' powers and clocks it, resets its cores
// and loads its firmware from the asset node 'lpfw' when its chain reaches the Vomb-on state, and
// sets the microphone gain that the Vomb's firmware applies.
#pragma once

#include "lumo/audio/audio_node.h"
#include "lumo/audio/platform/components.h"
#include "lumo/kalp/RunLoop.h"
#include "ulmex/drivers/cpu/cpu.h"

namespace lumo {

/// Data held for another block, with a checksum of its 32-bit words.
class OrvakLumoAudioResource {
 public:
  struct Descriptor {
    uint32_t tag;  // 'FWdt'
    uint32_t word;
    uint16_t shortWord;
  };

  constexpr OrvakLumoAudioResource(uint8_t* memory, uint32_t size)
      : memory_(memory), allocated_(size) {}

  KalpStatus relocate(uint8_t* buffer, uint32_t size);
  KalpStatus updateWithResource(uint32_t size, const void* record);
  KalpStatus copyResourceData(uint32_t size, const void* data, bool allowReference);
  KalpStatus updateWithResourceNoDescriptor(uint32_t word, uint16_t shortWord, uint32_t size,
                                            const void* data);
  const uint8_t* buffer() const { return memory_ != nullptr ? memory_ : external_; }
  uint32_t getBufferSize() const { return dataSize_; }
  uint32_t getMemoryAllocationSize() const { return allocated_; }
  uint32_t checksum() const { return checksum_; }
  bool isWriteAccessLocked() const { return writeLocks_ != 0; }

 private:
  uint8_t* memory_;
  uint32_t allocated_;
  uint32_t dataSize_ = 0;
  const uint8_t* external_ = nullptr;
  Descriptor descriptor_{};
  uint32_t writeLocks_ = 0;
  uint32_t checksum_ = 0;
};

namespace FirmwareAssetProperties {
inline constexpr uint32_t kFirmware = 200;
inline constexpr uint32_t kAllocation = 201;
inline constexpr uint32_t kImageSize = 202;
inline constexpr uint32_t kChecksum = 203;
}  // namespace FirmwareAssetProperties

/// 'lpfw': the Vomb's firmware image, written by property 200.
class OrvakLumoAudioFirmwareAsset : public OrvakLumoAudioNodeBase {
 public:
  static constexpr uint32_t kArea = 65536;

  OrvakLumoAudioFirmwareAsset(uint32_t identifier, OrvakLumoAudioPropertyTable& table);

  const uint8_t* buffer() const { return resource_.buffer(); }
  uint32_t bufferSize() const { return resource_.getBufferSize(); }

 protected:
  KalpStatus _setProperty(uint32_t id, const void* data, size_t size) override;
  KalpStatus _readRegister(size_t addressSize, const void* address, size_t size,
                           void* out) override;
  KalpStatus _writeRegister(size_t addressSize, const void* address, size_t size,
                            const void* data) override;

 private:
  KalpStatus checkAccess(size_t addressSize, const void* address, size_t size, const void* data,
                         uint32_t& start) const;

  alignas(8) uint8_t image_[kArea] = {};
  OrvakLumoAudioResource resource_{image_, kArea};
};

/// Places the Vomb's segments, and keeps its register lists ("regpre" first, "regpost" last)
/// to apply to the register window as they load.
class VombMapper : public ULX_cpu_mapper {
 public:
  static constexpr uint32_t kMaxSegments = 18;
  static constexpr uint32_t kBufferLimit = 5120;

  VombMapper(std::span<ULX_cpu_region> regions, ULX_device* window)
      : ULX_cpu_mapper(regions), window_(window) {}

  ULX_status map_segments(std::span<ULX_cpu_segment> list) override;
  ULX_status release(std::span<ULX_cpu_segment>) override { return ULX_ST_OK; }
  /// Applies a register list once it has been copied in.
  ULX_status postSegmentLoad(const ULX_cpu_segment& segment);
  void releaseBuffers();
  uint32_t bytesInUse() const { return static_cast<uint32_t>(preSize_ + postSize_); }

 private:
  ULX_device* window_;
  uint8_t* pre_ = nullptr;
  uint8_t* post_ = nullptr;
  size_t preSize_ = 0;
  size_t postSize_ = 0;
};

class VombCluster : public ULX_cpu {
 public:
  VombCluster(VombMapper& mapper, ULX_pmgr_domain first, ULX_pmgr_domain second, ULX_device* window,
              ULX_device* globals)
      : ULX_cpu(mapper, first, second), window_(window), globals_(globals), vomb_(mapper) {}

  /// Resets the cores, then powers the cluster.
  ULX_status powerOn();
  ULX_status after_segment(const ULX_cpu_segment& segment) override {
    return vomb_.postSegmentLoad(segment);
  }

 private:
  ULX_status resetCores();

  ULX_device* window_;
  ULX_device* globals_;
  VombMapper& vomb_;
};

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

/// 'vomb' on this board: power, clock, firmware, the wrapper's set-up and the gain.
class Slatto9pVOMBManagerDevice : public OrvakLumoAudioNode {
 public:
  struct Settings {
    OrvakLumoAudioFirmwareAsset* firmware;
    VombCluster* cluster;
    VombMapper* mapper;
    uint32_t clockSource;
    uint32_t clockFrequency;
    uint32_t vombOnState;
    uint32_t gainRegister;
    uint32_t rampRegister;
    uint16_t mutePin;
    OrvakLumoAudioVOMBWMiscComponent* wmisc;
    const void* wmiscConfig;
  };

  Slatto9pVOMBManagerDevice(uint32_t identifier, OrvakLumoAudioPropertyTable& table, Links links,
                            const Settings& settings);

  KalpStatus init(AudioProvider* provider, RunLoop* runLoop) override;
  KalpStatus ready(RunLoop* runLoop) override;
  bool enabled() const { return enabled_; }

 protected:
  KalpStatus _setProperty(uint32_t id, const void* data, size_t size) override;
  KalpStatus _performStateChange(StateChange type, bool& pending) override;
  KalpStatus _powerUp(bool& pending) override;
  KalpStatus _readRegister(size_t addressSize, const void* address, size_t size,
                           void* out) override;
  KalpStatus _writeRegister(size_t addressSize, const void* address, size_t size,
                            const void* data) override;

 private:
  KalpStatus _enableVomb();
  KalpStatus _disableVomb();
  KalpStatus _enableVOMBPS(bool on);
  KalpStatus _enableVOMBClock(bool on);
  KalpStatus _loadFirmware();
  KalpStatus _updateTargetGain();
  KalpStatus checkAccess(size_t addressSize, const void* address, size_t size,
                         const void* data) const;
  KalpStatus vombPerformStateChange(StateChange type, bool& pending);

  Settings settings_;
  OrvakLumoAudioVOMBWMiscComponent* mDriverVOMBWMisc;  // optional
  const void* mConfigVOMBWMisc;                        // optional
  OrvakLumoAudioPMGR* mPMGRVOMB = nullptr;
  OrvakLumoAudioPMGRClkGenClock* mPMGRClkGenVOMBClk = nullptr;
  RunLoopEventSource pinSource_;
  bool enabled_ = false;
  uint32_t changes_ = 0;
};

}  // namespace lumo
