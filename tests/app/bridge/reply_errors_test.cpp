// The offline error dialog's decision, the error names and the reply log
// lines, as tables.
#include "app/bridge/reply_errors.h"
#include "app/bridge/reply_log.h"
#include "tests/support/param_name.h"

#include <gtest/gtest.h>

#include <QMetaEnum>
#include <QNetworkReply>

#include <ostream>
#include <set>

namespace {

using ConnectGlobals::ReplyErrorDecision;

// The content-server base given to showReplyError. Only addresses under it can open the dialog: in
// the Exemptions rows, a qrc page, another path on the same host and another host all stay quiet
// whatever their status.
const QString contentUrl = QStringLiteral("https://content.ravo.test/contentserver");
// An address under contentUrl that is not a picture, json or translation file, so rows that use it
// reach the status and error rules.
const char* const page = "https://content.ravo.test/contentserver/ui/index.html";
// Expected button script for most dialogs: sync again plus close. The settings script below swaps
// close for network settings and is expected for the 305 and 407 texts.
const char* const close = "errorDlgValues.buttons.syncagain=1;errorDlgValues.buttons.close=1;";
const char* const settings =
    "errorDlgValues.buttons.syncagain=1;errorDlgValues.buttons.networksettings=1;";

// One table row: the reply's HTTP status, its QNetworkReply error code, its address and the
// expected decision. A null textId means the decision must be quiet, and its buttons are then not
// checked. logLine is compared in every row.
struct DecisionCase {
    int status;
    int error;
    const char* address;
    const char* textId;  // nullptr: quiet
    const char* buttons; // with textId
    const char* logLine; // "" when none
};

// gtest finds this overload by argument lookup when it prints a parameter, so a failing row shows
// its status, error and address instead of raw bytes.
void PrintTo(const DecisionCase& c, std::ostream* os)
{
    *os << "status " << c.status << " error " << c.error << " " << c.address;
}

class ReplyErrorTable : public ::testing::TestWithParam<DecisionCase> {};

// Checks the log line before anything else, because a quiet decision can still log: the picture
// row with error 2 is quiet but logs unlistedTwo.
TEST_P(ReplyErrorTable, Decision)
{
    const DecisionCase& c = GetParam();
    const ReplyErrorDecision decision = ConnectGlobals::showReplyError(
        c.status, c.error, QString::fromLatin1(c.address), contentUrl);
    EXPECT_EQ(decision.logLine, QString::fromLatin1(c.logLine));
    // Quiet rows end here; textId, buttons and script are not checked for them.
    if (!c.textId) {
        EXPECT_TRUE(decision.quiet);
        return;
    }
    EXPECT_FALSE(decision.quiet);
    EXPECT_EQ(decision.textId, QString::fromLatin1(c.textId));
    EXPECT_EQ(decision.buttons, QString::fromLatin1(c.buttons));
    // Every dialog runs the same page script; what differs is carried in textId and buttons.
    EXPECT_EQ(decision.script, QStringLiteral("App.syncMain.errorCase();"));
}

const char* const noNetwork = "error_nonetworkconnection";
// The log line for error 2. Code 2 is outside the set the reply log names, so networkErrorName
// gives the bare number, as the NetworkErrorName test requires.
const char* const unlistedTwo = "No error defined for this code. req error: 2";

// Rows that must stay quiet: addresses outside contentUrl, statuses 200 to 304 without an error,
// and pictures, json and translations. The single sign-on path is exempt for the pairs 503/403,
// 504/499 and 0/5, but 500/401 on it still opens the dialog.
INSTANTIATE_TEST_SUITE_P(
    Exemptions, ReplyErrorTable,
    ::testing::Values(
        // Only content-server addresses open the dialog.
        DecisionCase{404, 203, "qrc:/resources/ui/index.html", nullptr, nullptr, ""},
        DecisionCase{500, 401, "https://content.ravo.test/v2/users", nullptr, nullptr, ""},
        DecisionCase{0, 3, "https://www.ravo.test/", nullptr, nullptr, ""},
        DecisionCase{302, 0, page, nullptr, nullptr, ""},
        DecisionCase{304, 0, page, nullptr, nullptr, ""},
        DecisionCase{200, 0, page, nullptr, nullptr, ""},
        DecisionCase{300, 0, page, nullptr, nullptr, ""},
        DecisionCase{0, 0, page, nullptr, nullptr, ""},
        DecisionCase{404, 203, "https://content.ravo.test/contentserver/img/a.png", nullptr,
                     nullptr, ""},
        DecisionCase{404, 203, "https://content.ravo.test/contentserver/img/a.jpg", nullptr,
                     nullptr, ""},
        DecisionCase{404, 203, "https://content.ravo.test/contentserver/img/a.gif", nullptr,
                     nullptr, ""},
        DecisionCase{404, 203, "https://content.ravo.test/contentserver/data.json", nullptr,
                     nullptr, ""},
        DecisionCase{404, 203, "https://content.ravo.test/contentserver/tr/translation_en", nullptr,
                     nullptr, ""},
        DecisionCase{0, 3, "https://content.ravo.test/contentserver/tr/translation_en", nullptr,
                     nullptr, ""},
        DecisionCase{503, 403, "https://content.ravo.test/contentserver/login/sso/x", nullptr,
                     nullptr, ""},
        DecisionCase{504, 499, "https://content.ravo.test/contentserver/login/sso/x", nullptr,
                     nullptr, ""},
        DecisionCase{0, 5, "https://content.ravo.test/contentserver/login/sso/x", nullptr, nullptr,
                     ""},
        // Not exempt: another status on the single sign-on path.
        DecisionCase{500, 401, "https://content.ravo.test/contentserver/login/sso/x",
                     "error_message_400", close, ""},
        // A lost connection on a picture is quiet, after the log line.
        DecisionCase{0, 2, "https://content.ravo.test/contentserver/img/a.png", nullptr, nullptr,
                     unlistedTwo}),
    zarvo::test::printed_name());

// Status 0, so the text is chosen by the error code alone. The connection-like codes give the
// no-network text. Code 5 borrows the 503 text; codes 6 and 204 give the SSL text. Codes 101 to
// 104 and 199 give the 305 text and code 105 the 407 text, both with the settings button. Codes
// 201 and 202 give the 401 text, 203 and 301 the 400 text, and 2 the 408 text plus its log line.
INSTANTIATE_TEST_SUITE_P(
    NetworkErrors, ReplyErrorTable,
    ::testing::Values(DecisionCase{0, 1, page, noNetwork, close, ""},
                      DecisionCase{0, 3, page, noNetwork, close, ""},
                      DecisionCase{0, 4, page, noNetwork, close, ""},
                      DecisionCase{0, 7, page, noNetwork, close, ""},
                      DecisionCase{0, 99, page, noNetwork, close, ""},
                      DecisionCase{0, 205, page, noNetwork, close, ""},
                      DecisionCase{0, 299, page, noNetwork, close, ""},
                      DecisionCase{0, 302, page, noNetwork, close, ""},
                      DecisionCase{0, 399, page, noNetwork, close, ""},
                      DecisionCase{0, 5, page, "error_message_503", close, ""},
                      DecisionCase{0, 6, page, "error_message_sslhandshakefailed", close, ""},
                      DecisionCase{0, 204, page, "error_message_sslhandshakefailed", close, ""},
                      DecisionCase{0, 101, page, "error_message_305", settings, ""},
                      DecisionCase{0, 102, page, "error_message_305", settings, ""},
                      DecisionCase{0, 103, page, "error_message_305", settings, ""},
                      DecisionCase{0, 104, page, "error_message_305", settings, ""},
                      DecisionCase{0, 199, page, "error_message_305", settings, ""},
                      DecisionCase{0, 105, page, "error_message_407", settings, ""},
                      DecisionCase{0, 201, page, "error_message_401", close, ""},
                      DecisionCase{0, 202, page, "error_message_401", close, ""},
                      DecisionCase{0, 203, page, "error_message_400", close, ""},
                      DecisionCase{0, 301, page, "error_message_400", close, ""},
                      DecisionCase{0, 2, page, "error_message_408", close, unlistedTwo}),
    zarvo::test::printed_name());

// A real HTTP status picks the text whatever the error code. For example, 400, 404 and 500 all
// give error_message_400, and 502 gives the no-network text. The unlisted 418 falls back to the
// 408 text and logs the error by name, because 299 is one of the named codes.
INSTANTIATE_TEST_SUITE_P(
    HttpStatuses, ReplyErrorTable,
    ::testing::Values(DecisionCase{305, 299, page, "error_message_305", settings, ""},
                      DecisionCase{400, 302, page, "error_message_400", close, ""},
                      DecisionCase{404, 203, page, "error_message_400", close, ""},
                      DecisionCase{500, 401, page, "error_message_400", close, ""},
                      DecisionCase{401, 204, page, "error_message_401", close, ""},
                      DecisionCase{407, 105, page, "error_message_407", settings, ""},
                      DecisionCase{407, 0, page, "error_message_407", settings, ""},
                      DecisionCase{408, 299, page, "error_message_408", close, ""},
                      DecisionCase{502, 499, page, noNetwork, close, ""},
                      DecisionCase{503, 403, page, "error_message_503", close, ""},
                      DecisionCase{504, 499, page, "error_message_504", close, ""},
                      DecisionCase{
                          418, 299, page, "error_message_408", close,
                          "No error defined for this code. req error: UnknownContentError"}),
    zarvo::test::printed_name());

// A reply that failed in transfer counts as status 0 with its error, whatever
// its headers said: a cut-off 200 never passes as a success.
INSTANTIATE_TEST_SUITE_P(
    TransportErrorsAfterHeaders, ReplyErrorTable,
    ::testing::Values(DecisionCase{200, 2, page, "error_message_408", close, unlistedTwo},
                      DecisionCase{200, 5, page, "error_message_503", close, ""},
                      DecisionCase{200, 399, page, noNetwork, close, ""},
                      DecisionCase{302, 1, page, noNetwork, close, ""}),
    zarvo::test::printed_name());

// One judgedStatus row: the reply's status and error in, the status the decision uses out.
struct StatusCase {
    int status;
    int error;
    int judged;
};

// The table pins how the two inputs combine. A success with a transport error judges 0: 200 with 2
// gives 0, and 206 with 99 gives 0. An HTTP error status keeps its value: 404 with 203 gives 404.
// The same error code depends on its status: 302 beside 400 keeps 400, but beside 200 gives 0. No
// error keeps the status, so 200 with 0 gives 200 and 0 with 0 gives 0.
TEST(JudgedStatus, TransportErrorsCountAsZeroHttpMirrorsKeepTheirStatus)
{
    const StatusCase cases[] = {{200, 0, 200},   {200, 2, 0},     {200, 5, 0},     {206, 99, 0},
                                {200, 101, 0},   {200, 301, 0},   {200, 6, 0},     {404, 203, 404},
                                {401, 204, 401}, {500, 401, 500}, {503, 403, 503}, {418, 299, 418},
                                {400, 302, 400}, {407, 105, 407}, {200, 302, 0},   {0, 105, 0},
                                {0, 0, 0}};
    for (const StatusCase& c : cases) {
        // The status and error are streamed on failure, so a broken row can be told apart inside
        // the loop.
        EXPECT_EQ(ConnectGlobals::judgedStatus(c.status, c.error), c.judged)
            << c.status << " " << c.error;
    }
}

// Walks every key of QNetworkReply::NetworkError through QMetaEnum. A code in the named set must
// come back as Qt's key text; every other enum value, 0 and 2 among them, must come back as its
// decimal number.
TEST(NetworkErrorName, QtsOwnNameForTheTwentyTwoCodesAndAnyOtherAsItsNumber)
{
    // The codes the reply log names; their names come from Qt's own enum.
    const std::set<int> named = {1,   3,   4,   5,   6,   7,   99,  101, 102, 103, 104,
                                 105, 199, 201, 202, 203, 204, 205, 299, 301, 302, 399};
    const QMetaEnum errors = QMetaEnum::fromType<QNetworkReply::NetworkError>();
    std::set<int> seen;
    for (int i = 0; i < errors.keyCount(); ++i) {
        const int code = errors.value(i);
        const QString expected =
            named.count(code) != 0 ? QString::fromLatin1(errors.key(i)) : QString::number(code);
        EXPECT_EQ(ConnectGlobals::networkErrorName(code).toStdString(), expected.toStdString())
            << errors.key(i);
        seen.insert(code);
    }
    // Guards the list itself: each of the 22 named codes must have been met as a value of the enum
    // above.
    for (int code : named)
        EXPECT_EQ(seen.count(code), 1U) << code << " is no QNetworkReply::NetworkError";
    // Values outside the enum, negative or large, and also 0 and 2, are named by their number.
    for (int code : {0, 2, -1, 400, 100000})
        EXPECT_EQ(ConnectGlobals::networkErrorName(code), QString::number(code));
}

// A log line carries the path only, so host and "?x=1" are dropped, then the status, reason and
// error name, or 0 for no error. In these rows the redirect target is appended for 302 but not for
// 301. A plain 200 logs nothing.
TEST(ReplyLogLine, FormatRedirectAndQuietAddresses)
{
    const QUrl address(QStringLiteral("https://content.ravo.test/v2/users?x=1"));
    EXPECT_EQ(ConnectGlobals::replyLogLine(address, 404, QStringLiteral("Not Found"), 203, QUrl()),
              QStringLiteral("Reply: /v2/users, status: 404, reason: Not Found, "
                             "ContentNotFoundError"));
    EXPECT_EQ(ConnectGlobals::replyLogLine(address, 302, QStringLiteral("Found"), 0,
                                           QUrl(QStringLiteral("https://www.ravo.test/a"))),
              QStringLiteral("Reply: /v2/users, status: 302, reason: Found, 0, redirected to: "
                             "https://www.ravo.test/a"));
    EXPECT_EQ(ConnectGlobals::replyLogLine(address, 301, QStringLiteral("Moved"), 0,
                                           QUrl(QStringLiteral("https://www.ravo.test/a"))),
              QStringLiteral("Reply: /v2/users, status: 301, reason: Moved, 0"));
    EXPECT_TRUE(
        ConnectGlobals::replyLogLine(address, 200, QStringLiteral("OK"), 0, QUrl()).isEmpty());
    // Quiet addresses (qrc, pictures, json, translations) log nothing even for a 404 with an
    // error.
    for (const char* quiet :
         {"qrc:/resources/ui/index.html", "https://content.ravo.test/a.png",
          "https://content.ravo.test/a.jpg", "https://content.ravo.test/a.gif",
          "https://content.ravo.test/a.json", "https://content.ravo.test/tr/translation_de"}) {
        EXPECT_TRUE(ConnectGlobals::replyLogLine(QUrl(QString::fromLatin1(quiet)), 404,
                                                 QStringLiteral("Not Found"), 203, QUrl())
                        .isEmpty())
            << quiet;
    }
}

// A worked cut: the body "a\tb\r\nc", a NUL and 200 'x' lose their control characters to "abc"
// plus 200 'x'. That is then cut to 150 characters (3 + 147) and "..." is added.
TEST(ReplyContentLogLine, ControlCharactersRemovedAndCutTo150)
{
    const QString address = QStringLiteral("https://content.ravo.test/v2/users");
    QByteArray body("a\tb\r\nc");
    body.append('\0');
    body.append(QByteArray(200, 'x'));
    const QString expected =
        QStringLiteral("Content:\n abc") + QString(147, QLatin1Char('x')) + QStringLiteral("...");
    // Status 404 logs without the force flag; the call below with status 0 logs only because its
    // fourth argument forces it.
    EXPECT_EQ(ConnectGlobals::replyContentLogLine(address, body, 404, false), expected);
    // Forced by an error below 300; nothing for a success or an empty text.
    EXPECT_EQ(ConnectGlobals::replyContentLogLine(address, "short", 0, true),
              QStringLiteral("Content:\n short..."));
    EXPECT_TRUE(ConnectGlobals::replyContentLogLine(address, "short", 200, false).isEmpty());
    // A body made only of control characters is empty once cleaned, so nothing is logged even for
    // a 500.
    EXPECT_TRUE(ConnectGlobals::replyContentLogLine(address, "\r\n\t", 500, false).isEmpty());
    EXPECT_TRUE(ConnectGlobals::replyContentLogLine(
                    QStringLiteral("https://content.ravo.test/a.json"), "short", 500, true)
                    .isEmpty());
}

} // namespace
