/*
 * Estimates how the picture moved between two frames and stores the result as a 3x3 transform in
 * the frame's metadata. For each message BufferProcessor finds key points in one image, looks for
 * them in the other by correlation, and fits a transform to the pairs with RANSAC. The steps hand
 * their data on through the buffers of sResource, which are set up once and overwritten by each
 * frame, so they have to run in this order. The identity is written first and stays if a step
 * fails or yields nothing. The points also go to a host buffer if one is given, and the frame
 * buffer is then passed on.
 */
#include "irisk/geometry/vision/CNccProcWexa.h"

#include <cstddef>
#include <cstring>
#include <iterator>
#include <utility>

#include "base/address.h"
#include "irisk/geometry/CRANSAC.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/bsp/heap.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/io/vrmMsg.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint64_t kStackSize = 16 * 1024;
constexpr uint32_t kMiscTag = 0x4D495343;  // "MISC"
// Room for 2048 packed points of 4 bytes. FindKeyPoints cuts the count down to ncc::kMaxPoints
// before the points are used.
constexpr uint32_t kPackedPointBytes = 8192;
// Two words for each point, of which MatchKeyPoints reads the first.
constexpr uint32_t kMatchRecordBytes = 8;
constexpr uint32_t kCountRecordBytes = 64;
// In order: the frame with its metadata, the image to search, the image that supplies the key
// points, and the host's buffer. The last one may be null.
constexpr uint64_t kMessageBuffers = 4;
/// The engine's buffer format of 16-bit pixels, and the slots of the passes' buffers.
constexpr uint16_t kFormat16 = 4;
constexpr uint16_t kKeyImageSlot = 0;
constexpr uint16_t kKeyPointSlot = 2;  // read as one line
constexpr uint16_t kNccTemplateSlot = 0;
constexpr uint16_t kNccSearchSlot = 1;
constexpr uint16_t kNccMatchSlot = 2;  // one line

// Returns zeroed memory, or null when the shared heap has no room; the caller must check.
void* SharedAlloc(size_t bytes) {
  void* block = vrm::CSharedMemory::instance->Malloc(bytes, kMiscTag);
  if (block != nullptr) {
    std::memset(block, 0, bytes);
  }
  return block;
}

void SharedFree(void* block) {
  if (block != nullptr) {
    vrm::CSharedMemory::instance->Free(block);
  }
}

/// A 16-bit image of the vision pyramid: its lines start on 64-byte boundaries.
sCIspBuffer ImagePlane(const vrm::CBuffer* image, uint32_t width, uint32_t height, uint16_t slot) {
  // The stride is rounded up to a multiple of 64: a width of 650 needs 1300 bytes and gets 1344.
  // It must match the layout of whoever filled the image, or the lines would shift against each
  // other.
  return {.address = base::ToAddress(image->Data<uint8_t>()),
          .reserved = 0,
          .width = width,
          .height = height,
          .stride = (2 * width + 63) & ~63u,
          .format = kFormat16,
          .slot = slot,
          .padding = 0};
}

/// A buffer that the pass reads or writes as one line of 16-bit units.
sCIspBuffer LinePlane(const void* memory, uint32_t bytes, uint16_t slot) {
  // The width counts 16-bit units, not bytes: 8192 bytes become a line of 4096.
  return {.address = base::ToAddress(memory),
          .reserved = 0,
          .width = bytes / 2,
          .height = 1,
          .stride = bytes,
          .format = kFormat16,
          .slot = slot,
          .padding = 0};
}

void Identity(float (&m)[9]) {
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::copy(identity, identity + 9, m);
}

}  // namespace

CNccProc::CNccProc(const char* name, vrm::CObject* parent, int priority, uint32_t word,
                   uint64_t channels)
    : CMultiFilter(name, parent, priority, channels, channels, 1, 1, 1, 1, 1), word_(word) {}

void CNccProc::Info() const { CMultiFilter::Info(); }

