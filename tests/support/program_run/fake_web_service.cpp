/*
 * Runs the fake web service script as a child process with a private state folder, and talks to it
 * only through files in that folder: routes.json for answer rules, empty gate files that release
 * held answers, requests.jsonl listing every request, and store/ holding saved bodies. The
 * constructor builds the argument list (certificates, content mounts), starts the child and waits
 * for its "PORT n" line, which is what makes started() true. The destructor closes the child's
 * input and waits for it, unless stop() already terminated it. The static helpers only build rule
 * objects for setRoutes.
 */
#include "tests/support/program_run/fake_web_service.h"

#include "tests/support/tree_paths.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace RavoSync::Test {

namespace {

const QString contentHost = QStringLiteral("content.ravo.test");
const QString contentPrefix = QStringLiteral("/contentserver/");

// Keys missing from the line give empty strings and a zero length. bodyBase64 is preferred over
// body, so a binary body comes back byte for byte, while a text body is turned back into UTF-8
// bytes.
FakeRequest fromJson(const QJsonObject& line)
{
    FakeRequest request;
    request.method = line.value(QLatin1String("method")).toString();
    request.scheme = line.value(QLatin1String("scheme")).toString();
    request.host = line.value(QLatin1String("host")).toString();
    request.path = line.value(QLatin1String("path")).toString();
    request.query = line.value(QLatin1String("query")).toString();
    const QJsonObject headers = line.value(QLatin1String("headers")).toObject();
    for (auto it = headers.begin(); it != headers.end(); ++it)
        request.headers.insert(it.key(), it.value().toString());
    request.bodyLength = line.value(QLatin1String("bodyLength")).toVariant().toLongLong();
    request.bodySha256 = line.value(QLatin1String("bodySha256")).toString();
    if (line.contains(QLatin1String("bodyBase64")))
        request.body =
            QByteArray::fromBase64(line.value(QLatin1String("bodyBase64")).toString().toLatin1());
    else
        request.body = line.value(QLatin1String("body")).toString().toUtf8();
    return request;
}

} // namespace

FakeWebService::FakeWebService(const QList<Mount>& extraMounts, const QStringList& firstContent,
                               const QString& stateParent, Certificates certificates)
    : m_state((stateParent.isEmpty() ? QDir::tempPath() : stateParent) +
              QStringLiteral("/fakeweb-XXXXXX"))
{
    // The state path is passed as an absolute path, so it still holds whatever working directory
    // the child uses.
    std::vector<std::string> arguments{zarvo::test::tree_path(RAVO_FAKEWEB_SCRIPT), "--state",
                                       QDir(m_state.path()).absolutePath().toStdString()};
    // A tree without the built certificates (the demo run from a copy of
    // its tree) has the fake make its own.
    const std::string built = zarvo::test::tree_path(RAVO_FAKEWEB_CERTIFICATES);
    if (certificates == Certificates::Build &&
        QFile::exists(QString::fromStdString(built + "/ca.pem"))) {
        arguments.push_back("--certificates");
        arguments.push_back(built);
    }
    // The page tree as the content server holds it: the build tree's
    // generated files, the source folders, then the fixtures.
    QStringList folders = firstContent;
    // The build gives the content folders as one '|'-separated string, and empty pieces are
    // dropped: "gen|src|" yields two folders, each resolved against the tree.
    for (const QString& folder :
         QString::fromUtf8(RAVO_FAKEWEB_CONTENT_DIRS).split(QLatin1Char('|'), Qt::SkipEmptyParts))
        folders.append(QString::fromStdString(zarvo::test::tree_path(folder.toStdString())));
    // All these folders share one host and prefix, and their order is the lookup order. So
    // firstContent shadows the page tree, and the page tree shadows the fixtures.
    for (const QString& folder : folders) {
        arguments.push_back("--mount");
        arguments.push_back(contentHost.toStdString());
        arguments.push_back(contentPrefix.toStdString());
        arguments.push_back(folder.toStdString());
    }
    // Extra mounts come last, each below its own prefix, with its folder made absolute like the
    // state path.
    for (const Mount& mount : extraMounts) {
        arguments.push_back("--mount");
        arguments.push_back(contentHost.toStdString());
        arguments.push_back(mount.prefix.toStdString());
        arguments.push_back(QDir(mount.folder).absolutePath().toStdString());
    }
    m_program = std::make_unique<zarvo::test::child_program>(RAVO_FAKEWEB_PYTHON, arguments);
    // A child that prints something else, or nothing, leaves m_port at 0, so started() reports
    // false. The object still owns the child and ends it on destruction.
    const QString greeting = QString::fromStdString(m_program->read_line(60000));
    if (!greeting.startsWith(QLatin1String("PORT "))) {
        ADD_FAILURE() << "the fake web service did not start: '" << greeting.toStdString() << "'";
        return;
    }
    // mid(5) skips "PORT ": "PORT 8443" gives 8443. Text that is not a number gives 0, which reads
    // the same as not started.
    m_port = greeting.mid(5).toUShort();
}

