#include "app/quillora.h"

namespace quillora {

// Stub until picture loading lands: does nothing visible.
void Quillora::open_file() { }

void Quillora::process_file() { }

} // namespace quillora