CNccProcWexa::CNccProcWexa(const char* name, vrm::CObject* parent, int priority, uint32_t word,
                           uint64_t channels)
    : CNccProc(name, parent, priority, word, channels) {
  Spawn(kStackSize);
  Setup();
  control_ = static_cast<sControl*>(vrm::vrmCalloc(1, sizeof(sControl)));
  resource_ = new sResource{};
  // A failure is not reported from here. It leaves initialised false, and BufferProcessor then
  // hands back the buffers of each message with an error.
  resource_->Initialize(*this);
}

CNccProcWexa::~CNccProcWexa() {
  // The task has to end first, or it could still be working on a frame while the memory and the
  // passes are taken away.
  CmdTaskDie();
  // After a failed Initialize the memory has already been released, so only the object itself is
  // left to delete.
  if (resource_ != nullptr && resource_->initialised) {
    resource_->Release();
  }
  delete std::exchange(resource_, nullptr);
  vrm::vrmFree(control_);
}

// Returns 0 with everything in place, or -1 with everything given back. The allocations are tested
// together at the end, which works because Release copes with a partly filled record.
int CNccProcWexa::sResource::Initialize(CNccProcWexa& owner) {
  char name[kNameSize];
  keyConfig = static_cast<sCIspGeneralProcessGCPrimConf_KostrelResKey*>(
      SharedAlloc(sizeof(sCIspGeneralProcessGCPrimConf_KostrelResKey)));
  nccConfig = static_cast<sCIspGeneralProcessGCPrimConf_NCC*>(
      SharedAlloc(sizeof(sCIspGeneralProcessGCPrimConf_NCC)));
  const uint32_t keyBytes = CIspOperationResKeyWexa::sharedMemorySize();
  const uint32_t nccBytes = CIspOperationNccWexa::sharedMemorySize();
  keyMemory = static_cast<uint8_t*>(SharedAlloc(keyBytes));
  nccMemory = static_cast<uint8_t*>(SharedAlloc(nccBytes));
  packedPoints = static_cast<uint32_t*>(SharedAlloc(kPackedPointBytes));
  matches = static_cast<uint32_t*>(SharedAlloc(ncc::kMaxPoints * kMatchRecordBytes));
  keyResult = static_cast<CIspOperationResKeyWexa::sResult*>(SharedAlloc(kCountRecordBytes));
  int32_t** tracks[] = {&keyX, &keyY, &matchX, &matchY};
  for (int32_t** track : tracks) {
    *track = static_cast<int32_t*>(SharedAlloc(ncc::kMaxPoints * sizeof(int32_t)));
  }
  if (keyConfig == nullptr || nccConfig == nullptr || keyMemory == nullptr ||
      nccMemory == nullptr || packedPoints == nullptr || matches == nullptr ||
      keyResult == nullptr || keyX == nullptr || keyY == nullptr || matchX == nullptr ||
      matchY == nullptr) {
    VRM_ERROR_AT(owner.DbgLevel(), "%s: no shared memory for the passes", owner.Name());
    Release();
    return -1;
  }
  // The operations receive pointers to these records when they are built, so the records must hold
  // their defaults by then.
  CIspOperationResKeyWexa::resetConfig(*keyConfig);
  CIspOperationNccWexa::resetConfig(*nccConfig);
  keyOp = new CIspOperationResKeyWexa(owner.NameAppend(name, "VisSDetOp"), &owner, keyConfig,
                                      keyMemory, keyBytes);
  nccOp = new CIspOperationNccWexa(owner.NameAppend(name, "NccOp"), &owner, nccConfig, nccMemory,
                                   nccBytes);
  // Release uses the operation pointers to tell whether the runs are held, so each run is acquired
  // only after its operation exists.
  keyRun.Acquire();
  nccRun.Acquire();
  model = kGeomTransformAffine;
  // The same limit sizes the coordinate arrays and the estimator, so a count clamped to
  // ncc::kMaxPoints fits both.
  capacity = ncc::kMaxPoints;
  ransac = new CRANSAC("RANSAC", &owner, capacity, model);
  initialised = true;
  return 0;
}

