#pragma once

#include "base/result.h"
#include "invisible/payload_code.h"

#include <QByteArrayView>

#include <array>
#include <cstdint>

namespace quillora {

// The secret an invisible mark is made and found with, reduced to 32 bytes.
struct MarkKey {
    std::array<std::uint8_t, 32> digest {};
};

constexpr int kMinKeyBytes = 16;

// A key from a secret of at least 16 bytes; marks made with it are found only with the same.
[[nodiscard]] Result<MarkKey> mark_key(QByteArrayView secret);

// The fixed key used when none is given, so anyone with the tool can read such a mark.
[[nodiscard]] MarkKey public_mark_key();

// The periodic tile: kTileSide × kTileSide elements, each with a chip (+1 or -1) from the key.
// An eighth are sync elements (the chip alone): enough for the presence test, which needs far
// less than reading the bits. The others carry one coded bit each (the chip, negated for a 1),
// the bits dealt round in key order.
constexpr int kTileSide = 32;
constexpr int kTileElements = kTileSide * kTileSide;
constexpr int kSyncElements = kTileElements / 8;

struct TileLayout {
    std::array<std::int8_t, kTileElements> chip {};
    // The coded bit an element carries, or -1 for a sync element.
    std::array<std::int16_t, kTileElements> bit {};
};

[[nodiscard]] TileLayout tile_layout(const MarkKey& key);

// The tile's values (+1 or -1), row by row, for one payload's coded bits.
[[nodiscard]] std::array<float, kTileElements> tile_values(const TileLayout& layout, const CodedBits& coded);

} // namespace quillora
