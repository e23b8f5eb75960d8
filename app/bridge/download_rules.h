#pragma once

#include <QLatin1String>
#include <QString>
#include <QtGlobal>

#include <optional>

class QNetworkReply;
class QNetworkRequest;

namespace ConnectGlobals {

// The content type of a map download: streamed into the offline store.
inline const QLatin1String mapContentType("application/x-zarvo-map");

// The address's text after its last "/": the name a download is kept under.
QString fileNameOf(const QString& url);

// Whether a page may name a file so when it is joined to a folder: not
// empty, not "." or "..", no "/", "\\" or NUL.
bool isPlainFileName(const QString& name);

// Whether a program update's installer may be so named: ".exe", ".dmg",
// ".app", ".zip" or ".pkg" in any case. The controller hands nothing else to
// the desktop.
bool hasInstallerExtension(const QString& filename);

// Downloads travel only encrypted: "https://" (in lower case) and a host.
bool isHttpsAddress(const QString& url);

// The page variable "tcdeviceid" read strictly: 1 to 16 hexadecimal digits
// and nothing else (no sign, blank or prefix).
std::optional<quint64> deviceIdFromHex(const QString& text);

// Every header of a request the bridge makes may carry text a page gave (a
// type, an encoding, the login key, the language): a line break there would
// end the header and start one of the page's own beside the program's
// credentials. The log line that refuses request when a header's value holds
// a control character (C0 or DEL), or empty when every header may go.
QString headerRefusal(const QNetworkRequest& request);

// The body's size the reply's headers announce, -1 when they name none or
// the body is encoded (its bytes are then not the announced ones).
qint64 announcedSize(QNetworkReply* reply);

// Why the received bytes of a finished reply are not, by proof, its whole
// body, or empty when they are. The proof is the framing as the program's own
// client read it (StrictHttpReply, app/network/): a length the body matched,
// or chunked coding ended by its last chunk, each read one way only; a reply
// read by any other client proves nothing. A body the closing connection
// ended proves nothing either (a cut line ends it the same way), nor one the
// server encoded (its length went with the encoding), nor a 206 (no range
// was asked for: part of a file is no file). The text is the log line's
// reason.
QString wholeBodyDoubt(QNetworkReply* reply, qint64 received);

// The most bytes a body read whole into memory may have (firmware
// archives, program-update files, raw reads, file downloads other than
// maps): 512 MiB unless a test set another (0 puts the default back).
qint64 wholeBodyLimit();
void setWholeBodyLimit(qint64 bytes);

// Why a whole-body download of which received bytes arrived and total were
// announced (-1: none) must end, or empty when it may go on: more than the
// limit, or, when folder is given, more than the free space there.
QString wholeBodyRefusal(qint64 received, qint64 total, const QString& folder);

// The whole percent of a download for the progress page: truncated, 0 for
// a total of 0, -1 (the running bar) while the total is unknown (negative).
int downloadPercent(qint64 received, qint64 total);

// "nwreqtimer" in milliseconds; anything but a positive whole number of
// seconds means the default of 60 s, so that nothing fails before it started,
// and more than 300 s means 300 s (logged).
int requestTimeoutMs();

} // namespace ConnectGlobals