// May be called on a partly built record and more than once: each pointer is tested and then set
// to null. The operations go before the memory, since they were built on it.
void CNccProcWexa::sResource::Release() {
  delete std::exchange(ransac, nullptr);
  if (keyOp != nullptr) {
    keyRun.Release();
    delete std::exchange(keyOp, nullptr);
  }
  if (nccOp != nullptr) {
    nccRun.Release();
    delete std::exchange(nccOp, nullptr);
  }
  for (void* block :
       {static_cast<void*>(keyConfig), static_cast<void*>(nccConfig), static_cast<void*>(keyMemory),
        static_cast<void*>(nccMemory), static_cast<void*>(packedPoints),
        static_cast<void*>(matches), static_cast<void*>(keyResult), static_cast<void*>(keyX),
        static_cast<void*>(keyY), static_cast<void*>(matchX), static_cast<void*>(matchY)}) {
    SharedFree(block);
  }
  keyConfig = nullptr;
  nccConfig = nullptr;
  keyMemory = nccMemory = nullptr;
  packedPoints = matches = nullptr;
  keyResult = nullptr;
  keyX = keyY = matchX = matchY = nullptr;
  initialised = false;
}

// A property write returns 0 even when it is ignored, be it too short, without arguments or for
// another property. A read also returns 0 and delivers nothing; other commands give -1.
int CNccProcWexa::CmdProcessor(uint64_t type, uint64_t length, uint64_t, void* arguments) {
  if (type == kCmdPropertyWrite) {
    if (length >= sizeof(sPropertyArguments) && arguments != nullptr) {
      sPropertyArguments a;
      // Copied out because the argument block comes as a plain pointer, with no promise about its
      // alignment.
      std::memcpy(&a, arguments, sizeof a);
      if (a.property == kPropertyBitPerfectTest && control_ != nullptr) {
        // Only the value 1 turns the flag on; 2, for example, turns it off.
        control_->bitPerfectTest = a.value == 1 ? 1 : 0;
        vrm::CLogger::Print("\t bitperfectTest %d\n", control_->bitPerfectTest);
      }
    }
    return 0;
  }
  if (type == kCmdPropertyRead) {
    return 0;
  }
  vrm::CLogger::Print("NccProc unrecognized cmd %zu\n", static_cast<size_t>(type));
  return -1;
}

