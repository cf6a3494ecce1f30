// The engine agent as the framework's filter, for the start and stop of its channels. Kept apart
// because the agent's header declares records of its own that algorithm control's also names.
#include "irisk/engine/agent/CIspEngineAgent.h"
#include "irisk/flow/CImageFlowWexa.h"

namespace irisk {

vrm::CMultiFilter* CImageFlowWexa::UserAgentFilter() const { return hUserAgent; }

}  // namespace irisk
