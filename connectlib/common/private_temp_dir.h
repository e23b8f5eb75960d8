#pragma once

#include "connectlib/export.h"

#include <QString>

#include <functional>

namespace ConnectLib {

// Makes path a private folder of the current user: created with mode 0700
// when missing; an existing one must be a real folder (not a symlink) owned
// by the user, and loses its group and other permission bits. False when the
// path cannot be made safe.
KTLIB_EXPORT bool ensurePrivateDirectory(const QString& path);

// The calls that make a folder private, in their order.
enum class PrivateFolderCall { Make, Status, SetMode };
// ensurePrivateDirectory, saying more: made is true when the folder was
// missing and this call made it; failure names the call that failed or what
// is wrong with the folder. before, when set, is asked before each call: an
// errno value fails the call with it (a test's fault), 0 lets it run.
KTLIB_EXPORT bool makePrivateDirectory(const QString& path, bool& made, QString& failure,
                                       const std::function<int(PrivateFolderCall)>& before = {});

// The per-user base of every working folder: QDir::tempPath() +
// "/ravosync-<uid>". When that path is unsafe (a symlink, not a folder,
// someone else's) a fresh private folder of this process is used instead.
// Empty when neither can be made.
KTLIB_EXPORT QString privateTempBase();

} // namespace ConnectLib
