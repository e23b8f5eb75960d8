#include "app/windows/web_caches.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWebSettings>

namespace ConnectLayout {

namespace {
// The user interface thread's alone, as the windows are.
int s_clearings = 0;
bool s_pending = false;
} // namespace

void clearWebCachesSoon()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (s_pending || !app)
        return;
    s_pending = true;
    QTimer::singleShot(0, app, [] {
        s_pending = false;
        ++s_clearings;
        QWebSettings::clearMemoryCaches();
    });
}

int webCacheClearings()
{
    return s_clearings;
}

} // namespace ConnectLayout
