#include "app/quillora.h"

namespace quillora {

// Stub until export lands: does nothing visible.
void Quillora::save_to_file() { }

} // namespace quillora
