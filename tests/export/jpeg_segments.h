#pragma once

#include <QByteArray>
#include <QList>

// The marker segments of a JPEG file up to the start of scan, as a decoder meets them.
struct JpegSegment {
    int marker = 0; // the byte after 0xFF: 0xC0 for SOF0, 0xDB for DQT, 0xE1 for APP1
    QByteArray payload;
};

inline QList<JpegSegment> jpeg_segments(const QByteArray& file)
{
    QList<JpegSegment> segments;
    if (file.size() < 4 || uchar(file[0]) != 0xFF || uchar(file[1]) != 0xD8)
        return segments;
    qsizetype at = 2;
    while (at + 4 <= file.size() && uchar(file[at]) == 0xFF) {
        const int marker = uchar(file[at + 1]);
        const int length = (uchar(file[at + 2]) << 8) | uchar(file[at + 3]);
        if (length < 2 || at + 2 + length > file.size())
            break;
        segments.append({ marker, file.mid(at + 4, length - 2) });
        if (marker == 0xDA)
            break;
        at += 2 + length;
    }
    return segments;
}

inline bool has_segment(const QList<JpegSegment>& segments, int marker, const QByteArray& prefix = {})
{
    for (const JpegSegment& segment : segments)
        if (segment.marker == marker && segment.payload.startsWith(prefix))
            return true;
    return false;
}
