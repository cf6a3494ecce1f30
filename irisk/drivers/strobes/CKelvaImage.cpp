// Kelva's one-time-programmed image: reading it, decoding the serial number, build and thermistor
// calibration, the log of every field, and the debug commands.

#include <cstring>

#include "irisk/abi/projector_module.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/strobes/CKelva.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {

using namespace projector::kelva;

namespace {

constexpr uint32_t kTimeout = 0x7FFFFFFF;
constexpr uint8_t kFirstNewLayout = 5;  // versions from 5 on keep their fields elsewhere

/// Where a layout keeps its fields.
struct sLayout {
  uint32_t serialId;  // 11 bytes
  uint32_t build;
  // Eight bytes are used from here: three mantissas of two bytes each, then two bytes of
  // exponents.
  uint32_t ntc;            // a, b, c mantissas, then the exponents
  // The index is shared with kComponentNames, so both must keep the same order.
  uint32_t components[7];  // Gilvo, Pontel, Fesko, Substrate, Yelva, Flex, Krumb
  uint32_t deadSparse, deadDense;
};
// The log functions address several of these fields by literal offsets, such as 28 and 160 here or
// 11 and 72 in the newer layout. A change to a row has to be repeated there.
constexpr sLayout kOldLayout = {39, 28, 52, {3, 16, 8, 24, 25, 26, 27}, 160, 163};
constexpr sLayout kNewLayout = {46, 11, 64, {3, 5, 4, 6, 7, 8, 9}, 72, 75};
constexpr const char* kComponentNames[7] = {"Gilvo", "Pontel", "Fesko", "Substrate",
                                            "Yelva", "Flex",   "Krumb"};

// An image that is still empty has version 0 and so counts as the old layout.
const sLayout& LayoutOf(uint8_t version) {
  return version < kFirstNewLayout ? kOldLayout : kNewLayout;
}

/// One coefficient: a 14-bit mantissa read as one digit before the point, its sign in bit 7 of
/// the high byte (set for +), and a power of ten below it.
float Coefficient(uint8_t high, uint8_t low, uint32_t exponent) {
  // Bit 0 of the low byte is dropped. High 0x8B and low 0x54 give 11 << 7 | 42 = 1450, which
  // becomes 1.45; with exponent 3 the result is +0.00145.
  const uint32_t m = (uint32_t{high} & 0x7F) << 7 | low >> 1;
  float n = static_cast<float>(m);
  // The point always lands after the first digit, whatever the mantissa's length: 145 and 1450
  // both become 1.45. A zero mantissa passes through as zero.
  while (n >= 10.0f) {
    n /= 10.0f;
  }
  for (uint32_t i = 0; i < exponent; ++i) {
    n /= 10.0f;
  }
  return (high & 0x80) != 0 ? n : -n;
}

// 0x47 gives 47. Nibbles above 9 are not refused: 0xFF gives 165.
int Bcd(uint8_t byte) { return (byte >> 4) * 10 + (byte & 0x0F); }

}  // namespace

// Pages are read straight into otp_, one after another, so the page sizes together must not exceed
// kOtpBytes. A forced read therefore replaces the old image even if it fails later.
bool CKelva::ReadImage() {
  if (bus_ == nullptr) {
    return false;
  }
  uint32_t at = 0;
  for (uint32_t page = 0; page < 4; ++page) {
    // The version tested here is the one that page 0 has just delivered, so page 0 has to be read
    // first.
    if (page == 3 && otp_[0] >= kFirstNewLayout) {
      break;  // the newer layouts end at byte 191; the rest keeps what it held
    }
    const uint8_t reg[2] = {static_cast<uint8_t>(kOtpPages[page] >> 8),
                            static_cast<uint8_t>(kOtpPages[page])};
    if (bus_->Read(kBusAddress, reg, sizeof reg, otp_ + at, kOtpPageBytes[page], kTimeout) != 0) {
      // A partly read image would give wrong but plausible thermistor coefficients: none is
      // kept, and the next call reads again.
      std::memset(otp_, 0, sizeof otp_);
      VRM_ERROR("KV OTP page %x read failed\n", kOtpPages[page]);
      return false;
    }
    at += kOtpPageBytes[page];
  }
  return true;
}

