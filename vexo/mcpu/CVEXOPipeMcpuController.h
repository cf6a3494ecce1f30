// Owns the micro-CPUs: creates the set that a codec needs at its first client's init, starts a
// codec's set before each frame, and deletes the sets that no client needs any more. MbInput and
// MotionEst serve both codecs.
#pragma once

#include "vexo/mcpu/CVEXOPipeMcpuControllerBase.h"
#include "vexo/mcpu/CVexoPipeMcpu.h"

namespace vexo {

class CVEXOPipeMcpuController : public CVEXOPipeMcpuControllerBase {
 public:
  /// The commands that the controller's own task takes: word 1 on is the payload.
  static constexpr uint64_t kCmdMcpuInit = 0x20000000;       // isAvc
  static constexpr uint64_t kCmdStartVexoPipe = 0x20000001;  // isAvc, variant, forceLoad

  CVEXOPipeMcpuController(const char* name, vrm::CObject* parent, int priority, bool verbose);
  ~CVEXOPipeMcpuController() override;

  int Init(bool isAvc) override;
  int Start(bool isAvc, bool variant, bool forceLoad) override;
  /// Stops every micro-CPU there is.
  int Stop() override;
  void WriteMCPUCtrl(bool isAvc, uint32_t word) override;
  void ResetStatePerActiveClients(uint32_t numAvcClients, uint32_t numHevcClients) override;

  void McpuInit(bool isAvc);
  void StartVexoPipe(bool isAvc, bool variant, bool forceLoad);

  CVexoPipeMcpu* Unit(reg::mcpu::Kind kind) const { return units_[kind]; }

 protected:
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) override;

 private:
  void Create(reg::mcpu::Kind kind);
  void Delete(reg::mcpu::Kind kind);

  bool avcPresent_ = false;
  bool hevcPresent_ = false;
  CVexoPipeMcpu* units_[reg::mcpu::kKinds] = {};
};

}  // namespace vexo
