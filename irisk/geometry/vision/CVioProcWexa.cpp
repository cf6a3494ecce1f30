/*
 * Runs the host's lists of resolution-key passes over each incoming frame and delivers one output
 * buffer holding a header, two parameters, the blob the passes fill, a reserve and a dump of the
 * input. Host calls that set lists, parameters or enables become commands for the filter's task,
 * where CmdProcessor stores them and builds or takes apart the engine resources. A frame goes from
 * BufferProcessor through HeaderWrite to FrameRun, which configures the global operations and then
 * takes the actions in turn through ActionRun and PassRun. Successive actions alternate between
 * two sets of DMA manager, semaphore and read-back record, chosen by parity. Both lists, the blob
 * size and the enable must be in place before a frame gets through.
 */
#include "irisk/geometry/vision/CVioProcWexa.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/address.h"
#include "base/arithmetic.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/engine/CISPLogicalDMAManagerWexa.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/io/vrmMsg.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"
#include "vrm/pools/CSignalPool.h"

namespace irisk {
namespace {

constexpr uint64_t kStackSize = 16 * 1024;
constexpr uint32_t kPioTag = 0x504D454D;  // "PMEM"
// The PIO memory that the filter holds beside the operations' slots, in operations.
constexpr uint32_t kPioReserveOperations = 3;
constexpr uint32_t kListTag = 0x56494F4C;  // "VIOL"
constexpr uint32_t kDoneMask = 0x3C0000;   // sources 18 to 21 of interrupt source 67
constexpr uint32_t kKeySource = 18;
// In a parameter command this value leaves the stored one as it is. As a stored threshold it means
// that none was given. A threshold once set can therefore be replaced by that command but not
// withdrawn.
constexpr int32_t kKeep = -1;
constexpr uint32_t kAlignment = 64;
constexpr uint64_t kTraceBufferIn = 301;  // a frame has reached the filter
constexpr uint32_t kDmaSlots = 6;         // the seventh buffer only receives the results

// The clamp comes before the alignment, which is done in 64 bits, so a huge size cannot wrap to a
// small one. A size of 100 becomes 128, and 0 stays 0, which marks an absent section.
uint32_t RoundUp(uint32_t bytes) {
  return static_cast<uint32_t>(
      base::AlignUp(uint64_t{std::min(bytes, CVioProcWexa::kSectionLimit)}, uint64_t{kAlignment}));
}

// Each entry is nulled as it is released, and null entries are skipped, so a message with gaps is
// handled and a second call on the same array releases nothing twice.
void ReleaseAll(vrm::CBuffer** buffers, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) {
    if (buffers[i] != nullptr) {
      std::exchange(buffers[i], nullptr)->Release();
    }
  }
}

}  // namespace

CVioProc::CVioProc(const char* name, vrm::CObject* parent, int priority, uint32_t word,
                   uint64_t channels)
    : CMultiFilter(name, parent, priority, channels, channels, 1, 1, 1, 1, 1), word_(word) {}

// Only the pointer to the list travels in the command, so the caller's bytes must stay valid until
// the call returns. The result starts at -1 and changes when the handler copies the arguments
// back, so a command that was not carried out reads as a failure.
int CVioProc::SetConfig(uint64_t channel, uint32_t type, const void* data, uint32_t length) {
  sConfigArguments a = {channel, type, length, data, -1};
  CmdCall(kCmdSetConfig, &a);
  return a.result;
}

int CVioProc::SetParameters(uint64_t channel, const sCIspCmdChVioRunTimeParam& parameters) {
  sParameterArguments a = {channel, parameters, -1};
  CmdCall(kCmdSetParameters, &a);
  return a.result;
}

int CVioProc::PropertyWrite(uint64_t channel, uint32_t property, uint32_t value) {
  const sPropertyArguments a = {channel, property, value};
  return CmdSend(kCmdPropertyWrite, a, vrm::kForever);
}

void CVioProc::Info() const { CMultiFilter::Info(); }

