// The program's own update: its libraries in list order, then its
// installer, each saved into the private self-update folder and handed to
// the controller, which checks the installer and gives it to the desktop.
//
// Only the reply this update started is ever saved: a firmware archive or
// any other download taken for an installer would be run.
#include "app/bridge/program_update.h"

#include "app/bridge/download_rules.h"
#include "app/bridge/reply_log.h"
#include "app/bridge/transfer_requests.h"
#include "app/logging/app_log.h"
#include "connectlib/common/common.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>

using ConnectGlobals::logLine;
using ConnectLib::Common;

namespace {

// Libraries replace the earlier list only when the first name is given; a
// given list must hold plain names only.
bool librariesAcceptable(const QStringList& libs)
{
    if (libs.isEmpty() || libs.first().isEmpty())
        return true;
    for (const QString& name : libs) {
        if (!ConnectGlobals::isPlainFileName(name))
            return false;
    }
    return true;
}

// Written whole or not at all: a failed write never leaves a truncated
// library or installer behind. failure names the file and the reason.
bool saveWhole(const QString& path, const QByteArray& body, QString& failure)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        failure = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    return Common::writeWhole(file, body, failure);
}

} // namespace

ProgramUpdate::ProgramUpdate(ManagerFactory makeManager)
    : BridgeTransfer(std::move(makeManager))
{
}

ProgramUpdate::~ProgramUpdate() = default;

std::optional<QString> ProgramUpdate::start(QString url, const QString& filename,
                                            const QStringList& libs)
{
    logLine(QStringLiteral("Update RavoSync: ") + url + QLatin1Char('/') + filename);
    if (!ConnectGlobals::hasInstallerExtension(filename) ||
        !ConnectGlobals::isPlainFileName(filename) || !librariesAcceptable(libs) ||
        !ConnectGlobals::isHttpsAddress(url)) {
        logLine(QStringLiteral("Update url not in accepted format: ") + url + QLatin1Char('/') +
                filename);
        return QStringLiteral("500");
    }
    const QString folder = Common::getSelfUpdateDataPath();
    if (folder.isEmpty()) {
        logLine(QStringLiteral("No private folder for the program update."));
        return QStringLiteral("FILE_OPERATION_FAILED");
    }

    // A second update replaces a running one; the old reply's completion
    // no longer reaches the handler.
    if (QNetworkReply* old = m_reply) {
        m_reply = nullptr;
        disconnect(old, nullptr, this, nullptr);
        old->abort();
        old->deleteLater();
    }

    if (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    m_baseUrl = url;
    m_index = 0;
    if (!libs.isEmpty() && !libs.first().isEmpty())
        m_libs = libs;
    m_files = QStringList{folder, filename};
    startFile();
    return std::nullopt;
}

bool ProgramUpdate::onLibrary() const
{
    return m_index < m_libs.size() && !m_libs.first().isEmpty();
}

QString ProgramUpdate::fileName() const
{
    return onLibrary() ? m_libs.at(m_index) : m_files.at(1);
}

void ProgramUpdate::startFile()
{
    const QString address = m_baseUrl + QLatin1Char('/') + fileName();
    emit fileStarted(m_index + 1, m_libs.size() + 1);

    // The update comes from the content delivery, never with our credentials.
    const QString octetStream = QStringLiteral("application/octet-stream");
    m_prevReceived = 0;
    QNetworkReply* reply = manager()->get(
        ConnectGlobals::downloadRequest(QUrl(address), octetStream, octetStream, false, QString()));
    logLine(QStringLiteral("Start loading: ") + address + QStringLiteral(" to location: ") +
            m_files.at(0));
    ConnectGlobals::logProxy(manager(), QStringLiteral("with proxy: "));
    m_reply = reply;
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this, reply](qint64 received, qint64 total) { progress(reply, received, total); });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finished(reply); });
    ConnectGlobals::capWholeBody(reply, m_files.at(0));
}

void ProgramUpdate::progress(QNetworkReply* sender, qint64 received, qint64 total)
{
    QNetworkReply* reply = m_reply;
    if (!reply || (sender && sender != reply))
        return;
    logLine(ConnectGlobals::progressCounts(received, m_prevReceived, total) +
            QStringLiteral(", isOpen: %0, isRunning:%1, isFinished: %2")
                .arg(int(reply->isOpen()))
                .arg(int(reply->isRunning()))
                .arg(int(reply->isFinished())));
    m_prevReceived = received;
    const int percent = ConnectGlobals::downloadPercent(received, total);
    if (percent == m_lastPercent)
        return;
    m_lastPercent = percent;
    emit percentShown(percent);
}

void ProgramUpdate::finished(QNetworkReply* reply)
{
    // Only the update's own running reply.
    if (!reply || reply != m_reply || m_files.size() != 2)
        return;
    m_reply = nullptr;
    disconnect(reply, nullptr, this, nullptr);
    // Settled and forgotten: the page's verdict may start another update,
    // which then answers for itself.
    report(ConnectGlobals::settleReply(reply, ConnectGlobals::TransferKind::ProgramFile,
                                       reply->isOpen() ? reply->readAll() : QByteArray()));
}

ConnectGlobals::KeepResult ProgramUpdate::keep(const ConnectGlobals::TransferEnd& end)
{
    ConnectGlobals::KeepResult result;
    const QString name = fileName();
    if (m_reply) {
        logLine(QStringLiteral("Program update replaced while judged: ") + name);
        result.outcome = ConnectGlobals::KeepResult::Superseded;
        return result;
    }
    QString failure;
    if (!saveWhole(m_files.at(0) + QLatin1Char('/') + name, end.body, failure)) {
        logLine(QStringLiteral("Write failed for file: ") + failure);
        logLine(QStringLiteral("could not open file: ") + name);
        result.outcome = ConnectGlobals::KeepResult::Failed;
        result.failure = QStringLiteral("FILE_OPERATION_FAILED");
        return result;
    }
    if (onLibrary()) {
        ++m_index;
        startFile();
    } else {
        m_installerSaved = true;
        installerSaved();
    }
    return result;
}

void ProgramUpdate::installerSaved()
{
    if (!m_installerSaved || m_files.size() != 2)
        return;
    m_installerSaved = false;
    emit installerReady(m_files.at(0) + QLatin1Char('/') + m_files.at(1), m_baseUrl);
}
