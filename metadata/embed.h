#pragma once

#include "base/warnings.h"
#include "metadata/metadata.h"

#include <QByteArray>
#include <QSize>

#include <string>
#include <string_view>

namespace quillora {

// Writes the metadata the policy keeps into freshly encoded JPEG or PNG bytes of a picture
// of the given size, whose pixels are stored upright. The colour profile goes in only when
// it describes the output's colour model (an RGB profile on RGB pixels). Never fails:
// metadata exiv2 cannot write is left out and said in the warnings; with nothing to
// write the bytes come back as they were. A recipe that is not empty goes into the XMP as
// quillora:Recipe whatever the policy: it describes the output, not the source.
[[nodiscard]] Warned<QByteArray> embed_metadata(const QByteArray& encoded, QSize size, bool gray,
    const PictureMetadata& metadata, MetadataPolicy policy, std::string_view recipe = {});

// The blocks the policy keeps, filtered as embed_metadata filters them, for writers that put
// them in themselves (WebP, AVIF): the RGB colour profile, EXIF as a TIFF-structured block,
// XMP as a packet, with the recipe as quillora:Recipe when it is not empty (whatever the
// policy). IPTC is left out. Never fails: a block that cannot be parsed is left out and said
// in the warnings.
[[nodiscard]] Warned<PictureMetadata> kept_metadata(
    const PictureMetadata& metadata, QSize size, MetadataPolicy policy, std::string_view recipe = {});

} // namespace quillora
