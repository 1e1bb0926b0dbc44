#include "picture/library_messages.h"

#include <QtGlobal>

#include <png.h>
#include <tiffio.h>

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>

namespace quillora {

namespace {

    void tiff_to_qt(const char* module, const char* format, va_list arguments)
    {
        char text[1024];
        std::vsnprintf(text, sizeof text, format, arguments);
        qWarning("%s: %s", module ? module : "libtiff", text);
    }

} // namespace

void route_library_messages()
{
    TIFFSetErrorHandler(tiff_to_qt);
    TIFFSetWarningHandler(tiff_to_qt);
}

} // namespace quillora

namespace {

[[noreturn]] void png_error_to_qt(png_structp png, png_const_charp message)
{
    qWarning("libpng error: %s", message);
    png_longjmp(png, 1);
}

} // namespace

// Qt's PNG reader and writer leave libpng's error function unset, and libpng's own prints to
// standard error; there is no other way in than taking the call that sets it. The function here
// wins over libpng's (the program's own symbols come first) and hands the rest to it.
extern "C" void png_set_error_fn(
    png_structrp png, png_voidp error_ptr, png_error_ptr error_fn, png_error_ptr warning_fn)
{
    using SetErrorFn = void (*)(png_structrp, png_voidp, png_error_ptr, png_error_ptr);
    static const auto libpng_own = reinterpret_cast<SetErrorFn>(dlsym(RTLD_NEXT, "png_set_error_fn"));
    if (libpng_own)
        libpng_own(png, error_ptr, error_fn ? error_fn : png_error_to_qt, warning_fn);
}
