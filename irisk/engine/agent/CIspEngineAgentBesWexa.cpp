// The warp agent: its engine resources, and the intake of one warp job.

#include "irisk/engine/agent/CIspEngineAgentBesWexa.h"

#include <cstring>

#include "irisk/bases/isp_utilities.h"
#include "irisk/engine/CISPLogicalDMAManagerWexa.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/blocks/CISPBESProcDrvWexa.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/io/vrmMsg.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"
#include "vrm/pools/CSignalPool.h"

namespace irisk {

namespace {

constexpr uint64_t kTraceBufferIn = 275;
constexpr uint32_t kDoneBits = 7u << 9;  // back-end data sources 31 to 33
// Byte offset in the job's payload, so a payload needs at least 38 bytes to carry a type.
constexpr uint64_t kJobTypeAt = 37;
constexpr uint32_t kWarpAt = offsetof(sMetaData, warp);
constexpr uint32_t kHistoryAt = offsetof(sMetaData, history);
constexpr uint32_t kPassOnBuffers = 8;

/// `bytes` of a record at `offset` inside a buffer, or null where they do not fit.
template <typename T>
const T* Inside(const vrm::CBuffer* buffer, uint64_t offset) {
  // A missing buffer and a record that runs past the end both give null, so callers need one test.
  // A 16-byte record at offset 100 needs a buffer of at least 116 bytes. The result points into
  // the buffer and is valid only while the buffer is held.
  if (buffer == nullptr || offset + sizeof(T) > buffer->Size()) {
    return nullptr;
  }
  return reinterpret_cast<const T*>(buffer->Data<uint8_t>() + offset);
}

}  // namespace

CIspEngineAgentBesWexa::CIspEngineAgentBesWexa(const char* name, vrm::CObject* parent, int priority,
                                               uint64_t, uint64_t channels)
    : CMultiFilter(name, parent, priority, channels, channels, 1, 1, 1, 1, 1) {
  Initialization();
  stripFrameCount_ = 0;
  workMemory_ = new uint8_t[kWorkBytes];
  // The negated address masked with 63 is the distance to the next multiple of 64: for 0x1010 it
  // is 0x30, giving 0x1040. The destructor must delete workMemory_, not this adjusted pointer.
  workBuffer_ = workMemory_ + (-reinterpret_cast<uintptr_t>(workMemory_) & 63);
  constructed_ = 1;
}

void CIspEngineAgentBesWexa::Initialization() {
  char child[vrm::CObject::kNameSize];
  vrm::CLogger::snprintInternal(child, sizeof(child), "%sIspEngClient", Name());
  client_ = new CIspEngineClientWexa(child, this, 2, 0);
  client_->Unmask(kSourceDoneHigh);
  // ISRBesProcDone ignores the object pointer registered here; the semaphore it signals arrives as
  // its user value.
  handle_ = client_->InterruptRegister(kSourceDoneHigh, ISRBesProcDone, this);
  {
    // The index pools have no lock of their own, so the client's lock is held around both Gets, as
    // it is around both Returns in the destructor.
    vrm::CScopedLock hold(client_->Lock());
    CPoolSecured* pool = CIspEngineClientWexa::RequestIndexPool();
    if (void* element = pool != nullptr ? pool->Get() : nullptr; element != nullptr) {
      // The element serves only as a number: its position in the pool selects the request image.
      // Only the index is kept, and the destructor finds the element again with ElementAt.
      requestIndex_ = pool->IndexOf(element);
      requestConfig_ = CIspEngineClientWexa::RequestConfig(requestIndex_);
    }
    // Preset to the client's "none" value, which remains when the manager pool is empty.
    managerIndex_ = client_->NoManagerIndex();
    if (void* element = client_->ManagerIndexPool().Get(); element != nullptr) {
      managerIndex_ = client_->ManagerIndexPool().IndexOf(element);
      manager_ = client_->Manager(managerIndex_);
    }
  }
  // Without a request image (no engine) there is nothing to program: jobs run no tile.
  if (requestConfig_ != nullptr) {
    vrm::CLogger::snprintInternal(child, sizeof(child), "%sIspBesProcDrv", Name());
    driver_ = new CISPBESProcDrvWexa(child, this, requestConfig_, manager_);
  }
  taskSemaphore_ = vrm::SignalAcquire();
  // The semaphore is waited on only inside a job, so it is not a task signal that the idle task
  // could take.
  Spawn(kStackSize);
  std::memset(&compressConfig_, 0, sizeof(compressConfig_));
  Setup();
}

CIspEngineAgentBesWexa::~CIspEngineAgentBesWexa() {
  // The tasks are stopped first, because a running job could still use the driver, the request
  // image and the semaphore that are given up below.
  Stop();
  CmdTaskDie();
  if (constructed_ == 0) {
    return;
  }
  // The driver was built on the request image and the manager, so it goes before either returns to
  // its pool for another owner.
  delete driver_;
  {
    // This scope must close before the client is deleted, since the lock belongs to the client.
    vrm::CScopedLock hold(client_->Lock());
    if (requestConfig_ != nullptr) {
      CPoolSecured* pool = CIspEngineClientWexa::RequestIndexPool();
      pool->Return(pool->ElementAt(requestIndex_));
    }
    if (manager_ != nullptr) {
      manager_->EnableFlagsClear();
      client_->ManagerIndexPool().Return(client_->ManagerIndexPool().ElementAt(managerIndex_));
    }
  }
  // The handler is unregistered before the semaphore is returned, so a late interrupt cannot
  // signal a semaphore that someone else has since acquired.
  client_->InterruptUnregister(handle_);
  client_->Mask(kSourceDoneHigh);
  delete client_;
  vrm::SignalReturn(taskSemaphore_);
  delete[] workMemory_;
}

bool CIspEngineAgentBesWexa::CompressConfigSet(
    const sCIspCmdChGeneralProcessCompressConfig* config) {
  if (config == nullptr) {
    return false;
  }
  // Copies the configuration, so the caller's record is not needed afterwards.
  std::memcpy(&compressConfig_, config, sizeof(compressConfig_));
  return true;
}

void CIspEngineAgentBesWexa::BufferProcessor(uint64_t input, uint64_t count, vrm::CBuffer** buffers,
                                             uint64_t length, void* payload) {
  const uint64_t channel = PinChannelGet(input);
  BoardTracePoint(kTraceBufferIn);
  // Slots that the job does not fill stay null, and Inside turns them into absent records. Slot 2
  // holds the job descriptor, slot 3 the frame's metadata and slot 4 the output sizes; slots 0 and
  // 1 go straight to PicWarpTileProcess.
  vrm::CBuffer* job[5] = {};
  for (uint64_t n = 0; n < count && n < 5; ++n) {
    job[n] = buffers[n];
  }
  const sMetaWarpInfo* warp = Inside<sMetaWarpInfo>(job[3], kWarpAt);
  const sMetaHistoryInfo* history = Inside<sMetaHistoryInfo>(job[3], kHistoryAt);
  uint8_t compress = 0;
  // Without a warp record the job runs with compression 0, and stripFrameCount_ keeps the value of
  // an earlier job.
  if (warp != nullptr) {
    compress = warp->compression;
    stripFrameCount_ = warp->stripFrameCount;
  }
  const auto* descriptor = Inside<sCIspBesWarpJobDescriptor>(job[2], 0);
  // The update offset is honoured from descriptor version 5 on, and an offset of 0 means no
  // update.
  if (descriptor != nullptr && descriptor->version > 4 && descriptor->compressUpdate != 0) {
    const uint8_t* update =
        Inside<uint8_t[kCompressUpdateBytes]>(job[2], descriptor->compressUpdate)
            ? job[2]->Data<uint8_t>() + descriptor->compressUpdate
            : nullptr;
    if (update != nullptr) {
      // The update covers only part of the configuration; everything outside it becomes zero,
      // including what CompressConfigSet stored. The result stays in force for later jobs until it
      // is replaced.
      std::memset(&compressConfig_, 0, sizeof(compressConfig_));
      std::memcpy(reinterpret_cast<uint8_t*>(&compressConfig_) + kCompressUpdateAt, update,
                  kCompressUpdateBytes);
    } else {
      VRM_ERROR("%s: the compression update lies outside its buffer\n", Name());
    }
  }
  sTiles tiles{};
  const sTiles* table = nullptr;
  if (descriptor != nullptr && descriptor->tileTable != 0) {
    if (const auto* info = Inside<_sCBesWarpPicTileInfo>(job[2], descriptor->tileTable)) {
      // The matrices follow the tile info directly. Their number comes from the bytes left in the
      // buffer, and an incomplete matrix at the end is not counted. The subtraction cannot wrap,
      // because Inside has shown that the info ends within the buffer.
      const uint64_t matricesAt = uint64_t{descriptor->tileTable} + sizeof(*info);
      tiles = {info, job[2]->Data<uint8_t>() + matricesAt,
               static_cast<uint32_t>((job[2]->Size() - matricesAt) /
                                     (kBesWarpMatrixFloats * sizeof(float)))};
      table = &tiles;
    } else {
      VRM_ERROR("%s: the tile table lies outside its buffer\n", Name());
    }
  }
  sCIspGeneralProcessOutputCompressedSize* size = nullptr;
  if (const auto* sizes = Inside<sCIspBesWarpSizeBuffer>(job[4], 0);
      sizes != nullptr && sizes->compressedSize != 0) {
    // Inside returns a const pointer, while PicWarpTileProcess takes this record as writable. An
    // offset of 0 or one outside the buffer leaves `size` null.
    size = const_cast<sCIspGeneralProcessOutputCompressedSize*>(
        Inside<sCIspGeneralProcessOutputCompressedSize>(job[4], sizes->compressedSize));
  }
  PicWarpTileProcess(job[0], job[1], table, size, compress);
  const uint8_t type = length > kJobTypeAt ? static_cast<const uint8_t*>(payload)[kJobTypeAt] : 0;
  if (type == kJobTypePassOn && history != nullptr) {
    // The frame's buffers are the ones its history named: the five stage buffers and the
    // request description, each with the reference that the history took for this agent.
    uint64_t refs[6];
    // `history` points into job[3], so the references are read out and passed on before the loop
    // below releases that buffer.
    for (uint32_t n = 0; n < 5; ++n) {
      refs[n] = history->stage[n].bufferRef;
    }
    refs[5] = history->requestDescription;
    PassOn(channel, job[0], job[4], refs);
  }
  // Goes by `count`, not by the five slots of `job`, so buffers beyond the fifth are released as
  // well.
  for (uint64_t n = 0; n < count; ++n) {
    if (buffers[n] != nullptr) {
      buffers[n]->Release();
    }
  }
}

// The picture goes on with the frame's buffers: the input, the frame's first buffer, the
// output-size buffer and the frame's other five. The pipe takes its own references; the frame's
// are released here.
void CIspEngineAgentBesWexa::PassOn(uint64_t channel, vrm::CBuffer* input, vrm::CBuffer* sizes,
                                    const uint64_t* refs) {
  vrm::CBuffer* frame[6];
  for (uint32_t n = 0; n < 6; ++n) {
    // The references are buffer addresses stored as 64-bit integers; a zero becomes a null
    // pointer, which the release loop skips.
    frame[n] = reinterpret_cast<vrm::CBuffer*>(static_cast<uintptr_t>(refs[n]));
  }
  const uint64_t output = OutputIndexGet(channel, 0, 0);
  // With no output for the channel nothing is delivered and sequence_ does not advance, but the
  // frame's references are still released below. The input and the size buffer are left to
  // BufferProcessor, which releases them itself.
  if (channel < outChannels_ && Output(output) != nullptr) {
    vrm::CBuffer* list[kPassOnBuffers] = {input,    frame[0], sizes,    frame[1],
                                          frame[2], frame[3], frame[4], frame[5]};
    Deliver(output, vrm::vrmMsg::Buffers({list, kPassOnBuffers}, nullptr, 0, sequence_++));
  }
  for (vrm::CBuffer* buffer : frame) {
    if (buffer != nullptr) {
      buffer->Release();
    }
  }
}

int CIspEngineAgentBesWexa::ISRBesProcDone(void*, uint32_t status, eHemrikInterruptSource, uint32_t,
                                           uint32_t userValue) {
  // The mask is 0xE00, bits 9 to 11: a status of 0x400 wakes the waiting job, while 0x100 does
  // not.
  if ((status & kDoneBits) != 0) {
    vrm::os::SemaphoreSignal(static_cast<vrm::Semaphore>(userValue));
  }
  return 1;
}

}  // namespace irisk
