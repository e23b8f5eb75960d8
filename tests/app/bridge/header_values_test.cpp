// Text a page gives never becomes a header line of the program's requests:
// every argument that lands in a header, the login key and the language
// setting, each with a line break or NUL inside, against the fake web
// service.
#include "tests/app/bridge/download_fixture.h"

#include "app/bridge/download_rules.h"
#include "connectlib/common/common.h"

#include <QNetworkRequest>
#include <QSettings>

#include <tuple>

namespace {

using ConnectLib::Common;
using RavoSync::Test::DownloadTest;
using RavoSync::Test::FakeRequest;

// Base URL for every request. The fake service records paths with the /v2 prefix, which the path
// checks below match: serviceBase + "/sentinel" arrives as "/v2/sentinel".
const QString serviceBase = QStringLiteral("https://content.ravo.test/v2");
// A whole header line to smuggle in. If any breaker split a header, the service would record an
// X-Injected header, which expectNothingInjected looks for on every request.
const QString injected = QStringLiteral("X-Injected: yes");

// A control character that would end a header line, or cut it short.
struct Breaker {
    const char* name;
    char16_t first;
    char16_t second; // 0: none
    // Builds a one- or two-character string. first is always kept, even u'\0', so the Nul row
    // gives a string of length 1 holding NUL, not an empty string. second is added only when
    // nonzero, so CrLf gives two characters and Cr gives one.
    QString text() const
    {
        QString out{QChar(first)};
        if (second)
            out += QChar(second);
        return out;
    }
};

// Four breakers. Combined with the 14 header rows this gives 56 HeaderText cases, and with the two
// language sources, 8 LanguageText cases.
const Breaker breakers[] = {
    {"CrLf", u'\r', u'\n'},
    {"Cr", u'\r', 0},
    {"Lf", u'\n', 0},
    {"Nul", u'\0', 0},
};

// How the page learns a request was refused.
enum class Answer {
    TransferFail, // SIGNAL_fail with status "0", as for a reply that never answered
    DownloadFail, // false and SIGNAL_fail with INVALID_PARAMETER
    False,        // false only
};

// One argument a page gives that the bridge puts into a header.
struct HeaderRow {
    const char* name;
    const char* header;
    // Selects which branch of the test's switch checks the refusal, and whether the final answer
    // count is 1 or 2.
    Answer answer;
    // Starts the request with value in the argument; the slot's answer
    // (true for the slots that answer nothing).
    bool (*start)(JsObject& bridge, const QString& value);
};

// Every row targets this one path, so requestsFor("/v2/h.zip") staying at 0 shows that no row's
// request left the program, whichever slot it used.
const QString url = serviceBase + QStringLiteral("/h.zip");
const QString any = QStringLiteral("*/*");
const QString type = QStringLiteral("application/x-protobuf");
// Clean values for the arguments not under test, so in each row only one argument carries the
// breaker.
const QString body = QStringLiteral("AAEC");

// The login key a page may store, with value appended.
void spoilKey(JsObject& bridge, const QString& value)
{
    // Appending instead of replacing keeps the stored key as its prefix, so the Authorization
    // header would carry the real key, then the breaker, then the injected line.
    const QString key = QStringLiteral("login_api_encoded_key");
    bridge.SLOT_saveVariable(key, bridge.SLOT_getVariable(key) + value);
}

// Each row puts value into exactly one argument. Lambdas for slots that return nothing return
// true, so the returned value is checked only for the DownloadFail and False rows.
const HeaderRow headerRows[] = {
    {"readBinaryFromRemote_acceptType", "Accept", Answer::TransferFail,
     [](JsObject& b, const QString& v) {
         b.SLOT_readBinaryFromRemote(url, QStringLiteral("GET"), v, false, QStringLiteral("true"));
         return true;
     }},
    {"readBinary_acceptType", "Accept", Answer::TransferFail,
     [](JsObject& b, const QString& v) {
         b.SLOT_readBinary(url, QStringLiteral("GET"), v);
         return true;
     }},
    {"writeBinaryToRemote_contentType", "Content-Type", Answer::TransferFail,
     [](JsObject& b, const QString& v) {
         // The same slot appears three times, with the value moved from content type to accept
         // type to content encoding.
         b.SLOT_writeBinaryToRemote(url, QStringLiteral("PUT"), body, v, any, QString());
         return true;
     }},
    {"writeBinaryToRemote_acceptType", "Accept", Answer::TransferFail,
     [](JsObject& b, const QString& v) {
         b.SLOT_writeBinaryToRemote(url, QStringLiteral("PUT"), body, type, v, QString());
         return true;
     }},
    {"writeBinaryToRemote_contentEncoding", "Content-Encoding", Answer::TransferFail,
     [](JsObject& b, const QString& v) {
         b.SLOT_writeBinaryToRemote(url, QStringLiteral("POST"), body, type, any, v);
         return true;
     }},
    {"writeBinary_contentType", "Content-Type", Answer::TransferFail,
     [](JsObject& b, const QString& v) {
         b.SLOT_writeBinary(url, QStringLiteral("PUT"), body, v, any, QString());
         return true;
     }},
    {"writeBinary_acceptType", "Accept", Answer::TransferFail,
     [](JsObject& b, const QString& v) {
         b.SLOT_writeBinary(url, QStringLiteral("PUT"), body, type, v, QString());
         return true;
     }},
    {"writeBinary_contentEncoding", "Content-Encoding", Answer::TransferFail,
     [](JsObject& b, const QString& v) {
         b.SLOT_writeBinary(url, QStringLiteral("POST"), body, type, any, v);
         return true;
     }},
    {"downloadFile_contentType", "Content-Type", Answer::DownloadFail,
     [](JsObject& b, const QString& v) {
         // The slot's own boolean is returned, and the test expects false for a refused value.
         return b.SLOT_downloadFile(url, QStringLiteral("GET"), v, any, QStringLiteral("true"));
     }},
    {"downloadFile_acceptType", "Accept", Answer::DownloadFail,
     [](JsObject& b, const QString& v) {
         return b.SLOT_downloadFile(url, QStringLiteral("GET"), type, v, QStringLiteral("true"));
     }},
    {"loginKey_readBinary", "Authorization", Answer::TransferFail,
     [](JsObject& b, const QString& v) {
         // The key is spoiled before the call, so the slot reads the modified stored key when it
         // builds its Authorization header.
         spoilKey(b, v);
         b.SLOT_readBinary(url, QStringLiteral("GET"), any);
         return true;
     }},
    {"loginKey_writeBinary", "Authorization", Answer::TransferFail,
     [](JsObject& b, const QString& v) {
         spoilKey(b, v);
         b.SLOT_writeBinary(url, QStringLiteral("PUT"), body, type, any, QString());
         return true;
     }},
    {"loginKey_downloadFile", "Authorization", Answer::DownloadFail,
     [](JsObject& b, const QString& v) {
         spoilKey(b, v);
         return b.SLOT_downloadFile(url, QStringLiteral("GET"), type, any, QStringLiteral("true"));
     }},
    {"loginKey_downloadFirmware", "Authorization", Answer::False,
     [](JsObject& b, const QString& v) {
         spoilKey(b, v);
         // This slot takes only the URL, so the stored key is the one way for page text to reach
         // its headers.
         return b.SLOT_downloadFirmware(url);
     }},
};

class Headers : public DownloadTest {
protected:
    // Sums four signals, so any kind of answer counts. For example, one SIGNAL_fail plus one
    // SIGNAL_fileRead gives 2.
    int pageAnswers() const
    {
        int count = 0;
        for (const char* name :
             {"SIGNAL_fail", "SIGNAL_fileRead", "SIGNAL_fileWritten", "SIGNAL_showOfflineDialog"})
            count += emitted(QString::fromLatin1(name)).size();
        return count;
    }
    // A clean request after the one under test, once the service has it:
    // what went out before it has arrived too.
    void sendSentinel()
    {
        // A baseline, so the wait below needs one new answer rather than any answer at all.
        const int before = pageAnswers();
        m_bridge->SLOT_readBinary(serviceBase + QStringLiteral("/sentinel"), QStringLiteral("GET"),
                                  any);
        // An ASSERT in this void helper returns only from the helper, and the calling test body
        // goes on to its remaining checks.
        ASSERT_TRUE(m_web->waitForRequest(
            [](const FakeRequest& r) { return r.path == QLatin1String("/v2/sentinel"); }));
        ASSERT_TRUE(ConnectLib::Test::processUntil([&] { return pageAnswers() > before; }, 20000));
    }
    void expectNothingInjected()
    {
        // Checks every recorded request, including the sentinel and any baseline request, not just
        // the one under test. The path is printed on failure.
        for (const FakeRequest& request : m_web->requests())
            EXPECT_FALSE(request.hasHeader(QStringLiteral("X-Injected")))
                << request.path.toStdString();
    }
};

class HeaderText : public Headers,
                   public ::testing::WithParamInterface<std::tuple<HeaderRow, Breaker>> {};

TEST_P(HeaderText, IsRefusedBeforeTheRequestLeaves)
{
    const HeaderRow& row = std::get<0>(GetParam());
    const Breaker& breaker = std::get<1>(GetParam());
    // A catch-all route answering "ok" means any request that reached the service would succeed,
    // so a failure can only come from the program refusing it.
    m_web->setRoutes({rule(QStringLiteral("*"), {{QStringLiteral("body"), QStringLiteral("ok")}})});

    const QString keyName = QStringLiteral("login_api_encoded_key");
    // Kept so the key can be put back after the row has appended to it.
    const QString key = m_bridge->SLOT_getVariable(keyName);
    // With CrLf, this gives "text/plain\r\nX-Injected: yes", which, written raw, would become a
    // second header line.
    const QString value = QStringLiteral("text/plain") + breaker.text() + injected;
    const bool answered = row.start(*m_bridge, value);
    // Checked on to the end: a request that went out shows what it carried.
    QList<QVariantList> fails;
    switch (row.answer) {
    case Answer::TransferFail:
        // TransferFail rows answer asynchronously: the slot returns nothing and the failure
        // arrives later, so the event loop runs until an answer shows.
        EXPECT_TRUE(ConnectLib::Test::processUntil([&] { return pageAnswers() > 0; }, 20000));
        // The argument list expected for SIGNAL_fail: empty first and third arguments, and status
        // "0".
        fails = {{QString(), QStringLiteral("0"), QString()}};
        break;
    case Answer::DownloadFail:
        // DownloadFail rows answer synchronously: the slot returns false, and its fail has already
        // been emitted.
        EXPECT_FALSE(answered);
        fails = {{QString(), QStringLiteral("INVALID_PARAMETER"), QString()}};
        break;
    case Answer::False:
        EXPECT_FALSE(answered);
        break;
    }
    // Compares the whole list, so a second fail for the same request also fails the test.
    EXPECT_EQ(emitted(QStringLiteral("SIGNAL_fail")), fails);
    // The message names the header, for example "Authorization" in the loginKey rows. This shows
    // the refusal came from the header check and not from some other failure.
    EXPECT_TRUE(m_log.contains(QStringLiteral("Request refused, control character in header: ") +
                               QLatin1String(row.header)));

    // The key is the program's again for the clean request.
    m_bridge->SLOT_saveVariable(keyName, key);
    // The key was restored just above; otherwise the sentinel's own Authorization header would be
    // refused too, and it would never arrive.
    sendSentinel();
    // No request for h.zip ever reached the service, so the refusal happened before sending.
    EXPECT_EQ(requestsFor(QStringLiteral("/v2/h.zip")), 0);
    expectNothingInjected();
    // The refusal's answer, if any, and the sentinel's.
    EXPECT_EQ(pageAnswers(), row.answer == Answer::False ? 1 : 2);
}

// Names each case by joining the row and breaker names, for example "loginKey_readBinary_CrLf".
INSTANTIATE_TEST_SUITE_P(Table, HeaderText,
                         ::testing::Combine(::testing::ValuesIn(headerRows),
                                            ::testing::ValuesIn(breakers)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + '_' +
                                    std::get<1>(info.param).name;
                         });

// The language a page writes, or one found in the settings file, goes into
// the headers of the bridge's requests and of the pages' own.
enum class LanguageSource { WrittenByAPage, StoredBefore };

class LanguageText : public Headers,
                     public ::testing::WithParamInterface<std::tuple<LanguageSource, Breaker>> {
protected:
    void TearDown() override
    {
        // The language lives in the shared settings and would carry into later tests, so it is
        // cleared before the base teardown runs.
        Common::setSettingsValue(QStringLiteral("language"), QString());
        Headers::TearDown();
    }
};

TEST_P(LanguageText, NeverReachesAHeader)
{
    const bool byPage = std::get<0>(GetParam()) == LanguageSource::WrittenByAPage;
    // With Lf, this gives "de\nX-Injected: yes".
    const QString value = QStringLiteral("de") + std::get<1>(GetParam()).text() + injected;
    m_web->setRoutes({rule(QStringLiteral("*"), {{QStringLiteral("body"), QStringLiteral("ok")}})});

    // What a request carries without a language.
    Common::setSettingsValue(QStringLiteral("language"), QString());
    // Records the Accept-Language header sent with an empty setting. This is the expected header
    // when the stored language must be ignored.
    m_bridge->SLOT_readBinary(serviceBase + QStringLiteral("/none"), QStringLiteral("GET"), any);
    FakeRequest none;
    ASSERT_TRUE(m_web->waitForRequest(
        [](const FakeRequest& r) { return r.path == QLatin1String("/v2/none"); }, 20000, &none));
    // Waiting for this answer means pageAnswers is already 1, which the later ">= 3" wait counts
    // on.
    ASSERT_TRUE(ConnectLib::Test::processUntil([&] { return pageAnswers() >= 1; }, 20000));

    // Refused when written: the language stays; ignored when read: as no
    // language at all.
    QString expected;
    // Defaults to the no-language header. Only the page-written case overrides it.
    QString expectedHeader = none.header(QStringLiteral("Accept-Language"));
    if (byPage) {
        // A known value is set first, so a refused write shows as the setting staying "fi".
        Common::setSettingsValue(QStringLiteral("language"), QStringLiteral("fi"));
        m_bridge->SLOT_saveAppSetting(QStringLiteral("language"), value);
        EXPECT_TRUE(
            m_log.contains(QStringLiteral("Setting not saved, not a language code: language")));
        // Both the loaded setting and the header of every later request must be "fi".
        expected = expectedHeader = QStringLiteral("fi");
    } else {
        // Written straight to QSettings, past saveAppSetting's check. The read side must then
        // treat it as empty: expected stays an empty QString, and the header matches the one from
        // the none request.
        QSettings store;
        store.setValue(QStringLiteral("language"), value);
        // Flushed and its status checked, so the bridge's read sees the value and a failed write
        // cannot pass as success.
        store.sync();
        ASSERT_EQ(store.status(), QSettings::NoError);
    }
    // If loadAppSetting returned the breaker, the page's setRequestHeader call below would throw,
    // and the script would return the error's name instead of "set".
    EXPECT_EQ(m_bridge->SLOT_loadAppSetting(QStringLiteral("language")), expected);

    // A page's own request takes the setting as its header.
    EXPECT_EQ(js(QStringLiteral("(function () { var x = new XMLHttpRequest();"
                                " x.open('GET', 'index.html');"
                                " try { x.setRequestHeader('Accept-Language',"
                                " JSObject.SLOT_loadAppSetting('language')); return 'set'; }"
                                " catch (e) { return e.name; } })()"))
                  .toString(),
              QStringLiteral("set"));

    // One bridge read and one download through a second bridge object, and each must carry
    // expectedHeader.
    m_bridge->SLOT_readBinary(serviceBase + QStringLiteral("/read"), QStringLiteral("GET"), any);
    EXPECT_TRUE(m_downloads->SLOT_downloadFile(
        serviceBase + QStringLiteral("/file.json"), QStringLiteral("GET"),
        QStringLiteral("application/json"), any, QStringLiteral("true")));
    // Three answers in total: the none read, this read and the download. The next check expects
    // all three as SIGNAL_fileRead, so the download also reports through that signal.
    ASSERT_TRUE(ConnectLib::Test::processUntil([&] { return pageAnswers() >= 3; }, 20000));
    EXPECT_EQ(emitted(QStringLiteral("SIGNAL_fileRead")).size(), 3);
    int seen = 0;
    // Only the read and the download are compared. The none request and the page's index.html
    // request are skipped here but still scanned by expectNothingInjected.
    for (const FakeRequest& request : m_web->requests()) {
        if (request.path != QLatin1String("/v2/read") &&
            request.path != QLatin1String("/v2/file.json"))
            continue;
        ++seen;
        EXPECT_EQ(request.header(QStringLiteral("Accept-Language")), expectedHeader)
            << request.path.toStdString();
    }
    // Each of the two paths must appear exactly once.
    EXPECT_EQ(seen, 2);
    expectNothingInjected();
}

INSTANTIATE_TEST_SUITE_P(Table, LanguageText,
                         ::testing::Combine(::testing::Values(LanguageSource::WrittenByAPage,
                                                              LanguageSource::StoredBefore),
                                            ::testing::ValuesIn(breakers)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) ==
                                                        LanguageSource::WrittenByAPage
                                                    ? "WrittenByAPage"
                                                    : "StoredBefore") +
                                    '_' + std::get<1>(info.param).name;
                         });