// An unarmed chip is powered on at every call, even when the image is already in memory, and is
// left on.
void CKelva::GetOTPMap(bool force) {
  if (!Armed()) {
    PowerOn();
  }
  // Eight leading zero bytes stand for "no image". ReadImage's clearing after a failure restores
  // this state, and a block from the host with a nonzero byte among them keeps the chip from being
  // read.
  bool empty = true;
  for (int i = 0; i < 8; ++i) {
    empty = empty && otp_[i] == 0;
  }
  if (!empty && !force) {
    vrm::CLogger::Log("read from FDR Build: C%x, Version:%d\n", otp_[11], otp_[0]);
  } else {
    vrm::CLogger::Log("read from EEPROM\n");
    // On failure the serial number and coefficients keep their earlier values, though the image
    // itself is now cleared.
    if (!ReadImage()) {
      return;
    }
  }
  // The serial text doubles as the "decoded" mark. Skipping here also preserves coefficients set
  // by debug command 3.
  if (serial_[0] != '\0' && !force) {
    return;
  }
  DecodeImage();
}

// Expects a loaded image, whose version byte selects the offsets. Filling serial_ is what stops
// GetOTPMap from decoding again without force.
void CKelva::DecodeImage() {
  const sLayout& layout = LayoutOf(otp_[0]);
  uint8_t id[11];
  std::memcpy(id, otp_ + layout.serialId, sizeof id);
  SerialTextBuild(SerialNumbersFromId(id), serial_, sizeof serial_, eSerialOverflow::kQuestionMark);
  vrm::CLogger::Log("[BRIMSEL] - Serial Number: %s , Build: C%x\n", serial_, otp_[layout.build]);
  // The exponents are nibbles: f[6] = 0x34 gives 3 for a and 4 for b, and the high nibble of f[7]
  // belongs to c.
  const uint8_t* f = otp_ + layout.ntc;
  ntc_[0] = Coefficient(f[0], f[1], f[6] >> 4);
  ntc_[1] = Coefficient(f[2], f[3], f[6] & 0x0F);
  ntc_[2] = Coefficient(f[4], f[5], f[7] >> 4);
}

// The returned pointer is the driver's own buffer, and the length is the size of that buffer, not
// of the text. If the image was never read, the text is empty.
const char* CKelva::GetBrimselSN(uint32_t* length) {
  GetOTPMap(false);
  if (length != nullptr) {
    *length = kSerialBytes;
  }
  return serial_;
}

// Unlike GetBrimselSN this does not load the image; before a load it gives 0.
uint8_t CKelva::GetBrimselBuild() { return otp_[LayoutOf(otp_[0]).build]; }

// A shorter block leaves the remaining bytes as they were, and a null one skips the copy.
// GetOTPMap then reads the chip if the first eight bytes are still zero, replacing whatever was
// laid there.
void CKelva::SetBrimselParams(const uint8_t* bytes, uint32_t length) {
  if (bytes != nullptr) {
    std::memcpy(otp_, bytes, length < kOtpBytes ? length : kOtpBytes);
  }
  GetOTPMap(false);
}

void CKelva::LogComponents() const {
  const sLayout& layout = LayoutOf(otp_[0]);
  vrm::CLogger::Print("[BRIMSEL] - version %x, Integrator %02x, Plat %02x\n", otp_[0], otp_[2] >> 3,
                      otp_[2] & 7);
  // Each code packs three, three and two bits: 0x59 is vendor 2, version 6, variant 1.
  for (int i = 0; i < 7; ++i) {
    const uint8_t code = otp_[layout.components[i]];
    const char* n = kComponentNames[i];
    vrm::CLogger::Print("[BRIMSEL] - %s vendor %02x, %s version %02x, %s variant %02x\n", n,
                        code >> 5, n, (code >> 2) & 7, n, code & 3);
  }
}

// Records are 8 bytes, mostly BCD. Bytes 0x40 0x25 print as 940.25 nm, and 0x12 0x34 in bytes 2
// and 3 as 1.234 nm, the top nibble being the whole part. The caller must keep first + 8 * count
// within the image.
void CKelva::LogEmitters(uint32_t first, const char* const* names, int count) const {
  for (int i = 0; i < count; ++i) {
    const uint8_t* r = otp_ + first + 8 * i;
    vrm::CLogger::Print(
        "[BRIMSEL] - %s:  PTOT %04d mW, CWL 9%02d.%02d nm, TEMP %02d.%02d C, SPW %01d.%03d nm\n",
        names[i], Bcd(r[6]) * 100 + Bcd(r[7]), Bcd(r[0]), Bcd(r[1]), Bcd(r[4]), Bcd(r[5]),
        r[2] >> 4, (r[2] & 0x0F) * 100 + Bcd(r[3]));
  }
}

