/*
 * Starts the fake web service for one test and, once it listens, makes it the application-wide
 * HTTP proxy on the IPv6 loopback at the service's port. With the test CA, the CA file is exported
 * through SSL_CERT_FILE and the trusted roots are reloaded from the environment. The destructor
 * drops the proxy again, and waitForRequest scans the request log while events are processed.
 */
#include "tests/app/support/fake_web.h"

#include "app/network/trusted_roots.h"
#include "tests/connectlib/support/process_events.h"

#include <QFile>
#include <QNetworkProxy>

#include <cstdlib>

namespace RavoSync::Test {

FakeWeb::FakeWeb(Trust trust, const QList<Mount>& extraMounts, const QStringList& firstContent)
    : m_service(extraMounts, firstContent, QString(),
                trust == Trust::TestCa ? FakeWebService::Certificates::Build
                                       : FakeWebService::Certificates::Fresh)
{
    // When the service did not start, neither the proxy nor the trust anchors are touched, so a
    // test has to check started() itself.
    if (!m_service.started())
        return;
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("::1"), m_service.port()));
    if (trust == Trust::TestCa) {
        ::setenv("SSL_CERT_FILE", QFile::encodeName(caFile()).constData(), 1);
        ConnectGlobals::addTrustedRootsFromEnvironment();
    }
}

FakeWeb::~FakeWeb()
{
    // Back to no proxy, so a later test in the same process does not send its requests to a port
    // nobody listens on.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
}

bool FakeWeb::waitForRequest(const std::function<bool(const FakeRequest&)>& match, int timeoutMs,
                             FakeRequest* found)
{
    const bool seen = ConnectLib::Test::processUntil(
        [&] {
            for (const FakeRequest& request : requests()) {
                // The log is scanned oldest first on each pass, so found receives the earliest
                // matching request.
                if (match(request)) {
                    if (found)
                        *found = request;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return seen;
}

} // namespace RavoSync::Test
