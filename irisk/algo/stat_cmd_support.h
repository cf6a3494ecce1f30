// What the statistics commands' handlers share: opening a command's block, the small value helpers,
// and the window and block-configuration steps that the command table calls.
#pragma once

#include <cstdint>

#include "irisk/abi/fe_stats.h"
#include "irisk/algo/CAlgoControl.h"
#include "irisk/algo/algo_control_cmd_table.h"
#include "irisk/engine/blocks/stats/CISPFEStatsDrvWexa.h"

namespace irisk::stat_cmd {

template <typename Arguments>
sStatCmd<Arguments>& Stat(void* block) {
  return *static_cast<sStatCmd<Arguments>*>(block);
}

template <typename Arguments>
constexpr uint16_t StatSize() {
  return BlockSize<sStatCmd<Arguments>>();
}

/// What a handler works on: the block's configuration, header and driver.
struct sStat {
  sAlgoControlStatCfg* cfg;
  _FE_3A_Stats_Wexa* h;
  CISPFEStatsDrvWexa* drv;
  uint64_t ch;
  uint8_t block;
};

/// False for a block above 1, or a driver that the handler needs and the channel lacks.
bool Open(sAlgoControlChDescr& d, const sStatCmdHead& head, bool driver, sStat* s);

inline bool Below(int64_t index, unsigned count) { return index >= 0 && index < count; }

inline uint16_t U16(uint32_t value) { return static_cast<uint16_t>(value & 0xFFFF); }

int Inert(CAlgoControl&, sAlgoControlChDescr&, void*);

/// The dense AF tiles over (x, y, w, h), statistics pixels, with the header's dense AF fields.
void DenseAFOver(CAlgoControl& f, const sStat& s, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                 void (*configure)(CAlgoControl&, uint64_t, uint64_t, const sBTRegion*, uint32_t));

/// Channels 2 and above have no dense AF tiles: the header's dense AF fields are cleared.
void DenseAFClear(const sStat& s);

/// The per-block window enable: AE (0), AWB (1) or AF (2).
int WindowEnable(sAlgoControlChDescr& d, void* block, int kind);
int WindowGet(sAlgoControlChDescr& d, void* block, bool af);
int AEWindowSet(CAlgoControl& f, sAlgoControlChDescr& d, void* block);
int AWBWindowSet(CAlgoControl& f, sAlgoControlChDescr& d, void* block);

/// Component 1-11 and 15 region programming, shared by the region set, the tile set-up and the AF
/// tile set-up.
int ComponentRegion(CAlgoControl& f, const sStat& s, uint32_t component, const sBTRect& r);
int ComponentEnable(const sStat& s, uint32_t component, uint8_t e);
void TileInterval(const sStat& s, uint16_t h, uint16_t v);
/// The crop-scale part that the crop-scale window and the zoom update share.
void CropScale(const sStat& s, uint16_t a, uint16_t b, const sBTRect& rect);
int ZoomUpdate(CAlgoControl& f, const sStat& s, const sStatZoom& z);
int BLCConfig(const sStat& s, const sStatBLC& c);
int GOCConfig(CISPGOCDrv* goc, const sStatIBLC& c);
int LSCConfig(const sStat& s, const sCLSCConfig& c);

/// Opens the command's block and runs `body` on it; -1 when the block cannot be used.
template <typename Arguments, bool kDriver, typename Body>
int Run(sAlgoControlChDescr& d, void* block, Body body) {
  auto& c = Stat<Arguments>(block);
  sStat s;
  if (!Open(d, c.head, kDriver, &s)) {
    return -1;
  }
  return body(s, c.args);
}

}  // namespace irisk::stat_cmd
