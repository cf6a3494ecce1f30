// irisk_probe's pipeline for the host's buffers: see "abi/commands.h".

#include "tests/images/irisk_probe/probe.h"
#include "vrm/buffers/CBufferPoolDynamicManagerSynch.h"
#include "vrm/containers/CFifo.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/io/CFilter.h"
#include "vrm/io/CPipe.h"
#include "vrm/pools/CTaskPool.h"

namespace irisk_probe {
namespace {

using namespace vrm;

// Passes each buffer that arrives in a pool to two filters: one inverts its planes and gives it
// back to the host, the other can hold on to it for a while. A source task per pool posts the
// buffer to both pipes and then drops its own reference, and each filter releases the buffer once
// when it is done. BuffersStart builds this chain and must run before BuffersHold.
constexpr uint64_t kAllBuffers = kPools * kPoolCapacity;

/// A running filter behind a pipe of its own.
class CStage : public CFilter {
 public:
  // Starts the filter while the derived constructor has yet to run. That works because
  // BuffersStart spawns the sources only after both stages are complete, so no buffer reaches a
  // half-built stage.
  CStage(const char* name, CObject* parent)
      : CFilter(name, parent, kFilterPriority, 1, 0, 0), pipe(new CPipe("Pipe", this, 4)) {
    ShowCmdSendWarnMsg(false);
    Spawn(kStackSize);
    Setup();
    BindInput(0, pipe);
    Start();
  }

  CPipe* const pipe;
};

class CInverter : public CStage {
 public:
  CInverter(CObject* parent, CBufferPoolDynamicManager* manager)
      : CStage("Inverter", parent), manager_(manager) {}

 private:
  void BufferProcessor(uint64_t, uint64_t, CBuffer** buffers, uint64_t, void*) override {
    CBuffer* buffer = buffers[0];
    for (const CBuffer::sPlane& plane : buffer->Planes()) {
      if (plane.address != nullptr) {
        Invert(base::ToAddress(plane.address), plane.size);
      }
    }
    buffer->PayloadSet(kPlaneBytes);
    // Asked for before the host gets access, so that the host finds the inverted bytes in memory
    // and not older contents.
    buffer->WriteBackRequest();
    manager_->GiveAccessToHost(buffer->Pool()->PoolIndex(), 1, buffers, 0, nullptr);
    buffer->Release();
  }

  CBufferPoolDynamicManager* manager_;
};

class CKeeper : public CStage {
 public:
  explicit CKeeper(CObject* parent) : CStage("Keeper", parent) {}

 private:
  void BufferProcessor(uint64_t, uint64_t, CBuffer** buffers, uint64_t, void*) override {
    kept_.Put(buffers[0]);
    LetGo();
  }

  int CmdProcessor(uint64_t hold, uint64_t, uint64_t, void*) override {
    holding_ = hold != 0;
    LetGo();
    return 0;
  }

  // Runs after each new buffer and each hold command: buffers pile up while holding_ is set, and
  // the first call after it clears releases them oldest first.
  void LetGo() {
    while (!holding_ && kept_.Count() != 0) {
      static_cast<CBuffer*>(kept_.Get())->Release();
    }
  }

  bool holding_ = false;
  // Room for every buffer of every pool, so a long hold cannot overfill it.
  CFifo kept_{kAllBuffers};
};

CStage* gInverter;
CStage* gKeeper;

void Forward(void* pool) {
  for (;;) {
    CBuffer* const buffers[] = {static_cast<CBufferPool*>(pool)->Get(kForever)};
    gInverter->pipe->Post(vrmMsg::Buffers(buffers));
    gKeeper->pipe->Post(vrmMsg::Buffers(buffers));
    buffers[0]->Release();
  }
}

}  // namespace

void BuffersStart(CObject* parent) {
  const CEnvironment& environment = *CEnvironment::instance;
  // The manager keeps as many messages pending as it has room for pools.
  auto* manager = new CBufferPoolDynamicManagerSynch(
      "PROBEPoolMan", parent, kPoolManagerPriority, environment.ChannelManagerGet("BUF_H2T"),
      environment.ChannelIndexGet("BUF_H2T"), environment.ChannelManagerGet("BUF_T2H"),
      environment.ChannelIndexGet("BUF_T2H"), kAllBuffers, false);
  gInverter = new CInverter(parent, manager);
  gKeeper = new CKeeper(parent);

  constexpr uint64_t kSizes[kPools] = {kPlaneBytes, kPlaneBytes};
  constexpr uint64_t kAlignments[kPools] = {};
  for (uint64_t id = 0; id < kPools; ++id) {
    // The plane count is id + 1: pool 0 has one plane and pool 1 has two.
    auto* pool = new CBufferPoolDynamic("Pool", parent, manager, true, id, kPoolCapacity,
                                        {.synced = true}, id + 1, kSizes, kAlignments);
    CTaskPool::instance->Spawn("Source", kWorkerPriority, kStackSize, Forward, pool);
  }
}

int BuffersHold(Command& command) { return gKeeper->CmdSend(command.words[0] != 0); }

}  // namespace irisk_probe
