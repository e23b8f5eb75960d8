// The pages' raw-data transfers with the web service and the content
// server: each slot hands its arguments, and each reply's signal its reply,
// to the web transfers.
#include "app/bridge/jsobject.h"
#include "app/bridge/jsobject_p.h"
#include "app/bridge/web_transfers.h"

// A plain read never uses the local buffer and passes "true", so a failure may open the offline
// dialog.
void JsObject::SLOT_readBinary(QString url, QString httpMethod, QString acceptType)
{
    SLOT_readBinaryFromRemote(url, httpMethod, acceptType, false, QStringLiteral("true"));
}

// The method argument is dropped: every read is a GET. The login key is taken from the page
// variables at the moment of the call.
void JsObject::SLOT_readBinaryFromRemote(QString url, QString, QString acceptType,
                                         bool useLocalBuffer, QString showErrorDialog)
{
    d->web->read(url, acceptType, useLocalBuffer, showErrorDialog, d->loginKey());
}

// Forwards argument for argument to the remote write.
void JsObject::SLOT_writeBinary(QString url, QString httpMethod, QString data, QString contentType,
                                QString acceptType, QString contentEncoding)
{
    SLOT_writeBinaryToRemote(url, httpMethod, data, contentType, acceptType, contentEncoding);
}

void JsObject::SLOT_writeBinaryToRemote(QString url, QString httpMethod, QString data,
                                        QString contentType, QString acceptType,
                                        QString contentEncoding)
{
    d->web->write(url, httpMethod, data, contentType, acceptType, contentEncoding, d->loginKey());
}

// Either completion slot may receive any reply: the web transfers ignore one that is not theirs or
// is of the other kind, judged by its use-local-buffer mark.
void JsObject::SLOT_readBinaryFromRemoteReplyReceived(QNetworkReply* reply)
{
    d->web->readFinished(reply);
}

void JsObject::SLOT_writeBinaryToRemoteReplyReceived(QNetworkReply* reply)
{
    d->web->writeFinished(reply);
}
