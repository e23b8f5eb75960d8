/*
 * Guards an object published to a page's script by filtering the meta-calls the web engine makes
 * on it. qt_metacall lets a method invocation through only when admits finds the method's row in
 * the subclass's table with a reach the page may use now. It refuses every property write or reset
 * and passes other calls on. Subclasses supply the table lookup and the page-leaving test. Each
 * refusal is logged once per key until forgetRefusals clears the set.
 */
#include "app/common/page_door.h"

#include "app/logging/app_log.h"

#include <QMetaProperty>

namespace ConnectGlobals {

const PageReachRow* PageReachTable::rowOf(const QMetaMethod& method) const
{
    // Signature first, so a row for the overload "open(QString)" wins over one keyed by the bare
    // name "open".
    if (const PageReachRow* row = m_rows.value(method.methodSignature()))
        return row;
    return m_rows.value(method.name());
}

PageDoor::PageDoor(QObject* parent)
    : QObject(parent)
{
}

PageDoor::~PageDoor() = default;

int PageDoor::qt_metacall(QMetaObject::Call call, int id, void** arguments)
{
    switch (call) {
    case QMetaObject::InvokeMetaMethod:
        // Returning -1 here keeps the call from reaching QObject::qt_metacall, so the slot never
        // runs.
        if (!admits(id))
            return -1;
        break;
    case QMetaObject::WriteProperty:
    case QMetaObject::ResetProperty:
        refuseWrite(id);
        return -1;
    default:
        // Reads and the engine's questions about a property pass.
        break;
    }
    return QObject::qt_metacall(call, id, arguments);
}

void PageDoor::forgetRefusals()
{
    m_refusalsLogged.clear();
}

bool PageDoor::admits(int id)
{
    const QMetaMethod method = metaObject()->method(id);
    const PageReachRow* row = reachOf(method);
    // A method with no row and a Program method are refused alike, logged under the method's
    // signature.
    if (!row || row->reach == PageReach::Program) {
        logRefusal(method.methodSignature(), QString::fromLatin1(method.methodSignature()) +
                                                 QStringLiteral(" is not offered to pages."));
        return false;
    }
    // Query calls pass whatever the page's state; Request calls pass only while the page is not on
    // its way out.
    if (row->reach == PageReach::Query || !pageOnItsWayOut())
        return true;
    // Logged under the row's kind, so all requests of one kind share one line per page.
    logRefusal(row->kind, QString::fromLatin1(row->kind) +
                              QStringLiteral(" not asked for: the page is being replaced or "
                                             "closed."));
    return false;
}

void PageDoor::refuseWrite(int id)
{
    const QByteArray name = metaObject()->property(id).name();
    logRefusal(QByteArrayLiteral("property ") + name,
               QStringLiteral("The property ") + QString::fromLatin1(name) +
                   QStringLiteral(" is not written by pages."));
}

void PageDoor::logRefusal(const QByteArray& what, const QString& line)
{
    // A key already logged is skipped, so a repeated refusal adds nothing to the log.
    if (m_refusalsLogged.contains(what))
        return;
    m_refusalsLogged.insert(what);
    logLine(line);
}

} // namespace ConnectGlobals
