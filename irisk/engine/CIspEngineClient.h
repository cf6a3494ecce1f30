// The handle through which one user of the ISP hardware (a flow, an engine agent, an operation,
// a vision or stabilisation filter) submits work to the engine server and hears of its end.
//
// A source started for a request index becomes a user request listing the sections that the
// source's configured destinations occupy; with a logical DMA manager, those sections' channels are
// converted into the manager's register action first. Completions come back through the server's
// interrupt callback, on the execution loop's task, and go to the callbacks that users registered
// per interrupt source, newest first, while the source's enable count is not 0.
//
// The generation-12 client also keeps class-wide request state: the pool of request indexes, a
// shadow register image per request index and, per request index, which sections each data
// source occupies. Callback registrations take no lock, so users register before they submit.

#pragma once

#include <cstdint>

#include "irisk/bases/frontend_types.h"
#include "irisk/engine/CIspEngineServer.h"
#include "irisk/engine/CPoolSecured.h"
#include "irisk/engine/engine_ids.h"
#include "vrm/core/CHeapArray.h"
#include "vrm/core/CObject.h"
#include "vrm/pools/pooled.h"

namespace vrm {
class CBundle;
}

namespace irisk {

class CIspHWRegConfigWexa;
class CIspOperationWexa;
class CISPLogicalDMAManagerWexa;

class CIspEngineClient : public vrm::CObject {
 public:
  /// int (user data, status bits, source, request index, user value).
  using Callback = int (*)(void* userData, uint32_t status, eHemrikInterruptSource source,
                           uint32_t requestIndex, uint32_t userValue);
  static constexpr uint32_t kNodesPerSource = 16;

  CIspEngineClient(const char* name, vrm::CObject* parent);

  virtual int SourceGo(eDataSource source, uint32_t requestIndex, uint32_t managerIndex,
                       uint32_t userValue, uint32_t secondQueue, uint32_t firstQueue,
                       bool dump) = 0;
  virtual int SourceGoGroup(const eDataSource* sources, const uint32_t* requestIndexes,
                            const uint32_t* managerIndexes, const uint32_t* userValues,
                            uint32_t count, uint32_t secondQueue) = 0;
  virtual int DataDestinationConfig(eDataSource source, eDataDestination destination,
                                    uint32_t requestIndex) = 0;
  /// The node's id (source x 256 + 1 to + 16), or 0 when the source's 16 nodes are in use. A
  /// source beyond 98 stops the firmware.
  virtual uint32_t InterruptRegister(eHemrikInterruptSource source, Callback callback,
                                     void* userData);
  /// An id that is not registered changes nothing.
  virtual void InterruptUnregister(uint32_t id);
  /// Callbacks of a source are called only while its enable count is not 0.
  virtual void Mask(eHemrikInterruptSource source);
  virtual void Unmask(eHemrikInterruptSource source);
  virtual int CheckProcessingDestinations(uint32_t value) = 0;
  virtual uint32_t DataDestinationsGet(eDataSource source) = 0;
  virtual CIspHWRegConfigWexa* RegConfigGet() = 0;
  void Info() const override {}

  /// Calls the source's callbacks, if it is enabled. On the execution loop's task.
  void Dispatch(eHemrikInterruptSource source, uint32_t status, uint32_t requestIndex,
                uint32_t userValue);
  /// The client's users hold it around their use of the shared request-index pool.
  vrm::Resource Lock() const { return lock_; }

 private:
  struct sNode {
    uint32_t id;
    sNode* next;
    void* userData;
    Callback callback;
  };
  struct _sInterruptSlot {
    sNode* free;
    sNode* active;
    uint64_t activeCount;
    sNode nodes[kNodesPerSource];
  };
  static eHemrikInterruptSource Checked(eHemrikInterruptSource source);

  vrm::CPooledResource lock_;
  vrm::CHeapArray<_sInterruptSlot> slots_{kInterruptSourceCount};
  int32_t enableCount_[kInterruptSourceCount] = {};
};

class CIspEngineClientWexa : public CIspEngineClient {
 public:
  static constexpr uint32_t kExtraManagers = 8;
  /// Flags bit 0: the client has a register image of its own.
  static constexpr uint32_t kOwnRegConfig = 1;
  static constexpr uint32_t kDumpTextBytes = 256;
  /// Per request index and data source, 1 for each section that the source occupies.
  using SectionTable = uint32_t[kDataSourceCount][regmap::kSectionCount];

