/*
 * Runs a stamper's chunk function over a band's rows in parallel, and relabels the band's format
 * only after that pass.
 */
#include "watermark/row_stamp.h"

#include "base/parallel.h"
#include "watermark/rgba_rows.h"

namespace quillora {

void stamp_band(
    QImage& band, int rows_per_chunk, const std::function<void(const RgbaRows& rows, int begin, int end)>& chunk)
{
    RgbaRows rows(band);
    parallel_chunks(band.height(), rows_per_chunk, [&](int begin, int end) { chunk(rows, begin, end); });
    rows.finish();
}

} // namespace quillora