// The check itself: any C0 character or DEL in any header refuses; other
// text, non-ASCII included, goes.
struct ValueRow {
    const char* name;
    const char* value;
    // Given explicitly because values contain NUL. QByteArray(value, size) keeps "a\0b" as 3
    // bytes, where reading it up to the first NUL would give 1.
    int size; // bytes of value
    bool refused;
};

class HeaderValues : public ::testing::TestWithParam<ValueRow> {};

TEST_P(HeaderValues, RefusedForAControlCharacter)
{
    const ValueRow& row = GetParam();
    // A bare request with no bridge and no service, so headerRefusal is tested on its own.
    QNetworkRequest request(QUrl(QStringLiteral("https://content.ravo.test/")));
    // A clean header set alongside shows that the refusal names the offending header, not just the
    // first one.
    request.setRawHeader("Accept", "*/*");
    request.setRawHeader("X-Under-Test", QByteArray(row.value, row.size));
    // An empty QString means the request may go. Otherwise the text names X-Under-Test.
    EXPECT_EQ(ConnectGlobals::headerRefusal(request),
              row.refused ? QStringLiteral("Request refused, control character in header: "
                                           "X-Under-Test")
                          : QString());
}

// Tab, the 0x1f byte and DEL are refused like CR, LF and NUL, and Trailing shows a CR at the very
// end is caught. Empty passes, as does a longer list of media types with commas, slashes and
// semicolons. The Utf8 row is 8 bytes of multi-byte sequences with no C0 or DEL byte, and it must
// pass.
INSTANTIATE_TEST_SUITE_P(
    Table, HeaderValues,
    ::testing::Values(ValueRow{"Nul", "a\0b", 3, true}, ValueRow{"Tab", "a\tb", 3, true},
                      ValueRow{"Lf", "a\nb", 3, true}, ValueRow{"Cr", "a\rb", 3, true},
                      ValueRow{"Unit", "a\x1f", 2, true}, ValueRow{"Del", "a\x7f", 2, true},
                      ValueRow{"Trailing", "a\r", 2, true}, ValueRow{"Empty", "", 0, false},
                      ValueRow{"Types", "application/json, text/*; q=0.5", 31, false},
                      ValueRow{"Utf8", "Zo\xc3\xab \xe2\x80\xa8", 8, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
