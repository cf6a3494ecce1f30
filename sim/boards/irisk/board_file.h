// A board file: the camera power chips and bus chips of one of irisk's boards, a line each, in the
// order in which they are fitted. A chip on a camera PMU's I2C bridge comes after that PMU.
//
//     # a comment
//     pmu spmi 0 reset-pin 4          a Harro camera PMU, slave 9 on SPMI bus 0, reset by ISP pin 4
//                                     ("outputs 4,6": the pins among 4-16 that its one-time-
//                                     programmed memory makes outputs; the rest are inputs)
//     quib i2c 5                      the Quib expander on I2C bus 5
//     ncp6904c i2c 0                  the NCP6904C power IC
//     cd3710 i2c 10 two-pmus          the CD3710 bias DAC, only in the two-PMU configuration
//     eeprom i2c 4 address 0x50 bytes 8192   a memory of 16-bit register addresses
//     focus rohm64305 i2c 0           a focus actuator chip of a camera module, and its lens
//     stabiliser ad5842 i2c 4         a three-axis actuator chip (focus and stabilisation);
//                                     "address 0x1C" puts an AD5843 or AD5844 at its other ports
//     focus ad5816 i2c 0 supply quib  an actuator powered only while the Quib's buck is on
//                                     ("supply pin 9": while the ISP's pin 9 is high)
//     flash lm3566 i2c 3              a flash chip, at its own address unless "address" says
//     projector i2c 0 kelva-i2c 7     the depth projector: emitter on bus 0, capacitance chip on 7;
//                                     "pmu-enable 6" powers it from the first camera PMU's pin 6,
//                                     "pmu-interrupt 7" takes the emitter's alarm to its pin 7,
//                                     "kelva-status 0" gives the capacitance chip that status word
//                                     (its arming state in bits 1-3): 0 is an unarmed chip, and
//                                     without the word it is 21, arming state 2, which a finished
//                                     module reads
//     24ls256 i2c 4 image F           a camera module's 24LS256 memory (or 24ls128), from file F
//     sn657095 i2c 0 address 0x34 image F    an SN657095's memory there, its power IC at 0x48
//     ncp6904c i2c 0 image F          the NCP6904C, its memory window filled from file F
//     sensor imx343 i2c 0 interface 0 lpdp 0  an image sensor model at its own address, its
//                                     stream into sensor interface 0 through LPDP link
//                                     controller 0 (or `mipi N`, MIPI CSI-2 receiver N);
//                                     "channel 2" makes it that camera channel's (0 otherwise);
//                                     "lens imx403-wide" puts its module's lens in front of it
//                                     (sim/devices/sensor/sensor_models.h names them)
//     sensor imx229 i2c 4 interface 0 nasker  a MIPI sensor whose lanes reach the interface
//                                     through the board's Nasker bridge
//     sensor imx590 i2c 9 interface 4 lpdp 4 channel 5   the time-of-flight sensor, its module
//                                     memory beside it at 0x51 ("image F" fills that memory)
//     laser i2c 9                     the time-of-flight module's laser driver with its
//                                     companions, lit only while the sensor integrates; on the
//                                     sensor's bus it leaves 0x10 and 0x51 to the sensor
//
// A line that ends in "two-pmus" is fitted only in the boards' two-PMU configurations, and one
// with "optical-card N" only when the host reports optical card N (boot argument 13): the card
// carries the camera modules, so a development card has modules of its own.
//
// An image's path is taken from the folder of board files; the rest of its memory stays erased.
// I2C buses are numbered as irisk's configurator counts them: 0 to 3 the ISP's masters, then four
// for each camera PMU's bridges. Board N's file is N.board in the folder of board files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct BoardChip {
  enum Kind {
    kPmu,
    kQuib,
    kPowerIc,
    kBiasDac,
    kEeprom,
    kFocus,
    kStabiliser,
    kFlash,
    kProjector,
    k24ls128,
    k24ls256,
    kSn657095,
    kSensor,
    kLaser,
  };
  enum Link { kNoLink, kLpdp, kMipi, kNasker };
  Kind kind;
  unsigned bus;              // SPMI bus for a PMU, else I2C bus
  unsigned reset_pin = 0;    // a PMU's
  uint32_t pmu_outputs = 0;  // a PMU's pins that come up as outputs, a bit for each
  uint8_t address = 0;       // an EEPROM's or an SN657095's 7-bit address, or another one of a
                             // flash chip's or a stabiliser's
  std::string model;         // which actuator, flash chip or sensor model, lowercase
  unsigned second_bus = 0;   // the projector's capacitance chip's I2C bus
  enum Supply { kAlways, kQuibPin, kIspPin };
  Supply supply = kAlways;                // what powers an actuator
  unsigned supply_pin = 0;                // the ISP's pin, for kIspPin
  std::optional<unsigned> pmu_enable;     // the projector's enable pin on the first camera PMU
  std::optional<unsigned> pmu_interrupt;  // the pin that takes its emitter's alarm
  uint32_t kelva_status = 21;             // the capacitance chip's status word, 10 bits
  uint32_t bytes = 0;                     // an EEPROM's size
  std::string image;                      // a module memory's contents, or those of a sensor's own
                                          // calibration memory, from the folder of board files
  bool two_pmus_only = false;             // fitted only in the boards' two-PMU configurations
  std::optional<uint32_t> optical_card;   // fitted only with this optical card
  // A sensor's.
  unsigned interface = 0;  // the sensor interface that its stream reaches
  Link link = kNoLink;
  unsigned receiver = 0;  // the LPDP link controller or the MIPI receiver
  unsigned channel = 0;   // the camera channel of the board's tables that it is
  std::string lens;       // its module's lens, when it is not the chip's own
};

/// Every line of the file, or an Error of one line that names the file and the line.
std::vector<BoardChip> ParseBoardFile(const std::string& text, const std::string& name);

/// sim/boards/irisk/boards in the checkout that the running program was built in.
std::string DefaultBoardDirectory();

/// The command line that runs the bench's image writer (sim/tools/nvmwriter, which made the boards'
/// memories) of the same checkout with `arguments`.
std::string ImageWriterCommand(const std::string& arguments);

/// The chips of board `board_id`; nothing when the folder has no file for it.
std::optional<std::vector<BoardChip>> ReadBoardFile(const std::string& directory,
                                                    uint32_t board_id);

}  // namespace sim
