/*
 * Makes the one companion-request lock with the first engine server, deletes it with a server, and
 * gives users static calls to take and release it.
 */
#include "irisk/engine/CIspEngineServer.h"

#include "vrm/log/report.h"

namespace irisk {

CIspEngineServer::CIspEngineServer(const char* name, vrm::CObject* parent, int priority,
                                   uint64_t inputs, uint64_t outputs, uint64_t pools)
    : vrm::CFilter(name, parent, priority, inputs, outputs, pools) {
  if (companionLock_ == nullptr) {
    companionLock_ = new vrm::CPooledResource;
    vrm::os::ResourceInit(*companionLock_);
  }
}

CIspEngineServer::~CIspEngineServer() {
  delete companionLock_;
  companionLock_ = nullptr;
}

void CIspEngineServer::lockCmpnReq() {
  // The pointer is null before the first server and again after a server's destructor, and the
  // next line dereferences it.
  VRM_ASSERT_TEXT(companionLock_ != nullptr, "no companion-request lock before a server");
  vrm::os::ResourceLock(*companionLock_);
}

void CIspEngineServer::unlockCmpnReq() {
  VRM_ASSERT_TEXT(companionLock_ != nullptr, "no companion-request lock before a server");
  vrm::os::ResourceUnlock(*companionLock_);
}

}  // namespace irisk
