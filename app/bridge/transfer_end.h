#pragma once

#include "app/bridge/reply_facts.h"
#include "connectlib/types/cp_state_flags.h"

#include <QByteArray>
#include <QString>

class QNetworkReply;

namespace ConnectGlobals {

// The kinds of transfer the bridge ends. They differ only in the row of
// their kind (transferKindRow): what the page hears, which status is the
// thing asked for, whether the offline dialog may open, how a failure reads.
enum class TransferKind {
    WebRead,         // a raw-data read, its body to the page
    WebReadToBuffer, // a raw-data read kept in the local buffer for a device write
    WebWrite,        // the answer to a raw-data write
    File,            // a file download read whole, to the page
    Map,             // a map streamed into the offline store
    FirmwareArchive, // a firmware archive, to the synchroniser
    ProgramFile,     // a library or the installer of the program's update
};

// When a failing content-server reply opens the offline dialog in place of
// the page's failure: never, unless the page turned it off ("false"), always.
enum class DialogRule { Never, UnlessTurnedOff, Always };
// How a failure reads to the page: the judged status, the kind's flags, or
// the status when the page turned the dialog off and the reply arrived whole
// (a refused status), the flags otherwise.
enum class FailureText { Status, Flags, StatusWhenQuiet };
// What the page gets on success.
enum class Success { FileRead, FileWritten, ArchiveHandedOn, Nothing };
// The data of that signal: the body as text (Base64 for "application/x-"
// content, or for "application/x-protobuf" alone), the bytes kept, nothing.
enum class SuccessData { BodyBase64ForX, BodyBase64ForProtobuf, Size, None };

struct TransferKindRow {
    TransferKind kind;
    // Logged when the reply still ran as it was settled.
    const char* abortLine;
    DialogRule dialog;
    // A file: only a 200 with a body is the file asked for. Any kind: a 304
    // answers nothing asked, as no request is conditional.
    bool file;
    FailureText failure;
    Success success;
    SuccessData data;
    // The answer's "Location" goes into the page variable.
    bool storesLocation;
    // SIGNAL_resizeView after success.
    bool resizes;
};

const TransferKindRow& transferKindRow(TransferKind kind);

// A transfer's end, settled once: what its object reports to the facade.
struct TransferEnd {
    TransferKind kind = TransferKind::WebRead;
    // Facts with the proof (arrivedWhole) and the judged status.
    ReplyFacts facts;
    // The body in memory (of a map only what its file did not take).
    QByteArray body;
    // The body's bytes in all.
    qint64 received = 0;
    QString contentType;
    QString location;
    // The page turned the offline dialog off ("false").
    bool quietDialog = false;
    // Ended by a cancel, or never sent (a refused address or header).
    bool cancelled = false;
    bool refused = false;
    // The flags of a failure of a kind that fails with flags.
    ConnectLib::CPStateFlags failureFlags = ConnectLib::OK;

    int status() const;
};

// What keeping a settled end came to.
struct KeepResult {
    enum Outcome { Kept, Failed, Superseded } outcome = Kept;
    // Failed: the page's failure text.
    QString failure;
    // Kept: where it went (the archive's path), when the page is told.
    QString target;
};

// Settles reply once for kind, once its signals no longer reach the caller:
// its facts and proof, of a body of streamed bytes already taken and body
// still in memory; a file's empty body proves nothing. A reply still running
// is aborted (the kind's log line), and it is deleted later.
TransferEnd settleReply(QNetworkReply* reply, TransferKind kind, const QByteArray& body,
                        qint64 streamed = 0);

// Whether status, of a reply that arrived whole, answers what kind asked.
bool answersTheRequest(TransferKind kind, int status);

} // namespace ConnectGlobals
