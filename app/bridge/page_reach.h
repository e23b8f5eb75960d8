#pragma once

#include "app/common/page_door.h"

namespace ConnectGlobals {

// The bridge's row for method in its door's table (page_reach.cpp), or null
// for a method on no row: the door refuses it to every page.
const PageReachRow* pageReachOf(const QMetaMethod& method);

} // namespace ConnectGlobals
