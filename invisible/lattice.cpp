#include "invisible/lattice.h"

#include "base/parallel.h"
#include "invisible/box_sum.h"
#include "invisible/fft.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace quillora {

namespace {

    constexpr int kMaxWindow = 2048;
    constexpr int kTrend = 7; // the local mean's box is 15 × 15 lags
    constexpr int kMaxMultiples = 12;
    constexpr double kPeriodStep = 0.25;
    // Periods kept per axis, told apart when their lengths differ by more than kApart.
    constexpr int kAxisCandidates = 2;
    static_assert(kLatticeHypotheses == 2 * kAxisCandidates + kAxisCandidates * kAxisCandidates);
    constexpr double kApart = 0.03;

    // The autocorrelation with its slow trend taken away and scaled to its spread, lag (0, 0) at
    // the centre: values[(dy + rows / 2) * cols + dx + cols / 2].
    struct Lags {
        int rows = 0;
        int cols = 0;
        std::vector<float> values;

        [[nodiscard]] float at(int dx, int dy) const
        {
            if (std::abs(dx) >= cols / 2 || std::abs(dy) >= rows / 2)
                return 0;
            return values[static_cast<std::size_t>(dy + rows / 2) * cols + static_cast<std::size_t>(dx + cols / 2)];
        }
        // The highest of the four lags around a point, so a peak between them is not missed.
        [[nodiscard]] float near(double x, double y) const
        {
            const int ix = static_cast<int>(std::floor(x));
            const int iy = static_cast<int>(std::floor(y));
            return std::max(std::max(at(ix, iy), at(ix + 1, iy)), std::max(at(ix, iy + 1), at(ix + 1, iy + 1)));
        }
    };

    Lags centred_lags(const std::vector<float>& a, int rows, int cols)
    {
        Lags lags { rows, cols, std::vector<float>(a.size()) };
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x)
                lags.values[static_cast<std::size_t>(y) * cols + x]
                    = a[static_cast<std::size_t>((y + rows / 2) % rows) * cols + (x + cols / 2) % cols];
        // The trend: the mean over a box of lags.
        std::vector<float> trend(lags.values.size());
        box_sum(lags.values, trend, cols, rows, kTrend);
        constexpr float kBox = (2 * kTrend + 1) * (2 * kTrend + 1);
        for (std::size_t i = 0; i < trend.size(); ++i)
            lags.values[i] -= trend[i] / kBox;
        // The spread: the median absolute value, from every 7th lag.
        std::vector<float> sample;
        for (std::size_t i = 0; i < lags.values.size(); i += 7)
            sample.push_back(std::abs(lags.values[i]));
        std::nth_element(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(sample.size() / 2), sample.end());
        const float spread = std::max(sample[sample.size() / 2] * 1.4826f, 1e-20f);
        for (float& v : lags.values)
            v /= spread;
        return lags;
    }

    struct Vector {
        double x = 0;
        double y = 0;
    };

    // The lag between samples, read bilinearly.
    double between(const Lags& lags, double x, double y)
    {
        const int ix = static_cast<int>(std::floor(x));
        const int iy = static_cast<int>(std::floor(y));
        const double fx = x - ix;
        const double fy = y - iy;
        return (1 - fy) * ((1 - fx) * lags.at(ix, iy) + fx * lags.at(ix + 1, iy))
            + fy * ((1 - fx) * lags.at(ix, iy + 1) + fx * lags.at(ix + 1, iy + 1));
    }

    Vector along(bool across, double period, double turn)
    {
        return across ? Vector { period * std::cos(turn), period * std::sin(turn) }
                      : Vector { -period * std::sin(turn), period * std::cos(turn) };
    }

    // A coarse vector refined on the sum of all its multiples within reach, over periods and
    // turns one coarse step either side, in steps that move the farthest multiple by a tenth of
    // a lag. The sum, not the one highest peak, decides: a denser grid's strong peak near one
    // multiple (a tiled text's) cannot pull the vector off the mark's.
    Vector refined(const Lags& lags, Vector coarse, bool across, double reach)
    {
        const double length = std::hypot(coarse.x, coarse.y);
        const double turn = across ? std::atan2(coarse.y, coarse.x) : std::atan2(-coarse.x, coarse.y);
        const int multiples = std::max(1, static_cast<int>(reach / (length + kPeriodStep)));
        const double coarse_turn = 1.0 / (std::min(kMaxMultiples, multiples) * length);
        const double period_step = 0.1 / multiples;
        const double turn_step = 0.1 / (multiples * length);
        double best_sum = -1e300;
        Vector best = coarse;
        for (double p = length - kPeriodStep; p <= length + kPeriodStep; p += period_step)
            for (double t = turn - coarse_turn; t <= turn + coarse_turn; t += turn_step) {
                const Vector v = along(across, p, t);
                double sum = 0;
                for (int k = 1; k <= multiples; ++k)
                    sum += between(lags, k * v.x, k * v.y);
                if (sum > best_sum) {
                    best_sum = sum;
                    best = v;
                }
            }
        return best;
    }

    // The lattice vectors near one axis (across: near +x, else near +y) whose multiples line up
    // best with the peaks, over periods and turns: the best few periods apart from one another,
    // each refined. A tiled text's grid can outscore the mark's, so the runner-up is kept.
    std::vector<Vector> axis_vectors(const Lags& lags, bool across)
    {
        const double reach = (across ? lags.cols : lags.rows) / 2.0 - 2;
        const double limit = std::min(kMaxPeriod, reach / 2);
        const double max_turn = kMaxTurn * std::numbers::pi / 180;
        // Each period's best turn, the periods shared out between the cores.
        const int periods = static_cast<int>((limit - kMinPeriod) / kPeriodStep) + 1;
        std::vector<std::pair<double, Vector>> per_period(static_cast<std::size_t>(std::max(periods, 0)));
        parallel_for(periods, [&](int begin, int end) {
            for (int i = begin; i < end; ++i) {
                const double period = kMinPeriod + kPeriodStep * i;
                const int multiples = std::min(kMaxMultiples, static_cast<int>(reach / period));
                // Turn steps that move the farthest multiple by about a lag.
                const double step = 1.0 / (multiples * period);
                auto& [best_score, best] = per_period[static_cast<std::size_t>(i)];
                for (double turn = -max_turn; turn <= max_turn; turn += step) {
                    const Vector v = along(across, period, turn);
                    double sum = 0;
                    for (int k = 1; k <= multiples; ++k)
                        sum += lags.near(k * v.x, k * v.y);
                    const double score = sum / std::sqrt(static_cast<double>(multiples));
                    if (score > best_score) {
                        best_score = score;
                        best = v;
                    }
                }
            }
        });
        std::vector<std::size_t> order(per_period.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return per_period[a].first > per_period[b].first; });
        std::vector<Vector> found;
        std::vector<double> lengths;
        for (const std::size_t i : order) {
            const auto& [score, vector] = per_period[i];
            if (static_cast<int>(found.size()) == kAxisCandidates || score <= 0)
                break;
            const double length = std::hypot(vector.x, vector.y);
            const auto close = [&](double other) { return std::abs(other - length) < kApart * length; };
            if (std::none_of(lengths.begin(), lengths.end(), close)) {
                lengths.push_back(length);
                found.push_back(refined(lags, vector, across, reach));
            }
        }
        return found;
    }

} // namespace

