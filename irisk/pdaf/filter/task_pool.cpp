/*
 * Hands out a fixed set of tasks, each with an update buffer in shared memory, and runs their
 * pixel engine jobs on this processor or on the host over RPC. A task goes from Idle through
 * Running, Done and Finalized back to Idle: getTask assigns it, process starts the job,
 * handleSignal ends a non-blocking one, and the caller finalises and resets it. Tasks read the
 * protocol, the log mask and the cached RPC client through their pool pointer. Host answers find
 * their task through a global ticket table. init must run before getTask.
 */
#include "irisk/pdaf/filter/task_pool.h"

#include <atomic>
#include <cstring>

#include "base/address.h"
#include "irisk/abi/pdaf_context.h"
#include "irisk/pdaf/engine/pixel_engine.h"
#include "irisk/pdaf/filter/pdaf_clock.h"
#include "irisk/pdaf/frame_info.h"
#include "vrm/bsp/processor.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/channel/IOProcessor.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/log/CLogger.h"
#include "vrm/pools/CRTOSObjectPool.h"

namespace irisk::PDAF::PixelEngine {
namespace {

using vrm::CLogger;

constexpr uint32_t kBootArgNoEngine = 5;
constexpr uint64_t kCacheLine = 64;
constexpr uint32_t kContextBytes = sizeof(Context);
// After a remote job only the part of the context from here on is invalidated in the cache, as the
// results lie there.
constexpr uint32_t kOutputOffset = offsetof(Context, output);

// The requests that the host may still answer, by ticket. A late answer finds its task here, or
// nothing once the task's pool has gone, so that it never writes into a task that no longer is.
constexpr uint32_t kTickets = 32;
std::atomic<Task*> gTickets[kTickets];

// Claims the first empty entry by compare-and-exchange, so two callers cannot get the same ticket
// without a lock. A full table gives kTickets, which Completion and TicketReturn treat as no
// ticket.
uint32_t TicketTake(Task* task) {
  for (uint32_t i = 0; i < kTickets; ++i) {
    // Set anew in each round, because a failed exchange writes the entry's current value into it.
    Task* none = nullptr;
    if (gTickets[i].compare_exchange_strong(none, task)) {
      return i;
    }
  }
  return kTickets;
}

void TicketReturn(uint32_t ticket) {
  if (ticket < kTickets) {
    gTickets[ticket].store(nullptr);
  }
}

struct StatusName {
  const char* name;
  bool tearDown;
};
// Indexed by the host's result code, so the order of the rows matters: 1 is a timeout and 6 the
// tear-down.
constexpr StatusName kStatuses[] = {
    {"OK", false},
    {"ERROR_TIMEOUT", false},
    {"ERROR_NO_RESOURCE", false},
    {"ERROR_PARAMETER", false},
    {"ERROR_FILE_ACCESS", false},
    {"ERROR_OTHERS", false},
    {"ERROR_ISP_TEAR_DOWN", true},
};

struct TypeRow {
  const char* name;
  uint32_t inputs;
};
// Indexed by the job type. The inputs column sets how many planes process retains and how many a
// request lists, so the rows must stay in the order of the type codes.
constexpr TypeRow kTypes[] = {
    {"FPC+AFE", 2}, {"FPC+AFE-DUAL", 4}, {"AFE", 1}, {"AFE-DUAL", 2}, {"SHIFTMAP", 1},
};

const char* TypeName(uint32_t type) { return type < std::size(kTypes) ? kTypes[type].name : ""; }

uint32_t DeviceAddress(const void* pointer) {
  return static_cast<uint32_t>(vrm::iopAddrFixup(base::ToAddress(pointer), vrm::kIOPToPeer));
}

// The difference is made signed before the division, so an end before its start reads as negative:
// 3000 to 1000 us gives -2.0 ms.
double Ms(uint64_t fromUs, uint64_t toUs) {
  return static_cast<double>(static_cast<int64_t>(toUs - fromUs)) / 1000.0;
}

// Travels in the request's user bytes. It carries a ticket and not a task pointer, so that an
// answer can be checked against the table before a task is touched.
struct RequestUser {
  uint32_t ticket;
  uint32_t frame;
};
static_assert(sizeof(RequestUser) <= sizeof(_sRPCUserRequestCmd::user));

}  // namespace

Task::Task() = default;

Update* Task::header() const { return update != nullptr ? update->Data<Update>() : nullptr; }

uint64_t Task::getUpdate(bool virtualAddress) const {
  if (update == nullptr) {
    return 0;
  }
  const void* data = update->Data();
  return virtualAddress ? base::ToAddress(data) : DeviceAddress(data);
}

void Task::LogLine(const char* label, const char* suffix) const {
  if (pool == nullptr || (pool->logging & 0x2) == 0) {
    return;
  }
  if (suffix == nullptr) {
    CLogger::Print("PDAF:CH%d %-10s #%08lld\n", static_cast<int>(channel), label,
                   static_cast<long long>(frameIndex));
  } else {
    CLogger::Print("PDAF:CH%d %-10s #%08lld %s\n", static_cast<int>(channel), label,
                   static_cast<long long>(frameIndex), suffix);
  }
}

// An unknown type has no inputs. process then takes the local path, where no engine call matches
// it.
uint32_t Task::InputCount(uint32_t type) const {
  return type < std::size(kTypes) ? kTypes[type].inputs : 0;
}

// Stamps the time at which a state is entered, and on Finalized logs the run's timings relative to
// Running. The range check keeps next inside the times array.
void Task::setState(uint32_t next) {
  if (next >= 5) {
    return;
  }
  times[next] = NowUs();
  state = next;
  if (next != Finalized || pool == nullptr || (pool->logging & 0x2) == 0) {
    return;
  }
  const Update* u = header();
  if (u != nullptr) {
    CLogger::Print(
        "PDAF:CH%d %-10s #%08lld [RECT %04d x %04d @ (%04d, %04d)] [TILES %02d x %02d, %04d x %04d "
        "px]\n",
        static_cast<int>(channel), "UPDATE", static_cast<long long>(frameIndex),
        u->sensorRect.width, u->sensorRect.height, u->sensorRect.x, u->sensorRect.y,
        u->tileRect.width, u->tileRect.height, u->tilePixels[0], u->tilePixels[1]);
  }
  CLogger::Print("PDAF:               [%-13s] %6.1f ms (%+7.1f ms)\n", "RUNNING", 0.0, 0.0);
  // The times outlive a run, so a Done time before this run's Running time belongs to an earlier
  // job and is shown as pending.
  if (times[Done] < times[Running]) {
    CLogger::Print("PDAF:               [%-13s] <pending>\n", "DONE");
  } else {
    const double done = Ms(times[Running], times[Done]);
    CLogger::Print("PDAF:               [%-13s] %6.1f ms (%+7.1f ms)\n", "DONE", done, done);
  }
  if (times[Finalized] < times[Running]) {
    CLogger::Print("PDAF:               [%-13s] <pending>\n", "FINALIZED");
  } else {
    CLogger::Print("PDAF:               [%-13s] %6.1f ms (%+7.1f ms)\n", "FINALIZED",
                   Ms(times[Running], times[Finalized]), Ms(times[Done], times[Finalized]));
  }
}

// Gives back the references that process took. Each pointer is cleared, so a second call finds
// nothing to release.
void Task::releaseBuffers() {
  for (size_t i = 0; i < kMaxInputs; ++i) {
    if (inputs[i] == nullptr) {
      continue;
    }
    if (pool != nullptr && (pool->logging & 0x2) != 0) {
      CLogger::Print("PDAF:CH%d %-10s #%08lld (id: %zu, %p)\n", static_cast<int>(channel),
                     "BUFRELEASE", static_cast<long long>(frameIndex), i,
                     static_cast<void*>(inputs[i]));
    }
    inputs[i]->Release();
    inputs[i] = nullptr;
  }
}

void Task::Unassign() {
  channel = kNoChannel;
  frameIndex = kNoFrame;
  if (update != nullptr) {
    update->Release();
    update = nullptr;
  }
}

// The state turns Idle only after the update buffer is gone; getTask requires both before it hands
// the task out again.
void Task::reset() {
  LogLine("RESET");
  Unassign();
  setState(Idle);
}

// Sets released to whether the task is free on return. A running job cannot be freed while its
// buffers are in use, so only the wish is noted, and handleSignal calls abort again once the job
// is Done.
void Task::abort(bool& released) {
  switch (state) {
    case Done:
    case Finalized:
      LogLine("ABORT");
      Unassign();
      setState(Idle);
      released = true;
      abortRequested = 0;
      break;
    case Idle:
      // A task handed out but never run still holds its update buffer: give it back too.
      LogLine("ABORT");
      if (update != nullptr) {
        Unassign();
      }
      released = true;
      abortRequested = 0;
      break;
    case Running:
      released = false;
      abortRequested = 1;
      break;
    default:  // Off
      released = false;
      abortRequested = 1;
      break;
  }
}

// Ends the task from whatever state it is in, waiting up to kKillWaitTicks if a job is running.
// After a timeout the state stays Running, so getTask passes the task over until its answer has
// been handled.
void Task::kill() {
  LogLine("KILL");
  if (state == Running) {
    LogLine("WAIT", "(DONE)");
    // The host's answer may never come: after a bounded wait the task is abandoned with its abort
    // asked, and keeps its update buffer and inputs until the answer releases them.
    if (signal == 0 || !vrm::os::SemaphoreWait(signal, kKillWaitTicks)) {
      LogLine("WAIT", "(TIMEOUT, abandoned)");
      abortRequested = 1;
      return;
    }
    LogLine("SIGRECV", "(DONE)");
    // The inputs must go here, since abort gives back the update buffer alone. Done then lets
    // abort free the task instead of only marking it.
    releaseBuffers();
    setState(Done);
  }
  bool released = false;
  abort(released);
}

// Turns a result code into the task's status and error flag: 0 clears the error, and other codes
// set it, including those beyond the table. The tearDown flag is set here but not cleared by a
// later good result.
void Task::Record(uint32_t result) {
  if (result < std::size(kStatuses)) {
    status = kStatuses[result].name;
    error = result != 0 ? 1 : 0;
    if (kStatuses[result].tearDown) {
      tearDown = 1;
    }
  } else {
    status = "UNKNOWN";
    error = 1;
  }
}

// Records the result and wakes the waiter, but leaves the state and buffers alone. handleSignal or
// kill releases the inputs and moves the task on to Done.
void Task::Completion(_sRPCUserRequestCmd* request, uint32_t result) {
  RequestUser user;
  std::memcpy(&user, request->user, sizeof user);
  Task* task = user.ticket < kTickets ? gTickets[user.ticket].load() : nullptr;
  if (task == nullptr) {
    return;  // the pool went away while the host held the request
  }
  task->Record(result);
  // A blocking request is woken by the back channel itself, on the task's own semaphore.
  if (request->asynchronous != 0 && task->signal != 0) {
    vrm::os::SemaphoreSignal(task->signal);
  }
}

// Expects a task with its update filled in and one entry in buffers for each input of the type.
// The task takes its own references to them. True means only that the job has ended; error tells
// whether it worked.
bool Task::process(uint32_t type, vrm::CBuffer* const* buffers) {
  const uint32_t n = InputCount(type);
  for (uint32_t i = 0; i < n; ++i) {
    inputs[i] = buffers[i];
    if (inputs[i] != nullptr) {
      inputs[i]->Retain();
    }
  }
  setState(Running);
  Update* u = header();
  Context& context = ContextOf(*u);
  context.useNeon = pool->engineImpl;
  // Cleared before the job starts, because RunRemotely takes a set error as a failure already
  // recorded by Completion.
  error = 0;
  status = "NONE";

  // The engine trusts its planes to hold what the context describes: a plane that is missing or
  // shorter than that makes the job fail here, without running, rather than read past its end.
  const PlaneExtents extents = RequiredPlaneBytes(context);
  for (uint32_t i = 0; i < n; ++i) {
    if (inputs[i] == nullptr || inputs[i]->Data() == nullptr ||
        (i < extents.count && inputs[i]->Size(0) < extents.bytes[i])) {
      LogLine("PLANE", "(input shorter than the job reads)");
      releaseBuffers();
      status = "ERROR_PARAMETER";
      error = 1;
      // A refused job still ends as Done, so the caller finalises and resets the task just as
      // after one that ran.
      setState(Done);
      return true;
    }
  }

  CRPCClient* client = pool->rpc;
  if (client != nullptr && !TaskPool::Usable(client)) {
    pool->rpc = nullptr;  // the host has withdrawn the procedures since the client was cached
    client = nullptr;
  }
  // May still give null, for instance when the last probe was too recent; the job then runs
  // locally instead of waiting for the host.
  if (client == nullptr) {
    client = pool->getRPC(false);
  }
  if (client != nullptr && pool->protocol != kProtocolLocal && n != 0) {
    RunRemotely(type, client);
  } else {
    RunLocally(type);
  }
  // After a non-blocking request the state is still Running, and false tells the caller to wait
  // for the signal.
  return state == Done;
}

void Task::RunLocally(uint32_t type) {
  const uint64_t start = NowUs();
  if (pool->logging & 0x2) {
    CLogger::Print("PDAF:CH%d %-10s #%08lld <<< %s >>>, %s\n", static_cast<int>(channel), "LOCAL_B",
                   static_cast<long long>(frameIndex), TypeName(type),
                   pool->engineImpl == kEngineNeon64 ? "NEON64" : "SCALAR");
  }
  const uint8_t* planes[kMaxInputs] = {};
  for (uint32_t i = 0; i < InputCount(type); ++i) {
    // Drops cached lines so that the engine reads what is in memory now and not older contents of
    // the plane.
    vrm::InvalidateDataCacheRange(inputs[i]->Data(), inputs[i]->Size(0));
    planes[i] = inputs[i]->Data<uint8_t>();
  }
  Context* context = &ContextOf(*header());
  // The type decides how many planes the engine reads, so FPC+AFE and AFE-DUAL share the two-plane
  // call. This must agree with the counts in kTypes.
  switch (type) {
    case kInputFpcAfe:
    case kInputAfeDual:
      Process_x2(planes[0], planes[1], context);
      break;
    case kInputFpcAfeDual:
      Process_x4(planes[0], planes[1], planes[2], planes[3], context);
      break;
    case kInputAfe:
    case kInputShiftMap:
      Process_x1(planes[0], context);
      break;
    default:
      break;
  }
  releaseBuffers();
  setState(Done);
  if (pool->logging & 0x2) {
    CLogger::Print("PDAF:CH%d %-10s #%08lld (%.2f ms)\n", static_cast<int>(channel), "LOCAL_E",
                   static_cast<long long>(frameIndex), Ms(start, NowUs()));
  }
}

void Task::RunRemotely(uint32_t type, CRPCClient* client) {
  const uint64_t start = NowUs();
  if (pool->logging & 0x2) {
    CLogger::Print("PDAF:CH%d %-10s #%08lld <<< %s >>>, %s\n", static_cast<int>(channel),
                   "REMOTE_B", static_cast<long long>(frameIndex), TypeName(type),
                   pool->engineImpl == kEngineNeon64 ? "NEON64" : "SCALAR");
  }
  Context* context = &ContextOf(*header());
  // The host reads the context from memory, so the cached writes have to reach it before the
  // request is sent.
  vrm::WriteBackDataCacheRange(context, kContextBytes);
  const bool blocking = pool->protocol == kProtocolRemoteBlocking;
  const uint32_t n = InputCount(type);
  request = {};
  request.asynchronous = blocking ? 0 : 1;
  // Only a blocking request names a semaphore for the back channel to wake. In non-blocking mode
  // Completion raises the task's signal instead.
  request.semaphore = blocking ? semaphore : 0;
  request.procedure = n == 1   ? kProcedureOnePlane
                      : n == 2 ? kProcedureTwoPlanes
                               : kProcedureFourPlanes;
  // The context follows the planes: a two-plane job sends three buffers, with the planes at 0 and
  // 1 and the context at 2.
  request.bufferCount = n + 1;
  for (uint32_t i = 0; i < n; ++i) {
    request.buffers[i] = {DeviceAddress(inputs[i]->Data()), inputs[i]->Size(0), kPlaneBufferFlag};
  }
  request.buffers[n] = {DeviceAddress(context), kContextBytes, kContextBufferFlag};
  // The completion is given in both modes: in blocking mode it records the host's status before
  // the back channel wakes this task, so that a failed or unanswered request is not read as a
  // result.
  request.completion = &Task::Completion;
  const RequestUser user{ticket, blocking ? 0u : static_cast<uint32_t>(frameIndex)};
  std::memcpy(request.user, &user, sizeof user);

  if (blocking) {
    // If Completion has already recorded a failure, its status is kept as the more exact one. Only
    // a failed send without a recorded error becomes kNotAnswered.
    if (client->SendUserRequest(request) != 0 && error == 0) {
      Record(CRPCClient::kNotAnswered);
    }
    // Cached output lines from before the request would hide what the host wrote, so they are
    // dropped before the results are read.
    vrm::InvalidateDataCacheRange(reinterpret_cast<uint8_t*>(context) + kOutputOffset,
                                  sizeof(Output));
    releaseBuffers();
    setState(Done);
  } else if (pool->protocol == kProtocolRemoteNonBlocking) {
    client->SendUserRequest(request);
  }
  if (pool->logging & 0x2) {
    CLogger::Print("PDAF:CH%d %-10s #%08lld (%.2f ms, %s)\n", static_cast<int>(channel), "REMOTE_E",
                   static_cast<long long>(frameIndex), Ms(start, NowUs()),
                   pool->protocol == kProtocolRemoteNonBlocking ? "NON_BLOCKING" : "BLOCKING");
  }
}

// Returns true only if the signal ended a job of this task; ok and released are set only then. ok
// says whether the output may be used, and released whether the task has already gone back to the
// pool.
bool Task::handleSignal(vrm::Semaphore s, bool& ok, bool& released) {
  // A task without a signal holds 0, so a zero argument is refused rather than matched with it.
  if (s != signal || s == 0) {
    return false;
  }
  if (error != 0) {
    // A tear-down disables the pool, after which getTask gives out nothing. After other errors the
    // client is dropped and, with the probe time cleared, looked up again at once without waiting
    // for the interval.
    if (tearDown != 0) {
      pool->enabled = 0;
      pool->rpc = nullptr;
      pool->rpcProbeTime = 0;
    } else {
      pool->rpc = nullptr;
      pool->rpcProbeTime = 0;
      pool->getRPC(false);
    }
  }
  if (request.procedure < kProcedureOnePlane || request.procedure > kProcedureFourPlanes ||
      state != Running) {
    return false;
  }
  if (pool->logging & 0x2) {
    CLogger::Print("PDAF:CH%d %-10s #%08lld (DONE, status=%s)\n", static_cast<int>(channel),
                   "SIGRECV", static_cast<long long>(frameIndex), status);
  }
  releaseBuffers();
  setState(Done);
  // The state is Done by now, so abort frees the task and sets released. Called while still
  // Running, it would only set the request again.
  if (abortRequested != 0 || error != 0) {
    ok = false;
    abort(released);
  } else {
    vrm::InvalidateDataCacheRange(reinterpret_cast<uint8_t*>(&ContextOf(*header())) + kOutputOffset,
                                  sizeof(Output));
    ok = true;
    released = false;
  }
  return true;
}

// Caps the count at the size of the task array. All tasks start as Off, and init makes the first
// count of them Idle.
TaskPool::TaskPool(uint64_t n, uint32_t p) : count(n > kMaxTasks ? kMaxTasks : n), protocol(p) {
  for (Task& t : tasks) {
    t.state = Task::Off;
    t.status = "NONE";
  }
}

TaskPool::~TaskPool() = default;

// The engine counts as supported unless the boot argument can be read and is nonzero; a missing
// environment or argument does not rule it out.
bool TaskPool::isSupported() {
  uint32_t value = 0;
  const vrm::CEnvironment* environment = vrm::CEnvironment::instance;
  return environment == nullptr || environment->BootArg(kBootArgNoEngine, &value) != 0 ||
         value == 0;
}

// All bits of the mask must be set, so a host that offers only some of the procedures is not used.
bool TaskPool::Usable(const CRPCClient* client) {
  return client != nullptr && (client->Enabled() & kRemoteCapabilityMask) == kRemoteCapabilityMask;
}

// signals may be null, else it must hold at least count entries. If shared memory cannot be had,
// the tasks still become Idle, but updatePool stays null and getTask returns null.
void TaskPool::init(vrm::CObject* parent, const vrm::Semaphore* signals) {
  if (isSupported() && vrm::CSharedMemory::instance != nullptr) {
    const uint64_t sizes[] = {kUpdateBytes};
    const uint64_t alignments[] = {kCacheLine};
    const uint64_t bytes = vrm::CBufferPoolStatic::PoolSizeGet(count, 1, sizes, alignments);
    sharedMemory = vrm::CSharedMemory::instance->Malloc(
        bytes, kSharedMemoryTag, parent, nullptr, vrm::CSharedMemory::kCached, "taskmanager", 769);
    if (sharedMemory != nullptr) {
      updatePool = new vrm::CBufferPoolStatic("PDAFUpdatePool", parent, sharedMemory, bytes, count,
                                              1, sizes, alignments);
    }
  }
  for (uint64_t i = 0; i < count; ++i) {
    Task& t = tasks[i];
    t.pool = this;
    t.update = nullptr;
    t.setState(Task::Idle);
    t.semaphore =
        vrm::CSemaphorePool::instance != nullptr ? vrm::CSemaphorePool::instance->Acquire() : 0;
    t.signal = signals != nullptr ? signals[i] : 0;
    t.ticket = TicketTake(&t);
  }
  initialized = 1;
}

// A task counts if it is Running and has a procedure in its request, which RunRemotely fills in
// before sending.
bool TaskPool::Outstanding() const {
  for (uint64_t i = 0; i < count; ++i) {
    if (tasks[i].state == Task::Running && tasks[i].request.procedure != 0) {
      return true;
    }
  }
  return false;
}

void TaskPool::deinit() {
  // A request that the host still holds may write into its update buffer and answer later: the
  // block then stays allocated (only the pool's bookkeeping goes), and the answer finds no task.
  const bool outstanding = Outstanding();
  for (uint64_t i = 0; i < count; ++i) {
    Task& t = tasks[i];
    // The ticket goes first, so that an answer looked up from here on finds no task while the
    // fields below are being cleared.
    TicketReturn(t.ticket);
    t.ticket = kTickets;
    if (t.state == Task::Running) {
      t.releaseBuffers();
    }
    if (t.update != nullptr) {
      t.update->Release();
    }
    t.update = nullptr;
    t.state = Task::Off;
    t.status = "NONE";
    t.error = 0;
    t.request = {};
    t.signal = 0;
    std::memset(t.times, 0, sizeof t.times);
    if (t.semaphore != 0 && vrm::CSemaphorePool::instance != nullptr) {
      vrm::CSemaphorePool::instance->Return(t.semaphore);
    }
    t.semaphore = 0;
    t.abortRequested = 0;
    t.channel = Task::kNoChannel;
    t.frameIndex = Task::kNoFrame;
    t.pool = nullptr;
  }
  rpc = nullptr;
  rpcProbeTime = 0;
  engineImpl = 0;
  logging = 0;
  protocol = 0;
  initialized = 0;
  count = 0;
  // The loop has released the tasks' update buffers, so the pool can go now. It is laid over the
  // shared block and must be deleted before that is freed.
  delete updatePool;
  updatePool = nullptr;
  if (outstanding) {
    CLogger::Print("PDAF: update buffers kept: the host still holds a request\n");
  } else if (sharedMemory != nullptr && vrm::CSharedMemory::instance != nullptr) {
    vrm::CSharedMemory::instance->Free(sharedMemory, kSharedMemoryTag);
  }
  sharedMemory = nullptr;
}

// Returns null when the pool is disabled, has no free update buffer or has no free task. The
// caller owns the task until reset or abort.
Task* TaskPool::getTask(uint32_t channel, uint64_t frameIndex) {
  if (enabled == 0 || updatePool == nullptr || updatePool->BufferInPoolGet() == 0) {
    return nullptr;
  }
  for (uint64_t i = 0; i < count; ++i) {
    Task& t = tasks[i];
    // A task that was handed out stays Idle until process runs, so the state alone does not show
    // that it is free; its update buffer does.
    if (t.state != Task::Idle || t.update != nullptr) {
      continue;
    }
    vrm::CBuffer* buffer = updatePool->Get(vrm::kNoWait);
    if (buffer == nullptr) {
      return nullptr;
    }
    t.channel = channel;
    t.frameIndex = frameIndex;
    t.update = buffer;
    return &t;
  }
  return nullptr;
}

// Returns the cached client, or probes for one at most once per kProbeIntervalMs. refresh forgets
// both the client and the last probe time, which forces a probe now.
CRPCClient* TaskPool::getRPC(bool refresh) {
  if (refresh) {
    rpc = nullptr;
    rpcProbeTime = 0;
  } else if (rpc != nullptr) {
    return rpc;
  }
  const uint64_t now = NowMs();
  // A probe time of 0 means that no interval is running. The middle test keeps the unsigned
  // subtraction from wrapping if the clock reads earlier than at the last probe.
  if (rpcProbeTime != 0 && rpcProbeTime <= now && now - rpcProbeTime < kProbeIntervalMs) {
    return nullptr;
  }
  // Noted before the outcome is known, so a failed probe starts the interval too and jobs in
  // between do not repeat it.
  rpcProbeTime = now;
  CRPCClient* client = CRPCClient::instance;
  if (Usable(client)) {
    rpc = client;
    return rpc;
  }
  return nullptr;
}

}  // namespace irisk::PDAF::PixelEngine
