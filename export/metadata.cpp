#include "export/metadata.h"

namespace quillora {

// Placeholder until metadata reading lands: every file reads as having none.
PictureMetadata read_metadata(const QByteArray&, std::string*) { return {}; }

} // namespace quillora
