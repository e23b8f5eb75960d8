#pragma once

// The check of an archive's directory before the zip library walks it
// (library-internal; the limits are named for tests).

#include <QString>
#include <QtGlobal>

namespace ConnectLib {

// What one archive may cost: far beyond any firmware archive, language
// package or program update, and small enough that reading its directory
// and writing its entries ends soon. The zip library parses each directory
// record several times, one read and one seek per part of its extra field.
struct ZipLimits {
    static constexpr int entries = 10000;
    static constexpr qint64 directoryBytes = 8 * 1024 * 1024;
    // The entries' sizes together, as the directory gives them.
    static constexpr qint64 extractedBytes = qint64(1) << 30;
    static constexpr int extraFieldParts = 16;
};

// Why the zip library must not walk the archive at path, or empty when it
// may: the end record the library would take (the zip64 one first) and the
// directory are read once and every record checked: the record lies within
// the directory, the extra field divides into at most
// ZipLimits::extraFieldParts parts, the entry has a name, is not encrypted,
// uses a method the library extracts (stored or deflated) and has its data
// inside the archive, and the limits hold. An archive without an end record
// the library could read is left to it: it cannot open it.
QString zipDirectoryRefusal(const QString& path);

} // namespace ConnectLib
