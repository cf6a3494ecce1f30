// The warp agent: the engine agent's worker for picture-tile warps on the back-end scaler. A job
// cuts an input picture into the tiles of its tile table; for each tile the agent programs its own
// back-end scaler driver (warp matrices, sizes, formats), the input, output and warp-table DMAs
// (optionally compressed, each compressed tile going on from the offsets where the previous one
// ended), starts the engine on the scaler's data source and waits for the tile.
//
// The agent owns one request index, one DMA manager and one driver for its life, so a job needs
// no allocation. What the host wrote (tile counts, matrix counts, tile rectangles, compression
// offsets) is checked against the buffers it points into; a tile that fails is skipped alone, and
// every buffer of the job still comes back.
//
// Jobs run on the agent's own task; the done handler runs where the engine client dispatches
// completions, and only signals. The compression settings may be replaced from the engine agent's
// task: a job takes its copy as it starts.

#pragma once

#include <cstdint>

#include "irisk/abi/warp_job.h"
#include "irisk/engine/CIspEngineClient.h"
#include "irisk/engine/engine_ids.h"
#include "vrm/io/CMultiFilter.h"
#include "vrm/port/kernel.h"

namespace vrm {
class CBuffer;
}

namespace irisk {

class CISPBESProcDrvWexa;
class CISPLogicalDMAManagerWexa;
class CIspEngineClientWexa;
class CIspHWRegConfigWexa;

class CIspEngineAgentBesWexa : public vrm::CMultiFilter {
 public:
  static constexpr uint64_t kStackSize = 16384;
  static constexpr uint32_t kWorkBytes = 1791;
  static constexpr uint32_t kWorkWords = 432;
  /// The most matrices that one tile's command buffer holds.
  static constexpr uint32_t kMaxTileMatrices = 70;
  static constexpr uint8_t kJobTypePassOn = 3;

  /// A tile table as it lies in the job's descriptor, with the matrices that follow it there.
  struct sTiles {
    const _sCBesWarpPicTileInfo* info;
    const uint8_t* matrices;  // kBesWarpMatrixFloats floats each, not necessarily aligned
    uint32_t matrixCount;
  };

  CIspEngineAgentBesWexa(const char* name, vrm::CObject* parent, int priority, uint64_t reserved,
                         uint64_t channels);
  ~CIspEngineAgentBesWexa() override;

  void PicWarpTileProcess(vrm::CBuffer* input, vrm::CBuffer* output, const sTiles* tiles,
                          sCIspGeneralProcessOutputCompressedSize* size, uint8_t compress);
  /// Copies the whole record; false, with nothing copied, for none.
  bool CompressConfigSet(const sCIspCmdChGeneralProcessCompressConfig* config);
  uint32_t StripFrameCount() const { return stripFrameCount_; }
  /// The single pass warps about this point, in pixels.
  void WarpCentreSet(float x, float y) {
    warpCentre_[0] = x;
    warpCentre_[1] = y;
  }
  CISPBESProcDrvWexa* Driver() const { return driver_; }
  CISPLogicalDMAManagerWexa* Manager() const { return manager_; }
  uint32_t TilesRun() const { return tilesRun_; }

  static int ISRBesProcDone(void* agent, uint32_t status, eHemrikInterruptSource source,
                            uint32_t requestIndex, uint32_t userValue);

 protected:
  virtual int FilterStarted() { return 0; }
  virtual int FilterStopped() { return 0; }
  void Started() override { FilterStarted(); }
  void Stopped() override { FilterStopped(); }
  void BufferProcessor(uint64_t input, uint64_t count, vrm::CBuffer** buffers, uint64_t length,
                       void* payload) override;

 private:
  struct sJob;
  struct sTile;

  void Initialization();
  bool TileRun(const sJob& job, const sTile& tile, uint32_t index, uint32_t count);
  bool InputDmas(const sJob& job, const sTile& tile);
  bool OutputDmas(const sJob& job, const sTile& tile, uint32_t index, uint32_t count);
  void PassOn(uint64_t channel, vrm::CBuffer* input, vrm::CBuffer* sizes, const uint64_t* refs);

  vrm::Semaphore taskSemaphore_ = 0;
  CIspEngineClientWexa* client_ = nullptr;
  uint32_t handle_ = 0;
  uint32_t stripFrameCount_ = 0;
  CISPBESProcDrvWexa* driver_ = nullptr;
  CISPLogicalDMAManagerWexa* manager_ = nullptr;
  uint32_t managerIndex_ = 0xFFFFFFFF;
  uint32_t requestIndex_ = 0xFFFFFFFF;
  CIspHWRegConfigWexa* requestConfig_ = nullptr;
  uint8_t* workMemory_ = nullptr;
  uint8_t* workBuffer_ = nullptr;  // 64-byte aligned, inside workMemory_
  sCIspCmdChGeneralProcessCompressConfig compressConfig_{};
  float warpCentre_[2] = {};
  uint32_t carried_[2] = {};  // the compressed output's luma and chroma tile offsets
  uint32_t tilesRun_ = 0;
  uint64_t sequence_ = 0;
  uint8_t constructed_ = 0;
};

}  // namespace irisk
