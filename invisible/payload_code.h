#pragma once

#include "base/result.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillora {

// The text an invisible mark carries: 1 to 8 characters from A-Z a-z 0-9 - _ .
constexpr int kMaxPayloadChars = 8;

// Success, or words saying why the text cannot be carried.
[[nodiscard]] Status validate_payload(std::string_view payload);

// The payload as a number (49 bits), its CRC-24 (24 bits), then a rate 1/2 convolutional code
// (constraint length 7, terminated): the bits the tile carries, 0 or 1.
constexpr int kInfoBits = 49 + 24;
constexpr int kCodedBits = 2 * (kInfoBits + 6);
using CodedBits = std::array<std::uint8_t, kCodedBits>;

// The coded bits of a valid payload (validate_payload first).
[[nodiscard]] CodedBits encode_payload(std::string_view payload);

// Soft Viterbi decoding of correlations (positive for a 0 bit), then the CRC and the number's
// range: the payload, or nothing when the check fails.
[[nodiscard]] std::optional<std::string> decode_payload(std::span<const double, kCodedBits> soft);

} // namespace quillora
