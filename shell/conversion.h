// What a converter's loop is given and counts: the contract between the
// run and the two converters.
#pragma once

#include <cstdint>

#include "shell/line_file.h"

// What a conversion loop counts and the run prints. Both counters are 32-bit
// signed and wrap on overflow, so a huge image prints a negative count.
struct ConversionStats {
  std::int32_t BytesConverted = 0;
  std::int32_t AddressRanges = 0;
};

inline void CountUp(std::int32_t& counter, std::uint32_t amount) {
  counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(counter) + amount);
}

using ConversionLoop = void (*)(LineFile& source, LineFile& output, ConversionStats& stats);