CVioProcWexa::CVioProcWexa(const char* name, vrm::CObject* parent, int priority, uint32_t word,
                           uint64_t channels)
    : CVioProc(name, parent, priority, word, channels) {
  // With these defaults a channel runs on its list's own coefficients: the threshold of -1 equals
  // kKeep, which makes Configure leave the entries alone. The frame rate is merely reported in the
  // output's parameters.
  for (sChannel& c : channels_) {
    c.frameRate = 6;
    c.threshold = -1;
  }
  // One semaphore for each parity, acquired before the task starts. They belong to the filter, not
  // to the engine client, so they outlast each PostInit and PostDeInit pair.
  semaphores_[0] = vrm::SignalAcquire();
  semaphores_[1] = vrm::SignalAcquire();
  Spawn(kStackSize);
  Setup();
}

// The task ends first, because PostDeInit then runs on the destroying thread and must not meet a
// frame in progress. The semaphores go back last, since PostDeInit still clears them.
CVioProcWexa::~CVioProcWexa() {
  CmdTaskDie();
  if (initialised_) {
    PostDeInit();
  }
  for (sChannel& c : channels_) {
    for (sList& list : c.lists) {
      if (list.data != nullptr) {
        vrm::CSharedMemory::instance->Free(std::exchange(list.data, nullptr));
      }
    }
  }
  for (vrm::Semaphore& semaphore : semaphores_) {
    vrm::SignalReturn(std::exchange(semaphore, 0));
  }
}

// Arguments are copied into a local record, after a length check, and copied back with the result
// if the caller left room for them. A caller without that room still gets the result as the return
// value.
int CVioProcWexa::CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) {
  switch (type) {
    case kCmdSetConfig: {
      if (length < sizeof(sConfigArguments)) {
        return -1;
      }
      sConfigArguments a;
      std::memcpy(&a, arguments, sizeof a);
      a.result = CmdSetConfig(a);
      if (room >= sizeof a) {
        std::memcpy(arguments, &a, sizeof a);
      }
      return a.result;
    }
    case kCmdSetParameters: {
      if (length < sizeof(sParameterArguments)) {
        return -1;
      }
      sParameterArguments a;
      std::memcpy(&a, arguments, sizeof a);
      a.result = -1;
      if (a.channel < kChannels) {
        sChannel& c = channels_[a.channel];
        if (a.parameters.frameRate != kKeep) {
          c.frameRate = a.parameters.frameRate;
        }
        if (a.parameters.threshold != kKeep) {
          c.threshold = a.parameters.threshold;
        }
        a.result = 0;
      }
      if (room >= sizeof a) {
        std::memcpy(arguments, &a, sizeof a);
      }
      return a.result;
    }
    case kCmdPropertyWrite:
      return 0;
    // The handler looks at the present enables, not at a value sent along, and acts on a change
    // between none and some. Enabling channel 0 and then channel 1 gives sums of 1 and 2: the
    // first runs PostInit, the second does nothing. PostDeInit follows when the sum is back at 0.
    case kCmdEnableChanged: {
      int32_t sum = 0;
      for (const sChannel& c : channels_) {
        sum += c.enable;
      }
      if (sum != 0 && !initialised_) {
        PostInit();
      } else if (sum == 0 && initialised_) {
        PostDeInit();
      }
      return 0;
    }
    default:
      return -1;
  }
}

