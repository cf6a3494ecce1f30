// The token between the two ends of the channels, with a real host and without one. Neither form
// has a time-out.

#pragma once

#include "vrm/hw/CIPSynchro.h"

namespace vrm {

class CIPSynchroFake : public CIPSynchro {
 public:
  using CIPSynchro::CIPSynchro;

  void TokenGet() override { token_.Wait(); }
  void TokenGive() override { token_.Signal(); }
  void Info() const override;

 private:
  CPooledSemaphore token_;
};

/// The token lies in a scratch register, on which both calls spin.
class CIPSynchroReal : public CIPSynchro {
 public:
  CIPSynchroReal(const char* name, CObject* parent, bool initiallyAvailable);

  void TokenGet() override;
  void TokenGive() override;
};

}  // namespace vrm
