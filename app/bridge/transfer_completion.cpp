// The one completion step of the bridge's transfers: every transfer object
// settles its reply and reports the end here, and only here does the end
// reach the page. The kinds differ only in their row (transfer_end.h).
#include "app/bridge/bridge_transfer.h"
#include "app/bridge/jsobject.h"
#include "app/bridge/jsobject_p.h"
#include "app/bridge/reply_errors.h"
#include "app/bridge/transfer_end.h"
#include "app/logging/app_log.h"
#include "connectlib/common/common.h"

using ConnectGlobals::DialogRule;
using ConnectGlobals::FailureText;
using ConnectGlobals::KeepResult;
using ConnectGlobals::Success;
using ConnectGlobals::SuccessData;
using ConnectGlobals::TransferEnd;
using ConnectGlobals::TransferKindRow;

namespace {

// The page's data of a successful end.
QString successData(const TransferKindRow& row, const TransferEnd& end)
{
    const QByteArray& body = end.body;
    switch (row.data) {
    case SuccessData::BodyBase64ForX:
    case SuccessData::BodyBase64ForProtobuf: {
        // For BodyBase64ForX, any content type starting with application/x- goes as Base64; for
        // BodyBase64ForProtobuf, only exactly application/x-protobuf does; any other body goes as
        // UTF-8 text.
        const bool base64 = row.data == SuccessData::BodyBase64ForX
                                ? end.contentType.startsWith(QLatin1String("application/x-"))
                                : end.contentType == QLatin1String("application/x-protobuf");
        return base64 ? QString::fromLatin1(body.toBase64())
                      : QString::fromUtf8(body.constData(), body.size());
    }
    case SuccessData::Size:
        // received is the streamed bytes plus the body, so a streamed download reports its full
        // size even when the body is empty.
        return QString::number(end.received);
    case SuccessData::None:
        break;
    }
    return QString();
}

// The page's failure text: statusRefused, the reply arrived whole but its
// status (or the page's verdict on it) refused it.
QString failureText(const TransferKindRow& row, const TransferEnd& end, bool statusRefused)
{
    const QString status = QString::number(end.status());
    const QString flags = ConnectLib::Common::stringFromStateFlags(end.failureFlags);
    switch (row.failure) {
    case FailureText::Status:
        return status;
    case FailureText::Flags:
        return flags;
    case FailureText::StatusWhenQuiet:
        // Only a whole reply refused for its status, on a transfer whose dialog is turned off,
        // reports the status; every other case reports the state flags.
        return statusRefused && end.quietDialog ? status : flags;
    }
    return status;
}

} // namespace

void JsObjectPrivate::completeTransfer(BridgeTransfer& transfer, const TransferEnd& end)
{
    const TransferKindRow& row = ConnectGlobals::transferKindRow(end.kind);
    // Every failing path discards the transfer's end before the page hears of the failure.
    const auto fail = [&](const QString& text) {
        transfer.discard(end);
        emit q->SIGNAL_fail(QString(), text, QString());
    };
    // Never sent: as a reply that never answered.
    if (end.refused) {
        // A refused end is reported before noteReply sees it.
        fail(QStringLiteral("0"));
        return;
    }
    // noteReply runs for every sent transfer, cancelled ones included; its decision is used only
    // to choose the dialog below.
    const ConnectGlobals::ReplyErrorDecision decision = noteReply(end.facts, end.body);
    if (end.cancelled) {
        fail(failureText(row, end, false));
        return;
    }
    const bool dialog = row.dialog == DialogRule::Always ||
                        (row.dialog == DialogRule::UnlessTurnedOff && !end.quietDialog);
    // When a dialog is due and the decision is not quiet, the offline dialog takes the place of
    // SIGNAL_fail.
    if (dialog && !decision.quiet) {
        transfer.discard(end);
        showOfflineDialog(decision);
        return;
    }
    // The Location header is stored before the wholeness check, so it is saved even when the body
    // then fails.
    if (row.storesLocation)
        q->SLOT_saveVariable(QStringLiteral("Location"), end.location);
    if (!end.facts.arrivedWhole()) {
        fail(failureText(row, end, false));
        return;
    }
    const int status = end.status();
    // Example: a ProgramFile end with status 204 fails here, since file kinds accept only 200, and
    // its failure text is "204".
    if (!ConnectGlobals::answersTheRequest(end.kind, status) || !remoteReplyOk(status)) {
        fail(failureText(row, end, true));
        return;
    }
    // The transfer keeps the end only after every check has passed; Superseded returns without a
    // word, because a newer transfer now answers for itself.
    const KeepResult kept = transfer.keep(end);
    if (kept.outcome == KeepResult::Superseded)
        return;
    if (kept.outcome == KeepResult::Failed) {
        fail(kept.failure);
        return;
    }
    const QString statusText = QString::number(status);
    switch (row.success) {
    case Success::FileRead:
        emit q->SIGNAL_fileRead(successData(row, end), statusText, QString());
        break;
    case Success::FileWritten:
        emit q->SIGNAL_fileWritten(successData(row, end), statusText, QString());
        break;
    case Success::ArchiveHandedOn:
        // The target comes from the transfer's keep step, and the body is handed on with it.
        emit requests->SIGNAL_writeFWFileToAbsolutePath(kept.target, end.body);
        break;
    case Success::Nothing:
        break;
    }
    // The view is resized only after a successful end.
    if (row.resizes)
        emit requests->SIGNAL_resizeView(webView);
}