// A refused list leaves the channel's previous one in force, because the check comes before
// anything is freed. An out-of-range channel is answered with 0 like an unknown type, whereas the
// parameter command answers it with -1.
int CVioProcWexa::CmdSetConfig(const sConfigArguments& a) {
  if (a.channel >= kChannels || a.type > vio::kVioConfigOperation) {
    return 0;  // another type does nothing
  }
  sList& list = channels_[a.channel].lists[a.type];
  const auto* bytes = static_cast<const uint8_t*>(a.data);
  // The list is the host's: it is refused whole unless every entry lies inside it and every
  // index, count and buffer is in range, so that nothing later reads or writes outside.
  const bool valid = a.type == vio::kVioConfigAction ? vio::ActionListValid(bytes, a.length)
                                                     : vio::OperationListValid(bytes, a.length);
  if (!valid) {
    VRM_ERROR("[%lu]: %s list of %u bytes refused", static_cast<unsigned long>(a.channel),
              a.type == vio::kVioConfigAction ? "Action" : "Operation", a.length);
    return -1;
  }
  if (list.data != nullptr) {
    if (a.type == vio::kVioConfigAction) {
      VRM_WARNING("[%lu]: Action Config buffer already allocated %d, free first",
                  static_cast<unsigned long>(a.channel), static_cast<int>(list.length));
    } else {
      VRM_WARNING("[%lu]: Operation Config buffer already allocated %d, free first",
                  static_cast<unsigned long>(a.channel), static_cast<int>(list.length));
    }
    // The old list goes before the new one is allocated. If that allocation then fails, the
    // channel has no list of this type and BufferProcessor drops its frames until another is set.
    vrm::CSharedMemory::instance->Free(std::exchange(list.data, nullptr));
    list.length = 0;
  }
  // The filter keeps its own copy, so the host may reuse its memory after the call. Configure also
  // relies on this, as it writes the run-time threshold into the copy.
  auto* copy = static_cast<uint8_t*>(vrm::CSharedMemory::instance->Malloc(a.length, kListTag));
  if (copy == nullptr) {
    VRM_ERROR("[%lu]: no shared memory for a list of %u bytes",
              static_cast<unsigned long>(a.channel), a.length);
    return -1;
  }
  std::memcpy(copy, bytes, a.length);
  list.data = copy;
  list.length = a.length;
  return 0;
}

void CVioProcWexa::SetBlobSize(uint64_t channel, uint32_t size) {
  if (channel < kChannels) {
    channels_[channel].blobSize = RoundUp(size);
  }
}

// The reserve is clamped before kReserveExtra is added, so the sum cannot wrap, and RoundUp clamps
// it again. A reserve of 0 still leaves room for the extra bytes.
void CVioProcWexa::SetReserveSize(uint64_t channel, uint32_t reserve, uint32_t dump) {
  if (channel < kChannels) {
    channels_[channel].reserveSize = RoundUp(std::min(reserve, kSectionLimit) + kReserveExtra);
    channels_[channel].dumpSize = RoundUp(dump);
  }
}

// This also stores the sum that HeaderWrite puts into each frame's header, so it has to be called
// again after a size changes. With blob, reserve and dump of 128, 256 and 64 bytes the result is
// kBlobAt + 448.
uint32_t CVioProcWexa::GetOutputSize(uint64_t channel) {
  if (channel >= kChannels) {
    return 0;
  }
  sChannel& c = channels_[channel];
  c.outputSize = c.blobSize + c.reserveSize + c.dumpSize + kBlobAt;
  return c.outputSize;
}

int CVioProcWexa::SetEnable(uint64_t channel, int32_t value) {
  if (channel >= kChannels) {
    return -1;
  }
  // The value is stored before the command is sent, so that the handler counts it. Frames of a
  // channel being disabled are dropped from here on, even while the command still waits.
  channels_[channel].enable = value;
  // The engine resources are made and taken apart on the filter's own task, so that a frame in
  // hand never loses them.
  CmdSend(kCmdEnableChanged);
  return 0;
}

int CVioProcWexa::ChannelEnableGet(uint64_t channel) const {
  return channel < kChannels ? channels_[channel].enable : 0;
}

// The user value is the semaphore that PassRun handed over when it started the operation, so the
// handler can wake the right waiter without looking at the filter's state.
int CVioProcWexa::ISRVisProcDone(void*, uint32_t status, eHemrikInterruptSource, uint32_t,
                                 uint32_t userValue) {
  if ((status & kDoneMask) != 0) {
    vrm::os::SemaphoreSignal(static_cast<vrm::Semaphore>(userValue));
  }
  return 1;
}

