// The drivers' class trees: each fills the interface of its block kind.

#include <gtest/gtest.h>

#include <type_traits>

#include "irisk/engine/blocks/colour/CISPCLRProcDrvWexa.h"
#include "irisk/engine/blocks/colour/CISPFuseProcDrvWexa.h"
#include "irisk/engine/blocks/colour/CISPMSProcDrvWexa.h"
#include "irisk/engine/blocks/colour/CISPVisionStatsDrvWexa.h"

namespace irisk {
namespace {

TEST(ColourDriverInterfaces, EachDriverFillsItsBlockKind) {
  static_assert(std::is_base_of_v<CISPCLRProcDrv, CISPCLRProcDrvWexa>);
  static_assert(std::is_base_of_v<CISPDriver, CISPMSProcDrvWexa>);
  static_assert(std::is_base_of_v<CISPFuseProcDrv, CISPFuseProcDrvWexa>);
  static_assert(std::is_base_of_v<CISPVisionStatsDrv, CISPVisionStatsDrvWexa>);
  static_assert(std::is_base_of_v<CISPVisionResDrv, CISPVisionResDrvWexa>);
  static_assert(std::is_base_of_v<CISPVisionDetKeyDrv, CISPVisionDetKeyDrvWexa>);
  static_assert(std::is_abstract_v<CISPCLRProcDrv>);
  // The fusion base answers every operation itself.
  static_assert(!std::is_abstract_v<CISPFuseProcDrv>);
  SUCCEED();
}

}  // namespace
}  // namespace irisk
