/*
 * Replaces libjpeg's habit of ending the process or printing: fatal errors jump back into
 * jpeg_guarded, and the first warning is stored in JpegError.
 */
#include "picture/jpeg_error.h"

#include <jerror.h>

namespace quillora {

namespace {

    std::string message_of(j_common_ptr codec)
    {
        char buffer[JMSG_LENGTH_MAX];
        (*codec->err->format_message)(codec, buffer);
        return buffer;
    }

    // Called for warnings (and traces) only when libjpeg decides to show them: the first one.
    void keep_warning(j_common_ptr codec)
    {
        auto* error = static_cast<JpegError*>(codec->err);
        if (error->first_warning.empty())
            error->first_warning = message_of(codec);
    }

    // libjpeg must not regain control after a fatal error, so everything is recorded before the
    // jump.
    [[noreturn]] void jump_back(j_common_ptr codec)
    {
        auto* error = static_cast<JpegError*>(codec->err);
        error->out_of_memory = error->msg_code == JERR_OUT_OF_MEMORY;
        error->fatal = message_of(codec);
        std::longjmp(error->jump, 1);
    }

} // namespace

void install_jpeg_error(JpegError& error, jpeg_common_struct& codec)
{
    // Fills in the default handlers, so the two replacements must follow it.
    codec.err = jpeg_std_error(&error);
    error.error_exit = jump_back;
    error.output_message = keep_warning;
}

} // namespace quillora
