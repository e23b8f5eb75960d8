/*
 * Forwards each slot of the quick page's object to the viewer it was built with. It supplies the
 * door's hooks: the quick table for reach and the inverse of the viewer's current-page flag.
 */
#include "app/windows/quick_door.h"

#include "app/windows/viewer.h"

namespace ConnectLayout {

QuickDoor::QuickDoor(Viewer& viewer)
    : PageDoor(nullptr)
    , m_viewer(viewer)
{
}

QuickDoor::~QuickDoor() = default;

void QuickDoor::newPage()
{
    forgetRefusals();
}

void QuickDoor::SLOT_quickDlgReady()
{
    m_viewer.SLOT_quickDlgReady();
}

void QuickDoor::SLOT_clicked(QString script)
{
    m_viewer.SLOT_clicked(script);
}

void QuickDoor::SLOT_close()
{
    m_viewer.SLOT_close();
}

void QuickDoor::SLOT_copyToClipboard(QString text)
{
    m_viewer.SLOT_copyToClipboard(text);
}

bool QuickDoor::SLOT_isOfflineDialog()
{
    return m_viewer.SLOT_isOfflineDialog();
}

QString QuickDoor::SLOT_loadAppSetting(QString key)
{
    return m_viewer.SLOT_loadAppSetting(key);
}

const ConnectGlobals::PageReachRow* QuickDoor::reachOf(const QMetaMethod& method) const
{
    return quickReachOf(method);
}

bool QuickDoor::pageOnItsWayOut() const
{
    // Any state in which the viewer's quick page is not current counts as on its way out.
    return !m_viewer.quickPageIsCurrent();
}

} // namespace ConnectLayout
