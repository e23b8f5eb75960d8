#pragma once

#include <QByteArray>
#include <QMetaMethod>
#include <QObject>
#include <QSet>

namespace ConnectGlobals {

// How far a page's call on the bridge may reach.
enum class PageReach {
    // Reads the bridge's own facts and changes nothing: answers whatever state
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

// A row of the door's table: a method by name, or by signature where
// overloads differ in reach; kind names a request in the refusal's log line.
struct PageReachRow {
    const char* method;
    PageReach reach;
    const char* kind;
};

// The row for method, or null for a method on no list: the door refuses it
// to every page.
const PageReachRow* pageReachOf(const QMetaMethod& method);

// The one door through which a page's script reaches the bridge. The web
// engine calls a published object's methods through QMetaObject::metacall,
// which ends in qt_metacall; the program's own connections and calls go to
// the slots directly and never pass here. Each call is checked against the
// table before it reaches its method; a refused call does nothing, answers
// the default value of its return type, and is logged once per kind and page.
class PageDoor : public QObject {
public:
    int qt_metacall(QMetaObject::Call call, int id, void** arguments) override;

protected:
    explicit PageDoor(QObject* parent);
    ~PageDoor() override;

    // Whether the page that calls now is on its way out (its replacement
    // loads, or its window closes).
    virtual bool pageOnItsWayOut() const = 0;
    // A new page: what the last one was refused is logged again.
    void forgetRefusals();

private:
    bool admits(int id);
    void logRefusal(const QByteArray& what, const QString& line);

    QSet<QByteArray> m_refusalsLogged;
};

} // namespace ConnectGlobals