// A resource that cannot be had does not stop the set-up: without a manager PassRun fails, and
// without PIO memory Configure does, so frames are dropped instead. initialised_ is set
// regardless, which lets PostDeInit return whatever was obtained.
void CVioProcWexa::PostInit() {
  char child[kNameSize];
  vrm::CLogger::snprintInternal(child, sizeof child, "%sIspEngVioClient", Name());
  client_ = new CIspEngineClientWexa(child, this, kClientType, 0);
  // The handler is registered before the source is unmasked, so no completion can arrive without
  // one.
  interruptHandle_ = client_->InterruptRegister(kSourceDoneLow, ISRVisProcDone, this);
  client_->Unmask(kSourceDoneLow);
  {
    // With an empty pool the client's default index stands in and the record stays null.
    vrm::CScopedLock hold(client_->Lock());
    CPoolSecured* pool = CIspEngineClientWexa::RequestIndexPool();
    requestIndex_ = client_->NoManagerIndex();
    if (void* element = pool != nullptr ? pool->Get() : nullptr; element != nullptr) {
      requestIndex_ = pool->IndexOf(element);
      requestConfig_ = CIspEngineClientWexa::RequestConfig(requestIndex_);
    }
    for (uint32_t n = 0; n < kManagers; ++n) {
      managerIndexes_[n] = client_->NoManagerIndex();
      if (void* element = client_->ManagerIndexPool().Get(); element != nullptr) {
        managerIndexes_[n] = client_->ManagerIndexPool().IndexOf(element);
        managers_[n] = client_->Manager(managerIndexes_[n]);
        managers_[n]->DisableAllDMABySource(eDataSource{kKeySource});
      }
    }
  }
  const uint32_t bytes = CIspOperationResKeyWexa::sharedMemorySize();
  pioMemory_ = static_cast<uint8_t*>(
      vrm::CSharedMemory::instance->Malloc(kPioReserveOperations * bytes, kPioTag, this));
  // One slot for each operation: the global ones fill the first half, the local ones the second.
  // Configure finds a slot's memory by multiplying its number by the size of one operation.
  pioArea_ = static_cast<uint8_t*>(
      vrm::CSharedMemory::instance->Malloc(2 * vio::kOperations * bytes, kPioTag, this));
  if (pioMemory_ == nullptr || pioArea_ == nullptr) {
    VRM_ERROR("%s: no PIO memory for the operations\n", Name());
  }
  // The operations themselves are made by Configure when a slot is first used.
  std::fill(std::begin(global_), std::end(global_), nullptr);
  std::fill(std::begin(local_), std::end(local_), nullptr);
  fifo_ = new vrm::CFifo(kFifoEntries);
  initialised_ = true;
}

// Needs a client, so it is called only while initialised_ is set. The pool elements go back under
// the client's lock, which means before the client is deleted.
void CVioProcWexa::PostDeInit() {
  {
    vrm::CScopedLock hold(client_->Lock());
    // A null record means that the client's default index stood in, so there is nothing to give
    // back. The same holds for a null manager below.
    if (requestConfig_ != nullptr) {
      CPoolSecured* pool = CIspEngineClientWexa::RequestIndexPool();
      pool->Return(pool->ElementAt(requestIndex_));
      requestConfig_ = nullptr;
    }
    for (uint32_t n = 0; n < kManagers; ++n) {
      if (managers_[n] != nullptr) {
        std::exchange(managers_[n], nullptr)->EnableFlagsClear();
        client_->ManagerIndexPool().Return(
            client_->ManagerIndexPool().ElementAt(managerIndexes_[n]));
      }
    }
  }
  client_->InterruptUnregister(interruptHandle_);
  client_->Mask(kSourceDoneLow);
  delete std::exchange(client_, nullptr);
  // No completion of this client can come any more: what its lost passes still owed, and a signal
  // that came after its pass gave up, would otherwise hold up the first passes of the next one.
  for (unsigned parity = 0; parity < 2; ++parity) {
    vrm::os::SemaphoreClear(semaphores_[parity]);
    late_[parity] = 0;
  }
  fifo_->Clear();
  delete std::exchange(fifo_, nullptr);
  // The operations are deleted before the PIO memory they were configured on is freed.
  for (uint32_t n = 0; n < vio::kOperations; ++n) {
    delete std::exchange(global_[n], nullptr);
    delete std::exchange(local_[n], nullptr);
  }
  for (uint8_t** memory : {&pioMemory_, &pioArea_}) {
    if (*memory != nullptr) {
      vrm::CSharedMemory::instance->Free(std::exchange(*memory, nullptr));
    }
  }
  initialised_ = false;
}

