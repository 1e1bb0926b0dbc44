#pragma once

#include <QSize>

#include <cstdint>
#include <string>

namespace quillora {

// The largest picture we decode; larger headers are refused before any pixel memory exists.
inline constexpr std::int64_t kMaxPixels = 200'000'000;

inline constexpr const char* kDamagedFile = "the file is damaged or incomplete";
inline constexpr const char* kUnknownFormat = "it is not a picture format we know";

// Whether a picture of this size is over kMaxPixels.
[[nodiscard]] bool over_limit(QSize size);
// The refusals every decoder words the same way; an invalid size leaves the size out.
[[nodiscard]] std::string too_large(QSize size);
[[nodiscard]] std::string no_memory(QSize size);

} // namespace quillora
