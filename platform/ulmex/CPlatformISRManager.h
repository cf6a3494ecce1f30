// The framework's interrupt sources on Ulmex, whose kernel does the dispatching.
//
//   0 - 104     the controller's external lines
//   105, 106    both the virtual timer
//   107 - 110   lines of the wrapper
//   112 - 115   software sources: the host's doorbells, which share one line

#pragma once

#include "vrm/hw/CISRManager.h"

namespace vrm {

class CPlatformIPIManager;

class CPlatformISRManager : public CISRManager {
 public:
  static constexpr int INT_NROF_VECTORS = 128;
  static constexpr int kGeneralTimerSource = 106;
  static constexpr int kFirstSoftwareSource = 112;
  static constexpr int PLATFORM_INT_SOFTWARE_COUNT = 4;

  CPlatformISRManager(const char* name, CObject* parent)
      : CISRManager(name, parent, INT_NROF_VECTORS / kLinesPerGroup) {}

  /// Has `source` raise the software sources whose doorbells ring.
  void DoorbellsAttach(int source, CPlatformIPIManager* doorbells);

  void Mask(int source) override { Enable(source, false); }
  void Unmask(int source) override { Enable(source, true); }
  int DoorbellInterrupt(int doorbell, int) const override {
    return kFirstSoftwareSource + doorbell;
  }

 private:
  /// Stops the firmware for a source that does not exist.
  void LineCheck(int source) const override;
  void LineAttach(int source) override;
  void LineDetach(int source) override;
  void Enable(int source, bool enabled);
  static int SynchronizationHandler(void* manager);

  CPlatformIPIManager* doorbells_ = nullptr;
  bool softwareEnabled_[PLATFORM_INT_SOFTWARE_COUNT] = {};
};

}  // namespace vrm
