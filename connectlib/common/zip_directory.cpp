#include "connectlib/common/zip_directory.h"

#include <QByteArray>
#include <QFile>
#include <QtEndian>

namespace ConnectLib {

namespace {

constexpr int endRecordBytes = 22;
constexpr int zip64LocatorBytes = 20;
constexpr int zip64EndBytes = 56;
constexpr int recordBytes = 46;
constexpr int localHeaderBytes = 30;
// The zip library looks for the end record in this much of the file's end.
constexpr qint64 endSearchBytes = 0xffff;
constexpr quint64 inZip64Part = 0xffffffffu;
constexpr quint16 zip64PartId = 1;
constexpr quint16 encryptedFlag = 1;
constexpr quint16 stored = 0;
constexpr quint16 deflated = 8;

const QByteArray endSignature("PK\x05\x06", 4);
const QByteArray zip64LocatorSignature("PK\x06\x07", 4);
const QByteArray zip64EndSignature("PK\x06\x06", 4);
const QByteArray recordSignature("PK\x01\x02", 4);

template <typename T>
T little(const QByteArray& bytes, qint64 at)
{
    return qFromLittleEndian<T>(bytes.constData() + at);
}

QByteArray readAt(QFile& file, qint64 at, qint64 size)
{
    return file.seek(at) ? file.read(size) : QByteArray();
}

struct EntrySizes {
    quint64 compressed;
    quint64 uncompressed;
    quint64 offset;
};

// The extra field part after part, as the zip library walks it (one read
// and one seek per part): a 2-byte id, a 2-byte size, the data. The zip64
// part gives the values the record leaves at 0xffffffff, in the library's
// order, and the library reads no further into it.
QString readExtraField(const QByteArray& field, EntrySizes& sizes)
{
    const QString zip64Mismatch = QStringLiteral("a zip64 part that does not match its record");
    int parts = 0;
    for (int at = 0; at < field.size();) {
        if (++parts > ZipLimits::extraFieldParts)
            return QStringLiteral("an extra field of more than %1 parts")
                .arg(ZipLimits::extraFieldParts);
        if (at + 4 > field.size() || at + 4 + little<quint16>(field, at + 2) > field.size())
            return QStringLiteral("an extra field cut short");
        const int size = little<quint16>(field, at + 2);
        if (little<quint16>(field, at) == zip64PartId) {
            int used = 0;
            for (quint64* value : {&sizes.uncompressed, &sizes.compressed, &sizes.offset}) {
                if (*value != inZip64Part)
                    continue;
                if (used + 8 > size)
                    return zip64Mismatch;
                *value = little<quint64>(field, at + 4 + used);
                used += 8;
            }
            if (used != size)
                return zip64Mismatch;
        }
        at += 4 + size;
    }
    return QString();
}

// Why one record may not be walked; pos is its place in the directory and
// moves past it. dataEnd: where entry data must end (the directory's start,
// relative to the archive's own start).
QString checkRecord(const QByteArray& directory, qint64& pos, quint64 dataEnd, quint64& extracted)
{
    if (pos + recordBytes > directory.size())
        return QStringLiteral("runs past the archive's directory");
    if (directory.mid(int(pos), 4) != recordSignature)
        return QStringLiteral("is not a directory record");
    const int nameBytes = little<quint16>(directory, pos + 28);
    const int extraBytes = little<quint16>(directory, pos + 30);
    const int commentBytes = little<quint16>(directory, pos + 32);
    if (pos + recordBytes + nameBytes + extraBytes + commentBytes > directory.size())
        return QStringLiteral("runs past the archive's directory");
    if (nameBytes == 0)
        return QStringLiteral("names no file");
    if (little<quint16>(directory, pos + 8) & encryptedFlag)
        return QStringLiteral("is encrypted");
    const quint16 method = little<quint16>(directory, pos + 10);
    if (method != stored && method != deflated)
        return QStringLiteral("uses compression method %1, which cannot be extracted").arg(method);

    EntrySizes sizes{little<quint32>(directory, pos + 20), little<quint32>(directory, pos + 24),
                     little<quint32>(directory, pos + 42)};
    const QString extra =
        readExtraField(directory.mid(int(pos + recordBytes + nameBytes), extraBytes), sizes);
    if (!extra.isEmpty())
        return QStringLiteral("has ") + extra;
    if (sizes.offset > dataEnd || sizes.compressed > dataEnd - sizes.offset ||
        quint64(localHeaderBytes) > dataEnd - sizes.offset - sizes.compressed)
        return QStringLiteral("has its data outside the archive");
    if (sizes.uncompressed > quint64(ZipLimits::extractedBytes) - extracted)
        return QStringLiteral("makes the entries larger than %1 bytes together")
            .arg(ZipLimits::extractedBytes);
    extracted += sizes.uncompressed;
    pos += recordBytes + nameBytes + extraBytes + commentBytes;
    return QString();
}

// Where the directory ends and what the end record says of it.
struct DirectoryEnd {
    quint64 entries = 0;
    quint64 bytes = 0;
    quint64 offset = 0; // from the archive's own start
    qint64 at = 0;      // the end record's place in the file
};

// The zip64 end record, which the library takes first when a locator in
// the file's end names one; false when there is none it would take.
bool findZip64End(QFile& file, const QByteArray& tail, qint64 tailStart, DirectoryEnd& end)
{
    const int locator = tail.lastIndexOf(zip64LocatorSignature);
    if (locator < 0 || tailStart + locator == 0 || locator + zip64LocatorBytes > tail.size() ||
        little<quint32>(tail, locator + 4) != 0 || little<quint32>(tail, locator + 16) != 1)
        return false;
    const quint64 at = little<quint64>(tail, locator + 8);
    if (at > quint64(file.size()))
        return false;
    const QByteArray record = readAt(file, qint64(at), zip64EndBytes);
    if (!record.startsWith(zip64EndSignature))
        return false;
    // A record cut short the library cannot read: it opens nothing then.
    if (record.size() < zip64EndBytes)
        return false;
    end = {little<quint64>(record, 32), little<quint64>(record, 40), little<quint64>(record, 48),
           qint64(at)};
    return true;
}

// The end record nearest the file's end, as the library takes it; false
// when there is none it could read.
bool findEnd(const QByteArray& tail, qint64 tailStart, DirectoryEnd& end)
{
    const int at = tail.lastIndexOf(endSignature);
    if (at < 0 || at + endRecordBytes > tail.size())
        return false;
    end = {little<quint16>(tail, at + 10), little<quint32>(tail, at + 12),
           little<quint32>(tail, at + 16), tailStart + at};
    return true;
}

} // namespace

QString zipDirectoryRefusal(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const qint64 size = file.size();
    const qint64 tailStart = qMax<qint64>(0, size - endSearchBytes);
    const QByteArray tail = readAt(file, tailStart, size - tailStart);
    DirectoryEnd end;
    if (!findZip64End(file, tail, tailStart, end) && !findEnd(tail, tailStart, end))
        return QString();

    if (end.entries > quint64(ZipLimits::entries))
        return QStringLiteral("it holds %1 entries, more than %2")
            .arg(end.entries)
            .arg(ZipLimits::entries);
    if (end.bytes > quint64(ZipLimits::directoryBytes))
        return QStringLiteral("its directory has %1 bytes, more than %2")
            .arg(end.bytes)
            .arg(ZipLimits::directoryBytes);
    // The library refuses a directory that does not end before its end
    // record; data before the archive's start (a self-extractor's) moves
    // every offset.
    if (end.offset > quint64(end.at) || end.bytes > quint64(end.at) - end.offset)
        return QString();
    const qint64 directoryBytes = qint64(end.bytes);
    const QByteArray directory = readAt(file, end.at - directoryBytes, directoryBytes);
    if (directory.size() != directoryBytes)
        return QStringLiteral("its directory cannot be read: ") + file.errorString();

    const int entries = int(end.entries);
    qint64 pos = 0;
    quint64 extracted = 0;
    for (int entry = 1; entry <= entries; ++entry) {
        const QString refusal = checkRecord(directory, pos, end.offset, extracted);
        if (!refusal.isEmpty())
            return QStringLiteral("the record of entry %1 of %2 ").arg(entry).arg(entries) +
                   refusal;
    }
    return QString();
}

} // namespace ConnectLib
