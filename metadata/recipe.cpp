#include "metadata/recipe.h"

#include "metadata/exiv2_session.h"
#include "picture/container_walk.h"
#include "picture/sniff.h"

#include <QFile>

#include <avif/avif.h>

#include <exception>
#include <memory>

namespace quillora {

namespace {

    struct DecoderFree {
        void operator()(avifDecoder* decoder) const { avifDecoderDestroy(decoder); }
    };

    std::string recipe_in_xmp(const std::string& packet)
    {
        Exiv2::XmpData xmp;
        if (Exiv2::XmpParser::decode(xmp, packet) != 0)
            return {};
        const auto found = xmp.findKey(Exiv2::XmpKey(std::string(kRecipeKey)));
        return found == xmp.end() ? std::string() : found->toString();
    }

    // exiv2 0.27 reads no AVIF by default; libavif's parse reads the boxes and metadata items
    // without decoding a pixel.
    std::string avif_recipe(const std::filesystem::path& path)
    {
        std::unique_ptr<avifDecoder, DecoderFree> decoder(avifDecoderCreate());
        if (!decoder || avifDecoderSetIOFile(decoder.get(), path.c_str()) != AVIF_RESULT_OK
            || avifDecoderParse(decoder.get()) != AVIF_RESULT_OK || decoder->image->xmp.size == 0)
            return {};
        const avifRWData& xmp = decoder->image->xmp;
        return recipe_in_xmp(std::string(reinterpret_cast<const char*>(xmp.data), xmp.size));
    }

} // namespace

std::string read_recipe(const std::filesystem::path& path)
{
    // What stands at an output's place may be anyone's: exiv2 would wait for good on a pipe, and
    // allocates what a lying length declares, so only a regular file that the walk passes
    // reaches it.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return {};
    QFile file(QFile::decodeName(path.c_str()));
    if (!file.open(QIODevice::ReadOnly) || !file_lengths_fit(file))
        return {};
    file.seek(0);
    const Exiv2Session session; // its warnings about a foreign file are of no interest here
    try {
        if (sniff_format(file.read(64 * 1024)) == PictureFormat::Avif)
            return avif_recipe(path);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        auto image = Exiv2::ImageFactory::open(path.string());
#pragma GCC diagnostic pop
        if (image.get() == nullptr)
            return {};
        image->readMetadata();
        const Exiv2::XmpData& xmp = image->xmpData();
        const auto found = xmp.findKey(Exiv2::XmpKey(std::string(kRecipeKey)));
        return found == xmp.end() ? std::string() : found->toString();
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace quillora
