// One of the pipe's micro-CPUs: its program slots, its memories and its control block. Each also
// owns an interrupt object, which acknowledges the two status bits that the micro-CPU raises.
#pragma once

#include <cstdint>
#include <span>

#include "vexo/mcpu/programs/mcpu_programs.h"
#include "vexo/registers/mcpu.h"
#include "vrm/core/CObject.h"

namespace vexo {

class CMcpu : public vrm::CObject {
 public:
  static constexpr unsigned long kNoId = 0xFFFFFFFF;

  CMcpu(const char* name, vrm::CObject* parent, unsigned long id) : CObject(name, parent), id(id) {}

  virtual int Start() = 0;
  virtual int Stop() = 0;
  virtual int Pause() = 0;
  virtual int Resume() = 0;
  virtual int Reset() = 0;
  virtual int ReadDMem(uint32_t regOffset, unsigned long bytes, uint32_t* dst) = 0;
  virtual int ReadIMem(uint32_t regOffset, unsigned long bytes, uint32_t* dst) = 0;
  virtual int WriteDMem(uint32_t regOffset, const uint32_t* src, unsigned long bytes) = 0;
  virtual int WriteIMem(uint32_t regOffset, const uint32_t* src, unsigned long bytes) = 0;

  void Info() const override;

  unsigned long id;
  uint64_t baseAddress = 0;
};

/// Acknowledges a micro-CPU's interrupt and counts it. No handler is attached to any source.
class CVexoPipeMcpuISRManager : public vrm::CObject {
 public:
  /// The status bits that are served, in order.
  static constexpr uint32_t kServedBits[] = {8, 12};

  CVexoPipeMcpuISRManager(base::Register32 status, int source, const char* name,
                          vrm::CObject* parent);
  ~CVexoPipeMcpuISRManager() override;

  void Info() const override;

  static int RegisteredServiceRoutine(void* self);
  void ServiceRoutine();
  void HandleSource(uint32_t source);

  /// By served bit, and for the whole group.
  uint64_t sourceCalls[std::size(kServedBits)] = {};
  uint64_t groupCalls = 0;

 private:
  base::Register32 status_;
  int source_;
  int handle_ = 0;
};

class CVexoPipeMcpu : public CMcpu {
 public:
  CVexoPipeMcpu(const char* name, vrm::CObject* parent, unsigned long kind);
  ~CVexoPipeMcpu() override;

  int Init();
  int Start() override;
  int Stop() override;
  int Pause() override { return 1; }
  int Resume() override { return 1; }
  int Reset() override;
  void WriteMCPUCtrl(uint32_t word);

  void LoadFirmwareImageDynamic(int isAvc, int variant, bool force);
  int StartUnit(int isAvc, int variant, int forceLoad);

  /// The offsets are the register window's, not the memory's.
  int ReadDMem(uint32_t regOffset, unsigned long bytes, uint32_t* dst) override;
  int ReadIMem(uint32_t regOffset, unsigned long bytes, uint32_t* dst) override;
  int WriteDMem(uint32_t regOffset, const uint32_t* src, unsigned long bytes) override;
  int WriteIMem(uint32_t regOffset, const uint32_t* src, unsigned long bytes) override;

  reg::mcpu::Kind kind() const { return kind_; }
  /// The program that the next start would load, and whether one is due.
  eMcpuProgram Selected(int isAvc, int variant) const;
  bool reloadNeeded() const { return reloadNeeded_; }

 private:
  struct sLoaded {
    int isAvc;
    int variant;
    bool operator==(const sLoaded&) const = default;
  };

  void Load(int isAvc, int variant);

  CVexoPipeMcpuISRManager* interrupts_;
  reg::mcpu::Kind kind_;
  const reg::mcpu::Unit& unit_;
  sLoaded loaded_ = {-1, -1};
  bool reloadNeeded_ = true;
};

}  // namespace vexo
