// What the engine's users see of the engine server: the connection through which a client hears
// of its completions, the user request it submits, the groups whose members must reach the
// hardware together, and the companion-request lock that keeps one frame's or one group's requests
// back to back in the server's queues.
//
// The server itself runs on its own task; every call here is made from a user's task and only
// takes the server's lock around its pools, or posts to it. None is for interrupt handlers.

#pragma once

#include <cstdint>

#include "irisk/bases/frontend_types.h"
#include "irisk/engine/engine_ids.h"
#include "irisk/regmap/isp_map.h"
#include "vrm/io/CFilter.h"
#include "vrm/pools/pooled.h"

namespace irisk {

class CIspHWRegConfig;
class CIspFDRegConfig;
class CISPLogicalDMAManagerWexa;

/// Carried unchanged to the user; engine clients register none.
using EngineCompletionCallback = bool (*)(void* user, uint32_t value);
/// Called on the execution loop's task when the request's source is done.
using EngineInterruptCallback = bool (*)(void* user, eHemrikInterruptSource interrupt,
                                         uint32_t status, uint32_t requestIndex,
                                         uint32_t userValue);

inline constexpr uint32_t kMaxFaceDetectionBytes = 4;

/// One request to start a data source with the register content of a configuration. The server
/// copies it whole into a record of its own.
struct _sISPEngineUserRequestCmd {
  int32_t connectionId;
  uint32_t requestIndex;         // kNoRequestIndex for an operation
  uint32_t userValue;            // returned in the interrupt callback
  uint32_t firstQueueSelector;   // 0 ordinary, 1 companion or grouped
  uint32_t secondQueueSelector;  // 0 or 1
  /// kNoGroup, or the group index in bits 16-31, the member count in 8-15 and this member's
  /// number, from 0, in 0-7.
  uint32_t groupId;
  CIspHWRegConfig* regConfig;  // the shadow, or the operation; a request without one is dropped
  CIspFDRegConfig* fdRegConfig;
  CISPLogicalDMAManagerWexa* dmaManager;  // null: none
  uintptr_t readBackArgument;             // for the operation's result read-back
  uint32_t submitted;                     // 1
  uint32_t dataSource;
  uint32_t sectionCount;
  uint32_t fdByteCount;
  uint32_t cmpnDmaCount;  // 0 from the submitter; the server fills the list
  uint8_t sections[regmap::kSectionCount];
  uint8_t fdBytes[kMaxFaceDetectionBytes];
  uint32_t cmpnDmaIdx[kCmpnDMAIdxCount];
};

class CIspEngineServer : public vrm::CFilter {
 public:
  /// The server that every engine client uses; null while there is none.
  static inline CIspEngineServer* pGlobalInstance = nullptr;

  /// The first server also makes the companion-request lock.
  CIspEngineServer(const char* name, vrm::CObject* parent, int priority, uint64_t inputs,
                   uint64_t outputs, uint64_t pools);
  /// Returns the companion-request lock.
  ~CIspEngineServer() override;

  /// The connection id, 0 to 19, or -1 when all are in use.
  virtual int32_t CreateUserConnection(void* user, EngineCompletionCallback completion,
                                       EngineInterruptCallback interrupt) = 0;
  virtual void DeleteUserConnection(int32_t connection) = 0;
  /// Copies the request and posts it to the server's task; the result of the post.
  virtual int SendUserRequest(const _sISPEngineUserRequestCmd& request) = 0;
  /// index << 16 | (members & 0xFF) << 8 | (first & 0xFF), from a pool of 8 group indexes.
  virtual uint32_t AllocateGroupId(uint32_t members, uint32_t first) = 0;
  virtual void FreeGroupId(uint32_t index) = 0;
  /// Checks that a section's memory tables keep their content through a power cycle of their
  /// domain; a server without gated domains has nothing to check.
  virtual void startRetentionValidation(uint32_t /*section*/) {}
  /// Hands back the banks that a completed job held: `banks[k]` of `sections[k]`, count at most
  /// 58. Posts to the server's task.
  virtual void SendRegisterBankUpdate(const uint8_t* sections, uint32_t count,
                                      const uint8_t* banks) = 0;
  /// A flag per section that users may keep here; the server itself does not read it.
  virtual void SetSectionVirtualization(uint32_t section, uint32_t flag) = 0;
  virtual bool CheckSectionVirtualized(uint32_t section) = 0;

  /// The companion-request lock, one for the whole program, taken and released without a
  /// time-out. It exists from the first server's construction.
  static void lockCmpnReq();
  static void unlockCmpnReq();

 protected:
  static inline vrm::CPooledResource* companionLock_ = nullptr;
};

}  // namespace irisk