const uint8_t* CKelva::OTPDataGet(uint32_t* length) {
  // Loading comes first because the version that chooses the path is part of the image. After a
  // failed load the version is 0, so the old path logs zeros and returns the empty image with its
  // full length.
  GetOTPMap(false);
  if (otp_[0] >= kFirstNewLayout) {
    return OTPDataGetV6(length);
  }
  LogComponents();
  const uint32_t u = uint32_t{otp_[170]} << 16 | uint32_t{otp_[171]} << 8 | otp_[172];
  char digits[5] = {};
  // Peels off base-34 digits, highest place first: u = 40000 gives alphabet indices 1, 0, 20, 16.
  // Values from 34^4 = 1336336 up lose their higher places through the remainder.
  for (int i = 0; i < 4; ++i) {
    static constexpr uint32_t kPlace[4] = {39304, 1156, 34, 1};
    digits[i] = kSerialAlphabet[(u / kPlace[i]) % kSerialRadix];
  }
  vrm::CLogger::Print("[BRIMSEL] - FOL Number: %03x%02x%02x%sABCDEF\n", otp_[7], otp_[168],
                      otp_[169], digits);
  vrm::CLogger::Print("[BRIMSEL] - Serial Number: %s\n", serial_);
  // Byte 37 counts letters from 1, so 1 prints 'A'; 0 prints a blank.
  vrm::CLogger::Print("[BRIMSEL] - Config Name: C%02x%02x%c\n", otp_[28], otp_[29],
                      otp_[37] == 0 ? ' ' : static_cast<char>(64 + otp_[37]));
  vrm::CLogger::Print("[BRIMSEL] - Dead Emitter Sparse: %02x, %02x, %02x\n", otp_[160], otp_[161],
                      otp_[162]);
  vrm::CLogger::Print("[BRIMSEL] - Dead Emitter Dense:  %02x, %02x, %02x\n", otp_[163], otp_[164],
                      otp_[165]);
  vrm::CLogger::Print("[BRIMSEL] - NTC Calibration:  a %.12f, b %.12f, c %.12f\n",
                      static_cast<double>(ntc_[0]), static_cast<double>(ntc_[1]),
                      static_cast<double>(ntc_[2]));
  static constexpr const char* kNames[12] = {"LHD", "LHS", "LCD", "LCS", "MHD", "MHS",
                                             "MCD", "MCS", "HHD", "HHS", "HCD", "HCS"};
  // Twelve records fill bytes 60 to 155, just short of the dead-emitter bytes.
  LogEmitters(60, kNames, 12);
  if (length != nullptr) {
    *length = kOtpBytes;
  }
  return otp_;
}

// Serves version 5 and all later ones. It does not load the image itself, so a direct caller has
// to call GetOTPMap first.
const uint8_t* CKelva::OTPDataGetV6(uint32_t* length) {
  LogComponents();
  if (otp_[0] == kFirstNewLayout) {
    // Version 5 keeps a 13-bit and a 16-bit field; together, high and low, they are the number
    // whose last three base-34 digits follow "00".
    const uint32_t high = (uint32_t{otp_[22]} & 0x1F) << 8 | otp_[23];
    const uint32_t low = uint32_t{otp_[24]} << 8 | otp_[25];
    const uint32_t value = high << 16 | low;
    // A value of 65536 (high 1, low 0) gives alphabet indices 22, 23 and 18 after the two zeros.
    char digits[6] = {'0',
                      '0',
                      kSerialAlphabet[(value / 1156) % kSerialRadix],
                      kSerialAlphabet[(value / 34) % kSerialRadix],
                      kSerialAlphabet[value % kSerialRadix],
                      '\0'};
    vrm::CLogger::Print("[BRIMSEL] - FOL Number: %03x%02x%02x%sABCDE\n", otp_[61], otp_[20],
                        otp_[21], digits);
  } else {
    uint8_t id[11];
    std::memcpy(id, otp_ + 20, sizeof id);
    char text[kSerialFieldSize] = {};
    // A failed conversion is reported with its raw bytes at warning level or above, but does not
    // end the log. Because text starts zeroed, printing it is well defined even if nothing was
    // written.
    if (Base34SNString(id, text, sizeof text) == 0 && DbgLevel() >= vrm::kDebugLevelWarning) {
      vrm::CLogger::Print("[BRIMSEL] folVal incorrect! ");
      for (uint8_t byte : id) {
        vrm::CLogger::Print("%02x", byte);
      }
      vrm::CLogger::Print("\n");
    }
    vrm::CLogger::Print("[BRIMSEL] - FOL Number: %s\n", text);
    // The same byte 61 is the leading part of the FOL number in version 5.
    vrm::CLogger::Print("[BRIMSEL] - Station ID: %03x\n", otp_[61]);
  }
  vrm::CLogger::Print("[BRIMSEL] - Serial Number: %s\n", serial_);
  vrm::CLogger::Print("[BRIMSEL] - Config Name: C%02x%02x\n", otp_[11], otp_[12]);
  vrm::CLogger::Print("[BRIMSEL] - Dead Emitter Sparse: %02x, %02x, %02x\n", otp_[72], otp_[73],
                      otp_[74]);
  vrm::CLogger::Print("[BRIMSEL] - Dead Emitter Dense:  %02x, %02x, %02x\n", otp_[75], otp_[76],
                      otp_[77]);
  vrm::CLogger::Print("[BRIMSEL] - NTC Calibration:  a %.12f, b %.12f, c %.12f\n",
                      static_cast<double>(ntc_[0]), static_cast<double>(ntc_[1]),
                      static_cast<double>(ntc_[2]));
  static constexpr const char* kNames[4] = {"LHD", "LCD", "HHD", "HCD"};
  LogEmitters(80, kNames, 4);
  if (length != nullptr) {
    *length = kOtpBytes;
  }
  return otp_;
}

