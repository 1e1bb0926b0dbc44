#pragma once

namespace quillora {

// libtiff and libpng write their complaints straight to standard error, where they break the
// one line per file that the batch tool prints. From this call on they go to Qt's message
// handler instead, as the other plug-ins' messages do, so a decode collects them with its
// warnings and each program decides what reaches the terminal.
void route_library_messages();

} // namespace quillora
