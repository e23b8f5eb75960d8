/*
 * SetUp starts a FakeWeb that mounts the test pages below "/contentserver/test/", then creates a
 * parentless bridge and a stub synchroniser attached to it. TearDown destroys them in reverse
 * order, so the script objects go before the bridge they point at, and the web service goes last.
 * A suite runs by loading a host page, evaluating runner.js and the suite file as source text in
 * that page, calling PT.run(), waiting for PT.finished and turning the JSON from PT.report() into
 * test failures. Script objects are attached whenever the frame clears its window object, so they
 * only reach documents loaded after exposeObject is called.
 */
#include "tests/app/support/page_script_test.h"

#include "tests/app/support/web_wait.h"
#include "tests/support/tree_paths.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QWebFrame>
#include <QWebPage>

#include <cstdio>

namespace RavoSync::Test {

namespace {

const QString pagesDir = QString::fromStdString(zarvo::test::tree_path(RAVO_TEST_PAGES_DIR));

// A suite runs its rows one after the other; asynchronous rows have their
// own time-outs inside the runner, this only guards against a stuck page
// (and ends before ctest's time-out, so the failure names the suite).
constexpr int suiteTimeoutMs = 90000;

// An unreadable file adds a test failure and yields an empty text, which then evaluates as an
// empty script.
QString readSource(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return QString();
    }
    return QString::fromUtf8(file.readAll());
}

// A script text literal of text.
QString scriptLiteral(const QString& text)
{
    // Encodes text as the only element of a JSON array and cuts off the brackets, which leaves a
    // quoted and escaped string literal; for example a"b becomes "a\"b". JSON allows U+2028 and
    // U+2029 raw, but older script engines end a string literal at them, so they are escaped here.
    QString json =
        QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
    json = json.mid(1, json.size() - 2);
    json.replace(QChar(0x2028), QStringLiteral("\\u2028"));
    json.replace(QChar(0x2029), QStringLiteral("\\u2029"));
    return json;
}

} // namespace

void PageScriptTest::SetUp()
{
    m_web = std::make_unique<FakeWeb>(
        FakeWeb::Trust::TestCa,
        QList<FakeWeb::Mount>{{QStringLiteral("/contentserver/test/"), pagesDir + "/www"}},
        m_firstContent);
    ASSERT_TRUE(m_web->started());
    m_bridge = std::make_unique<JsObject>(nullptr);
    m_stub = std::make_unique<StubSynchroniser>(m_bridge.get());
    // The fixture stops when the stub reports that it did not wire everything.
    ASSERT_TRUE(m_stub->wiredAll());
}

void PageScriptTest::TearDown()
{
    // The probe and the device script hold raw pointers to the bridge, the stub and the web
    // service, so they are destroyed first.
    m_probe.reset();
    m_device.reset();
    m_stub.reset();
    m_bridge.reset();
    m_web.reset();
}

void PageScriptTest::exposeStubDevice()
{
    m_device = std::make_unique<StubDeviceScript>(m_bridge.get(), m_stub.get());
    exposeObject(QStringLiteral("StubDevice"), m_device.get());
}

void PageScriptTest::exposeProbe()
{
    m_probe = std::make_unique<PageProbeScript>(m_bridge.get(), m_web.get());
    exposeObject(QStringLiteral("Probe"), m_probe.get());
}

QWebFrame* PageScriptTest::frame() const
{
    return m_bridge->webView()->page()->mainFrame();
}

void PageScriptTest::exposeObject(const QString& name, QObject* object)
{
    QWebFrame* mainFrame = frame();
    // The exposed object is the connection's context, so the connection ends when that object is
    // destroyed, and no later document is handed a destroyed object.
    QObject::connect(
        mainFrame, &QWebFrame::javaScriptWindowObjectCleared, object,
        [mainFrame, name, object] { mainFrame->addToJavaScriptWindowObject(name, object); });
}

QVariant PageScriptTest::js(const QString& expression) const
{
    return evalJs(frame(), expression);
}

