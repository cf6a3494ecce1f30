// Free routines that the whole image uses: the ISP's time code and clocks (behind the system
// configurator and the top-level ISP driver), kernel-trace names, pixel-format sizes, the chip's
// generation and revision, the sensor configuration mode, a tolerant integer parser, a delay on
// the ISP's timer and the serial numbers of camera modules. None keeps state.
//
// The time code, the clocks, the delay and the profiler are defined with the board support in
// drivers/board/isp_time.cpp, beside the configurator and the top-level driver that they ask.

#pragma once

#include <cstdint>

#include "irisk/bases/frontend_types.h"
#include "vrm/debug/CTimeProfiler.h"

namespace irisk {

/// The ISP timer's 64-bit count, at IspTimestampFrequency(); 0 while no top-level driver exists.
uint64_t IspTimeCodeGet();
uint64_t IspTimeStampGet(uint32_t channel);
uint32_t IspTimestampFrequency();
/// Millionths of a second, saturated at 0xFFFFFFFF; 0 while no system configurator exists.
uint32_t ClockToMicroSecondConvert(uint32_t ticks);
float ClockToSecondConvert(uint32_t ticks);
void IspClockOff();
int IspSensorInputClockInit(uint32_t sensor, uint32_t frequency, bool flag);
void IspSensorInputClockOff(uint32_t sensor);
uint32_t SensorInputClockGet(uint32_t sensor);
/// Blocks the caller for `ticks` kernel ticks, and then until the ISP's timer agrees.
void ISP_delay(long ignored, int ticks);

/// A time profiler on the ISP's timer; `entries` is its ring's size.
class ISPCTimeProfiler : public vrm::CTimeProfiler {
 public:
  ISPCTimeProfiler(const char* name, vrm::CObject* parent, int entries);
};

/// The kernel-trace events that this module posts itself.
enum eKTraceEvent : uint64_t {
  kKTraceFirst = 256,
  kTraceIspEngineCreated = 378,
  kTraceConfigDrvAvailable = 380,
  kTraceTunablesDone = 381,
  kTraceSmbDone = 382,
  kTraceLpdpDone = 383,
  kKTraceLast = 443,
};

/// Null for a code that is not in the table.
const char* GetString_eKTraceEventLog(uint64_t code);

/// Marks a kernel-trace event of the board module in the time profiler, and posts it to the host
/// through boardTracePost, where they exist. From any task.
void BoardTracePoint(uint64_t event);
/// Set by the module that holds the host's back channel, which this one cannot reach; it posts the
/// event with the current task. While it is null the marks stay in the profile.
inline void (*boardTracePost)(uint32_t event) = nullptr;

int BayerFirstPixelConvert(eFEFirstPixelType type);
uint32_t RawPixelCountGet(eFEPixelFormat format);
uint32_t PixelBitCountGet(uint32_t outputFormat);
uint32_t DMAPixelCountGet(eDMAPixelFormat format);
uint64_t RawImageBufferSizeGet(uint32_t width, uint32_t height, eFEPixelFormat format,
                               eFEPixelPackType pack);
inline constexpr uint32_t kMaxStatSize = 11661896;
inline uint32_t MaxStatSizeGet() { return kMaxStatSize; }

/// 9 to 12; 2 for a generation that this firmware does not know.
uint32_t ChipIDGet();
uint32_t ChipRevGet();

/// 0 none; 1-9 by the two exposures and the type; 10 high dynamic range; 11 not quad-Bayer; 12
/// any other combination.
enum eCIspCameraConfigModeEnum : uint32_t {};
eCIspCameraConfigModeEnum GetSensorConfigMode(uint16_t first, uint16_t second, uint8_t type,
                                              bool hdr, bool nonQuad, bool spare);
int NewAtoi(const char* text);

// Module serial texts: 17 symbols of a 34-symbol alphabet, the last a check character over the 16
// before it. The drivers build them from three numbers of 6, 5 and 6 digits, most significant
// digit first, taken from an 11-byte module id or from a calibration parser.

/// Digits and capitals without I and O.
inline constexpr char kSerialAlphabet[] = "0123456789ABCDEFGHJKLMNPQRSTUVWXYZ";
inline constexpr uint32_t kSerialRadix = 34;
inline constexpr int kSerialTextLength = 17;
/// The text and its terminator.
inline constexpr int kSerialFieldSize = 18;

/// The numbers of the three groups of a serial text.
struct sSerialNumbers {
  uint32_t first;   // 6 digits
  uint32_t second;  // 5 digits
  uint32_t third;   // 6 digits
};

/// What a number too large for its digits does to the text. Only the leading digit of a 32-bit
/// group can fall outside the alphabet.
enum class eSerialOverflow : uint8_t {
  kQuestionMark,  // '?' stands for the digit and the check fails
  kEmptyText,     // the text is left empty and the build fails
};

/// Bytes 0-3, 4-6 and 7-10 of an 11-byte module id, each big-endian.
sSerialNumbers SerialNumbersFromId(const uint8_t* id);
/// Writes `digits` base-34 digits of `value` at `out`, most significant first. False when the
/// value needs more digits: its leading digit is then written as '?'.
bool Base34DigitsWrite(uint32_t value, int digits, char* out);
/// The check character of `length` symbols: weights 3, 1, 3, ... from the last symbol backwards,
/// and the symbol that brings the weighted sum to a multiple of 34. 0 when a symbol is outside the
/// alphabet.
char Base34CheckCharacter(const char* text, int length);
/// Clears `size` bytes of `out` and writes the 17-character text of `numbers` there. 0 when the
/// last character is the check character of the 16 before it; 1 when it is not, when a symbol is
/// outside the alphabet, when a number overflows, or when `size` is below 18 (then nothing is
/// written).
int SerialTextBuild(const sSerialNumbers& numbers, char* out, uint32_t size,
                    eSerialOverflow overflow);
/// Writes the 17 characters of a module's serial number; 1 when its check character is right.
int Base34SNString(const uint8_t (&id)[11], char* out, int size);

}  // namespace irisk
