// Raw-data reads and writes through the fake web service: bodies, headers,
// credentials, cookies, the error dialog, time-outs and cut-off bodies.
#include "tests/app/bridge/web_fixture.h"

#include "app/bridge/download_rules.h"
#include "app/bridge/jsobject_p.h"
#include "app/bridge/web_transfers.h"
#include "connectlib/common/common.h"
#include "tests/support/param_name.h"

#include <QCryptographicHash>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

namespace {

using ConnectLib::Common;
using RavoSync::Test::BridgeTest;
using RavoSync::Test::contentBase;
using RavoSync::Test::FakeRequest;
using RavoSync::Test::FakeWeb;
using RavoSync::Test::serviceBase;
using RavoSync::Test::WebBridgeTest;

// The buttons string expected in the dialog for a content read that gets 404: each entry is key=1
// and ends with a semicolon, and the whole string is compared verbatim with the dialog's third
// argument.
const char* const offlineButtons =
    "errorDlgValues.buttons.syncagain=1;errorDlgValues.buttons.close=1;";
// The buttons string expected for a 407 from the content host; it differs from the offline one by
// offering network settings instead of close.
const char* const settingsButtons =
    "errorDlgValues.buttons.syncagain=1;errorDlgValues.buttons.networksettings=1;";

// Builds a binary body that a text path would spoil: four awkward bytes, including NUL, LF, CR and
// 0xff, in front of a 600-byte deterministic body, giving 604 bytes in all.
QByteArray sampleBytes()
{
    QByteArray bytes = FakeWeb::deterministicBody(600);
    // The explicit length 4 is needed because the literal starts with NUL; without it QByteArray
    // would stop at the first NUL and prepend nothing.
    bytes.prepend(QByteArray("\x00\x0a\x0d\xff", 4));
    return bytes;
}

// One row of the read table: the Content-Type the server sends, whether it gzips the body, whether
// the bridge keeps the body in its local buffer, and whether the page should get Base64.
struct ReadCase {
    const char* name;
    const char* contentType;
    bool gzip;
    bool useLocalBuffer;
    bool base64; // the page gets Base64 (else the text)
};

// gtest calls this when it prints a ReadCase, so a failure message shows the row's name rather
// than raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.name;
}

class Reads : public WebBridgeTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(Reads, BodyReachesThePageOrTheLocalBuffer)
{
    const ReadCase& c = GetParam();
    // The text case carries a non-ASCII character, so the page's string only matches if the reply
    // is decoded as UTF-8.
    const QByteArray body = c.base64 ? sampleBytes() : QByteArray("{\"name\":\"Zoë\",\"n\":1}");
    // The route takes its body as Base64 so the binary bytes survive the JSON route description;
    // an empty encoding means the body is sent uncompressed.
    m_web->setRoutes(
        {rule(QStringLiteral("/v2/read"),
              {{QStringLiteral("bodyBase64"), QString::fromLatin1(body.toBase64())},
               {QStringLiteral("headers"),
                QJsonObject{{QStringLiteral("Content-Type"), QString::fromLatin1(c.contentType)}}},
               {QStringLiteral("encoding"), c.gzip ? QStringLiteral("gzip") : QString()}})});

    // Arguments are the address, the method, the Accept value, whether to keep the body in the
    // local buffer, and whether to show the error dialog.
    m_bridge->SLOT_readBinaryFromRemote(serviceBase + QStringLiteral("/read"),
                                        QStringLiteral("POST"), QStringLiteral("application/x-any"),
                                        c.useLocalBuffer, QStringLiteral("true"));
    // Waits until one transfer has finished, successfully or not, before any signal is inspected.
    ASSERT_TRUE(waitForCompletions(1));
    ASSERT_EQ(m_read->count(), 1);
    // The read signal carries the data for the page first, then the HTTP status as text, then a
    // third value that is empty on success.
    const QList<QVariant> arguments = m_read->first();
    EXPECT_EQ(arguments.at(1).toString(), QStringLiteral("200"));
    EXPECT_EQ(arguments.at(2).toString(), QString());
    if (c.useLocalBuffer) {
        // With the local buffer in use, the page gets an empty string and the bytes stay inside
        // the bridge.
        EXPECT_EQ(arguments.at(0).toString(), QString());
        // The buffer's bytes go to the device unchanged.
        m_bridge->SLOT_writeToLocal(QStringLiteral("/U/0/X.BPB"), QString(), QStringLiteral("true"),
                                    true);
        // The stub records each device call; the second argument of the latest call holds the
        // bytes that were written.
        ASSERT_FALSE(m_stub->calls().isEmpty());
        EXPECT_EQ(m_stub->calls().last().arguments.at(1).toByteArray(), body);
    } else if (c.base64) {
        // Binary content reaches the page as Base64, so decoding it must give back all 604 bytes
        // exactly.
        EXPECT_EQ(QByteArray::fromBase64(arguments.at(0).toString().toLatin1()), body);
    } else {
        EXPECT_EQ(arguments.at(0).toString(), QString::fromUtf8(body));
    }
    // Reads are always GET, whatever the method argument says.
    FakeRequest request;
    // Waits up to 20000 ms for the fake server to log a request on this path and copies that
    // request out.
    ASSERT_TRUE(m_web->waitForRequest([](const FakeRequest& r) { return r.path == "/v2/read"; },
                                      20000, &request));
    // POST was passed in, yet the wire shows GET.
    EXPECT_EQ(request.method, QStringLiteral("GET"));
    // The Accept argument of the slot is sent unchanged as the Accept header.
    EXPECT_EQ(request.header(QStringLiteral("Accept")), QStringLiteral("application/x-any"));
    // The page variable keeps the address as the page gave it, not the server path that the
    // request reached.
    EXPECT_EQ(m_bridge->SLOT_getVariable(QStringLiteral("replyurl")),
              serviceBase + QStringLiteral("/read"));
}

