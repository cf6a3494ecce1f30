#include "vrm/io/CMultiFilter.h"

#include "base/arithmetic.h"

namespace vrm {
namespace {

void InputSideInfo(Outputter print, uint64_t channels, uint64_t ports, uint64_t inputs) {
  print("  IN Channels = %zu\n", channels);
  print("    Max ports = %zu\n", ports);
  print("    Max inputs = %zu\n", inputs);
}

}  // namespace

CMultiFilter::CMultiFilter(const char* name, CObject* parent, int priority, uint64_t inChannels,
                           uint64_t outChannels, uint64_t inPorts, uint64_t outPorts,
                           uint64_t inputsPerPort, uint64_t outputsPerPort, uint64_t poolsPerPort)
    : CIOObject(name, parent, priority, inChannels * inPorts * inputsPerPort,
                outChannels * outPorts * outputsPerPort, outChannels * outPorts * poolsPerPort),
      inChannels_(inChannels),
      outChannels_(outChannels),
      inPorts_(inPorts),
      outPorts_(outPorts),
      inputsPerPort_(inputsPerPort),
      outputsPerPort_(outputsPerPort),
      poolsPerPort_(poolsPerPort) {
  ChannelsCreate(inChannels);
}

int CMultiFilter::BindInput(uint64_t channel, uint64_t port, uint64_t input, CPipe* pipe) {
  return Bind(kCmdBindInput, PinIndexGet(channel, port, input), pipe);
}

int CMultiFilter::BindOutput(uint64_t channel, uint64_t port, uint64_t output, CPipe* pipe) {
  return Bind(kCmdBindOutput, OutputIndexGet(channel, port, output), pipe);
}

int CMultiFilter::BindBufferPool(uint64_t channel, uint64_t port, uint64_t index,
                                 CBufferPool* pool) {
  return Bind(kCmdBindBufferPool, PoolIndexGet(channel, port, index), pool);
}

int CMultiFilter::ChannelStart(uint64_t channel) {
  return CmdSend(kCmdChannelStart, Range(channel), kForever);
}

int CMultiFilter::ChannelStop(uint64_t channel, int timeout) {
  const int result = CmdSend(kCmdChannelStop, Range(channel), timeout);
  if (result != 0) {
    VRM_WARNING("%s [ch %zu]: ChannelStop timed out!", Name(), channel);
    CObject::Info(CLogger::Log);
  }
  return result;
}

uint64_t CMultiFilter::PinIndexGet(uint64_t channel, uint64_t port, uint64_t input) const {
  return (channel * inPorts_ + port) * inputsPerPort_ + input;
}

uint64_t CMultiFilter::PinChannelGet(uint64_t index) const {
  return base::DivideOrZero(index, InputsPerChannel());
}

uint64_t CMultiFilter::PinDirectionGet(uint64_t index) const {
  return base::DivideOrZero(base::RemainderOrSelf(index, InputsPerChannel()), inputsPerPort_);
}

uint64_t CMultiFilter::PinNumberGet(uint64_t index) const {
  return base::RemainderOrSelf(base::RemainderOrSelf(index, InputsPerChannel()), inputsPerPort_);
}

void CMultiFilter::Info() const {
  CIOObject::Info();
  InputSideInfo(InfoOutputter(), inChannels_, inPorts_, inputsPerPort_);
  InfoPrint("  OUT Channels = %zu\n", outChannels_);
  InfoPrint("    Max ports = %zu\n", outPorts_);
  InfoPrint("    Max outputs = %zu\n", outputsPerPort_);
  InfoPrint("    Max buffer pools = %zu\n", poolsPerPort_);
}

CMultiSink::CMultiSink(const char* name, CObject* parent, int priority, uint64_t channels,
                       uint64_t ports, uint64_t inputsPerPort)
    : CIOObject(name, parent, priority, channels * ports * inputsPerPort, 0, 0),
      channels_(channels),
      ports_(ports),
      inputsPerPort_(inputsPerPort) {
  ChannelsCreate(channels);
}

int CMultiSink::BindInput(uint64_t channel, uint64_t port, uint64_t input, CPipe* pipe) {
  return Bind(kCmdBindInput, (channel * ports_ + port) * inputsPerPort_ + input, pipe);
}

void CMultiSink::Info() const {
  CIOObject::Info();
  InputSideInfo(InfoOutputter(), channels_, ports_, inputsPerPort_);
}

}  // namespace vrm
