/*
 * Turns a finished network reply into the ReplyFacts that every handler reads: its error, HTTP
 * status, reason, address and redirect, plus the time-out and size-cap marks kept as properties on
 * the reply. When a body is taken on a status from 200 to 399, it also checks whether that body is
 * proven whole and marks it unproven if not. A time-out, a size cap or an unproven body zeroes the
 * error and the status, so each is judged like a reply that never answered. arrivedWhole reads
 * these facts, and the two log functions turn them into the reply and content lines.
 */
#include "app/bridge/reply_facts.h"

#include "app/bridge/download_rules.h"
#include "app/bridge/reply_errors.h"
#include "app/bridge/reply_log.h"
#include "app/logging/app_log.h"

#include <QNetworkReply>
#include <QNetworkRequest>

namespace ConnectGlobals {

ReplyFacts replyFacts(QNetworkReply* reply, qint64 received, bool emptyRefused)
{
    ReplyFacts facts;
    facts.timedOut = reply->property(timedOutProperty).toBool();
    facts.tooLarge = reply->property(tooLargeProperty).toBool();
    facts.error = int(reply->error());
    facts.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    facts.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    facts.url = reply->url();
    facts.address = facts.url.toString();
    facts.redirect = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    // A body taken on an answer that would pass: the log tells whatever
    // keeps it from passing as whole.
    if (received >= 0 && !facts.timedOut && !facts.tooLarge && facts.status >= 200 &&
        facts.status < 400) {
        const bool failed = isTransportError(facts.error, facts.status);
        QString doubt =
            failed ? QStringLiteral("the transfer failed: ") + networkErrorName(facts.error)
                   : wholeBodyDoubt(reply, received);
        // Example: a file kind (emptyRefused) answered with status 200 and 0 bytes, with no other
        // doubt, is still marked unproven.
        if (doubt.isEmpty() && emptyRefused && received == 0 && facts.status == 200)
            doubt = QStringLiteral("no bytes, where a file was asked for");
        if (!doubt.isEmpty()) {
            logLine(QStringLiteral("Body not proven whole (") + doubt + QStringLiteral("): ") +
                    facts.url.path());
            // A transport failure is logged but not marked unproven; its error stays, and
            // arrivedWhole fails on that instead.
            facts.unproven = !failed;
        }
    }
    if (facts.timedOut || facts.tooLarge || facts.unproven) {
        facts.error = 0;
        facts.status = 0;
    }
    return facts;
}

bool ReplyFacts::arrivedWhole() const
{
    return !timedOut && !tooLarge && !unproven && !isTransportError(error, status);
}

void logReply(const ReplyFacts& facts)
{
    const QString line =
        replyLogLine(facts.url, facts.status, facts.reason, facts.error, facts.redirect);
    if (!line.isEmpty())
        logLine(line);
}

void logReplyContent(const ReplyFacts& facts, const QByteArray& body)
{
    const QString line = replyContentLogLine(facts.address, body, facts.status, facts.error != 0);
    if (!line.isEmpty())
        logLine(line);
}

} // namespace ConnectGlobals
