// The engine with its server, execution loop and hardware resource service on the bench, for the
// tests of the engine's core and of its operations. The bench's PIO model fills the banks; the
// tests play the block that runs a job, by raising its source's done bit, or let a small model
// of that block end each job as its go word is written.

#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/native/bus.h"
#include "irisk/drivers/frontend/CConfigDrvWexa.h"
#include "irisk/engine/CIspEngineClient.h"
#include "irisk/engine/CIspEngineExeLoop.h"
#include "irisk/engine/CIspEngineServerWexa.h"
#include "irisk/engine/CIspFDRegConfig.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/CIspHwResourceService.h"
#include "irisk/engine/tests/isp_bench.h"
#include "irisk/services/CPowerControlService.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk::engine_test {

inline constexpr uint64_t kIsp = 0x2'2B80'0000;
inline constexpr uint32_t kDoneLowStatus = 0x094;
inline constexpr uint32_t kDoneHighStatus = 0x098;
inline constexpr int kDoneLine = 86;
inline constexpr uint32_t kGoWords = 0x2D4;
inline constexpr uint32_t kRequests = 4;

/// The go word: bit 0 go, bit 1 bank 1, bits 4-28 destinations 535-559.
inline uint32_t GoBit(uint32_t destination) { return 1u << (4 + destination - 535); }

/// Plain registers for the ISP's system block (resets and clocks), which the top-level driver
/// touches; every other address goes on to the bus that was attached before.
class CSystemBlock final : public base::port::Bus {
 public:
  static constexpr uint64_t kBase = 0x2'2BAE'4000;
  static constexpr uint64_t kBytes = 0x2000;

  CSystemBlock() : next_(base::port::AttachedBus()) { base::port::AttachBus(this); }
  ~CSystemBlock() { base::port::AttachBus(&next_); }

  uint64_t Load(uint64_t address, unsigned bytes) override {
    return Inside(address) ? words_[(address - kBase) / 4] : next_.Load(address, bytes);
  }
  void Store(uint64_t address, unsigned bytes, uint64_t value) override {
    if (Inside(address)) {
      words_[(address - kBase) / 4] = static_cast<uint32_t>(value);
    } else {
      next_.Store(address, bytes, value);
    }
  }
  void* ToPointer(uint64_t address) override { return next_.ToPointer(address); }
  uint64_t ToAddress(const void* pointer) override { return next_.ToAddress(pointer); }

 private:
  static bool Inside(uint64_t address) { return address >= kBase && address < kBase + kBytes; }

  base::port::Bus& next_;
  std::vector<uint32_t> words_ = std::vector<uint32_t>(kBytes / 4);
};

/// Records what the state asks of the power-control service.
class CPowerRecorder final : public CPowerControlService {
 public:
  CPowerRecorder() : CPowerControlService("Power", nullptr) {}
  int PowerControl(_ePowerDomainId domain, bool on) override {
    calls.push_back(std::to_string(domain) + (on ? " on" : " off"));
    if (!on && off) {
      off();
    }
    return 1;
  }
  std::function<void()> off;
  int GetPowerStatus(_ePowerDomainId) override { return 1; }
  int Resume() override { return 1; }
  std::vector<std::string> calls;
};

struct sCompletion {
  uint32_t source;
  uint32_t status;
  uint32_t request;
  uint32_t value;
  bool operator==(const sCompletion&) const = default;
};

inline int Completed(void* log, uint32_t status, eHemrikInterruptSource source, uint32_t request,
                     uint32_t value) {
  static_cast<std::vector<sCompletion>*>(log)->push_back({source, status, request, value});
  return 1;
}

class EngineServer;

/// The blocks behind the data sources, as far as these tests need them: a source in `autoDone`
/// ends its job as soon as its go word starts it. Sits in front of the bench.
class CBlockModel final : public base::port::Bus {
 public:
  explicit CBlockModel(EngineServer& engine) : engine_(engine), next_(base::port::AttachedBus()) {
    base::port::AttachBus(this);
  }
  ~CBlockModel() { base::port::AttachBus(&next_); }

