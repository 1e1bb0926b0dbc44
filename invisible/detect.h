#pragma once

#include "base/result.h"
#include "invisible/mark_key.h"

#include <QImage>

#include <optional>
#include <string>

namespace quillora {

// What the detector found in a picture for one key.
struct MarkDetection {
    // The mark's text; only when the presence score passed its threshold and the decoded bits
    // passed the CRC and name a valid text.
    std::optional<std::string> payload;
    // A bound on the probability that a picture without this key's mark scores as high: the
    // union over every shift and period tried of Hoeffding's bound on the sync correlation,
    // times 2^-24 for the CRC when it passed. Smaller is surer; a found mark is below 1e-9.
    double confidence = 1;
    double score = 0; // the normalised sync correlation (a z-score), 0 when no period was seen
    double period = 0; // the tile's period across, in the picture's pixels; 0 when none was seen
};

// Looks for the invisible mark made with key in a decoded picture of any size and format.
// Fails only when memory runs short.
[[nodiscard]] Result<MarkDetection> detect_invisible(const QImage& picture, const MarkKey& key);

// The score a mark must reach before its bits are read, set so that a false alarm is rarer
// than one in a billion.
[[nodiscard]] double detection_threshold();

} // namespace quillora
