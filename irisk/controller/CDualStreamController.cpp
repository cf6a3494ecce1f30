// The controller of this image: the base with the command names, and the product controller that
// it makes at power-on.

#include "irisk/abi/command_names.h"
#include "irisk/controller/CDSControllerBase.h"
#include "irisk/controller/CDualStreamControllerBase.h"
#include "irisk/controller/gen12/CDSControllerWexa.h"

namespace irisk {

CDualStreamController::CDualStreamController(const char* name, vrm::CObject* parent, int priority,
                                             vrm::CChannelManager* io, uint64_t ioIndex,
                                             vrm::CChannelManager* ioT2H, uint64_t ioT2HIndex,
                                             vrm::CChannelManager* bufH2T, uint64_t bufH2TIndex,
                                             vrm::CChannelManager* bufT2H, uint64_t bufT2HIndex,
                                             bool sharedCached, bool flagB, uint64_t streamCount,
                                             bool flagC)
    : CDualStreamControllerBase(name, parent, priority, io, ioIndex, ioT2H, ioT2HIndex, bufH2T,
                                bufH2TIndex, bufT2H, bufT2HIndex, sharedCached, flagB, streamCount,
                                flagC) {
  // Runs here and not in the base constructor, because power-on makes the product controller
  // through ControllerCreate, which is pure virtual in the base and reaches this class's override
  // only once the base is built.
  Setup();
}

// Powers off while this class's overrides still exist; in the base destructor a virtual call would
// no longer reach ControllerDelete here.
CDualStreamController::~CDualStreamController() { TearDown(); }

// Callers must allow for a null name: CmdProcessor and Info both test for it.
const char* CDualStreamController::CmdStringGet(uint32_t id) const {
  return GetString_eCIspCmdID(id);
}

CDSControllerBase* CDualStreamController::ControllerCreate(
    const char* name, int priority, vrm::CBufferPoolDynamicManagerSynch* pools, bool sharedCached,
    uint64_t streamCount) {
  // Adds the print flag and flag C from the base to the arguments. The pools come after
  // sharedCached here, unlike in this method's own parameter list.
  return CDSControllerWexa::ControllerCreate(name, this, priority, sharedCached, pools, streamCount,
                                             PrintFlag(), FlagC());
}

void CDualStreamController::ControllerDelete(CDSControllerBase* controller) { delete controller; }

}  // namespace irisk
