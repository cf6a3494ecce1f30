// The neural-engine client: irisk's one gateway to tensa's program server over media-bus endpoint
// 0. It keeps a program slot for each built-in network, with the slot memory into which tensa
// writes its description and context, turns its callers' requests into sub-packets, hands each
// completion to the user that registered for it, and lends blocks of IPC shared memory.
//
// All tables change on the client's own task, one command or message at a time. The public
// operations post a command to that task and wait for it; the description and load requests then
// wait for tensa's answer on the slot's signal, for a bounded time.
//
// tensa holds four requests at a time and blocks when more arrive, so at most four requests are
// at tensa at once (of them at most two program requests). The rest wait here in arrival order
// and go out as answers come in, or when the guard timer finds tensa silent. The media bus's
// callback never waits: the client's task needs that task to send.
#pragma once

#include <cstdint>
#include <span>

#include "irisk/drivers/board/neural_buffer_lender.h"
#include "irisk/neural/tensa_model.h"
#include "vrm/io/CFilter.h"
#include "vrm/pools/pooled.h"

namespace vrm {
class CBufferPoolStatic;
class CPipe;
struct sCDMediaBusManagerRecvBufMsg;
}  // namespace vrm

namespace irisk {

class CTensaClient : public vrm::CFilter, public CNeuralBufferLender {
 public:
  using DoneCallback = void (*)(sTensaIpcProgramCallParam* param, uint32_t size, void* context);
  /// Tells a user that the link is going down. It returns once the user has let go of every block
  /// it was lent, with true, or with false when the user did not do so in `kLetGoMs`.
  using DownCallback = bool (*)(void* context);

  static constexpr uint32_t maxTensaSharedMem = 32;
  static constexpr uint32_t kSapEntries = 16;
  static constexpr uint32_t kEndpoints = 4;
  static constexpr uint32_t kSlotBytes = sizeof(sTensaSlotMemory);
  /// Bit 0 switches the bypass: calls complete at once and tensa sees nothing.
  static constexpr uint32_t kBypassProperty = 25345;
  /// Reads give 0 at once, without the client's task.
  static constexpr uint32_t kZeroProperty = 25346;
  static constexpr int kGuardMs = 200;
  /// How long a user's down callback may wait for the user's own task to let go. A face frame's
  /// post-processing takes some 60 ms of CPU; the rest is room for the tasks that pre-empt it.
  static constexpr int kLetGoMs = 500;
  /// How long a description or load request may wait for tensa's answer.
  static constexpr int kRequestWaitMs = 1000;
  /// A description or load request that tensa left unanswered for that long: it refused it.
  static constexpr int kNotAnswered = -2;
  /// Requests at tensa at once: its four command buffers, of which program requests take two.
  static constexpr uint32_t kRequestsAtTensa = 4;
  static constexpr uint32_t kProgramRequestsAtTensa = 2;
  /// Calls that may wait for room at tensa: more than every filter has contexts.
  static constexpr uint32_t kQueuedCalls = 32;

  static inline CTensaClient* instance = nullptr;
  /// One byte per media-bus endpoint; 1 while it is set. Users test entry 0 and `instance`.
  static inline uint8_t inited[kEndpoints] = {};

  /// The controller gives priority 50.
  CTensaClient(const char* name, vrm::CObject* parent, int priority);
  ~CTensaClient() override;

  // Each of these posts a command to the client's task and waits for it.

  int PropertyWrite(uint32_t id, uint32_t value);
  int PropertyRead(uint32_t id, uint32_t& value);
  /// Null when none can be had. The block is lent to the calling task.
  void* GetIpcSharedBuffer(uint64_t size, uint32_t& handle) override;
  /// `lentAt` is `UnsetCount()` as the block was lent. A block of a link that has been unset since
  /// was freed with it, unless the unset kept it for a user that had not let go: that one goes
  /// back to the host now. -1 for a block that the client did not lend, or no longer holds.
  int ReturnIpcSharedBuffer(void* address, uint32_t handle, uint32_t lentAt) override;
  /// -1 when the table is full. Registering the same user with the same callbacks and context
  /// again reuses its entry.
  int RegIpcSapCallBack(uint32_t userId, uint32_t sapId, DoneCallback done, void* context,
                        DownCallback down);
  /// For a user that goes away: takes every entry of that context out of the table, withdraws its
  /// calls that still wait for room at tensa, and drops the completions of those already there.
  /// Once it returns, no callback of the user runs or will run. The number of entries taken out.
  int UnRegIpcSapCallBack(void* context);
  /// 0 once the description is copied out; -1 for a program without a slot; `kNotAnswered` when
  /// tensa did not answer in time; otherwise the media bus's status.
  int GetProgramDescription(uint32_t userId, uint32_t sapId, uint32_t builtinProgramId,
                            sTensaProgramDescription2* description);
  /// The same for the program context.
  int LoadProgram(uint32_t userId, uint32_t sapId, uint32_t builtinProgramId,
                  sTensaProgramContext* context);
  /// 0 once the call is sent, or queued for room at tensa; -1 for a program without a slot, one
  /// not loaded, or a full queue; otherwise the media bus's status. No completion follows a
  /// non-zero answer.
  int CallProcedure(uint32_t userId, uint32_t sapId, uint32_t builtinProgramId,
                    sTensaIpcProgramCallParam* param);
  /// Takes a call that still waits for room at tensa out of the queue, for a caller that gives up
  /// its context. Whether it was queued.
  bool CallCancel(const sTensaIpcProgramCallParam* param);

