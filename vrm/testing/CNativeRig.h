// The whole framework inside a native test: the real kernel on fibers, its pools, the state-machine
// manager and the logger.
//
//   TEST(Doubler, DoublesWhatItIsSent) {
//     vrm::CNativeRig rig;
//     CDoubler doubler;
//     vrm::CFilterHarness harness(doubler, 1, 1);
//     harness.Post(0, vrm::vrmMsg::Data(21));
//     EXPECT_EQ(harness.Take<int>(0), 42);
//   }
//
// The test itself is the least urgent task, so all that a call sets off has run when it returns.
// Time passes only while everything waits, as in os::TaskDelay; a deadlock throws. Objects under
// CRoot are deleted with the rig; other objects, and all tasks, must be gone before it.
//
// A driver that needs device models gets a sim::NativeMachine, made before the rig, and
// rtxc::native::UseMachine(irqc) to take that machine's interrupts.

#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vrm/core/CEnvironment.h"

namespace vrm {

struct sRigOptions {
  /// Shared memory and fake channels, whose host side the test plays with a CHostEnd. Takes over
  /// the conversion of addresses, so not together with a sim::NativeMachine.
  bool channels = false;
  bool pageWiring = false;  // see "vrm/bsp/native/mmu.h" for what is wired
  /// The boot arguments that the host gave, from index 0.
  std::vector<uint32_t> bootArgs;
  /// The host's board number.
  uint32_t platformId = 0;
};

class CNativeRig {
 public:
  explicit CNativeRig(sRigOptions options = {});
  ~CNativeRig();

  /// Calls the handlers that are registered with CISRManager::instance, as an interrupt would.
  void Interrupt(int number);
  bool IsUnmasked(int number) const;

  /// What has been logged since the last call.
  static std::string LogTake();
  /// What the object's Info prints.
  static std::string InfoOf(const CObject& object);

 private:
  class CRigEnvironment;
  class CSharedWindow;

  std::unique_ptr<CSharedWindow> window_;
  std::unique_ptr<CRigEnvironment> environment_;
};

}  // namespace vrm
