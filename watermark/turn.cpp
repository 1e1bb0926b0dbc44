#include "watermark/turn.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <utility>

namespace quillora {

// Quarter turns are exact: rounded cos and sin would move pixels at 90 and 180 degrees.
CosSin turn_cos_sin(int degrees)
{
    switch (((degrees % 360) + 360) % 360) {
    case 0:
        return { 1, 0 };
    case 90:
        return { 0, 1 };
    case 180:
        return { -1, 0 };
    case 270:
        return { 0, -1 };
    default:
        break;
    }
    const double radians = degrees * std::numbers::pi / 180.0;
    return { std::cos(radians), std::sin(radians) };
}

namespace {

    // The run [begin, end) of [0, count) where holds is true, for a predicate that flips at
    // most once along [0, count) (a monotonic value against one bound).
    template <typename Predicate> std::pair<int, int> threshold_run(int count, const Predicate& holds)
    {
        const bool at_first = holds(0);
        const bool at_last = holds(count - 1);
        if (at_first == at_last)
            return at_first ? std::pair { 0, count } : std::pair { 0, 0 };
        int lo = 0; // holds(lo) == at_first
        int hi = count - 1; // holds(hi) == at_last
        while (hi - lo > 1) {
            const int mid = lo + (hi - lo) / 2;
            (holds(mid) == at_first ? lo : hi) = mid;
        }
        return at_first ? std::pair { 0, hi } : std::pair { hi, count };
    }

} // namespace

Offset turned_offset(int degrees, int dx, int dy)
{
    const CosSin turn = turn_cos_sin(degrees);
    return { static_cast<int>(std::lround(dx * turn.cos - dy * turn.sin)),
        static_cast<int>(std::lround(dx * turn.sin + dy * turn.cos)) };
}

Turn::Turn(int degrees, int width, int height)
    : Turn(degrees, width, height, 2 * width, 2 * height)
{
}

Turn::Turn(int degrees, int width, int height, int layer_width, int layer_height)
    : width_(width)
    , height_(height)
    , layer_width_(layer_width)
    , layer_height_(layer_height)
    , column_x_(static_cast<std::size_t>(std::max(0, width)))
    , column_y_(static_cast<std::size_t>(std::max(0, width)))
{
    const CosSin turn = turn_cos_sin(degrees);
    cos_ = turn.cos;
    sin_ = turn.sin;
    for (int px = 0; px < width; ++px) {
        const double dx = (px + width / 2) + 0.5 - width;
        column_x_[static_cast<std::size_t>(px)] = layer_width / 2 + dx * cos_;
        column_y_[static_cast<std::size_t>(px)] = layer_height / 2 + dx * sin_;
    }
}

Turn::Row Turn::row(int py) const
{
    const double dy = (py + height_ / 2) + 0.5 - height_;
    Row row { dy * sin_, dy * cos_, 0, width_ };
    // Both coordinates are monotonic along the row, so the pixels that land inside the layer
    // form one run; find it with the same arithmetic as the sampler uses.
    const auto sample_x = [&](int px) { return column_x_[static_cast<std::size_t>(px)] - row.shift_x; };
    const auto sample_y = [&](int px) { return column_y_[static_cast<std::size_t>(px)] + row.shift_y; };
    const double limit_x = layer_width_;
    const double limit_y = layer_height_;
    const auto narrow = [&](std::pair<int, int> run) {
        row.begin = std::max(row.begin, run.first);
        row.end = std::min(row.end, run.second);
    };
    narrow(threshold_run(width_, [&](int px) { return sample_x(px) >= 0.0; }));
    narrow(threshold_run(width_, [&](int px) { return sample_x(px) < limit_x; }));
    narrow(threshold_run(width_, [&](int px) { return sample_y(px) >= 0.0; }));
    narrow(threshold_run(width_, [&](int px) { return sample_y(px) < limit_y; }));
    row.end = std::max(row.begin, row.end);
    return row;
}

} // namespace quillora
