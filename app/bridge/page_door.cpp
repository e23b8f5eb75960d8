/*
 * Filters the calls a page's script makes on the bridge. qt_metacall passes everything but method
 * invocations, and admits decides those by the method's row: no row or a Program row is refused, a
 * Query row is always admitted, a Request row only while the page is not on its way out. Refusals
 * are logged once per signature or kind until forgetRefusals empties the set.
 */
#include "app/bridge/page_door.h"

#include "app/logging/app_log.h"

namespace ConnectGlobals {

PageDoor::PageDoor(QObject* parent)
    : QObject(parent)
{
}

PageDoor::~PageDoor() = default;

int PageDoor::qt_metacall(QMetaObject::Call call, int id, void** arguments)
{
    // Only the invocations are a page's calls; properties and the rest pass.
    if (call == QMetaObject::InvokeMetaMethod && !admits(id))
        return -1;
    return QObject::qt_metacall(call, id, arguments);
}

void PageDoor::forgetRefusals()
{
    m_refusalsLogged.clear();
}

bool PageDoor::admits(int id)
{
    const QMetaMethod method = metaObject()->method(id);
    const PageReachRow* row = pageReachOf(method);
    // Keyed by signature: each unlisted method is logged once per page.
    if (!row || row->reach == PageReach::Program) {
        logRefusal(method.methodSignature(), QString::fromLatin1(method.methodSignature()) +
                                                 QStringLiteral(" is not offered to pages."));
        return false;
    }
    if (row->reach == PageReach::Query || !pageOnItsWayOut())
        return true;
    // Keyed by kind, so several methods of one kind log a single line.
    logRefusal(row->kind, QString::fromLatin1(row->kind) +
                              QStringLiteral(" not asked for: the page is being replaced or "
                                             "closed."));
    return false;
}

void PageDoor::logRefusal(const QByteArray& what, const QString& line)
{
    // A key already logged is skipped; only forgetRefusals lets it log again.
    if (m_refusalsLogged.contains(what))
        return;
    m_refusalsLogged.insert(what);
    logLine(line);
}

} // namespace ConnectGlobals
