#include "tests/support/simfirmware/sim_firmware_target.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace simfirmware {

namespace {

constexpr uint32_t kSector = 4096;
constexpr uint8_t kOpBase = 0x01, kOpErase = 0x03, kOpData = 0x05, kOpReboot = 0x09;

uint32_t le32(std::span<const uint8_t> b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

std::string hex32(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%08llx", static_cast<unsigned long long>(v));
  return buf;
}

bool zerosFrom(std::span<const uint8_t> frame, size_t from) {
  return std::all_of(frame.begin() + static_cast<long>(std::min(from, frame.size())), frame.end(),
                     [](uint8_t b) { return b == 0; });
}

}  // namespace

const char* kindName(FaultPlan::Kind kind) {
  switch (kind) {
    case FaultPlan::Kind::ShortAnswer: return "short answer";
    case FaultPlan::Kind::ShortFailure: return "short failure answer";
    case FaultPlan::Kind::MalformedAnswer: return "malformed answer";
    case FaultPlan::Kind::ZeroBaseAddress: return "zero base address";
    case FaultPlan::Kind::FailureCode: return "failure code";
    case FaultPlan::Kind::NoAnswer: return "no answer";
    case FaultPlan::Kind::StrayNotification: return "stray notification";
    case FaultPlan::Kind::Disconnect: return "disconnect";
  }
  return "?";
}

SimFirmwareTarget::SimFirmwareTarget() : SimFirmwareTarget(Options{}) {}

SimFirmwareTarget::SimFirmwareTarget(Options options)
    : options_(options),
      flash_(options.areaSize, 0x5A),  // old firmware: not erased
      erased_(options.areaSize, false),
      sectorErased_((options.areaSize + kSector - 1) / kSector, false) {}

uint32_t SimFirmwareTarget::checksum(std::span<const uint8_t> image) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  int32_t crc = 0;
  for (size_t i = 256; i < image.size(); ++i) {
    const int32_t high = crc / 256;
    crc = static_cast<int32_t>((static_cast<uint32_t>(crc) << 8) ^ table[static_cast<uint32_t>(high ^ image[i]) & 0xFF]);
  }
  return static_cast<uint32_t>(crc);
}

Bytes SimFirmwareTarget::flashed(size_t length) const {
  length = std::min(length, flash_.size());
  return Bytes(flash_.begin(), flash_.begin() + static_cast<long>(length));
}

bool SimFirmwareTarget::inArea(uint64_t address, uint64_t length) const {
  return address >= options_.baseAddress && address + length <= uint64_t{options_.baseAddress} + options_.areaSize;
}

Bytes SimFirmwareTarget::success(uint8_t opcode, uint32_t data) const {
  return {0x00, opcode, 0x00, 0x00, uint8_t(data), uint8_t(data >> 8), uint8_t(data >> 16), uint8_t(data >> 24)};
}

Bytes SimFirmwareTarget::failure(uint8_t opcode) const { return {0x01, opcode, 0, 0, 0, 0, 0, 0}; }

SimFirmwareTarget::Reply SimFirmwareTarget::receive(std::span<const uint8_t> frame, bool padded) {
  ++commands_;
  frames_.emplace_back(frame.begin(), frame.end());
  Bytes answer = handle(frame, padded);

  Reply reply;
  reply.answer = answer;
  auto fault = std::find_if(plan_.faults.begin(), plan_.faults.end(),
                            [&](const FaultPlan::Fault& f) { return f.atCommand == commands_; });
  if (fault == plan_.faults.end()) return reply;
  const FaultPlan::Kind kind = fault->kind;
  plan_.faults.erase(fault);
  const uint8_t opcode = frame.empty() ? 0 : frame[0];
  switch (kind) {
    case FaultPlan::Kind::ShortAnswer: answer.resize(3); reply.answer = answer; break;
    case FaultPlan::Kind::ShortFailure: reply.answer = Bytes{0x01}; break;
    case FaultPlan::Kind::MalformedAnswer:
      reply.answer = opcode == kOpBase ? success(kOpBase, options_.baseAddress + 0x10) : Bytes{};
      break;
    case FaultPlan::Kind::ZeroBaseAddress: reply.answer = success(opcode, 0); break;
    case FaultPlan::Kind::FailureCode: reply.answer = failure(opcode); break;
    case FaultPlan::Kind::NoAnswer: reply.answer.reset(); break;
    case FaultPlan::Kind::StrayNotification:
      // a mouse-information report: id 0a, battery 80, DPI step 2
      reply.stray = Bytes{0x0a, 0x01, 0x00, 0x50, 0x02, 0x00, 0x01, 0x12, 0x0c, 0x01, 1, 2, 3, 4, 5, 6};
      break;
    case FaultPlan::Kind::Disconnect: reply.answer.reset(); reply.disconnect = true; break;
  }
  return reply;
}

