#pragma once

// What every transfer of the bridge does alike: its request's headers, its
// reply's own time-out and size cap, the proxy line.

#include <QNetworkRequest>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

namespace ConnectGlobals {

// Whether url is one of our configured services: https on both, the same
// host (any case) and the same port (443 when none is named). Only the
// program's settings name them; nothing a page stores does.
bool isServiceAddress(const QUrl& url);

// The request of a raw-data transfer: "Accept", "Accept-Language", the
// identity encoding (a body is only taken as its framing proves it whole)
// and, only to our own services and only encrypted, the credentials
// (loginKey, the Basic value).
QNetworkRequest transferRequest(const QUrl& url, const QString& acceptType,
                                const QString& loginKey);

// A download's request: "Content-Type", "Accept", "Accept-Language", the
// credentials as for the transfers when withAuthorization, no redirect
// followed, and the inactivity time-out ("nwreqtimer" seconds without a byte
// ends the reply).
QNetworkRequest downloadRequest(const QUrl& url, const QString& contentType,
                                const QString& acceptType, bool withAuthorization,
                                const QString& loginKey);

// The reply's own time-out ("nwreqtimer" seconds): it ends only this reply,
// which then completes once, marked (timedOutProperty).
void armReplyTimeout(QNetworkReply* reply);

// Ends reply (as a transfer failure, marked tooLargeProperty) once its
// announced or received size is more than a body read whole may have, or
// than the free space in folder when one is given.
void capWholeBody(QNetworkReply* reply, const QString& folder);

// logLine(prefix + proxy host + ", port: " + proxy port) for manager's proxy.
void logProxy(QNetworkAccessManager* manager, const QString& prefix);

} // namespace ConnectGlobals
