// The quick door's table: every method of the quick dialog's "JSObject" a
// page may call. A method on no row (QObject's own among them) is refused
// to every page.
#include "app/windows/quick_door.h"

namespace ConnectLayout {

namespace {

using ConnectGlobals::PageReach;
using ConnectGlobals::PageReachRow;

const PageReachRow quickRows[] = {
    {"SLOT_isOfflineDialog", PageReach::Query, nullptr},
    {"SLOT_loadAppSetting", PageReach::Query, nullptr},
    {"SLOT_quickDlgReady", PageReach::Request, "A quick dialog"},
    {"SLOT_clicked", PageReach::Request, "A quick dialog's answer"},
    {"SLOT_close", PageReach::Request, "A quick dialog close"},
    {"SLOT_copyToClipboard", PageReach::Request, "The clipboard"},
};

} // namespace

const ConnectGlobals::PageReachRow* quickReachOf(const QMetaMethod& method)
{
    static const ConnectGlobals::PageReachTable table(quickRows);
    return table.rowOf(method);
}

} // namespace ConnectLayout
