#pragma once

#include "base/result.h"
#include "metadata/metadata.h"

#include <QByteArray>
#include <QImage>

namespace quillora {

// libaom's speed, 0 (slowest) to 10: 6 encodes a 12-megapixel picture in about 0.7 s on 15
// cores (bench/bench_formats), well inside 2 s; 9 takes a third of that for files 40% larger.
inline constexpr int kAvifSpeed = 6;
// libaom's bitstream depends on how many threads it is given: a fixed count writes the same
// bytes on 2 cores as on 64 (threads beyond the cores only take turns).
inline constexpr int kAvifThreads = 8;

// Encodes an 8-bit 4:2:0 AVIF at the quality (1 to 100) keeping alpha, with the blocks of
// `kept` (already filtered by the policy); the encoder's threads are the pool's worker count.
[[nodiscard]] Result<QByteArray> encode_avif(const QImage& picture, int quality, const PictureMetadata& kept);

} // namespace quillora
