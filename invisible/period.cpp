/*
 * Estimates at what distance a pattern repeats in a residual, separately across and down. A
 * central window of the residual is replaced by its autocorrelation, axis_profile takes one axis
 * out of it and normalises it, and axis_period scores trial periods on that profile and sharpens
 * the winner. A residual that is too small, a failed autocorrelation or no period on either axis
 * gives an empty result.
 */
#include "invisible/period.h"

#include "invisible/fft.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace quillora {

namespace {

    constexpr int kMaxWindow = 2048;
    constexpr int kTrend = 10; // lags either side whose median is the local trend

    // The autocorrelation along one axis, its slow trend taken away and scaled to its spread.
    std::vector<double> axis_profile(const std::vector<float>& a, int rows, int cols, bool across)
    {
        const int lags = (across ? cols : rows) / 2;
        std::vector<double> raw(static_cast<std::size_t>(lags));
        for (int lag = 0; lag < lags; ++lag) {
            double sum = 0;
            for (int side = -1; side <= 1; ++side) {
                // Three neighbouring lines are summed; side -1 wraps round to the last row or
                // column.
                const int r = across ? (side + rows) % rows : lag;
                const int c = across ? lag : (side + cols) % cols;
                sum += a[static_cast<std::size_t>(r) * cols + c];
            }
            raw[static_cast<std::size_t>(lag)] = sum;
        }
        std::vector<double> flat(raw.size(), 0.0);
        std::vector<double> window;
        // Only lags with a full window of 21 values are filled; the first and last ten stay zero.
        for (int lag = kTrend; lag + kTrend < lags; ++lag) {
            window.assign(raw.begin() + lag - kTrend, raw.begin() + lag + kTrend + 1);
            std::nth_element(window.begin(), window.begin() + kTrend, window.end());
            flat[static_cast<std::size_t>(lag)] = raw[static_cast<std::size_t>(lag)] - window[kTrend];
        }
        // The spread from the median absolute value over the lags searched.
        const int first = static_cast<int>(kMinPeriod) / 2;
        if (lags - kTrend <= first + 8)
            return {};
        window.assign(flat.begin() + first, flat.end() - kTrend);
        for (double& v : window)
            v = std::abs(v);
        std::nth_element(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(window.size() / 2), window.end());
        // 1.4826 turns a median absolute value into a standard deviation for normal noise. The
        // floor keeps a flat profile from dividing by zero.
        const double spread = std::max(window[window.size() / 2] * 1.4826, 1e-12);
        for (double& v : flat)
            v /= spread;
        return flat;
    }

    double peak_near(const std::vector<double>& profile, double lag)
    {
        const auto at = static_cast<std::size_t>(std::floor(lag));
        if (at + 1 >= profile.size())
            return 0;
        return std::max(profile[at], profile[at + 1]);
    }

    // The position of the highest value within reach of lag, to a fraction by a parabola.
    double refine_peak(const std::vector<double>& profile, double lag, int reach)
    {
        // The rounded lag must index the profile, as it is read before the bounds check below;
        // axis_period ensures this by staying within its reach.
        const int centre = static_cast<int>(std::lround(lag));
        int best = centre;
        for (int l = centre - reach; l <= centre + reach; ++l)
            if (l > 0 && l + 1 < static_cast<int>(profile.size())
                && profile[static_cast<std::size_t>(l)] > profile[static_cast<std::size_t>(best)])
                best = l;
        if (best <= 0 || best + 1 >= static_cast<int>(profile.size()))
            return lag;
        const double l = profile[static_cast<std::size_t>(best - 1)];
        const double m = profile[static_cast<std::size_t>(best)];
        const double r = profile[static_cast<std::size_t>(best + 1)];
        // A negative bend means a true maximum. Neighbours 2 and 3 around a peak of 4 give a bend
        // of -3 and an offset of 0.17 towards the higher side.
        const double bend = l - 2 * m + r;
        return best + (bend < 0 ? std::clamp(0.5 * (l - r) / bend, -0.5, 0.5) : 0.0);
    }

    // The period whose multiples line up best with the profile's peaks, refined on the highest.
    std::optional<double> axis_period(const std::vector<double>& profile)
    {
        // Stops where both samples peak_near reads still lie in the detrended part: 1024 lags give
        // a reach of 1012.
        const double reach = static_cast<double>(profile.size()) - kTrend - 2;
        double best = 0;
        double best_score = 0;
        for (double period = kMinPeriod; period <= std::min(kMaxPeriod, reach / 2); period += 0.25) {
            const int multiples = static_cast<int>(reach / period);
            double sum = 0;
            for (int k = 1; k <= multiples; ++k)
                sum += peak_near(profile, k * period);
            // The root keeps double and half periods from winning. Four peaks of height 5 score 20
            // / 2 = 10; the double period meets two of them and scores 7.1, and the half period,
            // with four more multiples at zero, also scores 7.1.
            const double score = sum / std::sqrt(static_cast<double>(multiples));
            if (score > best_score) {
                best_score = score;
                best = period;
            }
        }
        if (best == 0)
            return std::nullopt;
        // Dividing a peak's position by k divides its error too. From 100, a peak found at 802.4
        // for k = 8 gives 100.3; doubling k keeps each next peak within the small search reach.
        for (int k = 1; k * best <= reach; k *= 2)
            best = refine_peak(profile, k * best, 1 + static_cast<int>(std::ceil(k * best * 0.004))) / k;
        return best;
    }

} // namespace

std::vector<TilePeriod> period_candidates(const Residual& residual)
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
    const auto across = axis_period(axis_profile(window, rows, cols, true));
    const auto down = axis_period(axis_profile(window, rows, cols, false));
    if (!across && !down)
        return {};
    if (!across || !down)
        return { TilePeriod { across.value_or(*down), down.value_or(*across) } };
    // Axes within 1% count as agreeing: 200 and 201.5 give one hypothesis, 200 and 204 give three.
    if (std::abs(*across - *down) <= 0.01 * std::max(*across, *down))
        return { TilePeriod { *across, *down } };
    return { TilePeriod { *across, *down }, TilePeriod { *across, *across }, TilePeriod { *down, *down } };
}

} // namespace quillora
