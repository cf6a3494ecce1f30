#include "vexo/flow/CVEXOPriorityQueue.h"

#include <new>
#include <utility>

#include "vexo/codec/CVEXOControllerBase.h"
#include "vexo/drivers/config/CConfigVexo.h"
#include "vexo/utils/MappedMemory.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/port/kernel.h"

namespace vexo {

CVEXOPriorityQueue::CVEXOPriorityQueue() : m_client_ids{} {}

CVEXOPriorityQueue::~CVEXOPriorityQueue() {
  while (m_numberOfClients != 0) {
    DestroyClient(m_numberOfClients - 1);
  }
}

int CVEXOPriorityQueue::RegisterClient(uint32_t id) {
  // The invalid id marks a command that names no client: a client of that id would stop the
  // firmware at its STOP, whose dequeue takes the mark for an empty queue.
  if (id == CVEXOControllerBase::kInvalidClientID) {
    vrm::CLogger::Print("Invalid client id: %d\n", id);
    return -1;
  }
  if (IsClientRegistered(id)) {
    vrm::CLogger::Print("Warning : Client %d already registered\n", id);
    return 0;
  }
  if (m_numberOfClients == kMaxClients) {
    vrm::CLogger::Print("No more space for new client:%d\n", id);
    return -1;
  }
  VRM_ASSERT(m_client_ids[m_numberOfClients] == 0);
  m_client_ids[m_numberOfClients++] = id;
  return 0;
}

int CVEXOPriorityQueue::GetClientIndexFromID(uint32_t id) const {
  for (uint32_t index = 0; index < m_numberOfClients; ++index) {
    if (m_client_ids[index] == id) {
      return static_cast<int>(index);
    }
  }
  Print("Client not found: %d\n", id);
  return -1;
}

uint32_t CVEXOPriorityQueue::GetIDFromIndex(uint32_t index) const {
  VRM_ASSERT_TEXT(index < kMaxClients, "index < VEXO_FW_CONST::kMaxNumberOfClients");
  return m_client_ids[index];
}

CVEXOClient* CVEXOPriorityQueue::RecordOf(uint32_t id) const {
  const int index = GetClientIndexFromID(id);
  if (index < 0) {
    return nullptr;
  }
  VRM_ASSERT_TEXT(m_clients[index] != NULL, "m_clients[clientIndex] != NULL");
  return m_clients[index];
}

CVEXOClient* CVEXOPriorityQueue::ClientOf(uint32_t id) const {
  const int index = GetClientIndexFromID(id);
  return index < 0 ? nullptr : m_clients[index];
}

void CVEXOPriorityQueue::GetNumClientsPerCodec(uint32_t* avc, uint32_t* hevc) const {
  *avc = *hevc = 0;
  for (uint32_t index = 0; index < m_numberOfClients; ++index) {
    if (m_clients[index] == nullptr) {
      continue;
    }
    const VEXO_VIDEO_CODEC_TYPE codec = m_clients[index]->codec_type;
    VRM_ASSERT(codec == VEXO_VIDEO_CODEC_AVC || codec == VEXO_VIDEO_CODEC_HEVC);
    ++*(codec == VEXO_VIDEO_CODEC_AVC ? avc : hevc);
  }
}

int CVEXOPriorityQueue::CreateClient(vrm::CObject* flowController, const char* name,
                                     _sStitchingTaskParamType* stitchingParams,
                                     _sStitchingFlagsType* stitchingFlags, uint64_t address,
                                     uint32_t bytes, int controllerPriority, uint32_t clientId,
                                     uint32_t index, VEXO_VIDEO_CODEC_TYPE codec) {
  VRM_ASSERT(index < m_numberOfClients);
  if (m_clients[index] != nullptr) {
    vrm::CLogger::Print("Warning : Client %d already exists\n", clientId);
    return 0;
  }
  const uint32_t needed = CVEXOClient::BufferBytes(codec);
  MappedMemory* mapping = nullptr;
  void* clientBuffer;
  if (address != 0) {
    if (bytes < needed) {
      vrm::CLogger::Print("Driver doesn't provide enough buffer to Firmware!");
      VRM_ASSERT(bytes >= needed);
    }
    // The controller and its work memory live here for the whole stream: cached, as the
    // firmware's own memory is.
    mapping = new MappedMemory(address, bytes, true);
    clientBuffer = mapping->HwToTarget(address);
  } else {
    bytes = needed;
    heapBuffers_[index] = new (std::align_val_t{64}) uint8_t[bytes];
    clientBuffer = heapBuffers_[index];
  }
  VRM_ASSERT_TEXT(clientBuffer != nullptr, "clientBuffer != NULL");
  CVEXOClient* client =
      new (clientBuffer) CVEXOClient(flowController, name, clientId, index, codec,
                                     controllerPriority, bytes, stitchingParams, stitchingFlags);
  client->clientMemory = mapping;
  m_clients[index] = client;
  Print("CVEXOPriorityQueue::%s client_id:%d, total clients:%d\n", "CreateClient", clientId,
        m_numberOfClients);
  return 0;
}

void CVEXOPriorityQueue::FreeBuffer(uint32_t index) {
  CVEXOClient* client = m_clients[index];
  if (client == nullptr) {
    return;
  }
  MappedMemory* mapping = client->clientMemory;
  client->~CVEXOClient();
  delete mapping;
  if (heapBuffers_[index] != nullptr) {
    ::operator delete[](heapBuffers_[index], std::align_val_t{64});
    heapBuffers_[index] = nullptr;
  }
  m_clients[index] = nullptr;
}

bool CVEXOPriorityQueue::DestroyClient(uint32_t index) {
  if (index >= m_numberOfClients) {
    vrm::CLogger::Print("Requested client index not found:%d\n", index);
    return false;
  }
  FreeBuffer(index);
  const uint32_t last = --m_numberOfClients;
  m_client_ids[index] = m_client_ids[last];
  m_clients[index] = m_clients[last];
  heapBuffers_[index] = heapBuffers_[last];
  m_client_ids[last] = 0;
  m_clients[last] = nullptr;
  heapBuffers_[last] = nullptr;
  Print("CVEXOPriorityQueue::%s client index:%d, total clients:%d\n", "DestroyClient", index,
        m_numberOfClients);
  return true;
}

bool CVEXOPriorityQueue::GetClientPriority(uint32_t id, int32_t* priority) const {
  CVEXOClient* client = RecordOf(id);
  if (client == nullptr) {
    return false;
  }
  *priority = client->priority;
  return true;
}

bool CVEXOPriorityQueue::SetClientPriority(uint32_t id, int32_t priority) {
  CVEXOClient* client = RecordOf(id);
  if (client == nullptr) {
    return false;
  }
  client->priority = priority;
  client->queue.priority = priority;
  return true;
}

bool CVEXOPriorityQueue::SetClientUseFirmwareRC(uint32_t id, bool on) {
  CVEXOClient* client = RecordOf(id);
  if (client == nullptr) {
    return false;
  }
  client->queue.m_useFirmwareRC = on;
  return true;
}

bool CVEXOPriorityQueue::RestoreClientLastNonBFrameNumber(uint32_t id, uint32_t frameNumber) {
  CVEXOClient* client = RecordOf(id);
  if (client == nullptr) {
    return false;
  }
  client->queue.RestoreLastNonBFrameNumber(frameNumber);
  return true;
}

bool CVEXOPriorityQueue::Enqueue(uint32_t id, uint32_t sequence, eCVexoCmdID cmdID, void* pCmd,
                                 const FrameInfo* frameInfo) {
  CVEXOClient* client = ClientOf(id);
  if (client == nullptr) {
    vrm::CLogger::Print("Client not found:%d\n", id);
    return false;
  }
  VRM_ASSERT(!IsEncodeCmdID(cmdID) || frameInfo != nullptr);
  return client->queue.Enqueue(cmdID, sequence, pCmd, frameInfo);
}

int CVEXOPriorityQueue::GetCommandQueueToDequeue() const {
  CommandQueue* queues[kMaxClients] = {};
  for (uint32_t index = 0; index < m_numberOfClients; ++index) {
    queues[index] = m_clients[index] != nullptr ? &m_clients[index]->queue : nullptr;
  }
  const uint64_t nowMs = ClockToMicroSecondConvert(readTimeBase()) / 1000;
  return SelectQueue(queues, m_numberOfClients, nowMs);
}

bool CVEXOPriorityQueue::Peek(VEXO_VIDEO_CODEC_TYPE* codec, uint32_t* clientId, uint32_t* sequence,
                              eCVexoCmdID* cmdID, void** pCmd) const {
  const int index = GetCommandQueueToDequeue();
  if (index < 0) {
    return false;
  }
  const CVEXOClient& client = *m_clients[index];
  const Command& head = client.queue.Head();
  *codec = client.codec_type;
  *clientId = m_client_ids[index];
  *sequence = head.sequence;
  *cmdID = head.cmdID;
  *pCmd = head.pCmd;
  return true;
}

void CVEXOPriorityQueue::Fill(const CVEXOClient& client, const Command& command,
                              sCmdInformation* info) {
  info->codec_type = client.codec_type;
  info->client_id = client.queue.clientId;
  info->cmdID = command.cmdID;
  info->pCmd = command.pCmd;
  info->temporalId = command.frameInfo.word0;
  info->hierarchyLayer = command.frameInfo.word1;
  info->isLastPInGop = command.frameInfo.isLastPInGop != 0;
  info->lastFrame = command.frameInfo.lastFrame != 0;
}

bool CVEXOPriorityQueue::Dequeue(sCmdInformation* info) {
  const int index = GetCommandQueueToDequeue();
  if (index < 0) {
    Print("No command queue available to dequeue\n");
    return false;
  }
  CVEXOClient& client = *m_clients[index];
  Fill(client, client.queue.Take(), info);
  Print("CVEXOPriorityQueue::%s client_id:%d, cmdID:%d\n", "Dequeue", info->client_id, info->cmdID);
  return true;
}

bool CVEXOPriorityQueue::Flush(uint32_t id, sCmdInformation* info) {
  CVEXOClient* client = ClientOf(id);
  if (client == nullptr || client->queue.IsEmpty()) {
    return false;
  }
  Fill(*client, client->queue.Take(), info);
  Print("CVEXOPriorityQueue::%s client_id:%d, cmdID:%d\n", "Flush", info->client_id, info->cmdID);
  return true;
}

void CVEXOPriorityQueue::FlushAll() {
  for (uint32_t index = 0; index < m_numberOfClients; ++index) {
    CVEXOClient* client = m_clients[index];
    while (client != nullptr && !client->queue.IsEmpty()) {
      client->queue.Take();
    }
  }
}

void CVEXOPriorityQueue::Complete(uint32_t id, uint32_t frameNumber) {
  CVEXOClient* client = ClientOf(id);
  if (client != nullptr) {
    client->queue.Complete(frameNumber);
  }
}

}  // namespace vexo
