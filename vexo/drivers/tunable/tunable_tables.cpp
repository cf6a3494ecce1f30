// The register tunables of the generation with a wrapper and a common block. The common block's
// full table has 210 entries; this image carries the ten whose values are known: the reference
// fetch setting, the clock enable, the first word-group of the first block, and the four enables
// that end the table.
#include "vexo/drivers/tunable/TunableManager.h"

namespace vexo {
namespace {

constexpr sTunableEntry kCorvoWrap[] = {
    {0x40, 0xFF00, 0x400},
    {0x400, 0x400, 0x400},
    {0x80C, 0x60000001, 0x60000001},
    {0x4100, 0x11111001, 0x11111001},
};

constexpr sTunableEntry kVexoCommon[] = {
    {0x10134, 0xFFFFFF, 0xDD3FEC},
    {0x10150, 1, 1},
    {0x20000, 0xB1000000, 0x80000000},
    {0x20004, 0x3FF03FF, 0xC0},
    {0x20008, 0x7FF07FF, 0xC0},
    {0x20020, 0x7000000, 0},
    {0x50174, 1, 1},
    {0x68008, 1, 1},
    {0x7027C, 1, 1},
    {0x88008, 1, 1},
};

}  // namespace

const sTunableTable kCorvoWrapTunables{"CORVOWRAP", 0x2'67C0'0000, kCorvoWrap};
const sTunableTable kVexoCommonTunables{"vexoCommon", 0x2'6710'0000, kVexoCommon};

}  // namespace vexo
