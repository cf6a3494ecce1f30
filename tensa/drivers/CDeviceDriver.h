// The base of tensa's drivers: a register block, an optional device id and a counter.
#pragma once

#include <cstdint>

#include "base/registers.h"
#include "vrm/core/CObject.h"

namespace tensa {

class CDeviceDriver : public vrm::CObject {
 public:
  static constexpr uint64_t kNoDeviceId = ~uint64_t{0};

  CDeviceDriver(const char* name, vrm::CObject* parent, uint64_t base,
                uint64_t deviceId = kNoDeviceId)
      : CObject(name, parent), deviceId_(deviceId), registers_(base) {}

  void Info() const override;

  uint32_t CounterGet() const { return counter_; }
  void CounterAdd(uint32_t amount) { counter_ += amount; }
  uint64_t BaseAddressGet() const { return registers_.base(); }
  virtual int Reset() = 0;
  virtual int Standby(bool enter) = 0;
  uint32_t WordGet() const { return word_; }

  /// Writes each whole {u32 offset; u32 value} pair of the first `length` bytes.
  void RegisterSettingsLoad(const uint32_t* pairs, uint32_t length) const;

 protected:
  const base::RegisterBlock& registers() const { return registers_; }

 private:
  uint64_t deviceId_;
  base::RegisterBlock registers_;
  uint32_t word_ = 0;
  uint32_t counter_ = 0;
};

}  // namespace tensa
