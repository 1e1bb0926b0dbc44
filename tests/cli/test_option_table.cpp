/*
 * Holds the help text and the manual page to the option table. Each text is parsed back into a map
 * from long name to what a reader sees there; the test then walks option_table(), compares the
 * names, value, default and range of each option with its entry, and erases that entry. Whatever
 * remains in the map is documented without being in the table. A separate test checks that the
 * names are unique and that the fields of each option fit together.
 */
#include "cli/manual_page.h"
#include "cli/option_table.h"
#include "cli/option_text.h"
#include "cli/options.h"

#include <QRegularExpression>
#include <QTest>

#include <map>
#include <set>
#include <string>

using namespace quillora;

namespace {

// An entry as a reader finds it: the names, the value as shown, and the text under it.
struct Shown {
    QString short_name;
    QString value;
    QString text;
};

// The entries of --help by long name (a second entry of the same option under "name#2").
std::map<QString, Shown> help_entries()
{
    // The value must follow the name after exactly one blank. "  -x, --name V  words" gives x,
    // name and V, while for a flag the second blank stops the optional group, so its description
    // is not taken for a value.
    static const QRegularExpression head(QStringLiteral(R"(^  (?:-(\S), |    )--([a-z0-9-]+)(?: (\S+))?)"));
    std::map<QString, Shown> entries;
    // The pointer stays valid while entries are added, because inserting into a std::map does not
    // move its nodes.
    Shown* current = nullptr;
    for (const QString& line : QString::fromStdString(batch_help_text()).split(u'\n')) {
        if (line == u"Examples:")
            break; // command lines, not options
        if (const auto match = head.match(line); match.hasMatch()) {
            QString name = match.captured(2);
            if (entries.count(name))
                name += QStringLiteral("#2");
            current = &entries[name];
            *current = { match.captured(1), match.captured(3), line.mid(match.capturedEnd()) };
        } else if (current && line.startsWith(QString(27, u' '))) {
            current->text += u' ' + line.trimmed();
        } else {
            // A heading or blank line ends the entry, so indented text further down is not added
            // to the wrong option.
            current = nullptr;
        }
    }
    return entries;
}

QString plain_roff(QString text)
{
    static const QRegularExpression font(QStringLiteral(R"(\\f[BIR])"));
    return text.remove(font).replace(u"\\-"_qs, u"-"_qs).replace(u"\\~"_qs, u" "_qs);
}

// The entries of the man page: a ".TP" followed by a line of names.
std::map<QString, Shown> manual_entries()
{
    static const QRegularExpression head(QStringLiteral(R"(^(?:-(\S), )?--([a-z0-9-]+)(?: (.+))?$)"));
    std::map<QString, Shown> entries;
    const QStringList lines = QString::fromStdString(manual_page_text()).split(u'\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i] != u".TP")
            continue;
        // The markup goes first, since the pattern expects plain dashes and roff may write them as
        // "\-".
        const auto match = head.match(plain_roff(lines[i + 1]));
        if (!match.hasMatch())
            continue;
        QString name = match.captured(2);
        if (entries.count(name))
            name += QStringLiteral("#2");
        Shown& entry = entries[name];
        entry = { match.captured(1), match.captured(3), {} };
        // The text runs up to the next line that starts with a dot, which is a roff request.
        for (qsizetype k = i + 2; k < lines.size() && !lines[k].startsWith(u'.'); ++k)
            entry.text += u' ' + plain_roff(lines[k]);
    }
    return entries;
}

QString value_shown(const OptionDef& option, bool listed_choices)
{
    if (!listed_choices)
        return QString::fromUtf8(option.value_name.data(), qsizetype(option.value_name.size()));
    QStringList choices;
    for (const std::string_view choice : option.choices)
        choices << QString::fromUtf8(choice.data(), qsizetype(choice.size()));
    return choices.join(u'|');
}

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// "(default: V)", or V shortly before "the default" or "(default)".
bool states_default(const QString& text, const QString& value)
{
    const QString word = QRegularExpression::escape(value);
    // With the value 75, "75 (default)" matches but "175 (default)" does not, because no word
    // character may stand before the value. The gap may hold 40 characters but no colon or
    // semicolon, which keeps a "default" in another clause from counting.
    const QRegularExpression stated(
        u"default: "_qs + word + u"|(^|[^\\w{])"_qs + word + u"[^:;]{0,40}\\bdefault[;)]"_qs);
    return stated.match(text).hasMatch();
}

// Ranges that --help and the man page leave to the error message.
const std::set<std::string_view> kRangesUnstated { "margin", "font-index", "resize" };

} // namespace

class TestOptionTable : public QObject {
    Q_OBJECT

private slots:
    void names_are_unique()
    {
        std::set<std::string_view> longs;
        std::set<char> shorts;
        for (const OptionDef& option : option_table()) {
            QVERIFY2(longs.insert(option.long_name).second, option.long_name.data());
            QVERIFY2(option.short_name == 0 || shorts.insert(option.short_name).second, option.long_name.data());
            // This compares addresses: the lookup has to return the entry in the table itself, not
            // an equal copy.
            QCOMPARE(find_option(option.long_name), &option);
            QVERIFY(option.apply);
            QCOMPARE(option.kind == ValueKind::Flag, option.value_name.empty());
            QCOMPARE(option.kind == ValueKind::Choice, !option.choices.empty());
        }
        QCOMPARE(find_option("no-such-option"), nullptr);
    }

    void help_and_manual_list_the_table_data()
    {
        QTest::addColumn<bool>("manual");
        QTest::newRow("--help") << false;
        QTest::newRow("man page") << true;
    }
    // Each option with its names, value, range and default, and nothing the table lacks.
    void help_and_manual_list_the_table()
    {
        QFETCH(bool, manual);
        std::map<QString, Shown> entries = manual ? manual_entries() : help_entries();
        for (const OptionDef& option : option_table()) {
            const QString name = qs(option.long_name);
            // The second pass looks up the alternative form under "name#2"; default and other
            // details of the value are taken from other_form there.
            for (const bool other : { false, true }) {
                if (other && !option.other_form)
                    continue;
                const QString key = other ? name + QStringLiteral("#2") : name;
                const auto found = entries.find(key);
                QVERIFY2(found != entries.end(), qPrintable(key));
                const Shown& shown = found->second;
                QCOMPARE(shown.short_name, option.short_name ? QString(QChar(option.short_name)) : QString());
                const QString value = other ? qs(option.other_form->value_name)
                                            : value_shown(option, manual && option.manual_lists_choices);
                QCOMPARE(shown.value, value);
                if (!other && !option.default_value.empty())
                    QVERIFY2(states_default(shown.text, qs(option.default_value)),
                        qPrintable(key + QStringLiteral(": ") + shown.text));
                if (option.range && !kRangesUnstated.count(option.long_name))
                    for (const double bound : { option.range->low, option.range->high })
                        QVERIFY2(shown.text.contains(QString::fromStdString(number_text(bound))),
                            qPrintable(key + QStringLiteral(": ") + shown.text));
                // Erased last, because shown refers into this entry.
                entries.erase(found);
            }
        }
        QVERIFY2(entries.empty(), entries.empty() ? "" : qPrintable(entries.begin()->first));
    }
};

QTEST_GUILESS_MAIN(TestOptionTable)
#include "test_option_table.moc"
