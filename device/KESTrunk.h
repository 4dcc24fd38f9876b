// The firmware update's addresses and the data of the last answer tested.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

struct KESTrunk {
  uint8_t rsp_code = 0;
  uint32_t base_addr = 0;        // start of the firmware area, from the mouse's first answer
  uint32_t erase_base_addr = 0;  // address of the next erase command
  uint32_t update_addr = 0;      // address of the next data command
  std::optional<std::vector<uint8_t>> rsp_data;  // bytes 4 to 7 of the last answer tested
};
