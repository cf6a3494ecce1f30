// The generation-12 client's life, the class-wide request state and the sections of each source.

#include "irisk/engine/CISPLogicalDMAManagerWexa.h"
#include "irisk/engine/CIspEngineClient.h"
#include "irisk/engine/CIspFDRegConfig.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "vrm/debug/CBundle.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

/// What a source occupies with no destination configured: its own sections.
void SourceSectionsSet(uint32_t (&flags)[regmap::kSectionCount], eDataSource source) {
  for (uint32_t section : SectionsOfSource(source)) {
    if (section != regmap::kNone) {
      flags[section] = 1;
    }
  }
}

}  // namespace

void CIspEngineClientWexa::InitShared(uint32_t requests) {
  VRM_ASSERT_TEXT(!initialised, "the shared request state exists already");
  requestCount = requests;
  requestConfigs = new CIspHWRegConfigWexa*[requests];
  fdRequestConfigs = new CIspFDRegConfig*[requests]();
  char name[vrm::CObject::kNameSize];
  for (uint32_t r = 0; r < requests; ++r) {
    vrm::CLogger::snprintInternal(name, sizeof(name), "IEC_Reg%u", r);
    requestConfigs[r] = new CIspHWRegConfigWexa(name, nullptr, 0, 0);
  }
  requestIndexPool = new CPoolSecured(requests, 4, 4);
  sectionTables = new SectionTable[requests]();
  for (uint32_t r = 0; r < requests; ++r) {
    for (uint32_t source = 0; source < kDataSourceCount; ++source) {
      SourceSectionsSet(sectionTables[r][source], eDataSource{source});
    }
  }
  initialised = true;
}

void CIspEngineClientWexa::DestroyShared() {
  delete[] sectionTables;
  sectionTables = nullptr;
  delete requestIndexPool;
  requestIndexPool = nullptr;
  for (uint32_t r = 0; r < requestCount; ++r) {
    delete requestConfigs[r];
  }
  delete[] requestConfigs;
  requestConfigs = nullptr;
  delete[] fdRequestConfigs;
  fdRequestConfigs = nullptr;
  requestCount = 0;
  initialised = false;
}

CIspHWRegConfigWexa* CIspEngineClientWexa::RequestConfig(uint32_t requestIndex) {
  VRM_ASSERT_TEXT(initialised && requestIndex < requestCount, "request index beyond the pool");
  return requestConfigs[requestIndex];
}

uint32_t CIspEngineClientWexa::SectionsOf(eDataSource source, uint32_t requestIndex,
                                          uint8_t (&sections)[regmap::kSectionCount]) {
  VRM_ASSERT_TEXT(source < kDataSourceCount, "data source beyond 35");
  VRM_ASSERT_TEXT(initialised && requestIndex < requestCount, "request index beyond the pool");
  const uint32_t(&flags)[regmap::kSectionCount] = sectionTables[requestIndex][source];
  uint32_t count = 0;
  for (uint32_t section = 0; section < sectionsPerSource; ++section) {
    if (flags[section] != 0) {
      sections[count++] = static_cast<uint8_t>(section);
    }
  }
  return count;
}

CIspEngineClientWexa::CIspEngineClientWexa(const char* name, vrm::CObject* parent, uint32_t n,
                                           uint32_t flags)
    : CIspEngineClient(name, parent),
      managerCount_(n + kExtraManagers),
      managerIndexPool_(n + kExtraManagers, 4, 4),
      managers_(n + kExtraManagers) {
  char child[vrm::CObject::kNameSize];
  for (uint32_t m = 0; m < managerCount_; ++m) {
    vrm::CLogger::snprintInternal(child, sizeof(child), "%s_Reg%u", name, m);
    managers_[m] = new CISPLogicalDMAManagerWexa(child, this);
  }
  if ((flags & kOwnRegConfig) != 0) {
    vrm::CLogger::snprintInternal(child, sizeof(child), "%s_Reg%u", name, managerCount_ - 1);
    ownConfig_ = new CIspHWRegConfigWexa(child, nullptr, 0, 0);
  }
  server_ = CIspEngineServer::pGlobalInstance;
  if (server_ != nullptr) {
    connectionId_ = server_->CreateUserConnection(this, nullptr, ISRCallbackWithSource);
  }
  if (connectionId_ < 0) {
    VRM_ERROR("%s: the engine server gave no connection; submissions will be refused\n", name);
  }
}

CIspEngineClientWexa::~CIspEngineClientWexa() {
  if (server_ != nullptr && connectionId_ >= 0) {
    server_->DeleteUserConnection(connectionId_);
  }
  connectionId_ = -1;
  for (CISPLogicalDMAManagerWexa* manager : managers_) {
    delete manager;
  }
  delete ownConfig_;
  delete dumpBundle_;
}

CISPLogicalDMAManagerWexa* CIspEngineClientWexa::Manager(uint32_t managerIndex) const {
  VRM_ASSERT_TEXT(managerIndex < managerCount_, "manager index beyond the client's managers");
  return managers_[managerIndex];
}

CISPLogicalDMAManagerWexa* CIspEngineClientWexa::ManagerOf(uint32_t managerIndex) const {
  return managerIndex == NoManagerIndex() ? nullptr : Manager(managerIndex);
}

int CIspEngineClientWexa::DataDestinationConfig(eDataSource source, eDataDestination destination,
                                                uint32_t requestIndex) {
  VRM_ASSERT_TEXT(source < kDataSourceCount, "data source beyond 35");
  VRM_ASSERT_TEXT(destination < kDataDestinationCount, "destination beyond 575");
  VRM_ASSERT_TEXT(initialised && requestIndex < requestCount, "request index beyond the pool");
  uint32_t(&flags)[regmap::kSectionCount] = sectionTables[requestIndex][source];
  if (destination == kDataDestinationNone) {
    for (uint32_t& flag : flags) {
      flag = 0;
    }
    SourceSectionsSet(flags, source);
    return 0;
  }
  for (uint32_t section : SectionsOfDestination(destination)) {
    if (section != regmap::kNone) {
      flags[section] = 1;
    }
  }
  return 0;
}

bool CIspEngineClientWexa::ISRCallbackWithSource(void* client, eHemrikInterruptSource source,
                                                 uint32_t status, uint32_t requestIndex,
                                                 uint32_t userValue) {
  static_cast<CIspEngineClientWexa*>(client)->Dispatch(source, status, requestIndex, userValue);
  return true;
}

}  // namespace irisk
