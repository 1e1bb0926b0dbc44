#include "invisible/detect.h"

#include "base/parallel.h"
#include "base/picture_memory.h"
#include "invisible/lattice.h"
#include "invisible/residual.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <new>

namespace quillora {

namespace {

    // The folded tile holds two bins per element in each direction.
    constexpr int kBins = 2 * kTileSide;
    constexpr int kCells = kBins * kBins;
    constexpr int kFoldRows = 32; // rows per chunk: fixed, so the sums never depend on the cores
    constexpr double kFalseAlarm = 1e-9;
    constexpr double kCrcPass = 1.0 / (1 << 24);
    // Every (shift, lattice) pair tried counts towards the union bound.
    constexpr double kCandidates = double(kCells) * kLatticeHypotheses;

    using Tile = std::array<double, kCells>;

    // The residual folded onto one tile of the given lattice: each bin's mean.
    Tile fold(const Residual& residual, const TileLattice& lattice)
    {
        // Tile coordinates (in tiles) of a sample: the inverse of the lattice's vectors.
        const double det = lattice.across_x * lattice.down_y - lattice.across_y * lattice.down_x;
        const double ux = lattice.down_y / det;
        const double uy = -lattice.down_x / det;
        const double vx = -lattice.across_y / det;
        const double vy = lattice.across_x / det;
        // Tile coordinates in fixed point, a tile being 2^32: stepping along a row is one add, the
        // wrap is the integer's own and the bin its top bits.
        static_assert(kBins == 64);
        constexpr int kBinShift = 26;
        const auto fixed = [](double tiles) {
            return static_cast<std::uint32_t>(static_cast<std::int64_t>((tiles - std::floor(tiles)) * 4294967296.0));
        };
        const std::uint32_t step_u = fixed(ux);
        const std::uint32_t step_v = fixed(vx);
        const int chunks = (residual.height + kFoldRows - 1) / kFoldRows;
        std::vector<Tile> sums(static_cast<std::size_t>(chunks), Tile {});
        std::vector<std::array<int, kCells>> counts(static_cast<std::size_t>(chunks), std::array<int, kCells> {});
        parallel_for(chunks, [&](int begin, int end) {
            for (int chunk = begin; chunk < end; ++chunk) {
                Tile& sum = sums[static_cast<std::size_t>(chunk)];
                auto& count = counts[static_cast<std::size_t>(chunk)];
                const int stop = std::min(residual.height, (chunk + 1) * kFoldRows);
                for (int y = chunk * kFoldRows; y < stop; ++y) {
                    std::uint32_t u = fixed(y * uy);
                    std::uint32_t v = fixed(y * vy);
                    const float* row = &residual.values[static_cast<std::size_t>(y) * residual.width];
                    for (int x = 0; x < residual.width; ++x, u += step_u, v += step_v) {
                        const std::size_t cell = (v >> kBinShift) * kBins + (u >> kBinShift);
                        sum[cell] += row[x];
                        ++count[cell];
                    }
                }
            }
        });
        Tile mean {};
        for (int cell = 0; cell < kCells; ++cell) {
            double total = 0;
            long n = 0;
            for (int chunk = 0; chunk < chunks; ++chunk) {
                total += sums[static_cast<std::size_t>(chunk)][static_cast<std::size_t>(cell)];
                n += counts[static_cast<std::size_t>(chunk)][static_cast<std::size_t>(cell)];
            }
            mean[static_cast<std::size_t>(cell)] = n > 0 ? total / static_cast<double>(n) : 0.0;
        }
        return mean;
    }