  /// The nine channel parameters go to the media bus unchanged. 0, -1 for an endpoint of 4 or
  /// more or when the slot memories cannot be had, or the media bus's status.
  int IpcEndpointSet(uint32_t endpoint, uint64_t readRing, uint32_t readLength, uint64_t writeRing,
                     uint32_t writeLength, uint64_t notifierRegister, uint32_t notifierValue,
                     uint32_t interrupt, uint64_t statusRegister, uint32_t statusValue);
  /// Waits, `kLetGoMs` at most for each, for every user to let go of its blocks before they are
  /// freed. The blocks lent to the task of a user that does not are kept, logged, until they are
  /// given back; the rest are freed. The media bus's status, or -1 when a user did not let go (the
  /// endpoint is unset all the same).
  int IpcEndpointUnset(uint32_t endpoint);
  /// How many times an endpoint has been unset. Every block lent before an unset was freed or kept
  /// by it; one given back by address and handle alone after it would free whatever the media bus
  /// has lent there since.
  uint32_t UnsetCount() const override { return unsets_; }

  void Info() const override;

  /// The access-point callback, on the media bus's task: it copies the message for the client's
  /// task and never waits.
  static int SAPServiceCallBackFunc(vrm::sCDMediaBusManagerRecvBufMsg* message, size_t messageSize,
                                    void* payload, size_t payloadLength, void* client);

 private:
  static constexpr uint32_t kCmdBufferBytes = 256;
  static constexpr uint32_t kCmdBuffers = 4;
  static constexpr int kPipeDepth = 10;
  static constexpr uint64_t kStackSize = 4096;
  static constexpr uint32_t kSlots = kTensaBuiltinPrograms;

  enum eCommand : int32_t {
    kCmdPropertyWrite = 0,
    kCmdPropertyRead = 1,
    kCmdGetIpcSharedBuffer = 2,
    kCmdReturnIpcSharedBuffer = 3,
    kCmdRegIpcSap = 4,
    kCmdGetProgramDescription = 5,
    kCmdLoadProgram = 6,
    kCmdUnloadProgram = 7,
    kCmdCallProcedure = 8,
    // The client's own.
    kCmdRequestExpired = 9,
    kCmdCallCancel = 10,
    kCmdEndpointDown = 11,
    kCmdUnRegIpcSap = 12,
  };
  enum eSlotFlag : uint32_t {
    kSlotValid = 1u << 0,
    kSlotDescriptionPending = 1u << 1,
    kSlotLoaded = 1u << 2,
    kSlotLoadPending = 1u << 3,
  };
  enum eCounter : uint32_t { kGetDescription, kLoadProgram, kUnloadProgram, kCallProc };

  /// The arguments of every command; the handler writes its answer into `result`.
  struct sCommand {
    int64_t result;
    uint32_t userId;
    uint32_t sapId;
    uint32_t builtinProgramId;
    uint32_t id;  // a property's, or a shared buffer's handle
    uint32_t value;
    uint32_t pendingBit;
    uint64_t size;
    void* address;  // a shared buffer, or where a description or context goes
    sTensaIpcProgramCallParam* param;
    DoneCallback done;
    DownCallback down;
    void* context;
    vrm::Task task;   // the caller's
    uint32_t lentAt;  // of a shared buffer: the unset count as it was lent
  };

  struct sSharedBuffer {
    uint64_t size;
    uint32_t handle;
    uint32_t busSlot;
    void* address;  // null while the entry is free
    vrm::Task borrower;
    uint32_t lentAt;  // the unset count as it was lent
    /// An unset found its borrower still at work: the media bus no longer knows the block, and it
    /// goes back to the host when the borrower gives it back.
    bool kept;
  };
  struct sSapInfo {
    uint32_t userId;
    uint32_t sapId;
    DoneCallback done;
    DownCallback down;
    void* context;
    uint32_t valid;
    vrm::Task task;  // that registered it
  };
  struct sTensaProgramItem {
    uint32_t flags;
    uint32_t sapId;
    uint32_t builtinProgramId;
    sTensaSlotMemory* address;
    uint32_t handle;
    uint64_t size;
    vrm::CPooledSemaphore signal;
    uint32_t waiters;  // callers waiting on the signal: an answer wakes each of them
  };
  /// A request at tensa, awaiting its answer.
  struct sAtTensa {
    bool used;
    uint16_t answer;  // the sub-packet command that answers it
    uint32_t userId;
    uint32_t builtinProgramId;
    uint32_t callTag;
    void* context;  // a call's user, when it had registered
    bool gone;      // its user has left: the answer still frees the place, and goes nowhere
  };
  enum class eAnswered { kNotAwaited, kAwaited, kUserGone };
  /// A call that waits for room at tensa.
  struct sQueuedCall {
    uint32_t sapId;
    sTensaIpcProgramCallParam* param;  // the user's: gone with it
    void* context;
  };
  /// A program request that waits for room at tensa.
  struct sQueuedProgramRequest {
    uint32_t slot;
    uint16_t cmd;
    uint32_t userId;
  };