FakeWebService::~FakeWebService()
{
    // stop() has already terminated and waited for the child, so it is not waited for a second
    // time.
    if (m_stopped)
        return;
    // Closing the child's standard input is what asks it to end; only then is it waited for.
    m_program->close_input();
    m_program->wait_exit();
}

pid_t FakeWebService::pid() const
{
    return m_program->pid();
}

int FakeWebService::stop()
{
    // Set before terminating, so the destructor skips the close-and-wait whatever stop() returns.
    m_stopped = true;
    m_program->terminate();
    return m_program->wait_exit();
}

QString FakeWebService::caFile() const
{
    return m_state.filePath(QStringLiteral("ca.pem"));
}

void FakeWebService::release(const QString& gate)
{
    // The gate is only the file's existence: opening for writing creates it empty, or truncates
    // one already there.
    QFile file(m_state.filePath(gate));
    if (!file.open(QIODevice::WriteOnly))
        ADD_FAILURE() << "cannot release " << gate.toStdString();
}

void FakeWebService::setRoutes(const QJsonArray& routes)
{
    // Written whole and renamed into place, so the service never reads half
    // a file; the version keeps two writes within one clock tick apart.
    QJsonObject document;
    document.insert(QStringLiteral("routes"), routes);
    document.insert(QStringLiteral("version"), ++m_routesVersion);
    QSaveFile file(m_state.filePath(QStringLiteral("routes.json")));
    if (!file.open(QIODevice::WriteOnly)) {
        ADD_FAILURE() << "cannot write routes.json";
        return;
    }
    file.write(QJsonDocument(document).toJson(QJsonDocument::Compact));
    if (!file.commit())
        ADD_FAILURE() << "cannot write routes.json";
}

QList<FakeRequest> FakeWebService::requests() const
{
    QList<FakeRequest> result;
    QFile log(m_state.filePath(QStringLiteral("requests.jsonl")));
    if (!log.open(QIODevice::ReadOnly))
        return result;
    // A log that ends in a newline splits into a final empty piece. That piece, like a
    // half-written line, is not a JSON object and is skipped.
    const QList<QByteArray> lines = log.readAll().split('\n');
    for (const QByteArray& line : lines) {
        // The last line may still be on its way.
        const QJsonDocument entry = QJsonDocument::fromJson(line);
        if (entry.isObject())
            result.append(fromJson(entry.object()));
    }
    return result;
}

const QString FakeWebService::defaultUser = QStringLiteral("user@ravo.test");
const QString FakeWebService::defaultPassword = QStringLiteral("secret");
const QString FakeWebService::defaultUtc = QStringLiteral("2026-01-15T09:30:00Z");
const QString FakeWebService::syncHost = QStringLiteral("content.ravo.test");

QByteArray FakeWebService::storedBody(const QString& host, const QString& path) const
{
    // A missing file and an empty stored body both come back as an empty array.
    QFile file(m_state.filePath(QStringLiteral("store/") + host + QLatin1Char('/') + path));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QJsonObject FakeWebService::handlerRule(const QString& method, const QString& pathPattern,
                                        const QString& handler, const QJsonObject& fields)
{
    // The fields are copied first, so method, path and handler overwrite any keys of the same name
    // in fields.
    QJsonObject rule = fields;
    rule.insert(QStringLiteral("method"), method);
    rule.insert(QStringLiteral("path"), pathPattern);
    rule.insert(QStringLiteral("handler"), handler);
    return rule;
}

QJsonArray FakeWebService::webServiceRoutes()
{
    QJsonObject storeAll{{"host", syncHost}};
    return QJsonArray{
        handlerRule(QStringLiteral("POST"), QStringLiteral("*/login/user/associateToApp"),
                    QStringLiteral("login"),
                    {{"users", QJsonObject{{defaultUser, defaultPassword}}}}),
        handlerRule(QStringLiteral("POST"), QStringLiteral("*/login/sso/associateToApp"),
                    QStringLiteral("sso")),
        handlerRule(QStringLiteral("GET"), QStringLiteral("*/time/*"), QStringLiteral("time"),
                    {{"utc", defaultUtc}}),
        handlerRule(QStringLiteral("GET"), QStringLiteral("*/devices/*/registration"),
                    QStringLiteral("registration")),
        handlerRule(QStringLiteral("POST"), QStringLiteral("*/devices/*/firsttime"),
                    QStringLiteral("store")),
        handlerRule(QStringLiteral("*"), QStringLiteral("/v2/*"), QStringLiteral("store"),
                    storeAll),
    };
}

QString FakeWebService::syncFixturesDir()
{
    return QString::fromStdString(zarvo::test::tree_path(RAVO_FAKEWEB_SYNC_FIXTURES));
}

QByteArray FakeWebService::deterministicBody(int size)
{
    // The pattern wraps every 251 bytes: for size 253 the bytes are 0 to 250, then 0 and 1.
    QByteArray body(size, '\0');
    for (int i = 0; i < size; ++i)
        body[i] = char(i % 251);
    return body;
}

} // namespace RavoSync::Test
