// The mouse's side of the firmware update: a flash area that answers the
// base-address query, erases 4096-byte sectors, takes data chunks and checks the
// image's checksum at reboot. It refuses (answers failure, and records why) an
// erase that is unaligned or outside its area, data that does not land in erased
// space at the next expected address, and a reboot whose checksum does not match.
// Transport-neutral: a link hands it each command frame and delivers the reply
// (answer, stray packet, disconnection) the way its transport does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace simfirmware {

using Bytes = std::vector<uint8_t>;

// Faults keyed by the number of the command they hit, counted from 1 (the
// base-address query) over the target's whole life. Each fires once.
struct FaultPlan {
  enum class Kind {
    ShortAnswer,        // the first three bytes of the right answer
    ShortFailure,       // the single byte 01
    MalformedAnswer,    // base query: an unaligned base address; other commands: an empty answer
    ZeroBaseAddress,    // base query answered with base 0
    FailureCode,        // byte 0 = 1, eight bytes
    NoAnswer,           // the command is taken but never answered
    StrayNotification,  // a packet on another channel (a mouse-information report) before the answer
    Disconnect,         // the link goes away instead of answering
  };
  struct Fault {
    Kind kind;
    size_t atCommand;
  };
  std::vector<Fault> faults;

  FaultPlan& add(Kind kind, size_t atCommand) {
    faults.push_back({kind, atCommand});
    return *this;
  }
};

const char* kindName(FaultPlan::Kind kind);

class SimFirmwareTarget {
 public:
  struct Options {
    uint32_t baseAddress = 0x00010000;
    uint32_t areaSize = 512 * 1024;
  };

  // What the link delivers for one command, in this order: the stray packet (on
  // a channel other than the firmware one), then the answer (on the firmware
  // channel), unless the link goes away.
  struct Reply {
    std::optional<Bytes> stray;
    std::optional<Bytes> answer;
    bool disconnect = false;
  };

  struct Write {
    uint32_t address;
    size_t length;
  };

  SimFirmwareTarget();
  explicit SimFirmwareTarget(Options options);

  void setFaultPlan(FaultPlan plan) { plan_ = std::move(plan); }

  // One command frame as it arrived. `padded`: the frame is a 64-byte report
  // whose tail past the command may be filler zeros (USB).
  Reply receive(std::span<const uint8_t> frame, bool padded);

  // Observations.
  size_t commandCount() const { return commands_; }
  const std::vector<Bytes>& frames() const { return frames_; }
  const std::vector<uint32_t>& erases() const { return erases_; }
  const std::vector<Write>& writes() const { return writes_; }
  // Every refusal, in order ("erase 0x00010010 unaligned", ...). Empty = clean run.
  const std::vector<std::string>& violations() const { return violations_; }
  bool rebooted() const { return rebooted_; }
  bool imageAccepted() const { return accepted_; }
  // The flash content from the base address, `length` bytes.
  Bytes flashed(size_t length) const;
  uint32_t baseAddress() const { return options_.baseAddress; }

  // The checksum the mouse computes, independent of the application's code.
  static uint32_t checksum(std::span<const uint8_t> image);

 private:
  Bytes success(uint8_t opcode, uint32_t data = 0) const;
  Bytes failure(uint8_t opcode) const;
  Bytes handle(std::span<const uint8_t> frame, bool padded);
  void refuse(std::string why) { violations_.push_back(std::move(why)); }
  bool inArea(uint64_t address, uint64_t length) const;

  Options options_;
  FaultPlan plan_;
  Bytes flash_;                 // the area, from baseAddress
  std::vector<bool> erased_;    // per byte: erased and not written since
  std::vector<bool> sectorErased_;
  uint64_t nextWrite_ = 0;      // expected address of the next data command
  size_t commands_ = 0;
  std::vector<Bytes> frames_;
  std::vector<uint32_t> erases_;
  std::vector<Write> writes_;
  std::vector<std::string> violations_;
  bool rebooted_ = false;
  bool accepted_ = false;
};

}  // namespace simfirmware
