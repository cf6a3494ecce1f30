// The Vomb cluster as the secondary-processor loader sees it: the mapper places the image's
// segments in the cores' memories and applies its two register lists, and the cluster resets its
// cores before it is powered.
#pragma once

#include <span>

#include "ulmex/drivers/cpu/cpu.h"
#include "ulmex/kernel/device.h"

namespace lumo {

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

}  // namespace lumo
