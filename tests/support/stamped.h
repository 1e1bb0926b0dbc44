#pragma once

// A picture stamped by the engine whole, for tests that compare what requests draw: a refused
// request ends the test program with its reason.

#include "watermark/stamp.h"

#include <QImage>
#include <QtGlobal>

#include <utility>

namespace quillora::testing {

inline QImage stamped(const QImage& source, Font& font, const WatermarkRequest& request, StampNotes* notes = nullptr)
{
    auto result = stamp_watermark(source.copy(), font, request, {}, notes);
    if (!result)
        qFatal("%s", result.error().c_str());
    return std::move(*result);
}

} // namespace quillora::testing
