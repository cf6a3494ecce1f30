#pragma once

#include "dravo/loop/endpoint.h"

namespace dravo {

/// An endpoint to which the host grants buffers.
class DravoGrantEndpoint : public DravoEndpoint {
 protected:
  using DravoEndpoint::DravoEndpoint;

  void handleGrant(Word word);
};

/// Endpoint 0, through which dravo learns of its hardware and of the host's memory.
class DravoControlEndpoint final : public DravoGrantEndpoint {
 public:
  DravoControlEndpoint() : DravoGrantEndpoint(kControlEndpoint) {}

  void handleMessage(Word word) override;
};

}  // namespace dravo
