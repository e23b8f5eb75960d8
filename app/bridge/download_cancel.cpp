/*
 * Keeps one download's cancel marks. start resets them for a new reply, cancel stores its flags
 * before aborting a running reply, and failureFlags turns the marks into the flags of a failed
 * download.
 */
#include "app/bridge/download_cancel.h"

#include "app/logging/app_log.h"

#include <QNetworkReply>

void DownloadCancel::start()
{
    m_aborted = false;
    m_replyDeleted = false;
    m_flags = ConnectLib::GENERAL_ERROR;
}

void DownloadCancel::cancel(QNetworkReply* reply, ConnectLib::CPStateFlags flags,
                            const QString& abortLine)
{
    // A second cancel, or one made after settle, changes nothing, so the first cause stays.
    if (m_aborted || m_replyDeleted)
        return;
    m_aborted = true;
    m_flags = flags;
    if (reply && reply->isRunning()) {
        ConnectGlobals::logLine(abortLine);
        reply->abort();
    }
}

ConnectLib::CPStateFlags DownloadCancel::failureFlags() const
{
    return m_aborted ? ConnectLib::CPStateFlags(m_flags | ConnectLib::FW_UPDATE_FAILED)
                     : ConnectLib::CPStateFlags(ConnectLib::FW_UPDATE_FAILED |
                                                ConnectLib::INVALID_CONTENT);
}
