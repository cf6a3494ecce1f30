// The rate control of one stream as a framework object: CRateModel with traces, and with a task for
// callers that post their requests. The codec controllers call it directly.
#pragma once

#include <cstdint>

#include "vexo/bases/CVEXOFilterBase.h"
#include "vexo/ratecontrol/CRateModel.h"

namespace vexo {

class CRateControl : public CVEXOFilterBase, public CRateModel {
 public:
  static constexpr int32_t RATECONTROL_STACKSIZE = 4096;

  /// The room behind the object that it needs, to find an aligned stack in.
  static constexpr uint32_t kClientBufferSize = 2 * RATECONTROL_STACKSIZE;

  enum eCommand : int32_t {
    kCmdInit = 1,         // sCRCInitParams
    kCmdRateControl = 2,  // sRateControlCmd
    kCmdAccumulate = 3,   // sFrameResult
    kCmdUpdateBits = 4,   // sUpdateBitsCmd
  };
  struct sRateControlCmd {
    sQpRequest request;
    uint32_t qp;  // the result
  };
  struct sUpdateBitsCmd {
    sCRCStatPerFrame stats;
    Engine engine;
    uint32_t encodeOrder;
  };

  CRateControl(const char* name, CObject* parent, void* clientBuffer, int priority,
               uint32_t clientBufferAvailableSize, bool printEnabled);
  ~CRateControl() override;

  int Init(const sCRCInitParams* params);
  void setRateControlFrameInfo(const RCFrameInfo* frame, const _sVEXOFrameInfo* record) override;

  /// Returns the frame's QP. `restart` begins a new sequence with it.
  uint32_t RateControl(const sQpRequest& request, bool restart);

  int UpdateBits(uint32_t encodeOrder, const sCRCStatPerFrame* stats, Engine engine);
  int Accumulate(const sFrameResult& result);

 protected:
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) override;
  virtual void ProcessInit(const sCRCInitParams* params);
  virtual uint32_t ProcessRateControl(const sQpRequest& request, bool restart);
  virtual void ProcessAccumulate(const sFrameResult& result);

 private:
  void ProcessUpdateBits(uint32_t encodeOrder, const sCRCStatPerFrame& stats, Engine engine);
  void Trace(const char* text) const override;
};

}  // namespace vexo
