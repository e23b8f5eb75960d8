/*
 * Holds one fixed row per transfer kind (its abort log line, dialog rule, file flag, failure text,
 * success signal, success data and two further flags) and turns a finished reply into the
 * TransferEnd that the completion step judges. settleReply gathers the body, the byte count, the
 * facts, the content type and the Location header. It then aborts the reply if it still runs and
 * schedules its deletion, so the reply must not be used after it returns. answersTheRequest adds
 * the status rule that depends on the kind.
 */
#include "app/bridge/transfer_end.h"

#include "app/bridge/reply_errors.h"
#include "app/logging/app_log.h"

#include <QNetworkReply>

namespace ConnectGlobals {

namespace {

constexpr DialogRule never = DialogRule::Never;
constexpr DialogRule unlessOff = DialogRule::UnlessTurnedOff;
constexpr DialogRule always = DialogRule::Always;

const TransferKindRow rows[] = {
    {TransferKind::WebRead, "SLOT_readBinaryFromRemoteReplyReceived: abort reply", unlessOff, false,
     FailureText::Status, Success::FileRead, SuccessData::BodyBase64ForX, false, false},
    {TransferKind::WebReadToBuffer, "SLOT_readBinaryFromRemoteReplyReceived: abort reply",
     unlessOff, true, FailureText::Status, Success::FileRead, SuccessData::None, false, false},
    {TransferKind::WebWrite, "SLOT_writeBinaryToRemoteReplyReceived: abort reply", always, false,
     FailureText::Status, Success::FileWritten, SuccessData::BodyBase64ForProtobuf, true, false},
    {TransferKind::File, "Net reply isRunning -> aborting", unlessOff, true,
     FailureText::StatusWhenQuiet, Success::FileRead, SuccessData::BodyBase64ForX, false, true},
    {TransferKind::Map, "Net reply isRunning -> aborting", unlessOff, true,
     FailureText::StatusWhenQuiet, Success::FileRead, SuccessData::Size, false, true},
    {TransferKind::FirmwareArchive, "Net reply isRunning -> aborting", never, true,
     FailureText::Flags, Success::ArchiveHandedOn, SuccessData::None, false, true},
    {TransferKind::ProgramFile, "SLOT_ravoSyncUpdateFirmwareReceived: abort reply", never, true,
     FailureText::Status, Success::Nothing, SuccessData::None, false, false},
};

} // namespace

const TransferKindRow& transferKindRow(TransferKind kind)
{
    for (const TransferKindRow& row : rows) {
        if (row.kind == kind)
            return row;
    }
    // A kind missing from the table falls back to the WebRead row.
    return rows[0];
}

int TransferEnd::status() const
{
    return judgedStatus(facts.status, facts.error);
}

TransferEnd settleReply(QNetworkReply* reply, TransferKind kind, const QByteArray& body,
                        qint64 streamed)
{
    const TransferKindRow& row = transferKindRow(kind);
    TransferEnd end;
    end.kind = kind;
    end.body = body;
    // streamed counts bytes already taken elsewhere, so received covers the whole download, and
    // replyFacts checks wholeness against that total.
    end.received = streamed + body.size();
    // The row's file flag is passed as emptyRefused, so an empty 200 body of a file kind is not
    // taken as whole.
    end.facts = replyFacts(reply, end.received, row.file);
    end.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    end.location = QString::fromUtf8(reply->rawHeader("Location"));
    // Facts and headers are read before the abort, so the abort cannot change what was recorded.
    if (reply->isRunning()) {
        logLine(QString::fromLatin1(row.abortLine));
        reply->abort();
    }
    reply->deleteLater();
    return end;
}

bool answersTheRequest(TransferKind kind, int status)
{
    // No request of the bridge is conditional (and none ranged: a 206 never
    // counts as whole, wholeBodyDoubt).
    if (status == 304)
        return false;
    // Example: status 201 answers a non-file kind but not a file kind, and 304 answers none.
    return !transferKindRow(kind).file || status == 200;
}

} // namespace ConnectGlobals
