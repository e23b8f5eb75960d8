#pragma once

#include <QString>

namespace ConnectLib::Test {

// True when this process runs as root, which reads every file whatever its
// mode: tests of a file the user cannot read then run as another user.
bool readsEveryFile();

// Runs the tests of this program that filter names in a child under the
// user "nobody", with HOME, XDG folders and TMPDIR of its own. The calling
// test is skipped when this process is not root (those tests ran here
// already), when no such user exists or when it cannot reach this program;
// it fails when the child's tests do.
void runAsAnotherUser(const QString& filter);

} // namespace ConnectLib::Test