Bytes SimFirmwareTarget::handle(std::span<const uint8_t> frame, bool padded) {
  if (frame.size() < 3) {
    refuse("frame of " + std::to_string(frame.size()) + " bytes");
    return failure(0);
  }
  const uint8_t opcode = frame[0];
  switch (opcode) {
    case kOpBase: {
      const bool exact = frame.size() >= 9 && frame[1] == 0x00 && frame[2] == 0x04 && zerosFrom(frame, 3) &&
                         (padded || frame.size() == 9);
      if (!exact) {
        refuse("malformed base-address query");
        return failure(opcode);
      }
      nextWrite_ = options_.baseAddress;
      rebooted_ = accepted_ = false;
      return success(opcode, options_.baseAddress);
    }
    case kOpErase: {
      if (frame.size() < 7 || frame[1] != 0x04 || frame[2] != 0x00 || (!padded && frame.size() != 7) ||
          (padded && !zerosFrom(frame, 7))) {
        refuse("malformed erase command");
        return failure(opcode);
      }
      const uint32_t address = le32(frame, 3);
      erases_.push_back(address);
      if (address % kSector != 0) {
        refuse("erase " + hex32(address) + " unaligned");
        return failure(opcode);
      }
      if (!inArea(address, kSector)) {
        refuse("erase " + hex32(address) + " outside the firmware area");
        return failure(opcode);
      }
      const size_t at = address - options_.baseAddress;
      std::fill(flash_.begin() + static_cast<long>(at), flash_.begin() + static_cast<long>(at + kSector), 0xFF);
      std::fill(erased_.begin() + static_cast<long>(at), erased_.begin() + static_cast<long>(at + kSector), true);
      sectorErased_[at / kSector] = true;
      return success(opcode);
    }
    case kOpData: {
      if (frame.size() < 9 || frame[1] != 0x3D || frame[2] != 0x00 || frame[7] != 0x37 || frame[8] != 0x00 ||
          frame.size() > 64) {
        refuse("malformed data command");
        return failure(opcode);
      }
      const uint32_t address = le32(frame, 3);
      std::span<const uint8_t> chunk = frame.subspan(9);
      if (address != nextWrite_) {
        refuse("data at " + hex32(address) + ", expected " + hex32(nextWrite_));
        return failure(opcode);
      }
      // A report's filler past the erased sectors is not data.
      size_t n = chunk.size();
      if (padded) {
        while (n > 0 && chunk[n - 1] == 0 &&
               (!inArea(uint64_t{address} + n - 1, 1) || !erased_[address + n - 1 - options_.baseAddress]))
          --n;
      }
      if (!inArea(address, n)) {
        refuse("data at " + hex32(address) + " outside the firmware area");
        return failure(opcode);
      }
      const size_t at = address - options_.baseAddress;
      for (size_t i = 0; i < n; ++i) {
        if (!erased_[at + i]) {
          refuse("data at " + hex32(address + i) + " not in erased space");
          return failure(opcode);
        }
      }
      for (size_t i = 0; i < n; ++i) {
        flash_[at + i] = chunk[i];
        erased_[at + i] = false;
      }
      writes_.push_back({address, n});
      nextWrite_ = uint64_t{address} + 55;
      return success(opcode);
    }
    case kOpReboot: {
      if (frame.size() < 11 || frame[1] != 0x08 || frame[2] != 0x00 || (!padded && frame.size() != 11)) {
        refuse("malformed reboot command");
        return failure(opcode);
      }
      const uint32_t length = le32(frame, 3);
      const uint32_t sum = le32(frame, 7);
      rebooted_ = true;
      if (length == 0 || length > options_.areaSize) {
        refuse("reboot with image length " + std::to_string(length));
        return failure(opcode);
      }
      const uint32_t want = checksum(std::span(flash_).first(length));
      if (sum != want) {
        refuse("checksum " + hex32(sum) + ", flash holds " + hex32(want));
        return failure(opcode);
      }
      accepted_ = true;
      return success(opcode);
    }
    default:
      refuse("unknown opcode " + std::to_string(opcode));
      return failure(opcode);
  }
}

}  // namespace simfirmware
