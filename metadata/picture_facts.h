#pragma once

#include "metadata/metadata.h"

#include <optional>
#include <string>

namespace quillora {

// When a picture was taken, as its metadata states it (no time zone).
struct CaptureTime {
    int year = 0;
    int month = 1; // 1 to 12
    int day = 1; // 1 to 31
    int hour = 0;
    int minute = 0;
    int second = 0;

    bool operator==(const CaptureTime&) const = default;
};

// The few values a mark's text can quote, from EXIF first, then XMP, then IPTC. Empty (or no
// time) when the picture does not state them.
struct PictureFacts {
    std::optional<CaptureTime> taken;
    std::string make;
    std::string model;
    std::string lens;
    std::string artist;
    std::string copyright;
};

// Reads the facts from the blocks read at decode. Never fails: a block that cannot be parsed
// gives nothing.
[[nodiscard]] PictureFacts read_picture_facts(const PictureMetadata& metadata);

// "2024:05:17 14:03:22" (EXIF), "2024-05-17T14:03:22+02:00" (XMP) or "2024-05-17" (IPTC);
// nothing for a date that is not one (EXIF's "0000:00:00 00:00:00" included).
[[nodiscard]] std::optional<CaptureTime> parse_capture_time(const std::string& text);

} // namespace quillora