  static sCommand UserCommand(uint32_t userId, uint32_t sapId, uint32_t builtinProgramId);
  int Post(eCommand type, sCommand* command, bool locked);
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) override;
  void BufferProcessor(uint64_t input, uint64_t count, vrm::CBuffer** buffers, uint64_t length,
                       void* payload) override;
  int SignalProcessor(vrm::Semaphore signal) override;
  /// Description and load: posts, waits for the answer on the slot's signal, posts again.
  int ProgramRequest(eCommand type, uint32_t userId, uint32_t sapId, uint32_t builtinProgramId,
                     void* out);

  // Handlers, on the client's task.
  void CmdProperty(sCommand& command, bool write);
  void CmdGetIpcSharedBuffer(sCommand& command);
  void CmdReturnIpcSharedBuffer(sCommand& command);
  void CmdRegIpcSap(sCommand& command);
  void CmdUnRegIpcSap(sCommand& command);
  void CmdGetProgramDescription(sCommand& command);
  void CmdLoadProgram(sCommand& command);
  /// Either of the two: copies what the slot holds, or asks tensa for it.
  void CmdProgram(sCommand& command, bool load);
  /// Copies the description or context out of the slot when it holds it; whether it did.
  bool ProgramCopy(const sTensaProgramItem& item, bool load, void* out) const;
  /// Wakes every caller waiting for the slot's answer.
  void SlotWake(sTensaProgramItem& item);
  void CmdUnloadProgram(sCommand& command);
  void CmdCallProcedure(sCommand& command);
  /// The three lines that a call of a program that is not ready logs first.
  void CallProcReport(const sCommand& command) const;
  void CmdRequestExpired(sCommand& command);
  void CmdCallCancel(sCommand& command);
  void CmdEndpointDown();
  /// One request fewer awaits its answer; the guard stops with the last.
  void CountAnswer();
  void Answer(const vrm::sCDMediaBusManagerRecvBufMsg& message, const sTensaSubPacket& packet,
              size_t payloadLength);

  /// The slot of that program and access point; null (and logged) for none.
  sTensaProgramItem* FindSlot(uint32_t builtinProgramId, uint32_t sapId);
  const sSapInfo* FindUser(uint32_t userId, uint32_t sapId) const;
  /// Starts the guard and sends; the media bus's status.
  int Send(uint32_t sapId, const void* subPacket, size_t length, uint32_t count,
           const uint64_t* addresses, const uint64_t* sizes, const uint32_t* handles);
  int SendProgramRequest(const sQueuedProgramRequest& request);
  int SendCall(const sQueuedCall& call);
  /// Takes the place of the request that this answers.
  eAnswered Answered(uint16_t answer, uint32_t userId, uint32_t builtinProgramId, uint32_t callTag);
  /// Sends what waits, as far as tensa has room.
  void SendQueued();
  uint32_t AtTensa(bool programs) const;
  void ClearTables();
  /// Frees the slot memories and the lent blocks, but keeps those lent to a task of `busy`: users
  /// that have not let go of them.
  void DeInitialize(uint32_t endpoint, std::span<const vrm::Task> busy = {});

  uint64_t requests_[4] = {};
  uint64_t answers_[4] = {};
  uint32_t bypassFlagBits = 0;
  vrm::CPooledResource lock_;
  vrm::Semaphore guardSignal_;  // the task's own
  vrm::Timer guard_ = 0;
  int32_t outstanding = 0;
  sSharedBuffer sharedBuffers_[maxTensaSharedMem] = {};
  sSapInfo saps_[kSapEntries] = {};
  sTensaProgramItem programs_[kSlots];
  vrm::CBufferPoolStatic* cmdPool_ = nullptr;
  vrm::CPipe* pipe_ = nullptr;
  // The room at tensa, and what waits for it, in arrival order.
  sAtTensa atTensa_[kRequestsAtTensa] = {};
  sQueuedCall calls_[kQueuedCalls] = {};
  uint32_t callsHead_ = 0;
  uint32_t callsCount_ = 0;
  sQueuedProgramRequest programQueue_[2 * kSlots] = {};
  uint32_t programHead_ = 0;
  uint32_t programCount_ = 0;
  uint32_t receiveMisses_ = 0;
  uint32_t unsets_ = 0;

  friend class TensaClientUsers;  // the native tests' window on the tables
};

}  // namespace irisk
