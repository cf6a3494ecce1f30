// The clients of the encoder by index, and the choice of the command that goes next. A client's
// index is its place in the dense list of ids; its record, its notification pipe and its semaphore
// in the flow controller's wait list go by the same index. Only the controller task touches it.
#pragma once

#include <cstdint>

#include "vexo/abi/commands.h"
#include "vexo/bases/CTrace.h"
#include "vexo/codec/controller_records.h"
#include "vexo/flow/CVEXOClient.h"

namespace vrm {
class CObject;
}

namespace vexo {

class CVEXOPriorityQueue : public CTrace {
 public:
  CVEXOPriorityQueue();
  ~CVEXOPriorityQueue();

  /// 0, also for an id that is there already; -1 when every place is taken.
  int RegisterClient(uint32_t id);
  bool IsClientRegistered(uint32_t id) const { return GetClientIndexFromID(id) >= 0; }
  /// -1 when the id is not registered.
  int GetClientIndexFromID(uint32_t id) const;
  uint32_t GetIDFromIndex(uint32_t index) const;
  uint32_t NumOfClients() const { return m_numberOfClients; }
  CVEXOClient* client(uint32_t index) const {
    return index < kMaxClients ? m_clients[index] : nullptr;
  }
  /// The record of a registered id; null without one.
  CVEXOClient* ClientOf(uint32_t id) const;
  void GetNumClientsPerCodec(uint32_t* avc, uint32_t* hevc) const;

  /// Makes the record of the client at `index` in its buffer: the host's at `address`, or one from
  /// the heap for address 0. A record that is there already stays.
  int CreateClient(vrm::CObject* flowController, const char* name,
                   _sStitchingTaskParamType* stitchingParams, _sStitchingFlagsType* stitchingFlags,
                   uint64_t address, uint32_t bytes, int controllerPriority, uint32_t clientId,
                   uint32_t index, VEXO_VIDEO_CODEC_TYPE codec);
  /// Removes the id and its record; the last client moves into the freed index.
  bool DestroyClient(uint32_t index);

  bool GetClientPriority(uint32_t id, int32_t* priority) const;
  bool SetClientPriority(uint32_t id, int32_t priority);
  bool SetClientUseFirmwareRC(uint32_t id, bool on);
  bool RestoreClientLastNonBFrameNumber(uint32_t id, uint32_t frameNumber);

  /// False for an id that is not registered. Encode commands need their `frameInfo`.
  bool Enqueue(uint32_t id, uint32_t sequence, eCVexoCmdID cmdID, void* pCmd,
               const FrameInfo* frameInfo);
  /// The command that goes next, if any may go now.
  bool Peek(VEXO_VIDEO_CODEC_TYPE* codec, uint32_t* clientId, uint32_t* sequence,
            eCVexoCmdID* cmdID, void** pCmd) const;
  bool Dequeue(sCmdInformation* info);
  /// The oldest command of one client, whether it may go or not.
  bool Flush(uint32_t id, sCmdInformation* info);
  /// Drops every queued command.
  void FlushAll();
  void Complete(uint32_t id, uint32_t frameNumber);

 private:
  /// The record of a registered id, which must have one; null for an id that is not registered.
  CVEXOClient* RecordOf(uint32_t id) const;
  /// The index of the queue whose head goes next; -1 for none.
  int GetCommandQueueToDequeue() const;
  static void Fill(const CVEXOClient& client, const Command& command, sCmdInformation* info);
  void FreeBuffer(uint32_t index);

  uint32_t m_client_ids[kMaxClients];
  uint32_t m_numberOfClients = 0;
  CVEXOClient* m_clients[kMaxClients] = {};
  uint8_t* heapBuffers_[kMaxClients] = {};  // for the records the firmware allocated
};

}  // namespace vexo
