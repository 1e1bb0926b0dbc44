#include "app/quillora.h"

namespace quillora {

// Stub until rendering lands: does nothing visible.
void Quillora::check_type() { }

int Quillora::check_length() { return 0; }

void Quillora::repeating_watermark() { }

void Quillora::single_watermark() { }

} // namespace quillora