// The message's references belong to this method, so every way out goes through releaseAll. That
// sets each slot to null, so a buffer cannot be released twice.
void CNccProcWexa::BufferProcessor(uint64_t input, uint64_t count, vrm::CBuffer** buffers, uint64_t,
                                   void*) {
  // The count comes with the message, so it is limited before releaseAll uses it as the bound of
  // its loop.
  count = std::min<uint64_t>(count, vrm::vrmMsg::kMaxBuffers);
  const auto releaseAll = [&] {
    for (uint64_t i = 0; i < count; ++i) {
      if (buffers[i] != nullptr) {
        std::exchange(buffers[i], nullptr)->Release();
      }
    }
  };
  if (control_ == nullptr || resource_ == nullptr || !resource_->initialised) {
    VRM_ERROR("%s: pCb or pRes not available", Name());
    releaseAll();
    return;
  }
  // Counted before the message is checked, so the difference from framesProcessed shows how many
  // malformed messages were refused.
  ++control_->framesReceived;
  // The fourth buffer is not tested, as HostSectionWrite accepts null. The size of the first
  // matters because it is read and written as sMetaData.
  if (count != kMessageBuffers || buffers[0] == nullptr || buffers[1] == nullptr ||
      buffers[2] == nullptr || buffers[0]->Data() == nullptr || buffers[1]->Data() == nullptr ||
      buffers[2]->Data() == nullptr || buffers[0]->Size() < sizeof(sMetaData)) {
    VRM_ERROR("%s: wrong input %zu %p", Name(), static_cast<size_t>(count),
              count > 0 ? static_cast<void*>(buffers[0]) : nullptr);
    releaseAll();
    return;
  }
  sMetaData* metadata = buffers[0]->Data<sMetaData>();
  const uint32_t width = metadata->statsGen12.vhdrWidth;
  const uint32_t height = metadata->statsGen12.vhdrHeight;
  resource_->channel = PinChannelGet(input);
  resource_->numPoints = 0;
  // Written before the passes run, so each later exit leaves a usable transform and not old
  // contents of the buffer.
  Identity(metadata->geometry.interFrameTransform);
  uint32_t points = 0;
  // Finding no points is no failure: matching is skipped and the frame goes on. The points are
  // found in buffers[2] and searched for in buffers[1].
  if (FindKeyPoints(buffers[2], width, height, &points) != 0 ||
      (points != 0 && MatchKeyPoints(buffers[1], buffers[2], width, height) != 0)) {
    // A pass that failed or never ended: the frame goes on with the identity and no points.
    resource_->numPoints = 0;
  } else if (points != 0) {
    EstimateTransform(metadata);
  }
  // Runs after a failure too. With numPoints at 0 the host then reads a count of 0 and not the
  // number from an earlier frame.
  HostSectionWrite(buffers[3]);
  // The frame buffer goes on alone: the pipe takes a reference of its own to it.
  vrm::CBuffer* const list[] = {buffers[0]};
  // Must come before releaseAll: the reference held here keeps the frame buffer alive until the
  // pipe has its own.
  Deliver(OutputIndexGet(resource_->channel, 0, 0), vrm::vrmMsg::Buffers(list));
  releaseAll();
  ++control_->framesProcessed;
}

int CNccProcWexa::FindKeyPoints(vrm::CBuffer* image, uint32_t width, uint32_t height,
                                uint32_t* count) {
  *count = 0;
  sResource& r = *resource_;
  if (!ncc::ResKeyConfigFill(width, height, r.keyConfig)) {
    return 0;  // too small an image has no key points
  }
  // Repeated for each frame because the configuration depends on the width and height, which come
  // with the metadata.
  r.keyOp->CommonInit(*r.keyConfig, r.keyMemory, CIspOperationResKeyWexa::sharedMemorySize());
  const sCIspBuffer planes[] = {
      ImagePlane(image, width, height, kKeyImageSlot),
      LinePlane(r.packedPoints, kPackedPointBytes, kKeyPointSlot),
      LinePlane(r.keyResult, kCountRecordBytes, CIspOperationResKeyWexa::kReadBackSlot)};
  const sCIspBuffer* list[] = {&planes[0], &planes[1], &planes[2]};
  // The record is reused, so without clearing it a pass that wrote no count would seem to have
  // found the previous frame's points.
  std::memset(r.keyResult, 0, kCountRecordBytes);
  if (r.keyOp->Operate(r.keyRun, list, 3, kPassTimeout) != 0) {
    VRM_ERROR("%s: the key-point pass did not complete", Name());
    return -1;
  }
  // Read once into a local variable and clamped there. The clamped value bounds the loops and
  // arrays of the later steps, so the raw count must not be used again.
  uint32_t found = r.keyResult->count;
  if (found > ncc::kMaxPoints) {
    VRM_WARNING("pRes->numPoints is %d > %d", static_cast<int>(found),
                static_cast<int>(ncc::kMaxPoints));
    found = ncc::kMaxPoints;
  }
  r.numPoints = found;
  *count = found;
  return 0;
}

