#pragma once

#include <QString>

namespace ConnectLib {

// A name (a path, a folder a page named, a mark's text) as a log line quotes
// it: a line end, a NUL or any other control or format character comes out
// as an escape ("\n", "\r", "\t", "\xHH", "\u{HHHH}") and a backslash as
// "\\", so the name stays on its line and reads as what it is.
QString loggedName(const QString& name);

} // namespace ConnectLib