// Four rows: binary protobuf to the page, JSON text to the page, protobuf into the local buffer,
// and a gzipped body with a custom content type.
INSTANTIATE_TEST_SUITE_P(
    Table, Reads,
    ::testing::Values(ReadCase{"protobuf", "application/x-protobuf", false, false, true},
                      ReadCase{"json", "application/json", false, false, false},
                      ReadCase{"localBuffer", "application/x-protobuf", false, true, true},
                      ReadCase{"gzip", "application/x-zarvo-map", true, false, true}),
    zarvo::test::printed_name());

// One row of the write table; the method is what the page asks for, and contentEncoding is empty
// when no Content-Encoding header should be sent.
struct WriteCase {
    const char* method;
    const char* sent; // the method on the wire
    const char* contentEncoding;
};

class Writes : public WebBridgeTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(Writes, BodyArrivesByteExactWithTheHeaders)
{
    const WriteCase& c = GetParam();
    // The language setting is expected to come back as the Accept-Language header on the write.
    Common::setSettingsValue(QStringLiteral("language"), QStringLiteral("fi"));
    // The server answers with 201, a Location header and a small Base64 body, so the status, the
    // header and the reply data can each be checked.
    m_web->setRoutes({rule(
        QStringLiteral("/v2/write"),
        {{QStringLiteral("status"), 201},
         {QStringLiteral("headers"),
          QJsonObject{{QStringLiteral("Content-Type"), QStringLiteral("application/x-protobuf")},
                      {QStringLiteral("Location"), serviceBase + QStringLiteral("/items/7")}}},
         {QStringLiteral("bodyBase64"), QStringLiteral("AAEC")}})});
    // The body is 70000 + 604 = 70604 bytes, large enough to span many network reads, and it ends
    // in the awkward bytes; the server keeps only its length and SHA-256.
    const QByteArray body = FakeWeb::deterministicBody(70000) + sampleBytes();

    // Arguments are the address, the method, the body as Base64, the Content-Type, the Accept
    // value and the Content-Encoding.
    m_bridge->SLOT_writeBinaryToRemote(
        serviceBase + QStringLiteral("/write"), QString::fromLatin1(c.method),
        QString::fromLatin1(body.toBase64()), QStringLiteral("application/x-protobuf"),
        QStringLiteral("application/json"), QString::fromLatin1(c.contentEncoding));
    ASSERT_TRUE(waitForCompletions(1));
    ASSERT_EQ(m_written->count(), 1);
    // The reply body reaches the page in Base64, the same text the route was given.
    EXPECT_EQ(m_written->first().at(0).toString(), QStringLiteral("AAEC"));
    EXPECT_EQ(m_written->first().at(1).toString(), QStringLiteral("201"));
    // The Location header of the reply is saved as a page variable of the same name.
    EXPECT_EQ(m_bridge->SLOT_getVariable(QStringLiteral("Location")),
              serviceBase + QStringLiteral("/items/7"));

