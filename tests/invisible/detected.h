#pragma once

#include "invisible/detect.h"

#include <QtGlobal>

namespace quillora::testing {

// The payload every marked test picture carries: eight characters, every kind of one.
inline constexpr char kPayload[] = "Qu1l-_.x";

// The detection, which must not fail on any picture the tests make.
inline MarkDetection detected(const QImage& picture, const MarkKey& key = public_mark_key())
{
    auto found = detect_invisible(picture, key);
    if (!found)
        qFatal("detection failed: %s", found.error().c_str());
    return *found;
}

} // namespace quillora::testing
