// The motion components: statically built objects that the motion service starts on its run loop
// and hands every host command to, in the order of the chain. And the service interface that they
// share to reach the sensors, with its logging wrappers.
#pragma once

#include <cstdint>

#include "lumo/kalp/KalpService.h"
#include "lumo/kalp/kalp.h"

namespace lumo::wistra {

class VorpelKalpService;

class VorpelServiceComponent {
 public:
  virtual void start(RunLoop& loop, VorpelKalpService& service) = 0;
  /// Each sees every command, whether the service handled it or not, and picks by its number.
  virtual void command(Bytes) {}

 protected:
  ~VorpelServiceComponent() = default;
};

/// The chain, in the order in which the components start and see commands.
std::span<VorpelServiceComponent* const> Vorpel_components();

/// A client identity of a component's own, for the sensors' per-client settings.
class VorpelKalpServiceInterface {
 public:
  constexpr explicit VorpelKalpServiceInterface(const void* identity) : client_(identity) {}

  /// Logs a miss.
  KalpServiceEntry* find(uint32_t type, uint32_t instance) const;
  /// Logs a failure, which it returns.
  KalpStatus setU32Property(KalpServiceEntry* service, uint32_t id, uint32_t value) const;
  /// 0 after a failure or an answer of another length, which it logs.
  uint32_t getU32Property(KalpServiceEntry* service, uint32_t id) const;
  KalpStatus setInterval(KalpServiceEntry* service, uint32_t us) const {
    return setU32Property(service, 0, us);
  }
  KalpStatus setBatchInterval(KalpServiceEntry* service, uint32_t us) const {
    return setU32Property(service, 22, us);
  }
  /// Logs a failure, which it returns.
  KalpStatus registerDataCallback(KalpServiceEntry* service, DataCallback callback) const;
  KalpClient client() const { return client_; }

 private:
  KalpClient client_;
};

/// The compass's two switches that the motion components read once, on first use: its
/// properties 216 (the fine resolution, which doubles the range) and 228 (the auxiliary chip). A
/// failed read counts as clear. Motion run loop only.
struct VorpelServiceFlags {
  bool fineResolution;
  bool auxiliary;

  /// The magnetometer's range in µT.
  float compassRange() const { return fineResolution && !auxiliary ? 4800.0f : 2400.0f; }
};
const VorpelServiceFlags& Vorpel_service_flags();

}  // namespace lumo::wistra
