#pragma once

#include "invisible/residual.h"

#include <vector>

namespace quillora {

// The tile's lattice in residual samples: the picture repeats by `across` and by `down`
// (across ≈ (period, small), down ≈ (small, period); a slight turn tilts both).
struct TileLattice {
    double across_x = 0;
    double across_y = 0;
    double down_x = 0;
    double down_y = 0;
};

// The shortest and longest period looked for, in residual samples: the tile scaled from half to
// double size on every picture the mark chooses its element for.
constexpr double kMinPeriod = 24;
constexpr double kMaxPeriod = 320;
// The largest turn looked for, in degrees.
constexpr double kMaxTurn = 2.5;

// How many lattice hypotheses lattice_candidates may return, so the detector's false-alarm bound
// can count them without looking: two periods per axis, alone (4) and paired (4).
constexpr int kLatticeHypotheses = 8;

// The lattices the residual's autocorrelation shows (Kalker's periodic-mark estimate: the peaks
// at whole multiples of each lattice vector, found along each axis within kMaxTurn, then refined
// on the sum of every multiple that fits): the best two periods of each axis, each alone as a
// square lattice and each across with each down, at most kLatticeHypotheses distinct ones; the
// sync correlation picks among them. They depend on the picture, never on a key.
[[nodiscard]] std::vector<TileLattice> lattice_candidates(const Residual& residual);

} // namespace quillora
