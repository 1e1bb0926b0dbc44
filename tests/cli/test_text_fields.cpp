/*
 * Checks how fields in braces within a mark's text are parsed, refused and filled, and where their
 * values come from. Template tests go through parse_text_template and then fill_text, using either
 * a picture with full metadata or one with just a name and a size. The later tests cover the
 * source of those values: camera names, capture times, and facts read from EXIF, XMP and IPTC
 * blocks that metadata_of embeds in a real JPEG and reads back. Sample values are shared between
 * tables, so changing one alters the expected text of several rows.
 */
#include "road/text_fields.h"
#include "metadata/exiv2_session.h"
#include "metadata/metadata.h"
#include "metadata/picture_facts.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QTest>

#include <string>

using namespace quillora;

namespace {

// A picture whose metadata states everything the fields can quote.
PictureValues full_values()
{
    // The expected texts below quote these values literally. The date falls on a Friday, which the
    // weekday row relies on, and the model repeats the make, which the camera row relies on.
    PictureValues values;
    values.filename = "IMG_0042.jpg";
    values.stem = "IMG_0042";
    values.width = 6000;
    values.height = 4000;
    values.facts.taken = CaptureTime { 2024, 5, 17, 14, 3, 22 };
    values.facts.make = "Canon";
    values.facts.model = "Canon EOS R5";
    values.facts.lens = "RF24-105mm F4 L IS USM";
    values.facts.artist = "Ana Lima";
    values.facts.copyright = "© Ana Lima";
    return values;
}

// A picture without any metadata: only its name and size.
PictureValues bare_values()
{
    // The facts stay at their defaults, so metadata fields have nothing to quote, while
    // {filename}, {stem}, {width} and {height} still do.
    PictureValues values;
    values.filename = "scan.png";
    values.stem = "scan";
    values.width = 640;
    values.height = 480;
    return values;
}

// A small JPEG carrying the given blocks, read back as the decode reads it.
PictureMetadata metadata_of(const Exiv2::ExifData& exif, const Exiv2::XmpData& xmp, const Exiv2::IptcData& iptc)
{
    // The pixels do not matter; they are there to make a valid JPEG that can hold the metadata
    // blocks.
    QImage pixels(8, 8, QImage::Format_RGB888);
    pixels.fill(Qt::gray);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "jpeg").write(pixels);
    // Stands before the first Exiv2 call on the image. The facts test already holds a session of
    // its own when it calls this function, so two must be able to exist at once.
    Exiv2Session session;
    auto image = open_in_memory(jpeg);
    image->setExifData(exif);
    image->setXmpData(xmp);
    image->setIptcData(iptc);
    // The setters change just the image object; this call writes the blocks into the in-memory
    // JPEG. Without it the bytes read on the next line would carry none of them.
    image->writeMetadata();
    return read_metadata(io_bytes(*image)).value;
}

} // namespace

// Lets QTest::addColumn and QFETCH carry these types. The declarations must stand at global scope
// and ahead of the test class that uses them.
Q_DECLARE_METATYPE(PictureValues)
Q_DECLARE_METATYPE(PictureFacts)