bool PageScriptTest::loadHostPage(const QString& hostPage)
{
    // Page loading joins the content address and the name, as for the
    // program's own pages.
    m_bridge->loadPage(QStringLiteral("test/") + hostPage);
    // The page counts as ready only when its Host script reports ready and the bridge's JSObject
    // is present in the window.
    return waitForJs(frame(), QStringLiteral("typeof Host !== 'undefined' && Host.ready === true "
                                             "&& typeof JSObject !== 'undefined'"));
}

QString PageScriptTest::evaluateFile(const QString& relativePath) const
{
    const QString source = readSource(pagesDir + QLatin1Char('/') + relativePath);
    // The indirect (0, eval) runs the source in global scope, so its declarations become page
    // globals, as with a script tag. A thrown error comes back as its text, with the line appended
    // when the engine supplies one; success comes back as ''.
    const QString script =
        QStringLiteral("(function (source) { try { (0, eval)(source); return ''; } "
                       "catch (e) { return String(e) + (e && e.line ? ' (line ' + e.line + ')' "
                       ": ''); } }(%1))")
            .arg(scriptLiteral(source));
    const QVariant result = js(script);
    // An invalid result means the wrapper expression produced no value, so this is reported as a
    // failure rather than read as an empty, successful text.
    if (!result.isValid())
        return QStringLiteral("the script did not run");
    return result.toString();
}

void PageScriptTest::runSuite(const QString& hostPage, const QString& suiteFile)
{
    ASSERT_TRUE(loadHostPage(hostPage)) << hostPage.toStdString();
    runLoadedSuite(suiteFile);
}

void PageScriptTest::runLoadedSuite(const QString& suiteFile)
{
    // The runner is evaluated first, and the suite file after it in the same global scope;
    // PT.run() is called only when both evaluated without error.
    const QString runnerError = evaluateFile(QStringLiteral("runner.js"));
    ASSERT_TRUE(runnerError.isEmpty()) << "runner.js: " << runnerError.toStdString();
    const QString suiteError = evaluateFile(suiteFile);
    ASSERT_TRUE(suiteError.isEmpty())
        << suiteFile.toStdString() << ": " << suiteError.toStdString();
    js(QStringLiteral("PT.run()"));
    // PT.finished is polled with the suite-wide limit; the runner keeps its own per-row time-outs.
    ASSERT_TRUE(waitForJs(frame(), QStringLiteral("PT.finished === true"), suiteTimeoutMs));

    // The report is fetched as JSON text. A text that is not JSON gives an empty object, which
    // means no rows, so the EXPECT_GT below fails.
    const QJsonObject report =
        QJsonDocument::fromJson(js(QStringLiteral("PT.report()")).toString().toUtf8()).object();
    const QJsonArray results = report.value(QStringLiteral("results")).toArray();
    EXPECT_GT(results.size(), 0) << suiteFile.toStdString() << " ran no rows";
    int passed = 0;
    // Each failed row is one failure named "suite / row: messages", with the messages joined by ";
    // ".
    for (const QJsonValue& value : results) {
        const QJsonObject row = value.toObject();
        if (row.value(QStringLiteral("passed")).toBool()) {
            ++passed;
            continue;
        }
        QStringList messages;
        for (const QJsonValue& message : row.value(QStringLiteral("messages")).toArray())
            messages.append(message.toString());
        ADD_FAILURE() << row.value(QStringLiteral("suite")).toString().toStdString() << " / "
                      << row.value(QStringLiteral("row")).toString().toStdString() << ": "
                      << messages.join(QStringLiteral("; ")).toStdString();
    }
    // Errors the runner caught outside any row are reported separately, so they cannot be counted
    // against a row.
    for (const QJsonValue& error : report.value(QStringLiteral("uncaught")).toArray())
        ADD_FAILURE() << suiteFile.toStdString()
                      << ", between rows: " << error.toString().toStdString();
    RecordProperty("rows", static_cast<int>(results.size()));
    // Prints for example "suite.js: 3 of 4 rows passed" beside the row count recorded in the test
    // report.
    std::printf("%s: %d of %d rows passed\n", suiteFile.toUtf8().constData(), passed,
                static_cast<int>(results.size()));
}

} // namespace RavoSync::Test
