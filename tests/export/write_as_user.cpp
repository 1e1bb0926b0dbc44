// Writes a fixed payload to the path given, the way a save does, and says how it went:
// "written", or "refused" and the reason on the next line.
#include "export/atomic_write.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const quillora::Status written
        = quillora::write_file_atomically(QString::fromLocal8Bit(argv[1]), QByteArray("the new save").repeated(500));
    if (written) {
        std::puts("written");
        return 0;
    }
    std::printf("refused\n%s\n", written.error().c_str());
    return 1;
}
