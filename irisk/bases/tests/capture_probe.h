// A probe capture filter on its own task: it runs every command as it arrives, as the capture
// filters do, and keeps what reached it.

#pragma once

#include <functional>
#include <vector>

#include "irisk/bases/proxies/CICBase.h"
#include "irisk/bases/tests/probe_executor.h"

namespace irisk::testing {

inline constexpr uint64_t kFirstChannel = 2;

class CICProbe : public CICBase {
 public:
  CICProbe() : CICBase("ICProbe", nullptr, 20, kFirstChannel, 2, 0) {}

  void Run() override {}

  CProbeLog log;
  /// What the executor does besides the scripted answers, such as writing through an address.
  std::function<void(uint64_t type, uint8_t* record)> act;
  std::vector<uint64_t> started;
  std::vector<uint64_t> stopped;
  std::vector<uint64_t> dataInputs;

 protected:
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t /*room*/, void* record) override {
    log.Arrived(type, length, record);
    log.Ran(type, length, record);
    if (act) {
      act(type, static_cast<uint8_t*>(record));
    }
    return 0;
  }
  void ChannelStarted(uint64_t channel) override { started.push_back(channel); }
  void ChannelStopped(uint64_t channel) override { stopped.push_back(channel); }
  void DataProcessor(uint64_t input, uint64_t /*length*/, void* /*payload*/) override {
    dataInputs.push_back(input);
  }
};

}  // namespace irisk::testing
