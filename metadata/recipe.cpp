#include "metadata/recipe.h"

#include "metadata/exiv2_session.h"
#include "picture/container_walk.h"

#include <QFile>

#include <exception>

namespace quillora {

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
    const Exiv2Session session; // its warnings about a foreign file are of no interest here
    try {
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