  /// Made once by the configurator with the engine, before any client; `requests` images.
  static void InitShared(uint32_t requests);
  static void DestroyShared();
  static bool SharedReady() { return initialised; }
  static uint32_t RequestCount() { return requestCount; }
  /// The shared pool of request indexes: an element's index is a request index.
  static CPoolSecured* RequestIndexPool() { return requestIndexPool; }
  static CIspHWRegConfigWexa* RequestConfig(uint32_t requestIndex);
  /// The sections that `source` occupies in request `requestIndex`, in increasing order.
  static uint32_t SectionsOf(eDataSource source, uint32_t requestIndex,
                             uint8_t (&sections)[regmap::kSectionCount]);

  CIspEngineClientWexa(const char* name, vrm::CObject* parent, uint32_t n, uint32_t flags);
  ~CIspEngineClientWexa() override;

  /// Submissions post a request to the server and return 0; -1 for a client that has no
  /// connection (nothing posted) or a request that the server refused.
  int SourceGo(eDataSource source, uint32_t requestIndex, uint32_t managerIndex, uint32_t userValue,
               uint32_t secondQueue, uint32_t firstQueue, bool dump) override;
  int SourceGo(eDataSource source, uint32_t groupId, uint32_t requestIndex, uint32_t managerIndex,
               uint32_t userValue, uint32_t secondQueue, uint32_t firstQueue, bool dump);
  /// Allocates a group of `count` members and submits them back to back under the
  /// companion-request lock, member i with request index, manager index and user value i. -1,
  /// with nothing submitted, when every group id is in flight.
  int SourceGoGroup(const eDataSource* sources, const uint32_t* requestIndexes,
                    const uint32_t* managerIndexes, const uint32_t* userValues, uint32_t count,
                    uint32_t secondQueue) override;
  /// Destination 0 puts the source back to its default sections; others add theirs.
  int DataDestinationConfig(eDataSource source, eDataDestination destination,
                            uint32_t requestIndex) override;
  int CheckProcessingDestinations(uint32_t) override { return 0; }
  uint32_t DataDestinationsGet(eDataSource) override { return 0xFFFFFFFF; }
  CIspHWRegConfigWexa* RegConfigGet() override { return ownConfig_; }
  virtual int StartAnOperatoin(CIspOperationWexa* operation, uint32_t managerIndex,
                               uint32_t userValue, uintptr_t readBackArgument, uint32_t secondQueue,
                               uint32_t firstQueue, bool flag);
  virtual CIspHWRegConfigWexa* FDRegConfigGet() { return nullptr; }

  /// The interrupt callback that every client registers with the server. Returns 1.
  static bool ISRCallbackWithSource(void* client, eHemrikInterruptSource source, uint32_t status,
                                    uint32_t requestIndex, uint32_t userValue);

  int32_t ConnectionId() const { return connectionId_; }
  uint32_t ManagerCount() const { return managerCount_; }
  /// The managers are numbered by the elements of this pool.
  CPoolSecured& ManagerIndexPool() { return managerIndexPool_; }
  CISPLogicalDMAManagerWexa* Manager(uint32_t managerIndex) const;
  uint32_t NoManagerIndex() const { return static_cast<uint32_t>(noManagerIndex_); }
  vrm::CBundle* DumpBundle() const { return dumpBundle_; }

 private:
  bool Connected() const;
  CISPLogicalDMAManagerWexa* ManagerOf(uint32_t managerIndex) const;
  void Dump(eDataSource source, const _sISPEngineUserRequestCmd& request, uint32_t dmaBytes);
  void DumpSourceFiles(eDataSource source, const _sISPEngineUserRequestCmd& request);

  uint32_t managerCount_;
  CPoolSecured managerIndexPool_;
  int32_t connectionId_ = -1;
  char dumpText_[kDumpTextBytes] = {};
  CIspHWRegConfigWexa* ownConfig_ = nullptr;
  CIspEngineServer* server_ = nullptr;
  vrm::CHeapArray<CISPLogicalDMAManagerWexa*> managers_;
  vrm::CBundle* dumpBundle_ = nullptr;
  int32_t noManagerIndex_ = -1;

  static inline uint32_t requestCount = 0;
  static inline CIspHWRegConfigWexa** requestConfigs = nullptr;
  static inline CIspFDRegConfig** fdRequestConfigs = nullptr;
  static inline CPoolSecured* requestIndexPool = nullptr;
  static inline SectionTable* sectionTables = nullptr;
  static inline uint32_t sectionsPerSource = regmap::kSectionCount;
  static inline bool initialised = false;
};

}  // namespace irisk
