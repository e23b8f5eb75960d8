// The fake web service's handlers and content templates, as the program's
// network stack meets them: over TLS through the fake's proxy.
#include "tests/app/support/fake_web.h"
#include "tests/connectlib/support/process_events.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace RavoSync::Test {
namespace {

// One reply as the tests judge it; json() gives an empty object whenever the body does not parse
// as a JSON object, so a missing member then reads as its default.
struct Answer {
    int status = 0;
    QByteArray body;
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// Each test gets a fresh fake over its own temporary content folder, with the web service's routes
// installed; a test that calls setRoutes puts its own rules in their place, so a path no rule
// covers answers 404.
class FakeWebHandlers : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_content.isValid());
        // The temporary folder is the only content root, so whatever writeContent puts there is
        // what the content server serves.
        m_web = std::make_unique<FakeWeb>(FakeWeb::Trust::TestCa, QList<FakeWeb::Mount>{},
                                          QStringList{m_content.path()});
        ASSERT_TRUE(m_web->started());
        m_web->setRoutes(FakeWeb::webServiceRoutes());
    }

    // Sends any method with a JSON content type and runs the event loop until the reply finishes.
    // Qt's error codes below ContentAccessDenied are failures of the connection itself, so those
    // give status 0: a scripted "drop" closes the line and reads as 0, while a 404 or 504 keeps
    // its HTTP status.
    Answer send(const QByteArray& method, const QString& address, const QByteArray& body = {})
    {
        QNetworkRequest request{QUrl(address)};
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply* reply = m_manager.sendCustomRequest(request, method, body);
        // A timeout only records a failure here; the reply is still read as it stands.
        EXPECT_TRUE(ConnectLib::Test::processUntil([reply] { return reply->isFinished(); }));
        Answer answer;
        // A reply that did not arrive whole counts as never answered.
        answer.status = reply->error() != QNetworkReply::NoError &&
                                reply->error() < QNetworkReply::ContentAccessDenied
                            ? 0
                            : reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.body = reply->readAll();
        // Freed on a later pass of the event loop, which the next processUntil runs.
        reply->deleteLater();
        return answer;
    }

    static QString web(const QString& path)
    {
        return QStringLiteral("https://content.ravo.test/v2/") + path;
    }

    // Makes the parent folders first, so a name such as "sync/t.js.in" also creates sync/; the
    // file is closed when it goes out of scope.
    void writeContent(const QString& name, const QByteArray& data)
    {
        const QString path = m_content.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }

    // Members are destroyed in reverse order: the manager first, then the fake, and the folder
    // last.
    QTemporaryDir m_content;
    std::unique_ptr<FakeWeb> m_web;
    QNetworkAccessManager m_manager;
};

QByteArray credentials(const char* user, const char* password)
{
    return QJsonDocument(QJsonObject{{"username", user}, {"password", password}})
        .toJson(QJsonDocument::Compact);
}

