// I/O objects that serve several channels at once. Their pins are numbered by channel, port and
// position, and an input delivers only while its channel is started.

#pragma once

#include "vrm/io/CIOObject.h"

namespace vrm {

class CMultiFilter : public CIOObject {
 public:
  CMultiFilter(const char* name, CObject* parent, int priority, uint64_t inChannels,
               uint64_t outChannels, uint64_t inPorts, uint64_t outPorts, uint64_t inputsPerPort,
               uint64_t outputsPerPort, uint64_t poolsPerPort);

  int BindInput(uint64_t channel, uint64_t port, uint64_t input, CPipe* pipe);
  int BindOutput(uint64_t channel, uint64_t port, uint64_t output, CPipe* pipe);
  int BindBufferPool(uint64_t channel, uint64_t port, uint64_t index, CBufferPool* pool);
  int ChannelStart(uint64_t channel);
  /// Logs the object's state when the time runs out.
  int ChannelStop(uint64_t channel, int timeout = kForever);

  /// From the three coordinates of an input to its flat index, and back.
  virtual uint64_t PinIndexGet(uint64_t channel, uint64_t port, uint64_t input) const;
  virtual uint64_t PinChannelGet(uint64_t index) const;
  virtual uint64_t PinDirectionGet(uint64_t index) const;
  virtual uint64_t PinNumberGet(uint64_t index) const;

  void Info() const override;

 protected:
  uint64_t OutputIndexGet(uint64_t channel, uint64_t port, uint64_t output) const {
    return (channel * outPorts_ + port) * outputsPerPort_ + output;
  }
  uint64_t PoolIndexGet(uint64_t channel, uint64_t port, uint64_t index) const {
    return (channel * outPorts_ + port) * poolsPerPort_ + index;
  }

  const uint64_t inChannels_;
  const uint64_t outChannels_;
  const uint64_t inPorts_;
  const uint64_t outPorts_;
  const uint64_t inputsPerPort_;
  const uint64_t outputsPerPort_;
  const uint64_t poolsPerPort_;

 private:
  uint64_t InputsPerChannel() const { return inPorts_ * inputsPerPort_; }
  sChannelRange Range(uint64_t channel) const {
    return {channel, channel * InputsPerChannel(), InputsPerChannel()};
  }
};

/// The same with inputs only.
class CMultiSink : public CIOObject {
 public:
  CMultiSink(const char* name, CObject* parent, int priority, uint64_t channels, uint64_t ports,
             uint64_t inputsPerPort);

  int BindInput(uint64_t channel, uint64_t port, uint64_t input, CPipe* pipe);
  int ChannelStart(uint64_t channel) { return CmdSend(kCmdChannelStart, Range(channel), kForever); }
  int ChannelStop(uint64_t channel) { return CmdSend(kCmdChannelStop, Range(channel), kForever); }

  void Info() const override;

 protected:
  const uint64_t channels_;
  const uint64_t ports_;
  const uint64_t inputsPerPort_;

 private:
  sChannelRange Range(uint64_t channel) const {
    return {channel, channel * ports_ * inputsPerPort_, ports_ * inputsPerPort_};
  }
};

}  // namespace vrm
