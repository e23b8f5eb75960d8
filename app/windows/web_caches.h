#pragma once

namespace ConnectLayout {

// Clears the web engine's memory caches for windows that went. A clearing
// collects the script heap of every page still open, so one per window made
// the end of many windows cost their number squared (seconds at the
// program's end beside a crowd of network peers): windows closed together
// get one clearing, when the event dispatch is back. At the program's end
// there is none (the dispatch never comes back); the process gives all back.
void clearWebCachesSoon();

// Clearings done so far, for tests.
int webCacheClearings();

} // namespace ConnectLayout