class TestTextFields : public QObject {
    Q_OBJECT

private slots:
    void filled_in_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<PictureValues>("values");
        QTest::addColumn<QString>("missing");
        QTest::addColumn<QString>("expected");
        const PictureValues full = full_values();
        const PictureValues bare = bare_values();
        QTest::newRow("no field: the text as typed") << "© Ana Lima" << full << ""
                                                     << "© Ana Lima";
        // Each doubled brace becomes one, so {{date}} gives the literal {date} and is not looked
        // up as a field.
        QTest::newRow("doubled braces are braces") << "{{date}} }}" << full << ""
                                                   << "{date} }";
        // As typed, the text is a\nb\\c. The backslash with n becomes a line break, while the two
        // backslashes before c both stay: they are not an escape for one.
        QTest::newRow("backslash n breaks the line") << "a\\nb\\\\c" << full << ""
                                                     << "a\nb\\\\c";
        QTest::newRow("name and stem") << "{filename} / {stem}" << full << ""
                                       << "IMG_0042.jpg / IMG_0042";
        QTest::newRow("date, default format") << "{date}" << full << ""
                                              << "2024-05-17";
        // Day and month names must be English whatever the machine's language, or the same text
        // would give different marks on different systems.
        QTest::newRow("date with a format, C locale") << "{date:%A %d %B %Y, %H:%M}" << full << ""
                                                      << "Friday 17 May 2024, 14:03";
        QTest::newRow("date: %n is a line break") << "{date:%Y%n%m}" << full << ""
                                                  << "2024\n05";
        // %% is taken as a pair, so the s and Z after it are plain letters and not the %s and %Z
        // that are refused further down.
        QTest::newRow("date: %% before s is a percent sign") << "{date:%%s %%Z}" << full << ""
                                                             << "%s %Z";
        // Honouring the width would pad the year to ten thousand characters; the directive is left
        // as typed instead.
        QTest::newRow("date: a huge width stays short") << "{date:%10000Y}" << full << ""
                                                        << "%10000Y";
        QTest::newRow("year") << "© {year}" << full << ""
                              << "© 2024";
        QTest::newRow("camera without the make repeated") << "{camera}" << full << ""
                                                          << "Canon EOS R5";
        QTest::newRow("lens, artist, copyright") << "{lens}|{artist}|{copyright}" << full << ""
                                                 << "RF24-105mm F4 L IS USM|Ana Lima|© Ana Lima";
        QTest::newRow("size") << "{width}×{height}" << full << ""
                              << "6000×4000";
        // The six fields vanish without a trace, and the exclamation mark shows that the text
        // around them is kept.
        QTest::newRow("no metadata: fields empty") << "{date}{year}{camera}{lens}{artist}{copyright}!" << bare << ""
                                                   << "!";
        QTest::newRow("no metadata: name and size still there") << "{stem} {width}x{height}" << bare << ""
                                                                << "scan 640x480";
        QTest::newRow("no metadata: --missing stands in") << "© {artist}, {year}" << bare << "?"
                                                          << "© ?, ?";
        QTest::newRow("a field's own fallback") << "© {artist|Ana Lima} · {copyright|Ana Lima}" << bare << ""
                                                << "© Ana Lima · Ana Lima";
        // {artist} has its own fallback and uses it; {lens} has none and takes n/a from --missing.
        // The field's own fallback goes first.
        QTest::newRow("a fallback before --missing, only where it is given")
            << "{artist|Ana Lima} · {lens}" << bare << "n/a"
            << "Ana Lima · n/a";
        QTest::newRow("a fallback unused where the value is there") << "{artist|someone}" << full << ""
                                                                    << "Ana Lima";
        // A bar with nothing after it counts as a fallback that was given, so the ? of --missing
        // does not step in.
        QTest::newRow("an empty fallback is empty on purpose") << "[{lens|}]" << bare << "?"
                                                               << "[]";
        // Outside {date} the first bar starts the fallback and it runs to the closing brace, so
        // the colon and the second bar are part of it. The backslash with n becomes a line break
        // here too.
        QTest::newRow("a fallback with colons, bars and a line break") << "{camera|a: b | c\\nd}" << bare << ""
                                                                       << "a: b | c\nd";
        // Whichever of colon and bar comes first decides. Here the colon does, so %d|%m is all
        // format and gives 17|05.
        QTest::newRow("date: a bar inside the format stays the format's") << "{date:%d|%m}" << full << ""
                                                                          << "17|05";
        // Here the bar comes first, so the fallback is the part up to the colon, "undated", and
        // %d|%m is the format. The next row has a date and uses that format instead.
        QTest::newRow("date: a fallback before the format") << "{date|undated:%d|%m}" << bare << ""
                                                            << "undated";
        QTest::newRow("date: the fallback's format, with a value") << "{date|undated:%d|%m}" << full << ""
                                                                   << "17|05";
        // Read from the left, {{ gives one brace, {artist|x} is the field and gives x, and the
        // remaining }} gives one brace. The field has to end at the first closing brace for this
        // to work.
        QTest::newRow("doubled braces beside a fallback") << "{{{artist|x}}}" << bare << ""
                                                          << "{x}";
        QTest::newRow("--missing only where a value lacks") << "{stem} {lens}" << full << "?"
                                                            << "IMG_0042 RF24-105mm F4 L IS USM";
    }
    void filled_in()
    {
        QFETCH(QString, text);
        QFETCH(PictureValues, values);
        QFETCH(QString, missing);
        QFETCH(QString, expected);
        const auto parsed = parse_text_template(text.toStdString());
        QVERIFY2(parsed, parsed ? "" : parsed.error().c_str());
        QCOMPARE(QString::fromStdString(fill_text(*parsed, values, missing.toStdString())), expected);
    }

    // The fields that came out empty, each named once, so the face can warn of stray separators.
    void empty_fields_named_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("missing");
        QTest::addColumn<QStringList>("empty");
        // {artist} stands twice but is listed once, at its first place; {stem} has a value even in
        // the bare picture, so it is not listed.
        QTest::newRow("each empty field once, in order") << "{artist} · {lens} · {artist} · {stem}"
                                                         << "" << QStringList { "{artist}", "{lens}" };
        // Neither field is reported: one shows its fallback, the other was told to be empty.
        QTest::newRow("a fallback is not empty") << "{artist|Ana} {lens|}"
                                                 << "" << QStringList {};
        QTest::newRow("--missing stands in for all") << "{artist} {lens}"
                                                     << "?" << QStringList {};
        // The name is reported without its format, and the bar after the colon is part of that
        // format, so the date counts as having no fallback.
        QTest::newRow("a formatted date") << "{date:%Y|%m}"
                                          << "" << QStringList { "{date}" };
    }
    void empty_fields_named()
    {
        QFETCH(QString, text);
        QFETCH(QString, missing);
        QFETCH(QStringList, empty);
        const auto parsed = parse_text_template(text.toStdString());
        QVERIFY2(parsed, parsed ? "" : parsed.error().c_str());
        std::vector<std::string> named;
        (void)fill_text(*parsed, bare_values(), missing.toStdString(), &named);
        // The filled text is of no interest here; the list collected through the last argument is
        // converted so that a failing comparison prints readable strings.
        QStringList got;
        for (const std::string& name : named)
            got << QString::fromStdString(name);
        QCOMPARE(got, empty);
    }

    void camera_name_data()
    {
        QTest::addColumn<QString>("make");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("expected");
        QTest::newRow("model repeats the make") << "Canon"
                                                << "Canon EOS R5"
                                                << "Canon EOS R5";
        // The model does not start with the whole make, just with its first word, and that is
        // enough to leave the make out.
        QTest::newRow("model repeats the make's first word") << "NIKON CORPORATION"
                                                             << "NIKON D850"
                                                             << "NIKON D850";
        // The comparison ignores case, but the result keeps the model's own spelling.
        QTest::newRow("model repeats it in another case") << "SONY"
                                                          << "Sony ILCE-7M3"
                                                          << "Sony ILCE-7M3";
        QTest::newRow("model alone names no maker") << "FUJIFILM"
                                                    << "X-T4"
                                                    << "FUJIFILM X-T4";
        // With one part empty the other stands alone, with no stray space; the next row is the
        // mirror case.
        QTest::newRow("make only") << "Leica"
                                   << ""
                                   << "Leica";
        QTest::newRow("model only") << ""
                                    << "iPhone 15"
                                    << "iPhone 15";
    }
    void camera_name()
    {
        QFETCH(QString, make);
        QFETCH(QString, model);
        QFETCH(QString, expected);
        // The qualifier is needed: inside the class the plain name finds this test slot, which
        // hides the function.
        QCOMPARE(QString::fromStdString(quillora::camera_name(make.toStdString(), model.toStdString())), expected);
    }

    void refused_naming_the_field_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown field") << "© {colour}"
                                       << "unknown field {colour}";
        // Field names are matched with their case, so {Date} is not {date}.
        QTest::newRow("field in another case") << "{Date}"
                                               << "unknown field {Date}";
        QTest::newRow("empty field") << "{}"
                                     << "unknown field {}";
        QTest::newRow("brace left open") << "© {date"
                                         << "the field '{date' is not closed";
        QTest::newRow("lone closing brace") << "a } b"
                                            << "a lone '}'";
        QTest::newRow("format on a field without one") << "{year:%y}"
                                                       << "{year} takes no format";
        QTest::newRow("empty date format") << "{date:}"
                                           << "the format of {date:...}";
        // %d is accepted and %s is what fails: the message names the offending directive, not the
        // whole format.
        QTest::newRow("date format: seconds since the epoch, in the machine's zone") << "{date:%d %s}"
                                                                                     << "cannot use %s";
        QTest::newRow("date format: the zone's name") << "{date:%H:%M %Z}"
                                                      << "cannot use %Z";
        // The E between the percent sign and the letter must not hide the z; the check has to look
        // past the modifier.
        QTest::newRow("date format: the zone's offset, with a modifier") << "{date:%Ez}"
                                                                         << "cannot use %Ez";
        // The second opening brace is refused even though a closing one follows, so a fallback
        // cannot contain another field.
        QTest::newRow("a brace in a fallback") << "{artist|a{b}"
                                               << "the fallback of {artist|...} cannot hold a brace";
        // 65 characters are already too many. The expected message is the one the empty format
        // gets, so one text covers both ends of the allowed length.
        QTest::newRow("overlong date format") << "{date:" + QString(65, u'%') + "}"
                                              << "the format of {date:...}";
    }
    void refused_naming_the_field()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);
        const auto parsed = parse_text_template(text.toStdString());
        QVERIFY(!parsed);
        QVERIFY2(QString::fromStdString(parsed.error()).contains(message), parsed.error().c_str());
    }

    void capture_time_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("hour");
        QTest::newRow("EXIF") << "2024:05:17 14:03:22" << true << 2024 << 14;
        // The hour stays 14 as written: the offset is not applied, so the mark shows the time the
        // picture states.
        QTest::newRow("XMP with a zone") << "2024-05-17T14:03:22+02:00" << true << 2024 << 14;
        // Without a time of day the hour is 0 and the date is still valid.
        QTest::newRow("IPTC date only") << "2024-05-17" << true << 2024 << 0;
        QTest::newRow("EXIF's unknown date") << "0000:00:00 00:00:00" << false << 0 << 0;
        QTest::newRow("blank") << "    :  :     :  :  " << false << 0 << 0;
        QTest::newRow("month 13") << "2024:13:01 00:00:00" << false << 0 << 0;
        // The first separator settles the style, colon or hyphen, and a date that mixes the two is
        // refused.
        QTest::newRow("mixed separators") << "2024:05-17" << false << 0 << 0;
        // An impossible hour costs just the time: the date survives with hour 0, whereas the
        // impossible month above loses the whole value.
        QTest::newRow("bad time keeps the day") << "2024:05:17 99:00:00" << true << 2024 << 0;
    }
    void capture_time()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const auto taken = parse_capture_time(text.toStdString());
        QCOMPARE(taken.has_value(), valid);
        // The invalid rows carry zeros as fillers, and there is no value to look into, so year and
        // hour are compared for valid rows alone.
        if (valid) {
            QFETCH(int, year);
            QFETCH(int, hour);
            QCOMPARE(taken->year, year);
            QCOMPARE(taken->hour, hour);
        }
    }

    // EXIF first, then XMP, then IPTC, from the blocks as the decode keeps them.
    void facts_from_metadata_data()
    {
        QTest::addColumn<PictureFacts>("expected");
        QTest::addColumn<int>("blocks"); // 1 EXIF, 2 XMP, 4 IPTC, 8 EXIF with an unknown date
        PictureFacts all;
        all.taken = CaptureTime { 2023, 12, 31, 23, 59, 58 };
        all.make = "Canon";
        all.model = "Canon EOS R5";
        all.lens = "RF50mm F1.8 STM";
        all.artist = "Ana Lima";
        all.copyright = "© Ana Lima";
        QTest::newRow("EXIF") << all << 1;
        // 7 is 1 + 2 + 4, so all three blocks are present with different values, and the EXIF ones
        // must come out throughout.
        QTest::newRow("EXIF wins over XMP and IPTC") << all << 7;
        PictureFacts xmp = all;
        xmp.taken = CaptureTime { 2022, 1, 2, 3, 4, 5 };
        xmp.artist = "Bea Souza";
        xmp.copyright = "Bea Souza 2022";
        xmp.make = "Nikon";
        xmp.model = "Z 6";
        xmp.lens = "Nikkor Z 24-70";
        QTest::newRow("XMP alone") << xmp << 2;
        PictureFacts iptc;
        iptc.taken = CaptureTime { 2021, 6, 7 };
        iptc.artist = "Caio Reis";
        iptc.copyright = "Caio Reis";
        QTest::newRow("IPTC alone") << iptc << 4;
        PictureFacts zero_date = all;
        zero_date.taken = xmp.taken;
        // 10 is 8 + 2: an EXIF block with the zero date, plus XMP.
        QTest::newRow("EXIF's unknown date falls back to XMP's") << zero_date << 10;
        QTest::newRow("no metadata") << PictureFacts {} << 0;
    }
    void facts_from_metadata()
    {
        QFETCH(PictureFacts, expected);
        QFETCH(int, blocks);
        Exiv2Session session;
        Exiv2::ExifData exif;
        // 9 is 1 + 8, so either EXIF variant writes the block; they differ in the date alone.
        if (blocks & 9) {
            exif["Exif.Photo.DateTimeOriginal"] = (blocks & 8) ? "0000:00:00 00:00:00" : "2023:12:31 23:59:58";
            exif["Exif.Image.Make"] = "Canon";
            exif["Exif.Image.Model"] = "Canon EOS R5";
            exif["Exif.Photo.LensModel"] = "RF50mm F1.8 STM";
            exif["Exif.Image.Artist"] = "Ana Lima";
            exif["Exif.Image.Copyright"] = "© Ana Lima";
        }
        Exiv2::XmpData xmp;
        if (blocks & 2) {
            xmp["Xmp.exif.DateTimeOriginal"] = "2022-01-02T03:04:05";
            xmp["Xmp.tiff.Make"] = "Nikon";
            xmp["Xmp.tiff.Model"] = "Z 6";
            xmp["Xmp.exifEX.LensModel"] = "Nikkor Z 24-70";
            xmp["Xmp.dc.creator"] = "Bea Souza";
            // The lang prefix is Exiv2's way of giving the language of a text that may exist in
            // several. It must not reach the result, which is expected to be just "Bea Souza
            // 2022".
            xmp["Xmp.dc.rights"] = "lang=\"x-default\" Bea Souza 2022";
        }
        Exiv2::IptcData iptc;
        if (blocks & 4) {
            iptc["Iptc.Application2.DateCreated"] = "2021-06-07";
            iptc["Iptc.Application2.Byline"] = "Caio Reis";
            iptc["Iptc.Application2.Copyright"] = "Caio Reis";
        }
        const PictureFacts facts = read_picture_facts(metadata_of(exif, xmp, iptc));
        // Presence is compared first, since the comparison below dereferences both dates.
        QCOMPARE(facts.taken.has_value(), expected.taken.has_value());
        if (expected.taken)
            QVERIFY(*facts.taken == *expected.taken);
        QCOMPARE(facts.make, expected.make);
        QCOMPARE(facts.model, expected.model);
        QCOMPARE(facts.lens, expected.lens);
        QCOMPARE(facts.artist, expected.artist);
        QCOMPARE(facts.copyright, expected.copyright);
    }

    void damaged_blocks_give_nothing()
    {
        PictureMetadata broken;
        // The length is given explicitly because the data contains zero bytes; taken as a C string
        // it would end after the third character.
        broken.exif = QByteArray("II*\0\x08\0\0\0\xff\xff", 10);
        broken.xmp = "<x:xmpmeta";
        broken.iptc = QByteArray("\x1c\x02\x50\xff\xff", 5);
        // The call has to return normally with empty facts: an exception from one of the blocks
        // would fail the test, so bad metadata may cost the fields but not the picture.
        const PictureFacts facts = read_picture_facts(broken);
        QVERIFY(!facts.taken);
        QVERIFY(facts.artist.empty());
    }
};

// Encoding a JPEG from a QImage needs no window system, so a QCoreApplication is enough here.
QTEST_GUILESS_MAIN(TestTextFields)
#include "test_text_fields.moc"
