#pragma once

#include <QString>
#include <QtGlobal>

namespace ConnectLib::Test {

// The folder of the small file system this test process was started on by
// runOnSmallFileSystem, or empty in an ordinary run.
QString smallFileSystem();

// Runs the tests of this program that filter names (a --gtest_filter) in a
// child process on a file system of its own of the given size (and, when
// inodes is above 0, of that many files and folders): a tmpfs in a user and
// mount namespace of the child, named to it by smallFileSystem(). The child
// may mount more there. The calling test fails when the child's do, and is
// skipped where the system allows no such namespaces.
void runOnSmallFileSystem(const QString& filter, qint64 bytes, qint64 inodes = 0);

// Takes all the free space of the file system folder lies on with one file
// in folder, or (fillInodes) all its free inodes with empty files there;
// false when folder cannot be written at all.
bool fillSpace(const QString& folder);
bool fillInodes(const QString& folder);

} // namespace ConnectLib::Test