  uint64_t Load(uint64_t address, unsigned bytes) override { return next_.Load(address, bytes); }
  void Store(uint64_t address, unsigned bytes, uint64_t value) override;
  void* ToPointer(uint64_t address) override { return next_.ToPointer(address); }
  uint64_t ToAddress(const void* pointer) override { return next_.ToAddress(pointer); }

  std::set<uint32_t> autoDone;
  /// Called as a source starts, before it ends: the block writes its results.
  std::function<void(uint32_t source, uint32_t bank)> onStart;

 private:
  EngineServer& engine_;
  base::port::Bus& next_;
};

class EngineServer : public testing::Test {
 public:
  EngineServer() {
    driver_ = new CConfigDrvWexa("WexaConfigDrv", nullptr, kIsp);
    CIspHWRegConfigWexa::Init(kRequests + 3, kRequests + 3);
    CIspFDRegConfigWexa::Init(kRequests + 3);
    server_ = new CIspEngineServerWexa(CIspEngineServerWexa::kName, nullptr, 46, 20, 2, 4, 10);
    CIspEngineServer::pGlobalInstance = server_;
    CIspEngineClientWexa::InitShared(kRequests);
    client_ = new CIspEngineClientWexa("Flow", nullptr, 2, 0);
    for (eHemrikInterruptSource source : {kSourceDoneLow, kSourceDoneHigh}) {
      client_->InterruptRegister(source, Completed, &completions_);
      client_->Unmask(source);
    }
  }
  ~EngineServer() override {
    delete client_;
    CIspEngineClientWexa::DestroyShared();
    delete server_;
    CIspEngineServer::pGlobalInstance = nullptr;
    CIspFDRegConfigWexa::Destroy();
    CIspHWRegConfigWexa::Destroy();
    delete driver_;
  }

  uint32_t& Bank0(uint32_t offset) { return bench_.bank[0].words[offset / 4]; }
  uint32_t Go(uint32_t source) { return Bank0(kGoWords + 4 * source); }
  /// The block behind `source` ends its job: the hardware raises its done bit on line 86.
  void Done(uint32_t source) {
    Done(source < kFirstHighSource ? 1u << source : 0,
         source < kFirstHighSource ? 0 : 1u << (source - kFirstHighSource));
  }
  void Done(uint32_t lowBits, uint32_t highBits) {
    Bank0(kDoneLowStatus) = lowBits;
    Bank0(kDoneHighStatus) = highBits;
    rig_.Interrupt(kDoneLine);
  }
  void Go(uint32_t source, uint32_t request, uint32_t value) {
    ASSERT_EQ(client_->SourceGo(eDataSource{source}, request, client_->NoManagerIndex(), value, 0,
                                0, false),
              0);
  }
  CIspHWRegConfigWexa& Shadow(uint32_t request) {
    return *CIspEngineClientWexa::RequestConfig(request);
  }
  CIspEngineExeLoopWexa& Loop() { return *server_->ExeLoop(); }

 protected:
  vrm::CNativeRig rig_{{.channels = true}};
  CSystemBlock system_;
  bench::CIspBench bench_{rig_};
  CBlockModel blocks_{*this};
  CConfigDrvWexa* driver_ = nullptr;
  CIspEngineServerWexa* server_ = nullptr;
  CIspEngineClientWexa* client_ = nullptr;
  std::vector<sCompletion> completions_;
};

inline void CBlockModel::Store(uint64_t address, unsigned bytes, uint64_t value) {
  next_.Store(address, bytes, value);
  const uint64_t go = kIsp + kGoWords;
  if (address < go || address >= go + 4 * kDataSourceCount || (value & 1) == 0) {
    return;
  }
  const auto source = static_cast<uint32_t>((address - go) / 4);
  if (onStart) {
    onStart(source, (value & 2) != 0 ? 1 : 0);
  }
  if (autoDone.contains(source)) {
    engine_.Done(source);
  }
}

}  // namespace irisk::engine_test