    FakeRequest request;
    ASSERT_TRUE(m_web->waitForRequest([](const FakeRequest& r) { return r.path == "/v2/write"; },
                                      20000, &request));
    // The PATCH row expects POST on the wire.
    EXPECT_EQ(request.method, QString::fromLatin1(c.sent));
    // Length and hash together show that the decoded body arrived byte for byte.
    EXPECT_EQ(request.bodyLength, body.size());
    EXPECT_EQ(
        request.bodySha256,
        QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(request.header(QStringLiteral("Accept")), QStringLiteral("application/json"));
    EXPECT_EQ(request.header(QStringLiteral("Accept-Language")), QStringLiteral("fi"));
    EXPECT_EQ(request.header(QStringLiteral("Content-Type")),
              QStringLiteral("application/x-protobuf"));
    // The header must be absent when the row's encoding is empty and present otherwise; the next
    // check then expects an empty value for an absent header.
    EXPECT_EQ(request.hasHeader(QStringLiteral("Content-Encoding")), *c.contentEncoding != '\0');
    EXPECT_EQ(request.header(QStringLiteral("Content-Encoding")),
              QString::fromLatin1(c.contentEncoding));
}

// Three rows, each named after the requested method.
INSTANTIATE_TEST_SUITE_P(Table, Writes,
                         ::testing::Values(WriteCase{"PUT", "PUT", ""},
                                           WriteCase{"POST", "POST", "gzip"},
                                           WriteCase{"PATCH", "POST", ""}),
                         [](const auto& info) { return std::string(info.param.method); });

class Transfers : public WebBridgeTest {};

TEST_F(Transfers, LocationIsStoredFromAnErrorStatusToo)
{
    m_web->setRoutes(
        {rule(QStringLiteral("/v2/bad"),
              {{QStringLiteral("status"), 400},
               {QStringLiteral("headers"),
                QJsonObject{{QStringLiteral("Location"), serviceBase + QStringLiteral("/why")}}},
               {QStringLiteral("body"), QStringLiteral("bad request")}})});
    // This write overload takes no Content-Encoding argument.
    m_bridge->SLOT_writeBinary(serviceBase + QStringLiteral("/bad"), QStringLiteral("POST"),
                               QStringLiteral("AAEC"), QStringLiteral("application/x-protobuf"),
                               QStringLiteral("application/x-protobuf"));
    ASSERT_TRUE(waitForCompletions(1));
    ASSERT_EQ(m_fail->count(), 1);
    EXPECT_EQ(m_fail->first().at(1).toString(), QStringLiteral("400"));
    EXPECT_EQ(m_bridge->SLOT_getVariable(QStringLiteral("Location")),
              serviceBase + QStringLiteral("/why"));
    // A failure on a service path goes to the fail signal, never to the dialog.
    EXPECT_EQ(m_dialog->count(), 0);
    // The log names the path, the status and the reason phrase, then shows the start of the body
    // followed by an ellipsis.
    EXPECT_TRUE(m_log.contains(QStringLiteral("Reply: /v2/bad, status: 400, reason: Bad Request")));
    EXPECT_TRUE(m_log.contains(QStringLiteral("Content:\n bad request...")));
}

// An address to read and whether the Authorization header must reach it.
struct AuthorizationCase {
    const char* address;
    bool sent;
};

TEST_F(Transfers, AuthorizationGoesOnlyToOurHostsOverHttps)
{
    // Page variables name no service of ours.
    m_bridge->SLOT_saveVariable(QStringLiteral("syncUrl"),
                                QStringLiteral("https://sync.zarvo.test/api/"));
    m_bridge->SLOT_saveVariable(QStringLiteral("cfurl"), QStringLiteral("https://cdn.zarvo.test"));
    // Only https on the service hosts at their default port gets the header; another port, plain
    // http, other hosts and a host that merely starts with a known name are all refused.
    const AuthorizationCase cases[] = {
        {"https://content.ravo.test/contentserver/a.bin", true},
        {"https://content.ravo.test/v2/a", true},
        {"https://www.ravo.test/a", true},
        {"https://www.ravo.test:443/default-port", true},
        // Another port of a service host is another service.
        {"https://www.ravo.test:8443/other-port", false},
        {"https://sync.zarvo.test/a", false},
        {"https://cdn.zarvo.test/a", false},
        {"https://evil.other.test/a", false},
        // A host that merely contains one of ours.
        {"https://cdn.zarvo.test.other.test/a", false},
        {"http://content.ravo.test/v2/a", false},
        {"http://www.ravo.test/a", false},
    };
    // The expected header is "Basic " followed by the stored encoded key.
    const QString key = QStringLiteral("Basic ") +
                        m_bridge->SLOT_getVariable(QStringLiteral("login_api_encoded_key"));
    // "Basic " alone is 6 characters, so this guards against an empty key, which would make the
    // header comparisons below say nothing.
    ASSERT_GT(key.size(), 6);
    int expected = 0;
    // Each address starts one read; expected counts completions across the loop, since
    // waitForCompletions counts from the start of the test.
    for (const AuthorizationCase& c : cases) {
        const QUrl url(QString::fromLatin1(c.address));
        // Cleared so that the refusal message found below belongs to this address.
        m_log.clear();
        m_bridge->SLOT_readBinary(url.toString(), QStringLiteral("GET"), QStringLiteral("*/*"));
        ASSERT_TRUE(waitForCompletions(++expected)) << c.address;
        if (!c.sent) {
            // The refusal message names only scheme and host; for the 8443 row it reads the https
            // scheme and the bare host, with no port or path.
            EXPECT_TRUE(m_log.contains(QStringLiteral("Authorization not sent to: ") +
                                       url.scheme() + QStringLiteral("://") + url.host()))
                << c.address;
        }
        // A host without a certificate never gets a request through.
        if (url.host() == QLatin1String("cdn.zarvo.test.other.test"))
            continue;
        FakeRequest request;
        // Several rows share a path such as "/a", so the request is matched by host, path and
        // scheme together.
        ASSERT_TRUE(m_web->waitForRequest(
            [&](const FakeRequest& r) {
                return r.host == url.host() && r.path == url.path() && r.scheme == url.scheme();
            },
            20000, &request))
            << c.address;
        // The header must be present exactly when the row says it is sent, and then carry the
        // exact key.
        EXPECT_EQ(request.hasHeader(QStringLiteral("Authorization")), c.sent) << c.address;
        if (c.sent) {
            EXPECT_EQ(request.header(QStringLiteral("Authorization")), key) << c.address;
        }
    }
}

TEST_F(Transfers, ACookieSetByAPageRequestTravelsWithALaterTransfer)
{
    // The cookie is marked Secure, so it may only travel over https, which the later service
    // address uses.
    m_web->setRoutes({rule(QStringLiteral("/contentserver/test/cookie.html"),
                           {{QStringLiteral("body"), QStringLiteral("<p>cookie</p>")},
                            {QStringLiteral("headers"), QJsonObject{{QStringLiteral("Content-Type"),
                                                                     QStringLiteral("text/html")}}},
                            {QStringLiteral("setCookie"),
                             QJsonArray{QStringLiteral("ravosession=s3cr3t; Path=/; Secure")}}})});
    // The page is fetched through the web view's own network access manager, so the cookie lands
    // in the page's cookie store.
    QNetworkReply* page = m_bridge->webView()->page()->networkAccessManager()->get(
        QNetworkRequest(QUrl(contentBase + QStringLiteral("/test/cookie.html"))));
    // Runs the event loop until the page reply finishes, so the cookie is stored before the
    // transfer starts.
    ASSERT_TRUE(ConnectLib::Test::processUntil([&] { return page->isFinished(); }));

    m_bridge->SLOT_readBinary(serviceBase + QStringLiteral("/after"), QStringLiteral("GET"),
                              QStringLiteral("*/*"));
    FakeRequest request;
    ASSERT_TRUE(m_web->waitForRequest([](const FakeRequest& r) { return r.path == "/v2/after"; },
                                      20000, &request));
    // Only name=value comes back; the Path and Secure attributes are not sent to the server.
    EXPECT_EQ(request.header(QStringLiteral("Cookie")), QStringLiteral("ravosession=s3cr3t"));
    // The transfer is also awaited, so its completion is counted before the fixture is torn down.
    ASSERT_TRUE(waitForCompletions(1));
}

// One row of the error table; showErrorDialog is the string flag the page passes, and a null
// textId with null buttons means the failure goes to SIGNAL_fail with the status.
struct DialogCase {
    const char* name;
    const char* path;
    int status;
    const char* showErrorDialog;
    const char* textId; // nullptr: no dialog, SIGNAL_fail with the status
    const char* buttons;
};

void PrintTo(const DialogCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReadErrors : public WebBridgeTest, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(ReadErrors, DialogOrFailure)
{
    const DialogCase& c = GetParam();
    const QString path = QString::fromLatin1(c.path);
    // Each row puts its own status on its own path, with a short body.
    m_web->setRoutes({rule(path, {{QStringLiteral("status"), c.status},
                                  {QStringLiteral("body"), QStringLiteral("failure text")}})});
    // All rows read from the content host, so only the path, the status and the flag decide
    // between dialog and failure.
    m_bridge->SLOT_readBinaryFromRemote(QStringLiteral("https://content.ravo.test") + path,
                                        QStringLiteral("GET"), QStringLiteral("*/*"), false,
                                        QString::fromLatin1(c.showErrorDialog));
    ASSERT_TRUE(waitForCompletions(1));
    // Gives late signals 50 ms to arrive, so the counts below are final and a second outcome would
    // be caught.
    ConnectLib::Test::processFor(50);
    // A failed read never reaches the page as data, whichever way it is reported.
    EXPECT_EQ(m_read->count(), 0);
    if (c.textId) {
        ASSERT_EQ(m_dialog->count(), 1);
        EXPECT_EQ(m_fail->count(), 0);
        const QList<QVariant> dialog = m_dialog->first();
        // The dialog signal carries the page to show, the list of text ids, the buttons string and
        // the script to run afterwards.
        EXPECT_EQ(dialog.at(0).toString(), QStringLiteral("ui/progress.html"));
        EXPECT_EQ(dialog.at(1).toStringList(), QStringList{QString::fromLatin1(c.textId)});
        EXPECT_EQ(dialog.at(2).toString(), QString::fromLatin1(c.buttons));
        EXPECT_EQ(dialog.at(3).toString(), QStringLiteral("App.syncMain.errorCase();"));
        EXPECT_TRUE(m_log.contains(QStringLiteral("Show offline error dialog.")));
    } else {
        EXPECT_EQ(m_dialog->count(), 0);
        ASSERT_EQ(m_fail->count(), 1);
        EXPECT_EQ(m_fail->first().at(1).toString(), QString::number(c.status));
    }
}

// Only a content path under fw with the dialog flag "true" shows a dialog: 404 gives the 400 text
// with offline buttons and 407 its own text with settings; the service path, the flag "false" and
// json, png or translation paths fail plainly.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadErrors,
    ::testing::Values(
        DialogCase{"serviceStatus500", "/v2/users/1", 500, "true", nullptr, nullptr},
        DialogCase{"content404", "/contentserver/fw/a.bin", 404, "true", "error_message_400",
                   offlineButtons},
        DialogCase{"content407", "/contentserver/fw/a.bin", 407, "true", "error_message_407",
                   settingsButtons},
        DialogCase{"content404NoDialog", "/contentserver/fw/a.bin", 404, "false", nullptr, nullptr},
        DialogCase{"contentJson", "/contentserver/data/a.json", 404, "true", nullptr, nullptr},
        DialogCase{"contentPng", "/contentserver/img/a.png", 404, "true", nullptr, nullptr},
        DialogCase{"translation", "/contentserver/tr/translation_de", 500, "true", nullptr,
                   nullptr}),
    zarvo::test::printed_name());

TEST_F(Transfers, AHangingReplyFailsOnceAfterItsOwnTimeOut)
{
    // A request time-out of one second, so the hanging reply ends quickly.
    Common::setSettingsValue(QStringLiteral("nwreqtimer"), QStringLiteral("1"));
    // The fake server accepts this request and never answers it.
    m_web->setRoutes(
        {rule(QStringLiteral("/contentserver/hang.bin"), {{QStringLiteral("hang"), true}})});
    // The page timer and the pages' stop calls do not touch it.
    m_bridge->SLOT_readBinaryFromRemote(contentBase + QStringLiteral("/hang.bin"),
                                        QStringLiteral("GET"), QStringLiteral("*/*"));
    // Stopping the page timer and firing its event must leave the transfer's own timer running.
    m_bridge->SLOT_stopReqTimer();
    m_bridge->SLOT_webTimerEvent();
    // Allows up to 20000 ms, well above the one-second time-out.
    ASSERT_TRUE(waitForCompletions(1, 20000));
    // Runs a further 1500 ms, longer than the time-out, so a second completion from the same reply
    // would show up.
    ConnectLib::Test::processFor(1500);
    EXPECT_EQ(completions(), 1);
    ASSERT_EQ(m_fail->count(), 1);
    // A reply that never answered has no HTTP status, so the failure carries "0".
    EXPECT_EQ(m_fail->first().at(1).toString(), QStringLiteral("0"));
    // Judged as a reply that never answered: no dialog, no abort afterwards.
    EXPECT_EQ(m_dialog->count(), 0);
    EXPECT_TRUE(m_log.contains(QStringLiteral("Request timed out: /contentserver/hang.bin")));
    EXPECT_FALSE(m_log.contains(QStringLiteral("abort reply")));
    // Clears the setting so later tests start from the default time-out.
    Common::setSettingsValue(QStringLiteral("nwreqtimer"), QString());
}

TEST_F(Transfers, ABodyCutAfterItsHeadersNeverReadsAsData)
{
    // The headers promise 50000 bytes, but the server closes after 1000, so only part of the body
    // ever arrives.
    m_web->setRoutes({rule(
        QStringLiteral("/v2/cut"),
        {{QStringLiteral("bodySize"), 50000},
         {QStringLiteral("cutAfter"), 1000},
         {QStringLiteral("headers"), QJsonObject{{QStringLiteral("Content-Type"),
                                                  QStringLiteral("application/x-protobuf")}}}})});
    m_bridge->SLOT_readBinary(serviceBase + QStringLiteral("/cut"), QStringLiteral("GET"),
                              QStringLiteral("*/*"));
    ASSERT_TRUE(waitForCompletions(1));
    EXPECT_EQ(m_read->count(), 0);
    ASSERT_EQ(m_fail->count(), 1);
    // The partial body is reported as a failure with status "0", and no read signal is sent.
    EXPECT_EQ(m_fail->first().at(1).toString(), QStringLiteral("0"));
}

// A read into the local buffer that fails leaves nothing there, and
// nothing marked for a write: the device write asked for next is refused
// rather than sent an earlier read's body.
TEST_F(Transfers, AFailedReadIntoTheLocalBufferLeavesNothingToWrite)
{
    // The first image is found and the second gets 404, so a successful buffered read comes before
    // a failed one.
    m_web->setRoutes({rule(QStringLiteral("/v2/first.img"),
                           {{QStringLiteral("body"), QStringLiteral("first image")}}),
                      rule(QStringLiteral("/v2/second.img"), {{QStringLiteral("status"), 404}})});
    int answers = 0;
    // Both reads go into the local buffer with the dialog off, so the 404 goes to the fail signal
    // rather than the dialog.
    for (const char* name : {"first.img", "second.img"}) {
        m_bridge->SLOT_readBinaryFromRemote(serviceBase + QLatin1Char('/') + QLatin1String(name),
                                            QStringLiteral("GET"), QStringLiteral("*/*"), true,
                                            QStringLiteral("false"));
        ASSERT_TRUE(waitForCompletions(++answers));
    }
    ASSERT_EQ(m_fail->count(), 1);
    // The private side of the bridge is reached to check that the buffer and its in-use flag were
    // both reset, even though the first read had filled them.
    JsObjectPrivate* bridge = JsObjectPrivate::get(m_bridge.get());
    EXPECT_TRUE(bridge->web->localBuffer().isEmpty());
    EXPECT_FALSE(bridge->web->usesLocalBuffer());
    // Clears the recorded device calls so that the check below sees only this write.
    m_stub->clearCalls();
    m_bridge->SLOT_writeToLocal(QStringLiteral("/U/0/X.IMG"), QString(), QStringLiteral("true"),
                                true);
    EXPECT_TRUE(m_stub->calls().isEmpty());
    ASSERT_EQ(m_fail->count(), 2);
    // The refused write is a second failure that carries INVALID_PARAMETER in place of a status.
    EXPECT_EQ(m_fail->last().at(1).toString(), QStringLiteral("INVALID_PARAMETER"));
    EXPECT_TRUE(m_log.contains(
        QStringLiteral("Nothing in the local buffer to write to the device: /U/0/X.IMG")));
}

TEST_F(Transfers, AWholeChunkedBodyWithoutLengthSucceeds)
{
    // 30000 bytes sent chunked, without a Content-Length, in pieces of 7000: four full pieces and
    // one of 2000.
    m_web->setRoutes({rule(
        QStringLiteral("/v2/chunked"),
        {{QStringLiteral("bodySize"), 30000},
         {QStringLiteral("chunked"), true},
         {QStringLiteral("trickle"), QJsonObject{{QStringLiteral("bytes"), 7000}}},
         {QStringLiteral("headers"), QJsonObject{{QStringLiteral("Content-Type"),
                                                  QStringLiteral("application/x-protobuf")}}}})});
    m_bridge->SLOT_readBinary(serviceBase + QStringLiteral("/chunked"), QStringLiteral("GET"),
                              QStringLiteral("*/*"));
    ASSERT_TRUE(waitForCompletions(1));
    ASSERT_EQ(m_read->count(), 1);
    // The read must hold the whole body, not just the first pieces that arrived.
    EXPECT_EQ(QByteArray::fromBase64(m_read->first().at(0).toString().toLatin1()),
              FakeWeb::deterministicBody(30000));
}

TEST_F(Transfers, ARawReadLargerThanTheCapFails)
{
    // Caps a whole body at 100000 bytes; the route sends 300000.
    ConnectGlobals::setWholeBodyLimit(100000);
    m_web->setRoutes({rule(QStringLiteral("/v2/big"), {{QStringLiteral("bodySize"), 300000}})});
    m_bridge->SLOT_readBinary(serviceBase + QStringLiteral("/big"), QStringLiteral("GET"),
                              QStringLiteral("*/*"));
    // The result is kept before the cap is reset, so a failed assertion cannot leave the cap in
    // place for later tests.
    const bool completed = waitForCompletions(1);
    ConnectGlobals::setWholeBodyLimit(0);
    ASSERT_TRUE(completed);
    EXPECT_EQ(m_read->count(), 0);
    // Exactly one outcome, either a failure or a dialog, and never data.
    EXPECT_EQ(m_fail->count() + m_dialog->count(), 1);
    EXPECT_TRUE(m_log.contains(QStringLiteral("Download too large (")));
}

TEST_F(Transfers, OnlyWebAddressesAreTransferred)
{
    // The temporary folder and the file in it are removed when the test ends.
    QTemporaryDir folder;
    QFile secret(folder.filePath(QStringLiteral("secret.txt")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("local secret");
    secret.close();
    // A local file named with a host is still a local file.
    const QString refused[] = {QUrl::fromLocalFile(secret.fileName()).toString(),
                               QStringLiteral("file://localhost") + secret.fileName(),
                               QStringLiteral("qrc:/resources/hosts.conf"),
                               QStringLiteral("ftp://www.ravo.test/a"), QStringLiteral("")};
    int expected = 0;
    for (const QString& address : refused) {
        m_log.clear();
        // Each address is tried as both a read and a write, so each iteration adds two
        // completions.
        m_bridge->SLOT_readBinary(address, QStringLiteral("GET"), QStringLiteral("*/*"));
        m_bridge->SLOT_writeBinary(address, QStringLiteral("PUT"), QStringLiteral("AAEC"),
                                   QStringLiteral("text/plain"), QStringLiteral("*/*"));
        expected += 2;
        ASSERT_TRUE(waitForCompletions(expected)) << address.toStdString();
        EXPECT_TRUE(m_log.contains(QStringLiteral("Transfer refused, not a web address: ")))
            << address.toStdString();
    }
    // Five addresses with two transfers each give 10 failures and no data in either direction.
    EXPECT_EQ(m_fail->count(), expected);
    EXPECT_EQ(m_read->count(), 0);
    EXPECT_EQ(m_written->count(), 0);
    // A refused transfer never reached a server, so every failure carries status "0".
    for (const QList<QVariant>& failure : *m_fail)
        EXPECT_EQ(failure.at(1).toString(), QStringLiteral("0"));
}

TEST_F(Transfers, ATransferOutlivesTheViewAndItsCookieStore)
{
    // The reply is held back 500 ms and sets a cookie, leaving time to remove the view while it is
    // in flight.
    m_web->setRoutes(
        {rule(QStringLiteral("/v2/slow-cookie"),
              {{QStringLiteral("delayMs"), 500},
               {QStringLiteral("body"), QStringLiteral("late")},
               {QStringLiteral("setCookie"), QJsonArray{QStringLiteral("late=1; Path=/")}}})});
    m_bridge->SLOT_readBinary(serviceBase + QStringLiteral("/slow-cookie"), QStringLiteral("GET"),
                              QStringLiteral("*/*"));
    // Deleting the view only after the server has seen the request makes sure the deletion happens
    // mid-transfer.
    ASSERT_TRUE(m_web->waitForRequest(
        [](const FakeRequest& r) { return r.path == QLatin1String("/v2/slow-cookie"); }));
    // The window goes while the reply, which stores a cookie, is on its way.
    delete m_bridge->webView();
    ASSERT_TRUE(waitForCompletions(1));
    // Without a page nothing judges the reply a success.
    EXPECT_EQ(m_read->count(), 0);
    ASSERT_EQ(m_fail->count(), 1);
    // The reply did arrive with status 200, yet it is reported through the fail signal.
    EXPECT_EQ(m_fail->first().at(1).toString(), QStringLiteral("200"));
}

TEST_F(Transfers, SessionAndAccessibilitySlotsOnlyLog)
{
    // Each slot gets a plain number, which is expected to appear unchanged in its log line.
    m_bridge->SLOT_networkAccessibleChanged(0);
    m_bridge->SLOT_stateChanged(3);
    m_bridge->SLOT_error(2);
    EXPECT_TRUE(m_log.contains(QStringLiteral("networkAccessibleChanged: 0")));
    EXPECT_TRUE(m_log.contains(QStringLiteral("Session stateChanged: 3")));
    EXPECT_TRUE(m_log.contains(QStringLiteral("Session error: 2")));
}

class UnusableTimeOut : public WebBridgeTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(UnusableTimeOut, MeansTheDefaultWithALogLine)
{
    // An unusable time-out value is stored directly in the settings.
    Common::setSettingsValue(QStringLiteral("nwreqtimer"), QString::fromLatin1(GetParam()));
    // A 300 ms delay finishes well within the 60-second default, so the read succeeds.
    m_web->setRoutes({rule(QStringLiteral("/v2/slow"),
                           {{QStringLiteral("delayMs"), 300}, {QStringLiteral("body"), "late"}})});
    m_bridge->SLOT_readBinary(serviceBase + QStringLiteral("/slow"), QStringLiteral("GET"),
                              QStringLiteral("*/*"));
    ASSERT_TRUE(waitForCompletions(1));
    ASSERT_EQ(m_read->count(), 1);
    EXPECT_EQ(m_read->first().at(0).toString(), QStringLiteral("late"));
    // The log line quotes the raw value and names the 60-second default used instead.
    EXPECT_TRUE(m_log.contains(QStringLiteral("nwreqtimer is not a positive number of seconds: '") +
                               QString::fromLatin1(GetParam()) + QStringLiteral("', using 60")));
    Common::setSettingsValue(QStringLiteral("nwreqtimer"), QString());
}

// Zero, a non-number and a negative number, each named "value" plus the parameter.
INSTANTIATE_TEST_SUITE_P(Values, UnusableTimeOut, ::testing::Values("0", "x", "-5"),
                         zarvo::test::printed_name{"value"});

// A time-out a page stored is kept within bounds: a reply that hangs never
// holds the sync (and the device it serves) for longer than five minutes.
struct TimeOutCase {
    // The row's name, the stored setting, the milliseconds expected from ConnectGlobals, and
    // whether the over-bound log line is expected.
    const char* name;
    const char* nwreqtimer;
    int milliseconds;
    bool cut;
};

void PrintTo(const TimeOutCase& c, std::ostream* os)
{
    *os << c.name;
}

// Uses the plain bridge fixture, since only the stored setting and the derived time-out are
// checked.
class BoundedTimeOut : public BridgeTest, public ::testing::WithParamInterface<TimeOutCase> {};

TEST_P(BoundedTimeOut, IsWhatTransfersAndDownloadsUse)
{
    const TimeOutCase& c = GetParam();
    // Stores the value the way a page would, through the bridge's settings slot.
    m_bridge->SLOT_saveAppSetting(QStringLiteral("nwreqtimer"), QString::fromLatin1(c.nwreqtimer));
    EXPECT_EQ(ConnectGlobals::requestTimeoutMs(), c.milliseconds);
    // The log line appears only above 300; exactly 300 gives 300000 ms with no message.
    EXPECT_EQ(m_log.contains(QStringLiteral("nwreqtimer above 300 seconds: '") +
                             QString::fromLatin1(c.nwreqtimer) + QStringLiteral("', using 300")),
              c.cut);
    Common::setSettingsValue(QStringLiteral("nwreqtimer"), QString());
}

// One second gives 1000 ms; 300 is the bound; 301, 2147483 and the largest signed 64-bit value all
// give 300000 ms.
INSTANTIATE_TEST_SUITE_P(
    Table, BoundedTimeOut,
    ::testing::Values(TimeOutCase{"One", "1", 1000, false},
                      TimeOutCase{"TheBound", "300", 300000, false},
                      TimeOutCase{"AboveTheBound", "301", 300000, true},
                      TimeOutCase{"Days", "2147483", 300000, true},
                      TimeOutCase{"Huge", "9223372036854775807", 300000, true}),
    [](const ::testing::TestParamInfo<TimeOutCase>& info) { return info.param.name; });

TEST_F(Transfers, TransfersInFlightTogetherKeepTheirOwnHandlersAndFlags)
{
    const QByteArray slowBytes = sampleBytes();
    // The buffered read answers after 800 ms and the write after 400 ms, while the page read
    // answers at once, so the replies finish in a different order from the requests.
    m_web->setRoutes(
        {rule(QStringLiteral("/v2/slow-read"),
              {{QStringLiteral("delayMs"), 800},
               {QStringLiteral("bodyBase64"), QString::fromLatin1(slowBytes.toBase64())},
               {QStringLiteral("headers"),
                QJsonObject{
                    {QStringLiteral("Content-Type"), QStringLiteral("application/x-protobuf")}}}}),
         rule(QStringLiteral("/v2/slow-write"),
              {{QStringLiteral("delayMs"), 400},
               {QStringLiteral("status"), 201},
               {QStringLiteral("body"), QStringLiteral("written")}}),
         rule(QStringLiteral("/v2/fast-read"),
              {{QStringLiteral("body"), QStringLiteral("fast")}})});

    // A slow read into the local buffer, a slow write, then a fast read to
    // the page: the latest transfer's kind and flags must not take over.
    m_bridge->SLOT_readBinaryFromRemote(serviceBase + QStringLiteral("/slow-read"),
                                        QStringLiteral("GET"), QStringLiteral("*/*"), true,
                                        QStringLiteral("true"));
    m_bridge->SLOT_writeBinary(serviceBase + QStringLiteral("/slow-write"), QStringLiteral("PUT"),
                               QStringLiteral("AAEC"), QStringLiteral("application/x-protobuf"),
                               QStringLiteral("*/*"));
    m_bridge->SLOT_readBinaryFromRemote(serviceBase + QStringLiteral("/fast-read"),
                                        QStringLiteral("GET"), QStringLiteral("*/*"), false,
                                        QStringLiteral("false"));
    // All three transfers must complete, and none may fail.
    ASSERT_TRUE(waitForCompletions(3));
    ConnectLib::Test::processFor(50);
    EXPECT_EQ(m_fail->count(), 0);
    ASSERT_EQ(m_written->count(), 1);
    EXPECT_EQ(m_written->first().at(0).toString(), QStringLiteral("written"));
    ASSERT_EQ(m_read->count(), 2);
    // The fast read with its text, the slow one into the buffer (in
    // whichever order they arrive).
    QStringList readData{m_read->at(0).at(0).toString(), m_read->at(1).at(0).toString()};
    readData.sort();
    EXPECT_EQ(readData, (QStringList{QString(), QStringLiteral("fast")}));
    // The device write must carry the slow read's bytes, showing that the buffer flag stayed with
    // that transfer and was not taken over by the later fast read.
    m_bridge->SLOT_writeToLocal(QStringLiteral("/U/0/X.BPB"), QString(), QStringLiteral("true"),
                                true);
    ASSERT_FALSE(m_stub->calls().isEmpty());
    EXPECT_EQ(m_stub->calls().last().arguments.at(1).toByteArray(), slowBytes);
}

} // namespace