// Slots below kOperations are global and the rest local. Slots are shared by the channels, so an
// operation holds whatever configuration came last, and each frame must configure the ones it
// uses. Returns null if there is no PIO memory.
CIspOperationResKeyWexa* CVioProcWexa::Configure(uint64_t channel, uint32_t slot, uint8_t* entry) {
  // The run-time threshold, when the host gave one, stands in the entry for the list's own, for
  // a global operation and for a local one alike.
  if (const int32_t threshold = channels_[channel].threshold; threshold != kKeep) {
    // The value is cut to 16 bits: 300 stays 300, but 70000 would become 4464. The patch lands in
    // the channel's stored list and is repeated at each configuration, so a list set later
    // receives the threshold too.
    const auto value = static_cast<uint16_t>(threshold);
    for (uint32_t i = 0; i < 25; ++i) {
      std::memcpy(entry + offsetof(vio::sVioOperationEntry, config.coefficients) + 2 * i, &value,
                  sizeof value);
    }
  }
  // Entries lie where the host put them: the record is copied out before it is read.
  sCIspGeneralProcessGCPrimConf_KostrelResKey config;
  std::memcpy(&config, entry + offsetof(vio::sVioOperationEntry, config), sizeof config);
  // The literal 256 has to equal vio::kOperations, the offset that ActionRun adds. Local operation
  // 3 arrives as slot 259, is kept in local_[3] and uses the 260th piece of the PIO area.
  CIspOperationResKeyWexa*& op = slot < vio::kOperations ? global_[slot] : local_[slot - 256];
  if (pioArea_ == nullptr) {
    return nullptr;
  }
  const uint32_t bytes = CIspOperationResKeyWexa::sharedMemorySize();
  uint8_t* pio = pioArea_ + uint64_t{slot} * bytes;
  // An existing operation is set up anew in place, so objects are allocated at a slot's first use
  // and not for every frame.
  if (op == nullptr) {
    char name[kNameSize];
    op = new CIspOperationResKeyWexa(NameAppend(name, "KeyOp", static_cast<int>(slot)), this,
                                     &config, pio, bytes);
  } else {
    op->CommonInit(config, pio, bytes);
  }
  return op;
}

