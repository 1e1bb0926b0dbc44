#pragma once

#include "base/result.h"
#include "metadata/metadata.h"

#include <QByteArray>
#include <QImage>

namespace quillora {

// libaom's speed: 9 of 0 (slowest) to 10 keeps a 12-megapixel encode to about a second on
// 15 cores (bench/bench_formats); the slower settings gain a few percent in size only.
inline constexpr int kAvifSpeed = 9;

// Encodes an 8-bit 4:2:0 AVIF at the quality (1 to 100) keeping alpha, with the blocks of
// `kept` (already filtered by the policy); the encoder's threads are the pool's worker count.
[[nodiscard]] Result<QByteArray> encode_avif(const QImage& picture, int quality, const PictureMetadata& kept);

} // namespace quillora