// The meaning of a, b and c depends on the command. Unknown commands do nothing, and the result is
// 0 in every case.
uint64_t CKelva::SpecialFn(uint64_t command, uint64_t a, uint64_t b, uint64_t c) {
  switch (command) {
    case 0:
      Reset();
      vrm::CLogger::Print("Kelva Capacitance: %d\n",
                          static_cast<int>(Capacitance(kMeasureStartAndWait)));
      break;
    case 1:
      GetOTPMap(false);
      break;
    case 2:
      // With a = 1, b is a resistance in ohms; with a = 0 four fixed temperatures are run; any
      // other a takes the temperature from b.
      if (a == 1) {
        vrm::CLogger::Print("Example ntc R temp cal: %f\n",
                            static_cast<double>(TemperatureCal(static_cast<int>(b))));
      } else if (a == 0) {
        for (float t : {51.0f, 15.0f, 40.0f, 50.0f}) {
          vrm::CLogger::Print("Example ntc temp cal: %f\n", static_cast<double>(TemperatureCal(t)));
        }
      } else {
        // b holds hundredths of a degree shifted by 10000, so temperatures below zero need no
        // sign: 12550 is 25.5 degrees and 9000 is -10.
        const float t = (static_cast<float>(static_cast<int64_t>(b)) - 10000.0f) / 100.0f;
        vrm::CLogger::Print("Example ntc temp cal: %f\n", static_cast<double>(TemperatureCal(t)));
      }
      break;
    case 3:
      // The arguments are signed and scaled by 10^8: 145000 becomes 0.00145. The values last until
      // the next decode, which TemperatureCal itself triggers while the serial number is empty.
      ntc_[0] = static_cast<float>(static_cast<double>(static_cast<int64_t>(a)) / 1e8);
      ntc_[1] = static_cast<float>(static_cast<double>(static_cast<int64_t>(b)) / 1e8);
      ntc_[2] = static_cast<float>(static_cast<double>(static_cast<int64_t>(c)) / 1e8);
      vrm::CLogger::Print("[BRIMSEL] - NTC Calibration:  a %f, b %f, c %f\n",
                          static_cast<double>(ntc_[0]), static_cast<double>(ntc_[1]),
                          static_cast<double>(ntc_[2]));
      break;
    case 4: {
      uint8_t id[11];
      // The 11 bytes come from a, most significant byte first, and the top three bytes of b; the
      // lower five bytes of b are ignored.
      for (int i = 0; i < 8; ++i) {
        id[i] = static_cast<uint8_t>(a >> (56 - 8 * i));
      }
      for (int i = 0; i < 3; ++i) {
        id[8 + i] = static_cast<uint8_t>(b >> (56 - 8 * i));
      }
      char text[kSerialFieldSize] = {};
      if (Base34SNString(id, text, sizeof text) == 0 && DbgLevel() >= vrm::kDebugLevelWarning) {
        vrm::CLogger::Print("base34 input incorrect! ");
        for (uint8_t byte : id) {
          vrm::CLogger::Print("%02x", byte);
        }
        vrm::CLogger::Print("\n");
      }
      vrm::CLogger::Print("base34 SN: %s\n", text);
      break;
    }
    default:
      break;
  }
  return 0;
}

}  // namespace irisk