// Every path out of here releases the message's buffers, and the output too once it has been
// taken. The second buffer must be present, but the passes read just the first.
void CVioProcWexa::BufferProcessor(uint64_t input, uint64_t count, vrm::CBuffer** buffers,
                                   uint64_t length, void* payload) {
  count = std::min<uint64_t>(count, vrm::vrmMsg::kMaxBuffers);
  const uint64_t channel = PinChannelGet(input);
  // A channel can already read as enabled while the command that builds the resources is still
  // queued, hence the separate test of initialised_.
  if (!initialised_ || channel >= kChannels || channels_[channel].enable == 0 || count < 2 ||
      buffers[0] == nullptr || buffers[1] == nullptr) {
    ReleaseAll(buffers, count);
    return;
  }
  // A payload shorter than the tail leaves the remaining fields at zero, such as plane 0, and a
  // longer one is cut off.
  sInputTail tail = {};
  std::memcpy(&tail, payload, std::min<uint64_t>(length, sizeof tail));
  BoardTracePoint(kTraceBufferIn);
  const uint64_t start = IspTimeCodeGet();
  if (statistics_.frames++ == 0) {
    statistics_.firstTimeCode = start;
  }
  const sChannel& c = channels_[channel];
  if (c.lists[vio::kVioConfigOperation].data == nullptr ||
      c.lists[vio::kVioConfigAction].data == nullptr) {
    VRM_ERROR(
        "pOpListHdr[%lu]: %llx, pActionListHdr[%lu]: %llx, not set up yet!!!",
        static_cast<unsigned long>(channel),
        static_cast<unsigned long long>(base::ToAddress(c.lists[vio::kVioConfigOperation].data)),
        static_cast<unsigned long>(channel),
        static_cast<unsigned long long>(base::ToAddress(c.lists[vio::kVioConfigAction].data)));
    ReleaseAll(buffers, count);
    return;
  }
  if (c.blobSize == 0) {
    VRM_ERROR("blobSize[%lu]: %d, not set up yet!!!", static_cast<unsigned long>(channel),
              static_cast<int>(c.blobSize));
    ReleaseAll(buffers, count);
    return;
  }
  // Taken without waiting: when consumers hold all the output buffers, this frame is dropped and
  // the task is not held up.
  vrm::CBufferPool* pool = Pool(PoolIndexGet(channel, 0, 0));
  vrm::CBuffer* output = pool != nullptr ? pool->Get(vrm::kNoWait) : nullptr;
  if (output == nullptr) {
    VRM_ERROR("Can't get VIO out buffer[%lu]", static_cast<unsigned long>(channel));
    ReleaseAll(buffers, count);
    return;
  }
  // The host may have raised the sizes after the pool was made: a buffer too short for them, or
  // an input plane that the message does not have, drops the frame.
  const uint32_t needed = c.blobSize + c.reserveSize + c.dumpSize + kBlobAt;
  if (output->Size() < needed || tail.plane >= vio::kInputPlanes ||
      tail.plane >= buffers[0]->PlaneCount()) {
    VRM_ERROR("%s: VIO output of %u bytes for %u, or input plane %u: frame dropped", Name(),
              output->Size(), needed, tail.plane);
    output->Release();
    ReleaseAll(buffers, count);
    return;
  }
  HeaderWrite(channel, tail.frameNumber, buffers[0], tail.plane, output);
  const uint64_t setUp = IspTimeCodeGet();
  const bool done = FrameRun(channel, buffers[0], tail.plane, output);
  const uint64_t ran = IspTimeCodeGet();
  // A frame whose passes did not all complete is not delivered, so a receiver does not see a
  // half-filled blob. Both buffers are released below in either case.
  if (done) {
    output->WriteBackRequest();
    vrm::CBuffer* const list[] = {output, buffers[0]};
    Deliver(OutputIndexGet(channel, 0, 0), vrm::vrmMsg::Buffers(list, &tail, sizeof tail));
  }
  output->Release();
  ReleaseAll(buffers, count);
  // A frame dropped before its passes were tried is counted in statistics_.frames but adds no
  // ticks here, while one that failed during them adds its time.
  statistics_.setupTicks += setUp - start;
  statistics_.engineTicks += ran - setUp;
  statistics_.completionTicks += IspTimeCodeGet() - ran;
}

// Relies on BufferProcessor having checked the output's size and the plane. The blob, reserve and
// dump lie back to back from kBlobAt: with a blob of 128 and a reserve of 256 bytes the dump
// starts at kBlobAt + 384. An empty section keeps a zero offset and size, though the section count
// stays 4.
void CVioProcWexa::HeaderWrite(uint64_t channel, uint32_t frameNumber, vrm::CBuffer* input,
                               uint32_t plane, vrm::CBuffer* output) const {
  const sChannel& c = channels_[channel];
  uint8_t* out = output->Data<uint8_t>();
  sOutputHeader h = {};
  h.version = 1;
  h.frameNumber = frameNumber;
  h.sectionCount = 4;
  h.outputSize = c.outputSize;
  h.sections[0] = {kParametersAt, kParametersBytes};
  if (c.blobSize != 0) {
    h.sections[1] = {kBlobAt, c.blobSize};
  }
  if (c.reserveSize != 0) {
    h.sections[2] = {kBlobAt + c.blobSize, c.reserveSize};
  }
  const uint32_t dumpAt = kBlobAt + c.blobSize + c.reserveSize;
  // The dump is cut to the input plane, and the header gives the cut size: with 4096 bytes set
  // aside and a plane of 3000, it says 3000.
  const uint32_t dump = std::min(c.dumpSize, input->Size(plane));
  if (c.dumpSize != 0) {
    h.sections[3] = {dumpAt, dump};
    std::memcpy(out + dumpAt, input->Data<uint8_t>(plane), dump);
  }
  std::memcpy(out, &h, sizeof h);
  // A threshold of -1 here tells the reader that the list's own coefficients were used.
  const int32_t parameters[2] = {c.frameRate, c.threshold};
  std::memcpy(out + kParametersAt, parameters, sizeof parameters);
}