// The points lie in second, which therefore supplies the templates, while first is the image
// searched. Needs numPoints and packedPoints as FindKeyPoints left them.
int CNccProcWexa::MatchKeyPoints(vrm::CBuffer* first, vrm::CBuffer* second, uint32_t width,
                                 uint32_t height) {
  sResource& r = *resource_;
  ncc::sPoint points[ncc::kMaxPoints];
  for (uint32_t i = 0; i < r.numPoints; ++i) {
    points[i] = ncc::UnpackKeyPoint(r.packedPoints[i]);
  }
  ncc::NccConfigFill(points, r.numPoints, width, height, r.nccConfig);
  r.nccOp->setConfig(*r.nccConfig);
  // Clears the whole array, not just numPoints records, so no match of an earlier, fuller frame
  // remains.
  std::memset(r.matches, 0, ncc::kMaxPoints * kMatchRecordBytes);
  // The pass is told 4 bytes a point; it writes records of 8.
  const sCIspBuffer planes[] = {ImagePlane(second, width, height, kNccTemplateSlot),
                                ImagePlane(first, width, height, kNccSearchSlot),
                                LinePlane(r.matches, 4 * r.numPoints, kNccMatchSlot)};
  const sCIspBuffer* list[] = {&planes[0], &planes[1], &planes[2]};
  if (r.nccOp->Operate(r.nccRun, list, 3, kPassTimeout) != 0) {
    VRM_ERROR("%s: the correlation pass did not complete", Name());
    return -1;
  }
  for (uint32_t i = 0; i < r.numPoints; ++i) {
    // Records are two words long, so point 3 has its match in word 6.
    ncc::Track(points[i], r.matches[2 * i], &r.keyX[i], &r.keyY[i], &r.matchX[i], &r.matchY[i]);
  }
  return 0;
}

// The fit maps key points to their matches, that is, from the image in buffers[2] to the one in
// buffers[1]. Too few points or no agreement give 0 inliers.
void CNccProcWexa::EstimateTransform(sMetaData* metadata) {
  sResource& r = *resource_;
  const int inliers =
      r.ransac->Estimation(r.keyX, r.keyY, r.matchX, r.matchY, static_cast<int>(r.numPoints));
  const GeomTransform* t = r.ransac->getTransform();
  if (inliers <= 0 || t == nullptr) {
    return;  // the identity stays
  }
  const sGeomParameters& p = t->forward;
  // Row by row, with the last element fixed at 1, the scale to which the eight parameters refer.
  const float m[9] = {p.a, p.b, p.c, p.d, p.e, p.f, p.g, p.h, 1.0f};
  std::copy(m, m + 9, metadata->geometry.interFrameTransform);
}

// The section's place comes from the host: it must lie inside the host's buffer with room for
// every point.
void CNccProcWexa::HostSectionWrite(vrm::CBuffer* host) const {
  // The buffer must at least hold the word with the offset before that word can be read.
  if (host == nullptr || host->Data() == nullptr ||
      host->Size() < kHostSectionOffsetWord + sizeof(uint32_t)) {
    return;
  }
  uint8_t* base = host->Data<uint8_t>();
  uint32_t offset = 0;
  std::memcpy(&offset, base + kHostSectionOffsetWord, sizeof offset);
  // An offset of 0 means that the host has set no place for the section.
  if (offset == 0) {
    return;
  }
  const uint32_t n = resource_->numPoints;
  // Summed in 64 bits: with an offset of 4294967280 a 32-bit sum would wrap to a small number and
  // pass the test below.
  const uint64_t end = uint64_t{offset} + offsetof(sKeyPointSection, points) + 4ull * n;
  if (end > host->Size()) {
    VRM_ERROR("%s: key-point section at %u does not fit a %u-byte host buffer", Name(), offset,
              host->Size());
    return;
  }
  std::memcpy(base + offset + offsetof(sKeyPointSection, count), &n, sizeof n);
  // The points go out still packed, as the key-point pass wrote them, so the host has to unpack
  // them itself.
  std::memcpy(base + offset + offsetof(sKeyPointSection, points), resource_->packedPoints, 4 * n);
  // Asked for last, so that it covers both the count and the points.
  host->WriteBackRequest();
}

}  // namespace irisk
