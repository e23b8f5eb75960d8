#pragma once

#include "connectlib/types/cp_state_flags.h"

#include <QString>

class QNetworkReply;

// The cancel state of a download that the synchroniser or the bridge may
// cancel (a firmware archive, a file): nothing runs until started, and a
// cancel after the reply was settled does nothing.
class DownloadCancel {
public:
    // A new reply runs: not aborted, flags GENERAL_ERROR until a cancel
    // gives its own.
    void start();
    // The flags and the abort mark are stored before the abort: a reply's
    // abort reports its completion at once, and the completion reads them to
    // tell a cancel (and its cause) from a failed transfer.
    void cancel(QNetworkReply* reply, ConnectLib::CPStateFlags flags, const QString& abortLine);
    // The reply completed and was forgotten.
    void settle() { m_replyDeleted = true; }

    bool aborted() const { return m_aborted; }
    bool replyDeleted() const { return m_replyDeleted; }
    ConnectLib::CPStateFlags flags() const { return m_flags; }
    // A failed download's flags: the cancel's own with FW_UPDATE_FAILED, or
    // FW_UPDATE_FAILED and INVALID_CONTENT for a transfer that failed.
    ConnectLib::CPStateFlags failureFlags() const;

private:
    bool m_aborted = true;
    bool m_replyDeleted = true;
    ConnectLib::CPStateFlags m_flags = ConnectLib::OK;
};
