// A name as a log line quotes it: it stays on its line, reads as what it is,
// and a backslash in it cannot pass for an escape.
#include "connectlib/logging/logged_name.h"
#include "tests/connectlib/support/ktlib_test_support.h"
#include "tests/support/param_name.h"

#include <gtest/gtest.h>

namespace ConnectLib {
namespace {

struct NameRow {
    const char* name;
    QString given;
    QString logged;
};

void PrintTo(const NameRow& row, std::ostream* os)
{
    *os << row.name;
}

class LoggedName : public ::testing::TestWithParam<NameRow> {};

TEST_P(LoggedName, EscapesWhatWouldHideOrMoveTheText)
{
    EXPECT_EQ(loggedName(GetParam().given), GetParam().logged);
}

const QChar highHalf(0xD83D);
const QChar lowHalf(0xDE00);

INSTANTIATE_TEST_SUITE_P(
    Table, LoggedName,
    ::testing::Values(
        NameRow{"plain", QStringLiteral("/home/ann/backups/0012ABCD"),
                QStringLiteral("/home/ann/backups/0012ABCD")},
        NameRow{"letters_beyond_ascii", QStringLiteral("/home/jörg/データ"),
                QStringLiteral("/home/jörg/データ")},
        // A name that holds the text of an escape is not read as one.
        NameRow{"backslashes", QStringLiteral("a\\nb\\\\c\\x41"),
                QStringLiteral("a\\\\nb\\\\\\\\c\\\\x41")},
        NameRow{"line_ends", QStringLiteral("a\nb\rc\td"), QStringLiteral("a\\nb\\rc\\td")},
        NameRow{"nul_and_controls", QString::fromUtf16(u"a\u0000b\u001Bc\u007Fd\u0085", 8),
                QStringLiteral("a\\x00b\\x1Bc\\x7Fd\\x85")},
        // Format characters turn the text around or vanish.
        NameRow{"right_to_left_override", QString::fromUtf16(u"x\u202Egpj.exe"),
                QStringLiteral("x\\u{202E}gpj.exe")},
        NameRow{"zero_width_and_bom", QString::fromUtf16(u"a\u200Bb\uFEFFc"),
                QStringLiteral("a\\u{200B}b\\u{FEFF}c")},
        NameRow{"line_and_paragraph_separators", QString::fromUtf16(u"a\u2028b\u2029c"),
                QStringLiteral("a\\u{2028}b\\u{2029}c")},
        NameRow{"pair_kept_lone_halves_escaped",
                QString(highHalf) + lowHalf + QLatin1Char('-') + highHalf + QLatin1Char('-') +
                    lowHalf,
                QString(highHalf) + lowHalf + QStringLiteral("-\\u{D83D}-\\u{DE00}")},
        NameRow{"format_character_beyond_the_first_plane", QString::fromUcs4(U"a\U000E0001b"),
                QStringLiteral("a\\u{E0001}b")}),
    zarvo::test::printed_name{});

} // namespace
} // namespace ConnectLib
