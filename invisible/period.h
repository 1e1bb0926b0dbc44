#pragma once

#include "invisible/residual.h"

#include <vector>

namespace quillora {

// A tile period in residual samples, across and down.
struct TilePeriod {
    double x = 0;
    double y = 0;
};

// The shortest and longest period looked for, in residual samples: the tile scaled from half to
// double size on every picture the mark chooses its element for.
constexpr double kMinPeriod = 24;
constexpr double kMaxPeriod = 320;

// How many period hypotheses period_candidates may return, so the detector's false-alarm bound
// can count them without looking.
constexpr int kPeriodHypotheses = 3;

// The periods the residual's autocorrelation shows along each axis (Kalker's periodic-mark
// estimate: the peaks at whole multiples of the tile), refined on the highest multiples that
// fit: one hypothesis when both axes agree, else three. They depend on the picture, never on a key.
[[nodiscard]] std::vector<TilePeriod> period_candidates(const Residual& residual);

} // namespace quillora
