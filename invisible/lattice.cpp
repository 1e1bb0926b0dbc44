#include "invisible/lattice.h"

#include "base/parallel.h"
#include "invisible/box_sum.h"
#include "invisible/fft.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <tuple>
#include <utility>

namespace quillora {

namespace {

    constexpr int kMaxWindow = 2048;
    constexpr int kTrend = 7; // the local mean's box is 15 × 15 lags
    constexpr int kMaxMultiples = 12;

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

    // The peak nearest to guess, to a fraction by a parabola in each direction.
    Vector refine_peak(const Lags& lags, Vector guess, int reach)
    {
        const int cx = static_cast<int>(std::lround(guess.x));
        const int cy = static_cast<int>(std::lround(guess.y));
        int bx = cx;
        int by = cy;
        for (int y = cy - reach; y <= cy + reach; ++y)
            for (int x = cx - reach; x <= cx + reach; ++x)
                if (lags.at(x, y) > lags.at(bx, by))
                    std::tie(bx, by) = std::pair { x, y };
        const auto offset = [](double l, double m, double r) {
            const double bend = l - 2 * m + r;
            return bend < 0 ? std::clamp(0.5 * (l - r) / bend, -0.5, 0.5) : 0.0;
        };
        const double m = lags.at(bx, by);
        return { bx + offset(lags.at(bx - 1, by), m, lags.at(bx + 1, by)),
            by + offset(lags.at(bx, by - 1), m, lags.at(bx, by + 1)) };
    }

    // The lattice vector near one axis (across: near +x, else near +y) whose multiples line up
    // best with the peaks, over periods and turns, refined on the highest multiple that fits.
    std::optional<Vector> axis_vector(const Lags& lags, bool across)
    {
        const double reach = (across ? lags.cols : lags.rows) / 2.0 - 2;
        const double limit = std::min(kMaxPeriod, reach / 2);
        const double max_turn = kMaxTurn * std::numbers::pi / 180;
        // Each period's best turn, the periods shared out between the cores.
        const int periods = static_cast<int>((limit - kMinPeriod) / 0.25) + 1;
        std::vector<std::pair<double, Vector>> per_period(static_cast<std::size_t>(std::max(periods, 0)));
        parallel_for(periods, [&](int begin, int end) {
            for (int i = begin; i < end; ++i) {
                const double period = kMinPeriod + 0.25 * i;
                const int multiples = std::min(kMaxMultiples, static_cast<int>(reach / period));
                // Turn steps that move the farthest multiple by about a lag.
                const double step = 1.0 / (multiples * period);
                auto& [best_score, best] = per_period[static_cast<std::size_t>(i)];
                for (double turn = -max_turn; turn <= max_turn; turn += step) {
                    const Vector unit = across ? Vector { std::cos(turn), std::sin(turn) }
                                               : Vector { -std::sin(turn), std::cos(turn) };
                    double sum = 0;
                    for (int k = 1; k <= multiples; ++k)
                        sum += lags.near(k * period * unit.x, k * period * unit.y);
                    const double score = sum / std::sqrt(static_cast<double>(multiples));
                    if (score > best_score) {
                        best_score = score;
                        best = { period * unit.x, period * unit.y };
                    }
                }
            }
        });
        double best_score = 0;
        Vector best;
        for (const auto& [score, vector] : per_period)
            if (score > best_score) {
                best_score = score;
                best = vector;
            }
        if (best_score == 0)
            return std::nullopt;
        const double length = std::hypot(best.x, best.y);
        for (int k = 1; k * length <= reach; k *= 2) {
            // The turns and periods tried line the multiples up within a lag; each doubling halves the error.
            const Vector at = refine_peak(lags, { k * best.x, k * best.y }, 2);
            best = { at.x / k, at.y / k };
        }
        return best;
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
    const auto across = axis_vector(lags, true);
    const auto down = axis_vector(lags, false);
    // A vector turned a quarter, for a lattice whose other axis was not seen.
    const auto down_of = [](Vector a) { return Vector { -a.y, a.x }; };
    const auto across_of = [](Vector d) { return Vector { d.y, -d.x }; };
    const auto lattice = [](Vector a, Vector d) { return TileLattice { a.x, a.y, d.x, d.y }; };
    if (!across && !down)
        return {};
    if (!across || !down)
        return { across ? lattice(*across, down_of(*across)) : lattice(across_of(*down), *down) };
    const double la = std::hypot(across->x, across->y);
    const double ld = std::hypot(down->x, down->y);
    const double skew = std::abs(across->x * down->x + across->y * down->y) / (la * ld);
    if (std::abs(la - ld) <= 0.01 * std::max(la, ld) && skew < 0.01)
        return { lattice(*across, *down) };
    return { lattice(*across, *down), lattice(*across, down_of(*across)), lattice(across_of(*down), *down) };
}

} // namespace quillora
