// Writes the batch tool's man page from its option table, for the build to install.

#include "cli/manual_page.h"

#include <cstdio>
#include <fstream>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argc > 0 ? argv[0] : "quillora-batch-manual");
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary);
    out << quillora::manual_page_text();
    out.close();
    return out ? 0 : 1;
}
