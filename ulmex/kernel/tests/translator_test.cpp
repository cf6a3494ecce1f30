// The hand-shake with the host over an address translator that both use.

#include "ulmex/abi/translator_handoff.h"
#include "ulmex/kernel/mmu.h"
#include "ulmex/testing/ulmex_test.h"

namespace ulmex::testing {
namespace {

ULMEX_TEST(Translator, IdleAndWakeAreToldUnderTheSharedLockWhichThenGoesToTheHost) {
  ulx_mmu_pyrel_idle();  // without a record: nothing to tell
  ULX_translator_handoff handoff{};
  _mmu_config.handoff = &handoff;
  for (const bool idle : {true, false}) {
    handoff.lock.turn = ULX_HANDOFF_IMAGE;
    idle ? ulx_mmu_pyrel_idle() : ulx_mmu_pyrel_wake();
    EXPECT_EQ(handoff.idle, idle);
    EXPECT_EQ(handoff.lock.wants[ULX_HANDOFF_IMAGE], 0);
    EXPECT_EQ(handoff.lock.turn, ULX_HANDOFF_HOST);
  }
  _mmu_config.handoff = nullptr;
}

}  // namespace
}  // namespace ulmex::testing
