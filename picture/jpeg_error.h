#pragma once

// libjpeg's error handling as the JPEG reader and writer share it: a fatal error jumps back to
// the guarded call, and the first warning is kept, as libjpeg's own reporter keeps only that one.

#include <cstdio> // jpeglib.h needs FILE
#include <csetjmp>
#include <jpeglib.h>

#include <string>

namespace quillora {

struct JpegError : jpeg_error_mgr {
    std::jmp_buf jump {};
    std::string first_warning;
    std::string fatal;
    bool out_of_memory = false;
};

// Points the codec's error manager at error.
void install_jpeg_error(JpegError& error, jpeg_common_struct& codec);

// Runs call (libjpeg calls only: nothing with a destructor may live in it), false when libjpeg
// reported a fatal error, whose words are then in error.fatal.
template <typename Call> [[nodiscard]] bool jpeg_guarded(JpegError& error, Call&& call)
{
    if (setjmp(error.jump) != 0)
        return false;
    call();
    return true;
}

} // namespace quillora