// A user maps to a password text or to an object holding the password and members of its own,
// which then override the reply's. A body that is not an object, or a password that is not a text,
// is refused with 400 before any user is checked; a wrong password or an unknown name gives 401.
TEST_F(FakeWebHandlers, LoginAnswersTheAcceptedUsersOnly)
{
    QJsonArray routes{FakeWeb::handlerRule(
        QStringLiteral("POST"), QStringLiteral("*/login/user/associateToApp"),
        QStringLiteral("login"),
        {{"users", QJsonObject{{"ann", "a1"}, {"bob", QJsonObject{{"password", "b2"}, {"id", 7}}}}},
         {"reply", QJsonObject{{"baseUrl", "https://sync.ravo.test/u"}}}})};
    m_web->setRoutes(routes);
    struct Row {
        const char* label;
        QByteArray body;
        int status;
        int id;
    };
    // ann gives no id of her own, so she gets 1001; bob's object gives 7.
    const Row rows[] = {
        {"accepted", credentials("ann", "a1"), 200, 1001},
        {"own reply members", credentials("bob", "b2"), 200, 7},
        {"wrong password", credentials("ann", "b2"), 401, 0},
        {"unknown user", credentials("eve", "a1"), 401, 0},
        {"no object", QByteArrayLiteral("[\"ann\"]"), 400, 0},
        {"password not a text", QByteArrayLiteral("{\"username\":\"ann\",\"password\":1}"), 400, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const Answer answer =
            send("POST", web(QStringLiteral("login/user/associateToApp")), row.body);
        EXPECT_EQ(answer.status, row.status);
        // The id and base address are checked only for accepted logins.
        if (row.status != 200)
            continue;
        EXPECT_EQ(answer.json().value(QStringLiteral("id")).toInt(), row.id);
        EXPECT_EQ(answer.json().value(QStringLiteral("baseUrl")).toString(),
                  QStringLiteral("https://sync.ravo.test/u"));
        EXPECT_EQ(answer.json().value(QStringLiteral("trainingComputerDeviceId")).toInt(), 2001);
    }
}

// The "pending" script is played one entry per well-formed poll: a number is answered as that
// status, "drop" cuts the line (status 0 through send), and once the script is used up every poll
// is answered with the login.
TEST_F(FakeWebHandlers, TheLongPollAnswersItsScriptThenTheLogin)
{
    m_web->setRoutes(QJsonArray{FakeWeb::handlerRule(
        QStringLiteral("POST"), QStringLiteral("*/login/sso/associateToApp"), QStringLiteral("sso"),
        {{"pending", QJsonArray{504, 500, "drop", 504}}})});
    const QByteArray tokens = QByteArrayLiteral("{\"secretToken\":\"s\",\"publicToken\":\"p\"}");
    const QString address = web(QStringLiteral("login/sso/associateToApp"));
    // A poll without its tokens is refused and does not count.
    EXPECT_EQ(send("POST", address, QByteArrayLiteral("{\"publicToken\":\"p\"}")).status, 400);
    QList<int> statuses;
    // Four scripted answers, then two 200s that show the login keeps being given.
    for (int poll = 0; poll < 6; ++poll)
        statuses.append(send("POST", address, tokens).status);
    EXPECT_EQ(statuses, (QList<int>{504, 500, 0, 504, 200, 200}));

    // Writing the rules starts the script again.
    m_web->setRoutes(QJsonArray{FakeWeb::handlerRule(QStringLiteral("POST"),
                                                     QStringLiteral("*/login/sso/associateToApp"),
                                                     QStringLiteral("sso"), {{"pending", 1}})});
    // A number for "pending" is a count of pending answers: with 1, one 504 and then the login.
    EXPECT_EQ(send("POST", address, tokens).status, 504);
    const Answer login = send("POST", address, tokens);
    EXPECT_EQ(login.status, 200);
    EXPECT_EQ(login.json().value(QStringLiteral("baseUrl")).toString(),
              QStringLiteral("https://") + FakeWeb::syncHost + QStringLiteral("/v2/users/1001"));
}

// The offset after "time/" is in minutes and only timeUnit=minute is accepted. The UTC value stays
// fixed; the local one moves by the offset: 90 gives a time 1.5 hours ahead ending "+01:30", and
// -600 goes ten hours back into the previous day.
TEST_F(FakeWebHandlers, TheClockAnswersInTheAskedZone)
{
    struct Row {
        const char* path;
        int status;
        const char* local;
    };
    // A unit other than minute, no unit at all, or an offset that is not a number are all refused
    // with 400.
    const Row rows[] = {
        {"time/0?timeUnit=minute", 200, "2026-01-15T09:30:00+00:00"},
        {"time/90?timeUnit=minute", 200, "2026-01-15T11:00:00+01:30"},
        {"time/-600?timeUnit=minute", 200, "2026-01-14T23:30:00-10:00"},
        {"time/60?timeUnit=hour", 400, ""},
        {"time/60", 400, ""},
        {"time/east?timeUnit=minute", 400, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const Answer answer = send("GET", web(QLatin1String(row.path)));
        EXPECT_EQ(answer.status, row.status);
        if (row.status != 200)
            continue;
        EXPECT_EQ(answer.json().value(QStringLiteral("utc")).toString(), FakeWeb::defaultUtc);
        EXPECT_EQ(answer.json().value(QStringLiteral("local")).toString(),
                  QLatin1String(row.local));
    }
}

// Without a "registered" field every device counts as registered; false registers none; a list
// registers the devices it names, text and number alike, so "4001" matches 4001.
TEST_F(FakeWebHandlers, RegistrationAnswersFromItsList)
{
    struct Row {
        QJsonValue registered;
        const char* device;
        bool answer;
    };
    const Row rows[] = {
        {QJsonValue(), "4001", true},
        {QJsonValue(false), "4001", false},
        {QJsonArray{"12", 4001}, "4001", true},
        {QJsonArray{"12"}, "4001", false},
    };
    for (const Row& row : rows) {
        QJsonObject fields;
        // An undefined row leaves the field out of the rule altogether, which is how the default
        // is tested.
        if (!row.registered.isUndefined() && !row.registered.isNull())
            fields.insert(QStringLiteral("registered"), row.registered);
        m_web->setRoutes(
            QJsonArray{FakeWeb::handlerRule(QStringLiteral("GET"), QStringLiteral("*/registration"),
                                            QStringLiteral("registration"), fields)});
        const Answer answer =
            send("GET", web(QStringLiteral("devices/%1/registration").arg(row.device)));
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.json().value(QStringLiteral("registered")).toBool(), row.answer)
            << QJsonDocument(QJsonArray{row.registered}).toJson().constData();
        EXPECT_EQ(answer.json().value(QStringLiteral("deviceId")).toString(),
                  QLatin1String(row.device));
    }
}

// The sync host keeps one body per path: PUT stores it and answers its length, POST replaces it
// with 201, DELETE forgets it with 204, and GET of a path with nothing stored gives 404.
TEST_F(FakeWebHandlers, TheStoreKeepsGivesBackAndForgetsBodies)
{
    // The i * 31 % 256 pattern runs through every byte value, so the round trip also covers bytes
    // that are not text.
    QByteArray data;
    for (int i = 0; i < 70000; ++i)
        data.append(char(i * 31 % 256));
    const QString address =
        QStringLiteral("https://") + FakeWeb::syncHost + QStringLiteral("/v2/u/1/x.bpb");
    EXPECT_EQ(send("GET", address).status, 404);
    const Answer stored = send("PUT", address, data);
    EXPECT_EQ(stored.status, 200);
    EXPECT_EQ(stored.json().value(QStringLiteral("length")).toInt(), data.size());
    // storedBody reads the store directly; its path carries no leading slash.
    EXPECT_EQ(m_web->storedBody(FakeWeb::syncHost, QStringLiteral("v2/u/1/x.bpb")), data);
    EXPECT_EQ(send("GET", address).body, data);
    EXPECT_EQ(send("POST", address, QByteArrayLiteral("new")).status, 201);
    EXPECT_EQ(send("GET", address).body, QByteArrayLiteral("new"));
    EXPECT_EQ(send("DELETE", address).status, 204);
    EXPECT_EQ(send("GET", address).status, 404);
}

// A rule with holdUntil keeps its answer back until release is called with the same name.
TEST_F(FakeWebHandlers, AHeldAnswerWaitsForItsRelease)
{
    m_web->setRoutes({QJsonObject{{"path", "/v2/held"}, {"body", "late"}, {"holdUntil", "gate"}}});
    QNetworkReply* reply = m_manager.get(QNetworkRequest(QUrl(web(QStringLiteral("held")))));
    // The request is logged before its rule is served; the answer must
    // still be outstanding once the rest of the loop has run.
    ASSERT_TRUE(m_web->waitForRequest(
        [](const FakeRequest& request) { return request.path == QLatin1String("/v2/held"); }));
    // Another request is answered while the first is held, so holding does not block the loop;
    // only the held rule exists, hence 404.
    EXPECT_EQ(send("GET", web(QStringLiteral("other"))).status, 404);
    EXPECT_FALSE(reply->isFinished());
    m_web->release(QStringLiteral("gate"));
    ASSERT_TRUE(ConnectLib::Test::processUntil([reply] { return reply->isFinished(); }));
    EXPECT_EQ(reply->readAll(), QByteArrayLiteral("late"));
    reply->deleteLater();
}

// fakeweb-templates.json maps a file to its template and values, and every @NAME@ in the template
// is replaced. A real file wins over its template entry, and a name found in neither gives 404.
TEST_F(FakeWebHandlers, TemplatesMakeOnlyTheFilesTheFoldersLack)
{
    writeContent(QStringLiteral("sync/t.js.in"),
                 QByteArrayLiteral("function @NAME@() {} // @NAME@"));
    writeContent(QStringLiteral("sync/real.js"), QByteArrayLiteral("function Real() {}"));
    writeContent(
        QStringLiteral("fakeweb-templates.json"),
        QByteArrayLiteral("{\"sync/made.js\": {\"template\": \"sync/t.js.in\", \"values\": "
                          "{\"NAME\": \"Made\"}}, \"sync/real.js\": {\"template\": "
                          "\"sync/t.js.in\", \"values\": {\"NAME\": \"Other\"}}}"));
    const QString base = QStringLiteral("https://content.ravo.test/contentserver/sync/");
    EXPECT_EQ(send("GET", base + QStringLiteral("made.js")).body,
              QByteArrayLiteral("function Made() {} // Made"));
    EXPECT_EQ(send("GET", base + QStringLiteral("real.js")).body,
              QByteArrayLiteral("function Real() {}"));
    EXPECT_EQ(send("GET", base + QStringLiteral("none.js")).status, 404);
}

// Each framing a rule can give a body, as the client's network layer meets
// it: the bytes, the framing headers, and whether it saw the line drop. A
// close-delimited body cut short looks whole to it.
struct FramingRow {
    const char* name;
    QJsonObject keys;
    QByteArray acceptEncoding;
    int bytes;
    bool failed;
    const char* lengthHeader;
    const char* transferEncoding;
    const char* contentEncoding;
};

// An announced length shorter than the body ends the read early without an error; a longer one
// delivers every byte but fails when the line closes; a cut length or chunked body fails; a cut
// close-delimited one does not.
TEST_F(FakeWebHandlers, FramingsReachTheClientAsSent)
{
    const int size = 100000;
    const FramingRow rows[] = {
        {"length", {}, "identity", size, false, "100000", "", ""},
        {"announced shorter",
         {{"announceLength", 60000}},
         "identity",
         60000,
         false,
         "60000",
         "",
         ""},
        {"announced longer",
         {{"announceLength", 120000}},
         "identity",
         size,
         true,
         "120000",
         "",
         ""},
        {"length cut", {{"cutAfter", 40000}}, "identity", 40000, true, "100000", "", ""},
        {"chunked", {{"chunked", true}}, "identity", size, false, "", "chunked", ""},
        {"chunked cut",
         {{"chunked", true}, {"cutAfter", 40000}},
         "identity",
         40000,
         true,
         "",
         "chunked",
         ""},
        {"close-delimited", {{"closeDelimited", true}}, "identity", size, false, "", "", ""},
        {"close-delimited cut",
         {{"closeDelimited", true}, {"cutAfter", 40000}},
         "identity",
         40000,
         false,
         "",
         "",
         ""},
        {"gzip not asked for", {{"encoding", "gzip"}}, "identity", size, false, "100000", "", ""},
        {"gzip forced",
         {{"encoding", "gzip"}, {"forceEncoding", true}},
         "identity",
         -1,
         false,
         "",
         "",
         "gzip"},
    };
    for (const FramingRow& row : rows) {
        SCOPED_TRACE(row.name);
        QJsonObject rule = row.keys;
        rule.insert(QStringLiteral("path"), QStringLiteral("/v2/framed"));
        rule.insert(QStringLiteral("bodySize"), size);
        m_web->setRoutes({rule});
        QNetworkRequest request{QUrl(web(QStringLiteral("framed")))};
        // Every row asks for identity, so a gzip body arrives only when the rule forces it.
        request.setRawHeader("Accept-Encoding", row.acceptEncoding);
        QNetworkReply* reply = m_manager.get(request);
        ASSERT_TRUE(ConnectLib::Test::processUntil([reply] { return reply->isFinished(); }));
        const QByteArray body = reply->readAll();
        if (row.bytes >= 0) {
            EXPECT_EQ(body, FakeWeb::deterministicBody(size).left(row.bytes));
        }
        EXPECT_EQ(reply->error() != QNetworkReply::NoError, row.failed)
            << reply->errorString().toStdString();
        // The length header is checked only for rows without a Content-Encoding.
        if (*row.contentEncoding == '\0') {
            EXPECT_EQ(reply->rawHeader("Content-Length"), QByteArray(row.lengthHeader));
        }
        EXPECT_EQ(reply->rawHeader("Transfer-Encoding"), QByteArray(row.transferEncoding));
        EXPECT_EQ(reply->rawHeader("Content-Encoding"), QByteArray(row.contentEncoding));
        reply->deleteLater();
    }
}

// A raw answer leaves as written, over a plain connection to the proxy,
// and the connection closes after it.
TEST_F(FakeWebHandlers, ARawAnswerIsSentByteForByte)
{
    // Each raw piece is sent as given: a text as its Latin-1 bytes, "chunk" wraps a generated body
    // in chunk framing, bodySize with offset gives that slice of the deterministic body, and
    // base64 gives the bytes it encodes.
    const QByteArray body = FakeWeb::deterministicBody(300);
    const QByteArray head("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
    m_web->setRoutes({QJsonObject{
        {QStringLiteral("path"), QStringLiteral("/v2/raw")},
        {QStringLiteral("raw"),
         QJsonArray{
             QString::fromLatin1(head),
             QJsonObject{{QStringLiteral("chunk"), QJsonObject{{QStringLiteral("bodySize"), 100}}}},
             QStringLiteral("zz\r\n"),
             QJsonObject{{QStringLiteral("bodySize"), 200}, {QStringLiteral("offset"), 100}},
             QJsonObject{{QStringLiteral("base64"), QStringLiteral("AAE=")}}}}}});
    QTcpSocket socket;
    // A plain TCP connection carrying an absolute-URI request, as a client speaks to a proxy, so
    // the raw bytes are seen without TLS.
    socket.connectToHost(QHostAddress::LocalHostIPv6, m_web->port());
    ASSERT_TRUE(socket.waitForConnected(20000));
    socket.write("GET http://content.ravo.test/v2/raw HTTP/1.1\r\n"
                 "Host: content.ravo.test\r\n\r\n");
    QByteArray received;
    // Reads until the fake closes the connection; the readAll that follows collects whatever was
    // still buffered.
    ASSERT_TRUE(ConnectLib::Test::processUntil([&] {
        received += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    }));
    received += socket.readAll();
    // The 100-byte chunk is announced as hex 64; offset 100 with 200 bytes gives the rest of the
    // 300.
    EXPECT_EQ(received, head + "64\r\n" + body.left(100) + "\r\nzz\r\n" + body.mid(100) +
                            QByteArray::fromHex("0001"));
}

} // namespace
} // namespace RavoSync::Test
