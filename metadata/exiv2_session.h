#pragma once

// exiv2 0.27 speaks std::auto_ptr in its interface; that deprecation is silenced here only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include <QByteArray>

#include <memory>
#include <string>
#include <vector>
#include <string_view>

namespace quillora {

// Our own XMP property: what made an output (the tool's version and a digest of its options).
inline constexpr std::string_view kRecipeNamespace = "https://quillora.app/ns/1.0/";
inline constexpr std::string_view kRecipeKey = "Xmp.quillora.Recipe";

// Collects exiv2's own warnings while it lives, on this thread, instead of letting the
// library print them; the first call also sets exiv2 up (its XMP toolkit is not
// thread-safe to initialise lazily).
class Exiv2Session {
public:
    Exiv2Session();
    ~Exiv2Session();
    Exiv2Session(const Exiv2Session&) = delete;
    Exiv2Session& operator=(const Exiv2Session&) = delete;

    // Everything exiv2 complained about so far, a line each.
    [[nodiscard]] const std::vector<std::string>& warnings() const { return collected_; }

private:
    std::vector<std::string> collected_;
    std::vector<std::string>* outer_ = nullptr;
};

// Opens encoded bytes held in memory; the bytes must outlive the image. Throws Exiv2::AnyError.
[[nodiscard]] std::unique_ptr<Exiv2::Image> open_in_memory(const QByteArray& bytes);

// The current content of an image's io, after writeMetadata.
[[nodiscard]] QByteArray io_bytes(Exiv2::Image& image);

} // namespace quillora