    // The folded tile matched to one element's footprint: the bilinear element seen through
    // bins of half an element covers bins -2..1 of its node with weights 1/4, 3/4, 3/4, 1/4.
    Tile matched(const Tile& folded)
    {
        constexpr std::array<double, 4> kWeights { 0.25, 0.75, 0.75, 0.25 };
        const auto wrap = [](int b) { return (b + kBins) % kBins; };
        Tile across {};
        Tile both {};
        for (int y = 0; y < kBins; ++y)
            for (int x = 0; x < kBins; ++x)
                for (int k = 0; k < 4; ++k)
                    across[static_cast<std::size_t>(y * kBins + x)] += kWeights[static_cast<std::size_t>(k)]
                        * folded[static_cast<std::size_t>(y * kBins + wrap(x + k - 2))];
        for (int y = 0; y < kBins; ++y)
            for (int x = 0; x < kBins; ++x)
                for (int k = 0; k < 4; ++k)
                    both[static_cast<std::size_t>(y * kBins + x)] += kWeights[static_cast<std::size_t>(k)]
                        * across[static_cast<std::size_t>(wrap(y + k - 2) * kBins + x)];
        return both;
    }

    int element_cell(int element, int shift_x, int shift_y)
    {
        const int i = element % kTileSide;
        const int j = element / kTileSide;
        return ((2 * j + shift_y) % kBins) * kBins + (2 * i + shift_x) % kBins;
    }

    struct Sync {
        double z = 0;
        int shift_x = 0;
        int shift_y = 0;
    };

    // The best shift for the sync elements: their chip-weighted sum over the matched tile, over
    // the square root of the sum of squares, which bounds it under random chips (Hoeffding).
    Sync best_shift(const Tile& tile, const TileLayout& layout)
    {
        std::vector<int> sync;
        for (int e = 0; e < kTileElements; ++e)
            if (layout.bit[static_cast<std::size_t>(e)] < 0)
                sync.push_back(e);
        Sync best;
        for (int sy = 0; sy < kBins; ++sy)
            for (int sx = 0; sx < kBins; ++sx) {
                double c = 0;
                double d = 0;
                for (const int e : sync) {
                    const double h = tile[static_cast<std::size_t>(element_cell(e, sx, sy))];
                    c += layout.chip[static_cast<std::size_t>(e)] * h;
                    d += h * h;
                }
                const double z = d > 0 ? c / std::sqrt(d) : 0.0;
                if (z > best.z)
                    best = Sync { z, sx, sy };
            }
        return best;
    }

    std::optional<std::string> read_bits(const Tile& tile, const TileLayout& layout, const Sync& at)
    {
        std::array<double, kCodedBits> soft {};
        for (int e = 0; e < kTileElements; ++e) {
            const int bit = layout.bit[static_cast<std::size_t>(e)];
            if (bit >= 0)
                soft[static_cast<std::size_t>(bit)] += layout.chip[static_cast<std::size_t>(e)]
                    * tile[static_cast<std::size_t>(element_cell(e, at.shift_x, at.shift_y))];
        }
        return decode_payload(soft);
    }

    double score_bound(double z) { return std::min(1.0, kCandidates * std::exp(-0.5 * z * z)); }

    MarkDetection detect(const QImage& picture, const MarkKey& key)
    {
        MarkDetection found;
        const Residual residual = mark_residual(picture);
        if (residual.values.empty())
            return found;
        const TileLayout layout = tile_layout(key);
        Sync best;
        Tile best_tile {};
        TileLattice best_lattice;
        for (const TileLattice& lattice : lattice_candidates(residual)) {
            const Tile tile = matched(fold(residual, lattice));
            const Sync sync = best_shift(tile, layout);
            if (sync.z > best.z) {
                best = sync;
                best_tile = tile;
                best_lattice = lattice;
            }
        }
        found.score = best.z;
        found.period = std::hypot(best_lattice.across_x, best_lattice.across_y) * residual.factor;
        found.confidence = score_bound(best.z);
        if (best.z < detection_threshold())
            return found;
        found.payload = read_bits(best_tile, layout, best);
        if (found.payload)
            found.confidence *= kCrcPass;
        return found;
    }

} // namespace

double detection_threshold()
{
    // kCandidates * exp(-t^2 / 2) * 2^-24 = 1e-9
    return std::sqrt(2.0 * std::log(kCandidates * kCrcPass / kFalseAlarm));
}

Result<MarkDetection> detect_invisible(const QImage& picture, const MarkKey& key)
{
    try {
        return detect(picture, key);
    } catch (const std::bad_alloc&) {
        return not_enough_memory(picture.size());
    }
}

} // namespace quillora
