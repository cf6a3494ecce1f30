// The colour and luminance model of the dual-LED flash drivers: which code pairs light the cool and
// the warm LED for a scene's colour temperature and brightness, how bright a pair is against the
// full-scale current, and the main flash's brightness against the pre-flash.
//
// The colour table holds, every 50 K, the flash and torch pairs that give that colour, and a
// selection value whose distance from 19.0 (after division by 1000) picks the record whose warm
// share is the floor that dark scenes are pulled toward. The luminance rows give each LED's light
// in per mille against the current in per mille of the full scale; the warm LED's light is then
// scaled by the warm scale.

#include "irisk/drivers/strobes/CFlashColourStrobe.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "base/arithmetic.h"
#include "irisk/drivers/strobes/lm3567_codes.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/log/CLogger.h"

namespace irisk {
namespace {

constexpr uint16_t Codes(unsigned cool, unsigned warm) {
  return static_cast<uint16_t>(cool << 8 | warm);
}

using sColourRecord = CFlashColourStrobe::sColourRecord;
using sLumaRow = CFlashColourStrobe::sLumaRow;

// 2500 K to 5500 K; the pairs as cool, warm.
constexpr sColourRecord kLm3566Colour[] = {
    {2500, 0, 15139, Codes(16, 64), 0, 16176, Codes(12, 22)},
    {2550, 0, 15635, Codes(21, 59), 0, 16098, Codes(13, 22)},
    {2600, 0, 15740, Codes(23, 57), 0, 16020, Codes(13, 21)},
    {2650, 0, 15833, Codes(24, 56), 0, 15942, Codes(14, 20)},
    {2700, 0, 15885, Codes(26, 54), 0, 15864, Codes(15, 20)},
    {2750, 0, 15933, Codes(28, 52), 0, 15786, Codes(15, 19)},
    {2800, 0, 15944, Codes(30, 50), 0, 15651, Codes(16, 18)},
    {2850, 0, 15955, Codes(32, 48), 0, 15480, Codes(16, 18)},
    {2900, 0, 15932, Codes(34, 46), 0, 15310, Codes(17, 17)},
    {2950, 0, 15905, Codes(36, 44), 0, 15140, Codes(18, 16)},
    {3000, 0, 15849, Codes(38, 42), 0, 14969, Codes(19, 16)},
    {3050, 0, 15786, Codes(40, 40), 0, 14799, Codes(19, 15)},
    {3100, 0, 15698, Codes(42, 38), 0, 14606, Codes(20, 14)},
    {3150, 0, 15606, Codes(44, 36), 0, 14374, Codes(21, 14)},
    {3200, 0, 15495, Codes(46, 34), 0, 14142, Codes(21, 13)},
    {3250, 0, 15384, Codes(48, 32), 0, 13910, Codes(22, 12)},
    {3300, 0, 15265, Codes(49, 31), 0, 13677, Codes(22, 12)},
    {3350, 0, 15144, Codes(51, 29), 0, 13445, Codes(23, 11)},
    {3400, 0, 15007, Codes(53, 27), 0, 13213, Codes(24, 11)},
    {3450, 0, 14855, Codes(55, 25), 0, 12939, Codes(24, 10)},
    {3500, 0, 14697, Codes(56, 24), 0, 12664, Codes(25, 9)},
    {3550, 0, 14518, Codes(58, 22), 0, 12389, Codes(25, 9)},
    {3600, 0, 14339, Codes(60, 20), 0, 12114, Codes(26, 8)},
    {3650, 0, 14136, Codes(61, 19), 0, 11839, Codes(27, 8)},
    {3700, 0, 13928, Codes(63, 17), 0, 11564, Codes(27, 7)},
    {3750, 0, 13735, Codes(64, 16), 0, 11293, Codes(28, 7)},
    {3800, 0, 13561, Codes(66, 14), 0, 11025, Codes(28, 6)},
    {3850, 0, 13386, Codes(67, 13), 0, 10756, Codes(29, 5)},
    {3900, 0, 13211, Codes(68, 12), 0, 10488, Codes(29, 5)},
    {3950, 0, 13008, Codes(69, 11), 0, 10219, Codes(30, 4)},
    {4000, 0, 12804, Codes(70, 10), 0, 9950, Codes(31, 4)},
    {4050, 0, 12601, Codes(71, 9), 0, 9682, Codes(31, 3)},
    {4100, 0, 12391, Codes(72, 8), 0, 9413, Codes(32, 3)},
    {4150, 0, 12171, Codes(73, 7), 0, 9144, Codes(32, 2)},
    {4200, 0, 11950, Codes(74, 6), 0, 8876, Codes(33, 2)},
    {4250, 0, 11729, Codes(75, 5), 0, 8607, Codes(33, 1)},
    {4300, 0, 11514, Codes(76, 4), 0, 8339, Codes(34, 0)},
    {4350, 0, 11310, Codes(77, 3), 0, 8123, Codes(34, 0)},
    {4400, 0, 11106, Codes(78, 2), 0, 8123, Codes(34, 0)},
    {4450, 0, 10902, Codes(78, 2), 0, 8123, Codes(34, 0)},
    {4500, 0, 10698, Codes(79, 1), 0, 8123, Codes(34, 0)},
    {4550, 0, 10494, Codes(80, 0), 0, 8123, Codes(34, 0)},
    {4600, 0, 10413, Codes(80, 0), 0, 8123, Codes(34, 0)},
    {4650, 0, 10413, Codes(80, 0), 0, 8123, Codes(34, 0)},
    {4700, 0, 10413, Codes(80, 0), 0, 8123, Codes(34, 0)},
    {4750, 0, 10413, Codes(80, 0), 0, 8123, Codes(34, 0)},
    {4800, 0, 10413, Codes(80, 0), 0, 8123, Codes(34, 0)},
    {4850, 0, 10413, Codes(80, 0), 0, 8123, Codes(34, 0)},
    {4900, 0, 10413, Codes(80, 0), 0, 8123, Codes(34, 0)},
    {4950, 0, 10413, Codes(80, 0), 0, 8123, Codes(34, 0)},
    {5000, 0, 10413, Codes(80, 0), 0, 8123, Codes(34, 0)},
    {5050, 0, 10413, Codes(80, 0), 0, 8123, Codes(34, 0)},
    {5100, 0, 10413, Codes(80, 0), 0, 8123, Codes(34, 0)},
    {5150, 0, 10413, Codes(80, 0), 0, 8123, Codes(34, 0)},
    {5200, 0, 10413, Codes(80, 0), 0, 8123, Codes(34, 0)},
    {5250, 0, 10413, Codes(80, 0), 0, 8123, Codes(34, 0)},
    {5300, 0, 10413, Codes(80, 0), 0, 8123, Codes(34, 0)},
    {5350, 0, 10413, Codes(80, 0), 0, 8123, Codes(34, 0)},
    {5400, 0, 10413, Codes(80, 0), 0, 8123, Codes(34, 0)},
    {5450, 0, 10413, Codes(80, 0), 0, 8123, Codes(34, 0)},
    {5500, 0, 10413, Codes(80, 0), 0, 8123, Codes(34, 0)},
};

constexpr sLumaRow kLm3566Luma[] = {
    {0, 0, 0},          {25, 49, 55},    {50, 95, 108},   {75, 138, 158},  {100, 177, 204},
    {125, 213, 248},    {150, 245, 289}, {175, 276, 328}, {200, 307, 364}, {225, 338, 400},
    {250, 370, 434},    {275, 401, 467}, {300, 432, 499}, {325, 462, 530}, {350, 492, 560},
    {375, 521, 589},    {400, 549, 616}, {425, 576, 643}, {450, 602, 668}, {475, 628, 693},
    {500, 652, 717},    {525, 677, 740}, {550, 700, 762}, {575, 722, 782}, {600, 744, 802},
    {625, 764, 820},    {650, 785, 838}, {675, 804, 855}, {700, 823, 872}, {725, 841, 887},
    {750, 858, 902},    {775, 875, 915}, {800, 891, 928}, {825, 907, 939}, {850, 922, 950},
    {875, 936, 960},    {900, 950, 969}, {925, 963, 978}, {950, 976, 987}, {975, 988, 994},
    {1000, 1000, 1000},
};

// 2500 K to 5500 K on the LM3567; the pairs as cool, warm.
constexpr sColourRecord kLm3567Colour[] = {
    {2500, 0, 12837, Codes(0, 159), 0, 15196, Codes(0, 34)},
    {2550, 0, 12837, Codes(0, 159), 0, 15196, Codes(0, 34)},
    {2600, 0, 12837, Codes(0, 159), 0, 15363, Codes(1, 34)},
    {2650, 0, 12837, Codes(0, 159), 0, 15817, Codes(1, 33)},
    {2700, 0, 13062, Codes(2, 158), 0, 16270, Codes(2, 33)},
    {2750, 0, 13466, Codes(4, 155), 0, 16724, Codes(3, 32)},
    {2800, 0, 13871, Codes(7, 152), 0, 17177, Codes(3, 31)},
    {2850, 0, 14276, Codes(10, 149), 0, 17630, Codes(4, 31)},
    {2900, 0, 14603, Codes(13, 146), 0, 17943, Codes(5, 30)},
    {2950, 0, 14929, Codes(17, 142), 0, 18257, Codes(6, 29)},
    {3000, 0, 15254, Codes(20, 139), 0, 18571, Codes(6, 28)},
    {3050, 0, 15509, Codes(24, 135), 0, 18885, Codes(7, 28)},
    {3100, 0, 15765, Codes(27, 132), 0, 19199, Codes(8, 27)},
    {3150, 0, 16004, Codes(31, 128), 0, 19422, Codes(9, 26)},
    {3200, 0, 16202, Codes(35, 124), 0, 19641, Codes(9, 25)},
    {3250, 0, 16400, Codes(39, 120), 0, 19859, Codes(10, 25)},
    {3300, 0, 16570, Codes(43, 116), 0, 20078, Codes(11, 24)},
    {3350, 0, 16732, Codes(47, 112), 0, 20297, Codes(11, 23)},
    {3400, 0, 16887, Codes(51, 108), 0, 20467, Codes(12, 22)},
    {3450, 0, 17015, Codes(55, 104), 0, 20614, Codes(13, 22)},
    {3500, 0, 17142, Codes(59, 100), 0, 20761, Codes(14, 21)},
    {3550, 0, 17252, Codes(63, 96), 0, 20907, Codes(15, 20)},
    {3600, 0, 17353, Codes(67, 92), 0, 21054, Codes(15, 19)},
    {3650, 0, 17449, Codes(71, 88), 0, 21184, Codes(16, 19)},
    {3700, 0, 17532, Codes(75, 84), 0, 21278, Codes(17, 18)},
    {3750, 0, 17614, Codes(79, 80), 0, 21372, Codes(18, 17)},
    {3800, 0, 17677, Codes(82, 77), 0, 21466, Codes(18, 16)},
    {3850, 0, 17730, Codes(86, 73), 0, 21560, Codes(19, 16)},
    {3900, 0, 17783, Codes(90, 69), 0, 21654, Codes(20, 15)},
    {3950, 0, 17821, Codes(93, 66), 0, 21711, Codes(20, 14)},
    {4000, 0, 17858, Codes(97, 62), 0, 21762, Codes(21, 14)},
    {4050, 0, 17893, Codes(100, 59), 0, 21813, Codes(21, 13)},
    {4100, 0, 17911, Codes(103, 56), 0, 21865, Codes(22, 13)},
    {4150, 0, 17929, Codes(106, 53), 0, 21916, Codes(23, 12)},
    {4200, 0, 17947, Codes(110, 49), 0, 21967, Codes(23, 11)},
    {4250, 0, 17952, Codes(112, 47), 0, 22011, Codes(24, 11)},
    {4300, 0, 17955, Codes(115, 44), 0, 22026, Codes(24, 10)},
    {4350, 0, 17957, Codes(118, 41), 0, 22040, Codes(25, 10)},
    {4400, 0, 17955, Codes(121, 38), 0, 22055, Codes(26, 9)},
    {4450, 0, 17942, Codes(123, 36), 0, 22070, Codes(26, 8)},
    {4500, 0, 17928, Codes(126, 33), 0, 22084, Codes(27, 8)},
    {4550, 0, 17914, Codes(128, 31), 0, 22099, Codes(27, 7)},
    {4600, 0, 17896, Codes(131, 28), 0, 22108, Codes(28, 7)},
    {4650, 0, 17867, Codes(133, 26), 0, 22088, Codes(28, 6)},
    {4700, 0, 17838, Codes(135, 24), 0, 22068, Codes(29, 6)},
    {4750, 0, 17809, Codes(137, 22), 0, 22049, Codes(29, 5)},
    {4800, 0, 17781, Codes(139, 20), 0, 22029, Codes(30, 5)},
    {4850, 0, 17741, Codes(141, 18), 0, 22009, Codes(30, 4)},
    {4900, 0, 17690, Codes(142, 17), 0, 21989, Codes(31, 4)},
    {4950, 0, 17639, Codes(144, 15), 0, 21970, Codes(31, 4)},
    {5000, 0, 17587, Codes(145, 14), 0, 21950, Codes(32, 3)},
    {5050, 0, 17536, Codes(146, 13), 0, 21930, Codes(32, 3)},
    {5100, 0, 17484, Codes(148, 11), 0, 21911, Codes(32, 2)},
    {5150, 0, 17433, Codes(149, 10), 0, 21891, Codes(33, 2)},
    {5200, 0, 17382, Codes(151, 8), 0, 21871, Codes(33, 1)},
    {5250, 0, 17330, Codes(152, 7), 0, 21851, Codes(34, 1)},
    {5300, 0, 17279, Codes(154, 5), 0, 21832, Codes(34, 1)},
    {5350, 0, 17228, Codes(155, 4), 0, 21820, Codes(34, 0)},
    {5400, 0, 17176, Codes(157, 2), 0, 21820, Codes(34, 0)},
    {5450, 0, 17125, Codes(158, 1), 0, 21820, Codes(34, 0)},
    {5500, 0, 17086, Codes(159, 0), 0, 21820, Codes(34, 0)},
};

// The LM3567's light against current; its rows start at 25 per mille.
constexpr sLumaRow kLm3567Luma[] = {
    {25, 35, 37},    {50, 69, 73},    {75, 103, 108},  {100, 136, 142}, {125, 168, 176},
    {150, 200, 208}, {175, 230, 239}, {200, 260, 270}, {225, 290, 299}, {250, 319, 328},
    {275, 347, 356}, {300, 374, 384}, {325, 401, 411}, {350, 427, 437}, {375, 452, 462},
    {400, 477, 487}, {425, 502, 512}, {450, 527, 537}, {475, 552, 562}, {500, 577, 586},
    {525, 601, 611}, {550, 625, 634}, {575, 648, 658}, {600, 671, 680}, {625, 693, 702},
    {650, 715, 724}, {675, 736, 745}, {700, 758, 766}, {725, 779, 787}, {750, 799, 807},
    {775, 820, 826}, {800, 840, 845}, {825, 860, 864}, {850, 880, 884}, {875, 900, 903},
    {900, 920, 922}, {925, 940, 942}, {950, 960, 961}, {975, 980, 981}, {1000, 1000, 1000},
};

constexpr uint16_t kCctMin = 3500;
constexpr uint16_t kCctMax = 5000;
constexpr double kSelectionTarget = 19.0;
constexpr uint32_t kModeTorchLevel = 10000;
constexpr int kDebugWarnings = 20;
// Colour mode 2 on the LM3566: the torch and flash codes of 100 % on one LED.
constexpr double kWarmModeTorchFull = 127.65928571428572;
constexpr double kWarmModeFlashFull = 93.38699360341151;
// Colour mode 3: the flash current of the pair, LM3566 and LM3567.
constexpr double kDirectModeFlashMilliamps = 1100.0;
constexpr double kDirectModeFlashMilliamps3567 = 1248.0;
constexpr uint64_t kCalibrationLength = 12;
constexpr float kCalibrationUnit = 16384.0f;
constexpr double kMainFlashReference3566 = 62210.0;   // 0.94925 A as 16.16
constexpr double kMainFlashReference3567 = 163840.0;  // 2.5 A as 16.16

uint32_t Board() {
  return vrm::CEnvironment::instance != nullptr ? vrm::CEnvironment::instance->PlatformId() : 0;
}

/// How far a dark scene's warm share moves toward the floor, in twelfths: all of it at level 0,
/// half at 1, a quarter at 2, falling in a straight line to none at 5.
uint32_t LevelWeightTwelfths(uint32_t level) {
  constexpr uint32_t kTwelfths[] = {12, 6, 3, 2, 1};
  return level < std::size(kTwelfths) ? kTwelfths[level] : 0;
}

uint16_t SelectionOf(const sColourRecord& record, bool flash) {
  return flash ? record.flashSelection : record.torchSelection;
}

uint16_t CodesOf(const sColourRecord& record, bool flash) {
  return flash ? record.flashCodes : record.torchCodes;
}

uint16_t Column(const sLumaRow& row, int column) {
  return column == 0 ? row.current : column == 1 ? row.cool : row.warm;
}

}  // namespace

const CFlashColourStrobe::sChip CFlashColourStrobe::kLM3566 = {
    .kind = kChipLM3566,
    .flashStep = 11.725,
    .flashOffset = 10.9,
    .torchStep = 1.4,
    .torchOffset = 0.977,
    .codeMask = 0x7F,
    .warmNeedsPair = true,
    .floorCap = 0.35f,
    .colour = kLm3566Colour,
    .colourCount = std::size(kLm3566Colour),
    .luma = kLm3566Luma,
    .lumaCount = std::size(kLm3566Luma),
    .warmScale = 523,
};

const CFlashColourStrobe::sChip CFlashColourStrobe::kLM3567 = {
    .kind = kChipLM3567,
    .flashStep = 7.8,
    .flashOffset = 7.325,
    .torchStep = 1.41,
    .torchOffset = 0.525,
    .codeMask = 0xFF,
    .warmNeedsPair = false,
    .floorCap = 0.1f,
    .colour = kLm3567Colour,
    .colourCount = std::size(kLm3567Colour),
    .luma = kLm3567Luma,
    .lumaCount = std::size(kLm3567Luma),
    .warmScale = 832,
};

CFlashColourStrobe::CFlashColourStrobe(const char* name, vrm::CObject* parent,
                                       CSMBusController* bus, uint16_t address, const sChip& chip)
    : CStrobeDriver(name, parent, nullptr, bus, address), chip_(chip) {}

uint32_t CFlashColourStrobe::Milliamps(uint32_t code, bool flash) const {
  const double step = flash ? chip_.flashStep : chip_.torchStep;
  const double offset = flash ? chip_.flashOffset : chip_.torchOffset;
  return static_cast<uint32_t>(std::trunc(code * step + offset + 0.5));
}

uint32_t CFlashColourStrobe::WarmMilliamps(uint32_t codes, bool flash) const {
  return chip_.warmNeedsPair && ledType_ == 0 ? 0 : Milliamps(WarmCode(codes), flash);
}

uint32_t CFlashColourStrobe::NearestCode(double milliamps, bool flash) const {
  const double offset = flash ? chip_.flashOffset : chip_.torchOffset;
  const double step = flash ? chip_.flashStep : chip_.torchStep;
  return static_cast<uint32_t>(std::trunc(std::max(milliamps - offset, 0.0) / step + 0.5));
}

int CFlashColourStrobe::DurationsGive(uint32_t first, uint32_t second, uint32_t* a, uint32_t* b) {
  if (a != nullptr) {
    *a = first;
  }
  if (b != nullptr) {
    *b = second;
  }
  return 0;
}

void CFlashColourStrobe::BuiltInTablesLoad() {
  ColourTableLoad(kCctMin, kCctMax, chip_.colourCount, chip_.colour);
  LumaTableLoad(chip_.warmScale, chip_.lumaCount, chip_.luma);
}

float CFlashColourStrobe::WarmFraction(uint32_t codes, bool flash) const {
  const float cool = static_cast<float>(Milliamps(CoolCode(codes), flash));
  const auto warm = static_cast<float>(WarmMilliamps(codes, flash));
  return warm / (warm + cool);  // a code of 0 still gives the offset, so never 0 / 0
}

bool CFlashColourStrobe::ColourTableLoad(uint16_t cctMin, uint16_t cctMax, uint16_t count,
                                         const sColourRecord* records) {
  // The mapping needs a step between two records, and the room holds no more than it has.
  if (records == nullptr || count < 2 || count > kMaxRecords) {
    vrm::CLogger::Print("%s: %d colour records refused, the table in use is kept\n",
                        "LEDColorParamsConfig", static_cast<int>(count));
    return false;
  }
  sColourModel& m = colour_;
  m.count = count;
  std::copy(records, records + m.count, m.records);
  m.cctMin = cctMin;
  m.cctMax = cctMax;
  m.step = m.count > 1 ? m.records[1].temperature - m.records[0].temperature : 0;
  for (bool flash : {true, false}) {
    sRange range = {m.count, 0};
    for (int i = 0; i < m.count; ++i) {
      if (CodesOf(m.records[i], flash) != 0 && m.records[i].temperature >= cctMin) {
        range.first = i;
        break;
      }
    }
    range.first = std::min(range.first, std::max(m.count - 1, 0));
    for (int i = m.count - 1; i >= 0; --i) {
      if (CodesOf(m.records[i], flash) != 0 && m.records[i].temperature <= cctMax) {
        range.last = i;
        break;
      }
    }
    uint32_t reference = 0;
    for (int i = m.count - 1; i >= 0 && reference == 0; --i) {
      reference = CodesOf(m.records[i], flash);
    }
    (flash ? m.flash : m.torch) = range;
    (flash ? m.referenceFlash : m.referenceTorch) = reference;
  }
  m.fullScale = Milliamps(CoolCode(m.referenceFlash), true);
  m.cpre = m.referenceTorch;
  m.cstr = m.referenceFlash;

  // The floors: the record whose selection value lies nearest the target, the last of the range
  // left out; a range of one record or none takes its first.
  const auto pick = [&m](const sRange& range, bool flash) {
    const int end = range.last > range.first ? range.last - 1 : range.first;
    int best = range.first;
    double nearest = 1e9;
    for (int i = range.first; i <= end && i < m.count; ++i) {
      const double distance =
          std::abs(SelectionOf(m.records[i], flash) / 1000.0 - kSelectionTarget);
      if (distance < nearest) {
        nearest = distance;
        best = i;
      }
    }
    return best;
  };
  const int flashPick = pick(m.flash, true);
  const int torchPick = m.torch.last > m.torch.first ? pick(m.torch, false) : flashPick;
  m.flashFloor = std::min(WarmFraction(m.records[flashPick].flashCodes, true), chip_.floorCap);
  m.torchFloor = std::min(WarmFraction(m.records[torchPick].torchCodes, false), chip_.floorCap);
  return true;
}

bool CFlashColourStrobe::LumaTableLoad(uint16_t warmScale, uint16_t count, const sLumaRow* rows) {
  // The warm scale divides the warm LED's light on its way back to a current.
  if (rows == nullptr || count == 0 || count > kMaxRows || warmScale == 0) {
    vrm::CLogger::Print(
        "%s: %d luminance rows with warm scale %d refused, the table in use is "
        "kept\n",
        "LEDLumaParamsConfig", static_cast<int>(count), static_cast<int>(warmScale));
    return false;
  }
  colour_.rowCount = count;
  std::copy(rows, rows + colour_.rowCount, colour_.rows);
  colour_.warmScale = warmScale;
  return true;
}

void CFlashColourStrobe::LEDColorParamsConfig(uint16_t cctMin, uint16_t cctMax, uint16_t count,
                                              void* records) {
  // The host's records need not be aligned: copy them out first.
  sColourRecord copy[kMaxRecords];
  if (records != nullptr && count <= kMaxRecords) {
    std::memcpy(copy, records, count * sizeof(sColourRecord));
  }
  ColourTableLoad(cctMin, cctMax, count, records != nullptr ? copy : nullptr);
}

void CFlashColourStrobe::LEDLumaParamsConfig(uint16_t warmScale, uint16_t count, void* rows) {
  sLumaRow copy[kMaxRows];
  if (rows != nullptr && count <= kMaxRows) {
    std::memcpy(copy, rows, count * sizeof(sLumaRow));
  }
  LumaTableLoad(warmScale, count, rows != nullptr ? copy : nullptr);
}

void CFlashColourStrobe::SetColorMode(uint8_t mode, uint16_t value) {
  sColourModel& m = colour_;
  m.mode = mode;
  switch (mode) {
    case 0:
      return;
    case 1: {
      const int index =
          std::clamp(base::DivideOrZero(
                         static_cast<int>(value) - m.records[0].temperature + m.step / 2, m.step),
                     0, m.count - 1);
      m.modeTorch = m.records[index].torchCodes;
      m.modeFlash = m.records[index].flashCodes;
      break;
    }
    case 2:
      WarmPercentageModeSet(std::min<uint16_t>(value, 100));
      break;
    case 3: {
      m.modeTorch = value;
      const double cool = Milliamps(CoolCode(value), false);
      const double warm = WarmMilliamps(value, false);
      const auto code = [this](double milliamps) {
        return NearestCode(std::max(milliamps, 0.0), true);
      };
      if (chip_.kind == kChipLM3566) {
        const double u = kDirectModeFlashMilliamps / (cool + warm);  // a code's mA is never 0
        m.modeFlash = Pair(code(std::trunc(u * cool + 0.5)), code(std::trunc(u * warm + 0.5)));
      } else {
        const double f = cool / (cool + warm);
        m.modeFlash = Pair(code(std::trunc(f * kDirectModeFlashMilliamps3567 + 0.5)),
                           code(std::trunc((1 - f) * kDirectModeFlashMilliamps3567 + 0.5)));
      }
      break;
    }
    default:
      if (chip_.kind == kChipLM3566 && DbgLevel() >= kDebugWarnings) {
        vrm::CLogger::Print("Unknown ColorMode: %d\n", mode);
      }
      return;
  }
  // A running torch takes the new colour at once.
  if (torchOn_ != 0) {
    SetCCT(mode == 1 ? value : m.records[0].temperature, kModeTorchLevel);
    LEDTorchControl(torchLevel_);
  }
}

void CFlashColourStrobe::WarmPercentageModeSet(uint32_t v) {
  sColourModel& m = colour_;
  if (chip_.kind == kChipLM3566) {
    const auto code = [v](bool warm, double full) {
      return static_cast<uint32_t>(std::trunc((warm ? v : 100 - v) * full / 100));
    };
    m.modeTorch = Pair(code(false, kWarmModeTorchFull), code(true, kWarmModeTorchFull));
    m.modeFlash = Pair(code(false, kWarmModeFlashFull), code(true, kWarmModeFlashFull));
    return;
  }
  // Half of each maximum per output, shared between the LEDs by the percentage.
  const auto share = [v](uint32_t maximum, bool warm) {
    return static_cast<double>(uint64_t{maximum} * (warm ? v : 100 - v) / 200) / 65536.0;
  };
  const uint32_t torchMax = currentLimit_[kPreFlashMax];
  const uint32_t flashMax = currentLimit_[kMainFlashMax];
  m.modeTorch =
      Pair(lm3567::TorchCode(share(torchMax, false)), lm3567::TorchCode(share(torchMax, true)));
  m.modeFlash = Pair(lm3567::FlashCode(share(flashMax, false) * 1000),
                     lm3567::FlashCode(share(flashMax, true) * 1000));
}

void CFlashColourStrobe::SetLEDPerModuleCalibData(uint8_t* data, uint64_t length) {
  // The block is the host's, of the host's length: read nothing past it.
  if (data == nullptr || length < kCalibrationLength) {
    vrm::CLogger::Print("%s: %d bytes refused, %d needed\n", "SetLEDPerModuleCalibData",
                        static_cast<int>(length), static_cast<int>(kCalibrationLength));
    return;
  }
  const auto word = [data](int at) { return static_cast<uint32_t>(data[at] | data[at + 1] << 8); };
  sPerModuleLEDCalibData& c = ledCalibration_;
  const uint8_t version = data[0] & 0x3F;
  c.reserved0 = version;
  if ((data[0] & 0x80) == 0) {
    c.valid = 0;
    return;
  }
  const uint32_t v[4] = {word(2), word(4), word(6), word(8)};
  struct sBounds {
    uint32_t low[4];
    uint32_t high[4];
  };
  const uint32_t board = Board();
  sBounds bounds = {{4096, 1024, 2048, 2048}, {24576, 8192, 16384, 16384}};
  if (board == 194 || board == 195) {
    bounds = {{8192, 1638, 4915, 4915}, {16384, 8192, 11469, 11469}};
  } else if (board == 162) {
    bounds = {{17945, 1283, 6809, 5397}, {20909, 3119, 7853, 8085}};
  }
  bool valid = true;
  for (int i = 0; i < 4; ++i) {
    valid = valid && v[i] >= bounds.low[i] && v[i] <= bounds.high[i];
  }
  if (version >= 2) {
    // The checksum is the sum's low 16 bits: at the top of every range the sum is 0x10000 itself.
    uint32_t sum = v[0] + v[1] + v[2] + v[3];
    if (sum >= 0x10000) {
      sum -= 0x10000;
    }
    const uint32_t checksum = word(10);
    const bool slack = chip_.kind == kChipLM3566 && board >= 80 && board <= 83;
    const uint32_t difference = sum > checksum ? sum - checksum : checksum - sum;
    valid = valid && (difference == 0 || (slack && difference == 1));
  }
  c.valid = valid ? 1 : 0;
  if (valid) {
    c.led1RG = static_cast<float>(v[2]) / kCalibrationUnit;
    c.led1BG = static_cast<float>(v[3]) / kCalibrationUnit;
    c.led2RG = static_cast<float>(v[0]) / kCalibrationUnit;
    c.led2BG = static_cast<float>(v[1]) / kCalibrationUnit;
  }
}

uint32_t CFlashColourStrobe::MapOne(int index, uint32_t level, bool flash) const {
  const sColourModel& m = colour_;
  const sRange& range = flash ? m.flash : m.torch;
  const int selected = index < range.first ? range.first : index > range.last ? range.last : index;
  const uint32_t codes = CodesOf(m.records[selected], flash);
  const uint32_t reference = CodesOf(m.records[range.last], flash);
  const uint32_t total = Milliamps(CoolCode(codes), flash) + WarmMilliamps(codes, flash);
  // The warm milliamps of the mix, share x total. The selected pair's own share times its total
  // is its warm current, and the weight is a number of twelfths, so that a mix landing on half a
  // milliamp is exact and rounds up as it should.
  const double ownWarm = WarmMilliamps(codes, flash);
  const uint32_t weight = LevelWeightTwelfths(level);
  const double floor = flash ? m.flashFloor : m.torchFloor;
  const double mixed = (floor * weight * total + ownWarm * (12 - weight)) / 12;
  // The warm share never drops below that of the coolest usable record.
  const double referenceWarm = WarmMilliamps(reference, flash);
  const double referenceTotal = Milliamps(CoolCode(reference), flash) + referenceWarm;
  const double lowest = referenceWarm * total / referenceTotal;
  const auto warm = static_cast<uint32_t>(std::trunc(std::max(mixed, lowest) + 0.5));
  const uint32_t cool = total - std::min(warm, total);
  return NearestCode(warm, flash) | NearestCode(cool, flash) << 8;
}

void CFlashColourStrobe::MapCCT(uint16_t cct, uint32_t level, uint32_t* cpre,
                                uint32_t* cstr) const {
  const sColourModel& m = colour_;
  if (m.count == 0) {
    return;
  }
  const int index =
      base::DivideOrZero(static_cast<int>(cct) - m.records[0].temperature + m.step / 2, m.step);
  if (cstr != nullptr) {
    *cstr = MapOne(index, level, true);
  }
  if (cpre != nullptr) {
    *cpre = MapOne(index, level, false);
  }
}

void CFlashColourStrobe::SetCCT(uint16_t cct, uint32_t level) {
  sColourModel& m = colour_;
  if (m.mode >= 1 && m.mode <= 3) {
    m.cpre = m.modeTorch;
    m.cstr = m.modeFlash;
  } else {
    if (m.mode == 0 && torchOn_ != 0) {
      // The colour is chosen by temperature; a running torch keeps the one it was lit with.
      cct = preFlashCct_;
      level = preFlashLevel_;
    } else if (m.mode != 0 && DbgLevel() >= kDebugWarnings) {
      vrm::CLogger::Print("ColorMode (%d) unknown\n", m.mode);
    }
    MapCCT(cct, level, &m.cpre, &m.cstr);
  }
  preFlashCct_ = cct;
  preFlashLevel_ = static_cast<uint16_t>(level);
}

uint16_t CFlashColourStrobe::Interpolate(uint32_t value, int column, int target) const {
  const sColourModel& m = colour_;
  // A table whose first row is above no current runs straight down to no light below it.
  const int below = m.rowCount > 0 && m.rows[0].current != 0 ? 1 : 0;
  const int count = m.rowCount + below;
  if (count < 2) {
    return static_cast<uint16_t>(value);
  }
  const auto at = [&m, below](int row, int which) -> int64_t {
    return row < below ? 0 : Column(m.rows[row - below], which);
  };
  int i = 0;
  while (i < count - 2 && at(i + 1, column) < value) {
    ++i;
  }
  const int64_t from = at(i, column);
  const int64_t difference = at(i + 1, column) - from;
  const int64_t t =
      ((static_cast<int64_t>(value) - from) * 256) / (difference < 2 ? 1 : difference);
  const int64_t result = (t * at(i + 1, target) + (256 - t) * at(i, target) + 128) >> 8;
  return static_cast<uint16_t>(std::max<int64_t>(result, 0));
}

void CFlashColourStrobe::RegisterToNormalizedLuminance(int kind, uint32_t codes,
                                                       uint16_t out[2]) const {
  out[0] = 0;
  out[1] = 0;
  if (kind != 0 && kind != 1) {
    return;
  }
  const bool flash = kind == 0;
  const uint32_t fullScale = colour_.fullScale;
  const uint32_t milliamps[2] = {Milliamps(CoolCode(codes), flash), WarmMilliamps(codes, flash)};
  for (int led = 0; led < 2; ++led) {
    // Per mille of the full-scale current; past it the light is taken as the current.
    const uint32_t perMille = base::DivideOrZero(milliamps[led] * 1000 + fullScale / 2, fullScale);
    out[led] = perMille < 1000 ? Interpolate(perMille, 0, 1 + led) : perMille;
  }
  out[1] = static_cast<uint16_t>((out[1] * colour_.warmScale + 500) / 1000);
}

uint32_t CFlashColourStrobe::NormalizedLuminanceToRegister(int kind, const uint16_t in[2]) const {
  if (kind != 0 && kind != 1) {
    return 0;
  }
  const bool flash = kind == 0;
  const uint16_t warmScale = colour_.warmScale;
  const uint32_t light[2] = {
      in[0], base::DivideOrZero(in[1] * 1000u + warmScale / 2u, uint32_t{warmScale})};
  uint32_t codes[2] = {};
  for (int led = 0; led < 2; ++led) {
    const uint32_t perMille = light[led] < 1000 ? Interpolate(light[led], 1 + led, 0) : light[led];
    const auto milliamps = static_cast<uint16_t>((perMille * colour_.fullScale + 500) / 1000);
    // More light than the strongest code gives gets that code: a larger one would lose its top
    // bits to the chip's code width, or spill into the other LED's byte.
    codes[led] = std::min(NearestCode(milliamps, flash), chip_.codeMask);
  }
  return codes[1] | codes[0] << 8;
}

uint32_t CFlashColourStrobe::gStrLookup(uint32_t preCodes, uint32_t flashCodes) {
  const double maximum = currentLimit_[kMainFlashMax];
  const double percentage = currentLimit_[kMainFlashPercent] / 65536.0;
  if (chip_.kind == kChipLM3567) {
    // The LM3567 compares the flash that its limits will give.
    const double k = maximum / kMainFlashReference3567 * percentage;
    const auto scaled = [this, k](uint32_t code) {
      return NearestCode(std::trunc(k * Milliamps(code, true) + 0.5), true);
    };
    flashCodes = Pair(scaled(CoolCode(flashCodes)), scaled(WarmCode(flashCodes)));
  }
  uint16_t pre[2] = {};
  uint16_t main[2] = {};
  RegisterToNormalizedLuminance(1, preCodes, pre);
  RegisterToNormalizedLuminance(0, flashCodes, main);
  const uint32_t preSum = uint32_t{pre[0]} + pre[1];
  // 8.8: the main flash's light over the pre-flash's.
  // A near-dark pre-flash would wrap the ratio to a small one; it saturates instead.
  const auto ratio = static_cast<uint16_t>(
      std::min<uint32_t>(base::DivideOrZero((uint32_t{main[0]} + main[1]) << 8, preSum), 0xFFFF));
  const uint32_t result = chip_.kind == kChipLM3567
                              ? ratio
                              : static_cast<uint32_t>(std::trunc(maximum / kMainFlashReference3566 *
                                                                 ratio * percentage));
  sExternalFlashParams external{};
  GetExtFlashParams(&external);
  const uint8_t internalFlash = external.enable & 0xFF;
  const uint8_t auxiliaryFlash = external.enable >> 8;
  if (internalFlash == 0 && auxiliaryFlash == 1 && external.preMainRatio != 0) {
    return external.preMainRatio;
  }
  return result;
}

uint32_t CFlashColourStrobe::AdjustMainFlash(uint16_t scale, uint32_t flashCodes) {
  uint16_t light[2] = {};
  RegisterToNormalizedLuminance(0, flashCodes, light);
  for (uint16_t& value : light) {
    value = static_cast<uint16_t>((uint32_t{scale} * value + 128) >> 8);
  }
  return NormalizedLuminanceToRegister(0, light);
}

void CFlashColourStrobe::GetWhitePointProjector(uint32_t flashCodes, float* ratio,
                                                float* warmFraction, eFlashLEDType* type,
                                                sPerModuleLEDCalibData* calibration) {
  const auto cool = static_cast<float>(Milliamps(CoolCode(flashCodes), true));
  const auto warm = static_cast<float>(WarmMilliamps(flashCodes, true));
  const uint32_t reference = colour_.referenceFlash;
  const auto full =
      static_cast<float>(Milliamps(CoolCode(reference), true) + WarmMilliamps(reference, true));
  if (ratio != nullptr) {
    *ratio = full > 0 ? std::clamp(2.0f * (warm + cool) / full, 0.0f, 1.0f) : 0.0f;
  }
  if (warmFraction != nullptr) {
    *warmFraction = warm / (warm + cool);
  }
  if (type != nullptr) {
    *type = static_cast<eFlashLEDType>(ledType_);
  }
  if (calibration != nullptr) {
    *calibration = ledCalibration_;
  }
}

uint32_t CFlashColourStrobe::Fp2Cpre(uint8_t, uint32_t a, uint32_t b, uint32_t c, uint16_t d,
                                     uint16_t e, uint32_t) {
  const uint32_t cpre = colour_.cpre;
  const uint64_t wanted = base::DivideOrZero(uint64_t{c} * d * a, uint64_t{b});
  if (wanted / 256 >= e) {
    return cpre;
  }
  const uint32_t cool = Milliamps(CoolCode(cpre), false);
  const uint32_t warm = WarmMilliamps(cpre, false);
  const auto present =
      static_cast<uint16_t>(static_cast<uint16_t>(warm * 778 / 9380 + cool * 1040 / 9380) / 1000);
  if (e >= present) {
    return cpre;
  }
  uint32_t n =
      base::DivideOrZero(uint32_t{static_cast<uint16_t>((cool + warm) * e)}, uint32_t{present}) /
      234;
  n = n != 0 ? n - 1 : 0;
  const uint32_t q = warm * 256 / cool + 256;
  const uint32_t warmCode = (((n + 1) * 59904) & 0xFFFE00) / q / 15;
  return n << 8 | warmCode;
}

}  // namespace irisk
