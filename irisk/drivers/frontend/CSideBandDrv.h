// The bases of the sideband drivers, which carry a sensor's embedded data in and out of the front
// end. They have no registers of their own here.

#pragma once

#include <cstdint>

#include "irisk/bases/CDeviceDriver.h"
#include "irisk/bases/frontend_types.h"

namespace irisk {

class CSideBandInDrv : public CDeviceDriver {
 public:
  CSideBandInDrv(const char* name, vrm::CObject* parent, uint64_t index)
      : CDeviceDriver(name, parent, uint64_t{0}), index_(index) {}

  int Reset() override { return 0; }
  int Standby(bool) override { return 0; }
  /// Keeps the low 32 bits of `b` as the flag word of the stream selection.
  uint64_t SpecialFn(uint64_t, uint64_t b, uint64_t, uint64_t) override {
    flags_ = static_cast<uint32_t>(b);
    return 0;
  }

  virtual int StreamIDSelect(bool enable, uint8_t slot, uint8_t id,
                             eSBDataDestination destination) = 0;
  virtual int Destination(eSBDataDestination destination) = 0;
  virtual int Go() = 0;
  virtual int Enable(bool enable) = 0;

  uint64_t IndexGet() const { return index_; }
  uint32_t FlagsGet() const { return flags_; }

 protected:
  uint64_t index_;
  uint32_t flags_ = 1;
};

class CSideBandOutDrv : public CDeviceDriver {
 public:
  CSideBandOutDrv(const char* name, vrm::CObject* parent, eSBDataDestination destination)
      : CDeviceDriver(name, parent, uint64_t{0}), destination_(destination) {}

  int Reset() override { return 0; }
  int Standby(bool) override { return 0; }

  virtual int StreamSize(uint64_t bytes) = 0;
  virtual int QChainSet(uint32_t chain) = 0;
  virtual void UpdateBandwidth(uint32_t, uint32_t) {}
  virtual int OutputDMAConfig(void* address, uint32_t bytes) = 0;
  virtual int OutputDMAEnable(bool enable) = 0;
  virtual int Enable(bool enable) = 0;

 protected:
  eSBDataDestination destination_;
};

}  // namespace irisk
