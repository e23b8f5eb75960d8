#pragma once

#include <QByteArray>
#include <QHash>
#include <QMetaMethod>
#include <QObject>
#include <QSet>

#include <cstddef>

namespace ConnectGlobals {

// How far a page's call on a published object may reach.
enum class PageReach {
    // Reads the object's own facts and changes nothing: answers whatever state
    // the page is in.
    Query,
    // Acts beyond the page (a load, a device or web request, a file, a
    // setting, the window, the clipboard, the desktop): only for the page
    // shown, never for one on its way out or in a closing window.
    Request,
    // The program's own (results, events, the engine's and the replies'
    // handlers): never a page's to call.
    Program,
};

// A row of a door's table: a method by name, or by signature where
// overloads differ in reach; kind names a request in the refusal's log line.
struct PageReachRow {
    const char* method;
    PageReach reach;
    const char* kind;
};

// A door's table of rows, looked up by signature, then by name.
class PageReachTable {
public:
    template <std::size_t N>
    explicit PageReachTable(const PageReachRow (&rows)[N])
    {
        for (const PageReachRow& row : rows)
            m_rows.insert(QByteArray(row.method), &row);
    }

    // The row for method, or null for a method on no row: the door refuses
    // it to every page.
    const PageReachRow* rowOf(const QMetaMethod& method) const;

private:
    QHash<QByteArray, const PageReachRow*> m_rows;
};

// The one door through which a page's script reaches an object published to
// it as "JSObject" (a sync window's bridge, the quick dialog's object). The
// web engine calls a published object's methods and writes its properties
// through QMetaObject::metacall, which ends in qt_metacall; the program's own
// connections and calls go to the slots directly and never pass here. Each
// call is checked against the object's table (reachOf) before it reaches its
// method; a refused call does nothing, answers the default value of its
// return type, and is logged once per kind and page. No page writes or resets
// a property: such a call is refused and logged as a method on no row is.
//
// The door keeps a published object whole only while the engine offers
// nothing of it that does not pass here, so a published object has
// - no named children: the engine offers each child by its name as a
//   property of the object, a whole object with no door of its own;
// - no dynamic properties: the engine reads and writes them through
//   QObject::setProperty, which never reaches qt_metacall.
// tests/app/bridge/page_door_test.cpp and tests/app/windows/quick_door_test.cpp
// check both.
class PageDoor : public QObject {
public:
    int qt_metacall(QMetaObject::Call call, int id, void** arguments) override;

protected:
    explicit PageDoor(QObject* parent);
    ~PageDoor() override;

    // The table's row for method, or null.
    virtual const PageReachRow* reachOf(const QMetaMethod& method) const = 0;
    // Whether the page that calls now is on its way out (its replacement
    // loads, or its window closes).
    virtual bool pageOnItsWayOut() const = 0;
    // A new page: what the last one was refused is logged again.
    void forgetRefusals();

private:
    bool admits(int id);
    void refuseWrite(int id);
    void logRefusal(const QByteArray& what, const QString& line);

    QSet<QByteArray> m_refusalsLogged;
};

} // namespace ConnectGlobals