// The first action that fails ends the frame and the rest are not run. Since parity comes from the
// action's number, every frame starts again with parity 0.
bool CVioProcWexa::FrameRun(uint64_t channel, vrm::CBuffer* input, uint32_t plane,
                            vrm::CBuffer* output) {
  if (!GlobalsConfigure(channel)) {
    return false;
  }
  // Cleared for each frame, because another channel may have used the same local slots since and
  // the threshold may have changed.
  std::fill(std::begin(localConfigured_), std::end(localConfigured_), 0);
  const sList& list = channels_[channel].lists[vio::kVioConfigAction];
  const vio::CList actions(list.data, list.length);
  for (uint32_t n = 0; n < actions.Count(); ++n) {
    vio::sVioActionEntry action;
    std::memcpy(&action, actions.Entry(n), sizeof action);
    if (!ActionRun(channel, action, n == 0, input, plane, output, n & 1)) {
      return false;
    }
  }
  return true;
}

// An entry goes to the slot it names, not to its place in the list: entry 5 with global index 2
// sets up slot 2. If two entries name one slot, the later one stands. Entries of another kind, and
// those for local use, are passed over.
bool CVioProcWexa::GlobalsConfigure(uint64_t channel) {
  const sChannel& c = channels_[channel];
  const sList& list = c.lists[vio::kVioConfigOperation];
  const vio::CList operations(list.data, list.length);
  std::fill(std::begin(globalConfigured_), std::end(globalConfigured_), 0);
  for (uint32_t n = 0; n < operations.Count(); ++n) {
    uint8_t* entry = const_cast<uint8_t*>(operations.Entry(n));
    vio::sVioOperationEntry head;
    // Just the part before the configuration is copied, which is enough to choose the slot.
    // Configure reads the rest.
    std::memcpy(&head, entry, offsetof(vio::sVioOperationEntry, config));
    if (head.kind != vio::kKindResolutionKey || head.globalIndex == vio::kOnlyLocal) {
      continue;
    }
    const auto slot = static_cast<uint32_t>(head.globalIndex);
    if (Configure(channel, slot, entry) == nullptr) {
      return false;
    }
    globalConfigured_[slot] = 1;
  }
  return true;
}

