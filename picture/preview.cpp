#include "app/quillora.h"

namespace quillora {

// Stub until the preview lands: does nothing visible.
void Quillora::get_image() { }

void Quillora::resize_image(int, int) { }

} // namespace quillora