std::vector<TileLattice> lattice_candidates(const Residual& residual)
{
    const int cols = smooth_size_at_most(std::min(residual.width, kMaxWindow));
    const int rows = smooth_size_at_most(std::min(residual.height, kMaxWindow));
    if (cols < 4 * kMinPeriod || rows < 4 * kMinPeriod)
        return {};
    const int left = (residual.width - cols) / 2;
    const int top = (residual.height - rows) / 2;
    std::vector<float> window(static_cast<std::size_t>(rows) * cols);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            window[static_cast<std::size_t>(y) * cols + x] = residual.at(left + x, top + y);
    if (!autocorrelate(window, rows, cols))
        return {};
    const Lags lags = centred_lags(window, rows, cols);
    const auto acrosses = axis_vectors(lags, true);
    const auto downs = axis_vectors(lags, false);
    // A vector turned a quarter, for a lattice whose other axis is taken to be square to it.
    const auto down_of = [](Vector a) { return Vector { -a.y, a.x }; };
    const auto across_of = [](Vector d) { return Vector { d.y, -d.x }; };
    std::vector<TileLattice> lattices;
    const auto add = [&](Vector a, Vector d) {
        const TileLattice l { a.x, a.y, d.x, d.y };
        // Within a hundredth of a lag of one already there: the same hypothesis.
        const auto same = [&](const TileLattice& o) {
            return std::abs(o.across_x - l.across_x) + std::abs(o.across_y - l.across_y) + std::abs(o.down_x - l.down_x)
                + std::abs(o.down_y - l.down_y)
                < 0.01;
        };
        if (std::none_of(lattices.begin(), lattices.end(), same))
            lattices.push_back(l);
    };
    for (const Vector& a : acrosses)
        add(a, down_of(a));
    for (const Vector& d : downs)
        add(across_of(d), d);
    for (const Vector& a : acrosses)
        for (const Vector& d : downs)
            add(a, d);
    return lattices;
}

} // namespace quillora
