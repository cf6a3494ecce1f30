/*
 * Stands the control filter up between the pipes it reads and the fake flows it writes to, then
 * drives it with messages of pooled buffers. The constructor wires the channels before the control
 * starts, and the destructor ends the control ahead of the flows and pipes it points to. Posting
 * follows one pattern: take buffers without waiting, post them, then release the rig's own hold,
 * so the pool counts tell what is still held elsewhere.
 */
#include "irisk/algo/tests/algo_control_rig.h"

#include "vrm/buffers/CBufferPool.h"

namespace irisk::testing {
namespace {

std::unique_ptr<vrm::CBufferPoolStatic> PoolOf(const char* name, uint64_t count, uint64_t bytes) {
  const uint64_t sizes[1] = {bytes};
  const uint64_t alignments[1] = {64};
  return std::make_unique<vrm::CBufferPoolStatic>(name, nullptr, count, 1, sizes, alignments);
}

}  // namespace

uint64_t CTestAlgoControl::StatHeadersFree() const { return statHeaderPool_->BufferInPoolGet(); }

CAlgoRig::CAlgoRig(uint64_t channels, uint32_t requests, vrm::sRigOptions options)
    : rig(std::move(options)), channels_(channels) {
  // Image buffers also serve as companions, statistics and, by default, frame parameters. A frame
  // with companions and no parameter callback takes seven of the 96, so 13 such frames can be
  // outstanding.
  images_ = PoolOf("Images", 96, 64);
  metas_ = PoolOf("Metas", 96, sizeof(sMetaData));
  records_ = PoolOf("Records", 8, 100000);
  slaveFaces_ = PoolOf("SlaveFaces", 4, 2048);
  // The control comes before the flows because their constructors take its acknowledgement
  // semaphore.
  algo = std::make_unique<CTestAlgoControl>(channels, requests);
  algo->Setup();
  for (uint64_t channel = 0; channel < channels; ++channel) {
    const std::string number = std::to_string(channel);
    video.push_back(std::make_unique<CFakeFlow>(("VFlow" + number).c_str(), channel,
                                                algo->FlowAckSemaphoreGet(), false));
    still.push_back(std::make_unique<CFakeFlow>(("SFlow" + number).c_str(), channel,
                                                algo->FlowAckSemaphoreGet(), true));
    // InputPipe computes its index from this order: a channel's input pipes by type, then its
    // three output pipes.
    for (uint64_t type = 0; type < kAlgoControlInputTypes; ++type) {
      const uint64_t port = type == CALGOCONTROL_INPUT_STAT || type == CALGOCONTROL_INPUT_STAT_STILL
                                ? kAlgoControlStatPort
                                : kAlgoControlFramePort;
      pipes_.push_back(std::make_unique<vrm::CPipe>("In", nullptr, kPipeDepth));
      algo->BindInput(channel, port, type, pipes_.back().get());
    }
    faces.push_back(std::make_unique<CFakeFlow>(("Faces" + number).c_str(), channel, 0, false));
    // Face flows are given 0 for a semaphore, so signalling is turned off before a message can
    // reach them.
    faces.back()->acknowledge = false;
    for (auto [output, flow] : {std::pair{CALGOCONTROL_OUTPUT_FLOW, video.back().get()},
                                std::pair{CALGOCONTROL_OUTPUT_FLOW_STILL, still.back().get()},
                                std::pair{CALGOCONTROL_OUTPUT_FD_SINK, faces.back().get()}}) {
      pipes_.push_back(std::make_unique<vrm::CPipe>("Flow", nullptr, kPipeDepth));
      flow->Setup();
      flow->BindInput(0, pipes_.back().get());
      flow->Start();
      algo->BindOutput(channel, 0, output, pipes_.back().get());
    }
    algo->BindBufferPool(channel, 0, CALGOCONTROL_POOL_FD, slaveFaces_.get());
    algo->Descriptor(channel, [&](sAlgoControlChDescr& d) {
      d.videoFlow = video.back().get();
      d.stillFlow = still.back().get();
    });
  }
  algo->Start();
  for (uint64_t channel = 0; channel < channels; ++channel) {
    algo->ChannelStart(channel);
  }
}

// Left to itself, member destruction would run in reverse declaration order and free the pools and
// pipes while the control and flows still exist. The explicit order ends the control first, then
// the flows, then the pipes, and leaves the pools until after them.
CAlgoRig::~CAlgoRig() {
  for (uint64_t channel = 0; channel < channels_; ++channel) {
    algo->ChannelStop(channel);
  }
  algo->Stop();
  algo.reset();
  video.clear();
  still.clear();
  faces.clear();
  pipes_.clear();
}

vrm::CPipe* CAlgoRig::InputPipe(uint64_t channel, uint64_t type) const {
  return pipes_[channel * (kAlgoControlInputTypes + 3) + type].get();  // and 3 outputs
}

sMetaData* CAlgoRig::Frame(uint64_t channel, uint32_t frame,
                           const std::function<void(sMetaData&, sFrameExtraInfo&)>& shape) {
  vrm::CBuffer* image = images_->Get(vrm::kNoWait);
  vrm::CBuffer* meta = metas_->Get(vrm::kNoWait);
  // The records pool has eight buffers, so at most eight frames with a parameter callback can be
  // outstanding.
  vrm::CBuffer* params = (parameters ? records_ : images_)->Get(vrm::kNoWait);
  if (parameters && params != nullptr) {
    std::memset(params->Data(), 0, params->Size());
    parameters(params->Data<uint8_t>(), params->Size());
  }
  EXPECT_TRUE(image != nullptr && meta != nullptr && params != nullptr);
  auto* m = meta->Data<sMetaData>();
  std::memset(m, 0, sizeof(*m));
  m->valid = 1;
  m->channel = static_cast<uint8_t>(channel);
  m->frameCount = frame;
  sFrameExtraInfo extra = {};
  extra.frameNumber = frame;
  // The width carries the frame number: frame 5 gives 0x105, which a test can recognise
  // downstream.
  extra.width = static_cast<uint16_t>(0x100 + frame);
  extra.height = 0x200;
  // The callback runs after the defaults, so it can override them, and before the post, so the
  // control cannot read half-shaped data.
  if (shape) {
    shape(*m, extra);
  }
  vrm::CBuffer* list[8] = {image, meta, params};
  const size_t count = companions ? 8 : 3;
  for (size_t slot = 3; slot < count; ++slot) {
    list[slot] = images_->Get(vrm::kNoWait);
  }
  InputPipe(channel, CALGOCONTROL_INPUT_FRAME)
      ->Post(vrm::vrmMsg::Buffers(std::span(list, count), &extra, sizeof(extra)));
  for (size_t slot = 0; slot < count; ++slot) {
    list[slot]->Release();
  }
  // The pointer is good only while the metadata buffer is held downstream; once it is back in the
  // pool, a later frame may clear and refill it.
  return m;
}

void CAlgoRig::Stat(uint64_t channel, uint32_t id, bool isStill, uint8_t pass, uint8_t step,
                    uint32_t passMode, uint32_t stepMode) {
  sAlgoControlStatPayload payload = {};
  payload.requestId = id;
  payload.passIndex = pass;
  payload.stepIndex = step;
  payload.multiPassMode = passMode;
  payload.multiStepMode = stepMode;
  vrm::CBuffer* statistics = images_->Get(vrm::kNoWait);
  vrm::CBuffer* list[1] = {statistics};
  InputPipe(channel, isStill ? CALGOCONTROL_INPUT_STAT_STILL : CALGOCONTROL_INPUT_STAT)
      ->Post(vrm::vrmMsg::Buffers(list, &payload, sizeof(payload)));
  statistics->Release();
}

void CAlgoRig::Side(uint64_t channel, uint64_t type, const void* record, size_t bytes,
                    const void* payload, size_t payloadBytes) {
  vrm::CBuffer* buffer = nullptr;
  // Without a record the message still has one buffer slot, holding null. With one, bytes may be
  // at most 100000, the size of a records buffer.
  if (record != nullptr) {
    buffer = records_->Get(vrm::kNoWait);
    std::memcpy(buffer->Data(), record, bytes);
  }
  vrm::CBuffer* list[1] = {buffer};
  InputPipe(channel, type)->Post(vrm::vrmMsg::Buffers(list, payload, payloadBytes));
  if (buffer != nullptr) {
    buffer->Release();
  }
}

uint64_t CAlgoRig::BuffersOut() const {
  // The constants repeat the pool sizes given in the constructor and must change with them. One
  // default frame outstanding takes two images and one metadata buffer, so the sum is 2 + 1 + 0 =
  // 3.
  return 96 - images_->BufferInPoolGet() + 96 - metas_->BufferInPoolGet() + 8 -
         records_->BufferInPoolGet();
}

}  // namespace irisk::testing