// Finds the action's operation, describes its buffers and has PassRun carry out the pass. It
// counts on the checks made in CmdSetConfig for the buffer count and the global index.
bool CVioProcWexa::ActionRun(uint64_t channel, const vio::sVioActionEntry& action, bool first,
                             vrm::CBuffer* input, uint32_t plane, vrm::CBuffer* output,
                             unsigned parity) {
  const sChannel& c = channels_[channel];
  CIspOperationResKeyWexa* op = nullptr;
  if ((action.operation & vio::kLocalBit) != 0) {
    const uint32_t local = action.operation & ~vio::kLocalBit;
    const sList& list = c.lists[vio::kVioConfigOperation];
    const vio::CList operations(list.data, list.length);
    // The two lists are set by separate commands and each is validated by itself, so whether a
    // local index fits the current operation list can be decided only here.
    if (local >= operations.Count()) {
      VRM_ERROR("%s: action names local operation %u of %u", Name(), local, operations.Count());
      return false;
    }
    // A local operation is configured at its first use in the frame; later actions reuse it.
    if (localConfigured_[local] == 0) {
      local_[local] = Configure(channel, vio::kOperations + local,
                                const_cast<uint8_t*>(operations.Entry(local)));
      localConfigured_[local] = 1;
    }
    op = local_[local];
  } else {
    op = global_[action.operation];
  }
  if (op == nullptr) {
    VRM_ERROR("%s: action names operation %#x, which has no pass", Name(), action.operation);
    return false;
  }
  CIspOperationWexa::_sBufferInfo slots[vio::kMaxBuffers] = {};
  CIspOperationWexa::_sBufferInfo* list[vio::kMaxBuffers] = {};
  uint8_t* blob = output->Data<uint8_t>() + kBlobAt;
  for (uint32_t j = 0; j < action.bufferCount; ++j) {
    const vio::sVioBufferEntry& b = action.buffers[j];
    // The selector and offset of this entry are ignored. A stride of 0 takes that of the input
    // plane, while width, height and format still come from the action.
    if (first && j == 0) {
      // The frame's first buffer is the input plane that the message selects.
      slots[j] = {.stride = b.stride != 0 ? b.stride : input->Stride(plane),
                  .address = base::ToAddress(input->Data<uint8_t>(plane)),
                  .format = b.format,
                  .width = b.width,
                  .height = b.height,
                  .valid = 1};
    } else if ((static_cast<uint32_t>(b.selector) & vio::kNoBuffer) == vio::kNoBuffer ||
               b.selector < 0) {
      // The place stays null and the later buffers keep their positions, since a buffer's index is
      // what tells the pass its role.
      continue;
    } else {
      // The geometry is the host's: the buffer, and for the seventh the results written at its
      // start, must lie inside the blob section.
      uint64_t end = uint64_t{b.offset} + uint64_t{b.stride} * b.height;
      if (j == vio::kMaxBuffers - 1) {
        end = std::max(end, uint64_t{b.offset} + kReadBackBytes);
      }
      // The sum is made in 64 bits so that large host values cannot wrap past this test. Offset
      // 4096, stride 640 and height 480 end at 311296, which just fits a blob of that size and is
      // refused by one of 311232.
      if (end > c.blobSize) {
        VRM_ERROR("%s: buffer %u of an action reaches byte %llu of a %u-byte blob", Name(), j,
                  static_cast<unsigned long long>(end), c.blobSize);
        return false;
      }
      slots[j] = {.stride = b.stride,
                  .address = base::ToAddress(blob + b.offset),
                  .format = b.format,
                  .width = b.width,
                  .height = b.height,
                  .valid = 1};
    }
    list[j] = &slots[j];
  }
  // A seven-buffer pass writes its results at the start of its seventh buffer, described by the
  // action's read-back index.
  const bool readBack =
      action.bufferCount == vio::kMaxBuffers && list[vio::kMaxBuffers - 1] != nullptr;
  if (readBack) {
    uint16_t index;
    std::memcpy(&index, reinterpret_cast<const uint8_t*>(&action) + vio::kExtraDescriptorAt,
                sizeof index);
    // Kept in the filter, one record for each parity, because PassRun passes its address to the
    // engine client. A local record would be gone once ActionRun returned after a timeout.
    readBack_[parity & 1] = {.address = slots[vio::kMaxBuffers - 1].address,
                             .reserved = 1,
                             .width = kReadBackBytes,
                             .height = 1,
                             .stride = kReadBackBytes,
                             .format = kReadBackFormat,
                             .slot = index,
                             .padding = 0};
  }
  if (!PassRun(*op, parity & 1, list, std::min(action.bufferCount, kDmaSlots), readBack)) {
    VRM_ERROR("%s: a resolution-key pass did not complete; frame dropped", Name());
    return false;
  }
  return true;
}

// Runs one pass and waits for its completion, so passes do not overlap unless one has timed out.
// The late_ count holds the signals still owed on each semaphore.
bool CVioProcWexa::PassRun(CIspOperationResKeyWexa& op, unsigned parity,
                           CIspOperationWexa::_sBufferInfo** list, uint32_t count, bool readBack) {
  CISPLogicalDMAManagerWexa* manager = managers_[parity];
  const vrm::Semaphore semaphore = semaphores_[parity];
  // A completion owed by an earlier pass that ran out of time is taken first, so that it cannot
  // end this one.
  for (; late_[parity] != 0; --late_[parity]) {
    if (!vrm::os::SemaphoreWait(semaphore, kPassTimeout)) {
      return false;
    }
  }
  if (manager == nullptr || !op.configDMA(*manager, list, count)) {
    return false;
  }
  const uintptr_t readBackArgument = readBack ? reinterpret_cast<uintptr_t>(&readBack_[parity]) : 0;
  // The semaphore travels as the user value that ISRVisProcDone gets back. When the start is
  // refused no signal is owed, so late_ is left alone, unlike after the timeout below.
  if (client_->StartAnOperatoin(&op, managerIndexes_[parity], static_cast<uint32_t>(semaphore),
                                readBackArgument, 0, CIspOperationResKeyWexa::kFirstQueue,
                                false) != 0) {
    return false;
  }
  if (!vrm::os::SemaphoreWait(semaphore, kPassTimeout)) {
    ++late_[parity];
    return false;
  }
  return true;
}

}  // namespace irisk
