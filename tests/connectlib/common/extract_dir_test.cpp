/*
 * Checks Common::extractDir, which unpacks a zip archive into a target folder. On success it
 * returns the extracted paths in archive order; on failure it returns an empty list and can report
 * a reason. makeZip writes archives through QuaZip, and several tests then patch bytes of the
 * central directory or end record in place to get damaged archives that no writer produces. Each
 * refusal test compares the whole temporary tree before and after, showing that nothing was
 * written or that everything was rolled back. Parameter tables cover directory checks and short
 * writes, and the mount test runs in a child on a small file system with a mount namespace of its
 * own.
 */
#include "connectlib/common/common.h"
#include "connectlib/common/zip_directory.h"
#include "tests/connectlib/support/ktlib_test_support.h"
#include "tests/connectlib/support/small_file_system.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/param_name.h"
#include "tests/support/temp_dir.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QtEndian>
#include <gtest/gtest.h>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/mount.h>
#include <vector>

using ConnectLib::Common;
using ConnectLib::ZipLimits;
using namespace ConnectLib::Test;

namespace {

struct ZipEntry {
    QString name;
    QByteArray data;
    quint32 unixMode = 0;  // type and permission bits; 0 leaves QuaZip's default
    QByteArray extra = {}; // the extra field of its directory record
};

bool makeZip(const QString& path, const std::vector<ZipEntry>& entries)
{
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    for (const ZipEntry& entry : entries) {
        QuaZipNewInfo info(entry.name);
        if (entry.unixMode != 0)
            info.externalAttr = entry.unixMode << 16;
        // Goes only into the central directory record, which is where the directory checks read
        // it.
        info.extraGlobal = entry.extra;
        QuaZipFile file(&zip);
        // Any failed open, short write or close error means the archive counts as not built.
        if (!file.open(QIODevice::WriteOnly, info) || file.write(entry.data) != entry.data.size())
            return false;
        file.close();
        if (file.getZipError() != UNZ_OK)
            return false;
    }
    zip.close();
    return zip.getZipError() == UNZ_OK;
}

// Full paths, sorted so that comparisons do not depend on listing order. QDir::System also lists
// special files and broken links, so a stray symlink would show.
QStringList everythingBelow(const QString& folder)
{
    QStringList paths;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << it.next();
    paths.sort();
    return paths;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class ExtractDir : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(m_zips)); }

    // Always the same path, and the old archive is removed first so QuaZip creates a fresh one. A
    // failed build is only an EXPECT, so the path is still returned.
    QString zip(const std::vector<ZipEntry>& entries)
    {
        const QString path = m_zips + QStringLiteral("/archive.zip");
        QFile::remove(path);
        EXPECT_TRUE(makeZip(path, entries));
        return path;
    }

    zarvo::test::temp_dir m_dir;
    // Members initialise in declaration order, so m_dir must stay above these and m_work above
    // m_target.
    const QString m_zips = qpath(m_dir / "zips");
    const QString m_work = qpath(m_dir / "work");
    // Neither work nor target exists until a test or extractDir creates it.
    const QString m_target = m_work + QStringLiteral("/target");
};

TEST_F(ExtractDir, ExtractsANestedArchiveByteExactInArchiveOrder)
{
    QByteArray binary;
    // 300000 varying bytes, enough to pass through several reads and writes rather than one.
    for (quint32 i = 0; i < 300000; ++i)
        binary.append(char((i * 7919u) >> 3));
    const QString archive = zip({
        {QStringLiteral("top.txt"), "top\n"},
        {QStringLiteral("dir/"), {}},
        {QStringLiteral("dir/sub/"), {}},
        {QStringLiteral("dir/sub/inner.bin"), binary},
        {QStringLiteral("other/.dot"), ""},
    });

    const QStringList extracted = Common::extractDir(archive, m_target);
    // Directories keep their trailing slash; other/ is created for .dot but is not an entry, so it
    // is not listed.
    EXPECT_EQ(extracted, (QStringList{
                             m_target + QStringLiteral("/top.txt"),
                             m_target + QStringLiteral("/dir/"),
                             m_target + QStringLiteral("/dir/sub/"),
                             m_target + QStringLiteral("/dir/sub/inner.bin"),
                             m_target + QStringLiteral("/other/.dot"),
                         }));
    EXPECT_EQ(readAll(m_target + QStringLiteral("/top.txt")), QByteArray("top\n"));
    EXPECT_EQ(readAll(m_target + QStringLiteral("/dir/sub/inner.bin")), binary);
    EXPECT_TRUE(QFile::exists(m_target + QStringLiteral("/other/.dot")));
}

TEST_F(ExtractDir, RefusesArchivesThatReachOutsideTheTarget)
{
    const QString absolute = m_work + QStringLiteral("/abs");
    const std::pair<const char*, std::vector<ZipEntry>> rows[] = {
        {"parent", {{QStringLiteral("../x"), "x"}}},
        {"parent inside a path", {{QStringLiteral("a/../../x"), "x"}}},
        {"absolute", {{absolute, "x"}}},
        {"symlink then an entry through it",
         {{QStringLiteral("link"), "..", 0120777}, {QStringLiteral("link/x"), "x"}}},
        {"symlink alone", {{QStringLiteral("link"), "/etc/passwd", 0120777}}},
    };
    for (const auto& [name, entries] : rows) {
        // A harmless first entry shows that nothing is written before the
        // whole archive has been checked.
        std::vector<ZipEntry> withFirst{{QStringLiteral("ok.txt"), "ok"}};
        withFirst.insert(withFirst.end(), entries.begin(), entries.end());
        EXPECT_TRUE(Common::extractDir(zip(withFirst), m_target).isEmpty()) << name;
        // Only the zips folder and the archive may exist; even work must stay uncreated.
        EXPECT_EQ(everythingBelow(qpath(m_dir.path())),
                  (QStringList{m_zips, m_zips + QStringLiteral("/archive.zip")}))
            << name;
    }
}

TEST_F(ExtractDir, RefusesANameHoldingANulByte)
{
    // Archive tools cannot write such a name: the byte is put in afterwards,
    // in the entry's local and central headers alike.
    const QString archive =
        zip({{QStringLiteral("ok.txt"), "ok"}, {QStringLiteral("a@b.txt"), "x"}});
    QByteArray bytes = readAll(archive);
    // The name appears once in the local header and once in the central directory record.
    ASSERT_EQ(bytes.count("a@b.txt"), 2);
    // The replacement has the same length, seven bytes, so no offset in the archive moves.
    bytes.replace("a@b.txt", QByteArray("a\0b.txt", 7));
    ASSERT_TRUE(writeFile(archive, bytes));

    EXPECT_TRUE(Common::extractDir(archive, m_target).isEmpty());
    EXPECT_EQ(everythingBelow(qpath(m_dir.path())),
              (QStringList{m_zips, m_zips + QStringLiteral("/archive.zip")}));
}

// Archive bytes changed in place: offsets of the directory records and the
// end record, and little-endian fields.
int recordAt(const QByteArray& bytes, int index)
{
    // Finds the index-th central directory record, counting from 0, by its signature; returns -1
    // when there are fewer.
    int at = -1;
    for (int i = 0; i <= index; ++i)
        at = bytes.indexOf(QByteArray("PK\x01\x02", 4), at + 1);
    return at;
}

int endRecordAt(const QByteArray& bytes)
{
    // Takes the last match, since the end record closes the archive.
    return bytes.lastIndexOf(QByteArray("PK\x05\x06", 4));
}

void put16(QByteArray& bytes, int at, quint16 value)
{
    // Overwrites bytes in place; at must leave room for the value inside bytes.
    qToLittleEndian(value, bytes.data() + at);
}

void put32(QByteArray& bytes, int at, quint32 value)
{
    qToLittleEndian(value, bytes.data() + at);
}

// An extra field of count empty parts.
QByteArray emptyParts(int count)
{
    QByteArray parts;
    for (int i = 0; i < count; ++i)
        parts += QByteArray("\xfe\xca\0\0", 4);
    return parts;
}

// Zip64 end records before the end record, as a writer puts them, with the
// end record's figures but entries as given (0: the end record's).
void addZip64EndRecords(QByteArray& bytes, quint64 entries = 0)
{
    const int end = endRecordAt(bytes);
    QByteArray zip64End("PK\x06\x06", 4);
    // A 56-byte record: the signature, then a size field of 44 (the bytes after the first 12),
    // version and disk fields left at 0, entry counts at 24 and 32, directory size at 40 and
    // directory offset at 48.
    zip64End.append(52, '\0');
    qToLittleEndian<quint64>(44, zip64End.data() + 4);
    // Offset 10 of the end record holds its total entry count. A count given here, such as 1 <<
    // 40, can exceed the 16-bit end record, so only the zip64 figure can trigger the limit.
    const quint64 count =
        entries > 0 ? entries : qFromLittleEndian<quint16>(bytes.data() + end + 10);
    qToLittleEndian<quint64>(count, zip64End.data() + 24);
    qToLittleEndian<quint64>(count, zip64End.data() + 32);
    // Offsets 12 and 16 of the end record hold the directory's size and offset, widened into the
    // 64-bit fields.
    qToLittleEndian<quint64>(qFromLittleEndian<quint32>(bytes.data() + end + 12),
                             zip64End.data() + 40);
    qToLittleEndian<quint64>(qFromLittleEndian<quint32>(bytes.data() + end + 16),
                             zip64End.data() + 48);
    QByteArray locator("PK\x06\x07", 4);
    locator.append(16, '\0');
    // The locator points at the zip64 record, which starts where the end record started before the
    // insert.
    qToLittleEndian<quint64>(quint64(end), locator.data() + 8);
    // The total number of disks.
    put32(locator, 16, 1);
    // Inserted after the central directory, so the directory's recorded offset stays correct.
    bytes.insert(end, zip64End + locator);
}

// A directory the zip library would walk at more cost than the limits allow,
// or could not read: refused with its reason before anything is written.
// Directories within the limits are extracted.
struct DirectoryRow {
    const char* name;
    QByteArray extra;                  // of the second entry's record
    void (*change)(QByteArray& bytes); // the archive's bytes afterwards
    QString reason;                    // empty: the archive is extracted
};

// Makes gtest print a row by its name instead of its bytes.
void PrintTo(const DirectoryRow& row, std::ostream* os)
{
    *os << row.name;
}

std::vector<DirectoryRow> directoryRows()
{
    const auto none = [](QByteArray&) {};
    // Reasons about a single record begin with this text; limits on the whole archive do not.
    const QString second = QStringLiteral("the record of entry 2 of 2 ");
    // Record offsets patched below: 8 flags (bit 0 means encrypted), 10 method, 20 compressed
    // size, 24 uncompressed size, 28 name length, 42 local header offset. End record offsets: 8
    // and 10 entry counts, 12 directory size, 16 directory offset. The uncompressed size set to
    // extractedBytes, plus first.txt's 5 bytes, goes over the limit.
    return {
        {"a record past the directory",
         {},
         [](QByteArray& b) { put16(b, recordAt(b, 1) + 28, 0xffff); },
         second + QStringLiteral("runs past the archive's directory")},
        {"no record where one should be",
         {},
         [](QByteArray& b) { b[recordAt(b, 1) + 3] = 'x'; },
         second + QStringLiteral("is not a directory record")},
        {"no name",
         {},
         [](QByteArray& b) { put16(b, recordAt(b, 1) + 28, 0); },
         second + QStringLiteral("names no file")},
        {"encrypted",
         {},
         [](QByteArray& b) { put16(b, recordAt(b, 1) + 8, 1); },
         second + QStringLiteral("is encrypted")},
        {"an unknown method",
         {},
         [](QByteArray& b) { put16(b, recordAt(b, 1) + 10, 14); },
         second + QStringLiteral("uses compression method 14, which cannot be extracted")},
        {"extra field parts at the limit", emptyParts(ZipLimits::extraFieldParts), none, {}},
        {"one extra field part too many", emptyParts(ZipLimits::extraFieldParts + 1), none,
         second + QStringLiteral("has an extra field of more than %1 parts")
                      .arg(ZipLimits::extraFieldParts)},
        {"an extra field cut short", QByteArray("\xfe\xca\x0a\0\1\2", 6), none,
         second + QStringLiteral("has an extra field cut short")},
        {"a zip64 part for no value", QByteArray("\1\0\x08\0\0\0\0\0\0\0\0\0", 12), none,
         second + QStringLiteral("has a zip64 part that does not match its record")},
        {"data outside the archive",
         {},
         [](QByteArray& b) { put32(b, recordAt(b, 1) + 42, 0x7fffffff); },
         second + QStringLiteral("has its data outside the archive")},
        // The offset lies inside; the compressed data runs one byte past
        // the directory's start.
        {"data running into the directory",
         {},
         [](QByteArray& b) {
             // Trace: with the directory at 4100 and the entry at 40, the compressed size becomes
             // 4061, and 40 + 4061 = 4101.
             const quint32 directory = qFromLittleEndian<quint32>(b.data() + endRecordAt(b) + 16);
             const quint32 offset = qFromLittleEndian<quint32>(b.data() + recordAt(b, 1) + 42);
             put32(b, recordAt(b, 1) + 20, directory - offset + 1);
         },
         second + QStringLiteral("has its data outside the archive")},
        // Offset and data fit; the entry's local header (30 bytes) has one
        // byte too few.
        {"no room for the local header",
         {},
         [](QByteArray& b) {
             const quint32 directory = qFromLittleEndian<quint32>(b.data() + endRecordAt(b) + 16);
             const quint32 compressed = qFromLittleEndian<quint32>(b.data() + recordAt(b, 1) + 20);
             // With the directory at 4100 and 50 compressed bytes, the offset becomes 4021, and
             // 4021 + 30 + 50 = 4101, one byte past the directory even before the name is counted.
             put32(b, recordAt(b, 1) + 42, directory - compressed - 29);
         },
         second + QStringLiteral("has its data outside the archive")},
        {"entries larger than the limit together",
         {},
         [](QByteArray& b) { put32(b, recordAt(b, 1) + 24, quint32(ZipLimits::extractedBytes)); },
         second + QStringLiteral("makes the entries larger than %1 bytes together")
                      .arg(ZipLimits::extractedBytes)},
        {"more entries than the limit",
         {},
         [](QByteArray& b) {
             // Both counts, this disk's and the total, so the figure is the same whichever one is
             // read.
             put16(b, endRecordAt(b) + 8, ZipLimits::entries + 1);
             put16(b, endRecordAt(b) + 10, ZipLimits::entries + 1);
         },
         QStringLiteral("it holds %1 entries, more than %2")
             .arg(ZipLimits::entries + 1)
             .arg(ZipLimits::entries)},
        {"a directory larger than the limit",
         {},
         [](QByteArray& b) { put32(b, endRecordAt(b) + 12, ZipLimits::directoryBytes + 1); },
         QStringLiteral("its directory has %1 bytes, more than %2")
             .arg(ZipLimits::directoryBytes + 1)
             .arg(ZipLimits::directoryBytes)},
        {"zip64 end records", {}, [](QByteArray& b) { addZip64EndRecords(b); }, {}},
        {"more entries than the limit in zip64 end records",
         {},
         [](QByteArray& b) { addZip64EndRecords(b, quint64(1) << 40); },
         QStringLiteral("it holds %1 entries, more than %2")
             .arg(quint64(1) << 40)
             .arg(ZipLimits::entries)},
    };
}

class ExtractDirDirectories : public ExtractDir,
                              public ::testing::WithParamInterface<DirectoryRow> {};

TEST_P(ExtractDirDirectories, AreCheckedBeforeAnythingIsWritten)
{
    const DirectoryRow& row = GetParam();
    const QString archive =
        zip({{QStringLiteral("first.txt"), "first"},
             {QStringLiteral("second.bin"), QByteArray(4000, 's'), 0, row.extra}});
    QByteArray bytes = readAll(archive);
    // The patch applies after QuaZip has written the archive, so the archive differs only in these
    // bytes.
    row.change(bytes);
    ASSERT_TRUE(writeFile(archive, bytes));

    QString failure;
    const QStringList extracted = Common::extractDir(archive, m_target, failure);
    // Rows without a reason must extract both entries and leave failure empty.
    if (row.reason.isEmpty()) {
        EXPECT_EQ(extracted.size(), 2);
        EXPECT_EQ(failure, QString());
        return;
    }
    EXPECT_EQ(extracted, QStringList());
    // The reason is prefixed with the archive path and a colon.
    EXPECT_EQ(failure, archive + QStringLiteral(": ") + row.reason);
    EXPECT_EQ(everythingBelow(qpath(m_dir.path())),
              (QStringList{m_zips, m_zips + QStringLiteral("/archive.zip")}));
}

INSTANTIATE_TEST_SUITE_P(Table, ExtractDirDirectories, ::testing::ValuesIn(directoryRows()),
                         [](const ::testing::TestParamInfo<DirectoryRow>& info) {
                             // Names each instance after its row.
                             return zarvo::test::param_name(info.param.name);
                         });

TEST_F(ExtractDir, UnreadableArchivesGiveTheEmptyList)
{
    const QString garbage = m_zips + QStringLiteral("/garbage.zip");
    // Begins like a local header but has no directory, so it cannot be read as an archive.
    ASSERT_TRUE(writeFile(garbage, "PK\x03\x04 this is not an archive"));
    EXPECT_TRUE(Common::extractDir(garbage, m_target).isEmpty());
    EXPECT_TRUE(Common::extractDir(m_zips + QStringLiteral("/missing.zip"), m_target).isEmpty());
    // Neither call may create the target.
    EXPECT_FALSE(QFile::exists(m_target));
}

TEST_F(ExtractDir, AFailingEntryRemovesWhatWasExtracted)
{
    // "f" is written as a file, so "f/x" cannot be.
    const QString archive = zip({
        {QStringLiteral("first/a.txt"), "a"},
        {QStringLiteral("f"), "file"},
        {QStringLiteral("f/x"), "x"},
    });
    ASSERT_TRUE(QDir().mkpath(m_target));
    ASSERT_TRUE(writeFile(m_target + QStringLiteral("/mine.txt"), "mine"));

    EXPECT_TRUE(Common::extractDir(archive, m_target).isEmpty());
    // The rollback removes first/, first/a.txt and f, and keeps mine.txt, which was there before.
    EXPECT_EQ(everythingBelow(m_target), QStringList{m_target + QStringLiteral("/mine.txt")});
}

TEST_F(ExtractDir, ARollBackKeepsTheFilesThatWereThereBefore)
{
    // "old.bin" is overwritten, then "f/x" fails; "new.bin" goes again.
    const QString archive = zip({
        {QStringLiteral("old.bin"), "replaced"},
        {QStringLiteral("new.bin"), "new"},
        {QStringLiteral("f"), "file"},
        {QStringLiteral("f/x"), "x"},
    });
    ASSERT_TRUE(QDir().mkpath(m_target));
    const QString old = m_target + QStringLiteral("/old.bin");
    ASSERT_TRUE(writeFile(old, "from the last update"));

    EXPECT_TRUE(Common::extractDir(archive, m_target).isEmpty());
    // old.bin is back in its place and new.bin is gone.
    EXPECT_EQ(everythingBelow(m_target), QStringList{old});
    EXPECT_TRUE(QFile::exists(old));

    // A failure inside the pre-existing file's own entry leaves its content.
    const QString damaged = zip({{QStringLiteral("old.bin"), QByteArray(4096, 'z')}});
    ASSERT_TRUE(writeFile(old, "from the last update"));
    QByteArray bytes = readAll(damaged);
    // The central directory's CRC of the entry: the data no longer matches.
    const int central = bytes.lastIndexOf(QByteArray("PK\x01\x02", 4));
    ASSERT_GT(central, 0);
    // Offset 16 holds the record's CRC-32; flipping bits in its first byte makes the check of the
    // extracted data fail.
    const int at = central + 16;
    bytes[at] = char(bytes[at] ^ 0x55);
    ASSERT_TRUE(writeFile(damaged, bytes));
    EXPECT_TRUE(Common::extractDir(damaged, m_target).isEmpty());
    // The earlier content is back even though the failing entry was old.bin itself.
    EXPECT_EQ(readAll(old), QByteArray("from the last update"));
}

// An entry the disk cannot hold (the file-size limit refuses what passes it,
// as a full disk would) fails the extraction with the system's reason,
// whether it fails while written (larger than the write buffer) or only when
// it takes its place; what was there before stays as it was.
struct ShortDisk {
    const char* name;
    // The file-size limit in bytes; size is the length of the old.bin entry.
    rlim_t limit;
    int size;
};

class ExtractDirShortWrites : public ExtractDir, public ::testing::WithParamInterface<ShortDisk> {};

TEST_P(ExtractDirShortWrites, FailTheExtractionAndKeepWhatWasThere)
{
    ASSERT_TRUE(QDir().mkpath(m_target));
    const QString old = m_target + QStringLiteral("/old.bin");
    ASSERT_TRUE(writeFile(old, "from the last update"));
    const QString archive = zip({{QStringLiteral("first.txt"), "first"},
                                 {QStringLiteral("old.bin"), QByteArray(GetParam().size, 'n')}});
    QString failure;
    QStringList extracted;
    {
        zarvo::test::file_size_limit limit(GetParam().limit);
        ASSERT_TRUE(limit.set());
        extracted = Common::extractDir(archive, m_target, failure);
    }
    EXPECT_TRUE(extracted.isEmpty());
    // The reason names the destination path, not any temporary name, followed by the system's
    // text.
    EXPECT_EQ(failure, old + QStringLiteral(": File too large"));
    EXPECT_EQ(everythingBelow(m_target), QStringList{old});
    EXPECT_EQ(readAll(old), QByteArray("from the last update"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExtractDirShortWrites,
    ::testing::Values(ShortDisk{"WithinTheWriteBuffer", 1024, 4000},
                      ShortDisk{"LargerThanTheWriteBuffer", 16 * 1024, 100000}),
    [](const ::testing::TestParamInfo<ShortDisk>& info) { return std::string(info.param.name); });

// An entry written whole that cannot take its place fails the extraction:
// nothing can be renamed over a mount point. Runs in a child of this
// program with a mount namespace of its own.
class ExtractDirInANamespace : public ExtractDir {
protected:
    void SetUp() override
    {
        // An empty smallFileSystem() skips the test; the skip message points to
        // ExtractDirSmallFileSystem, which runs these tests.
        if (ConnectLib::Test::smallFileSystem().isEmpty())
            GTEST_SKIP() << "runs in ExtractDirSmallFileSystem.*";
        ExtractDir::SetUp();
    }
};

TEST_F(ExtractDirInANamespace, AnEntryThatCannotTakeItsPlaceFailsTheExtraction)
{
    ASSERT_TRUE(QDir().mkpath(m_target));
    const QString held = m_target + QStringLiteral("/held.bin");
    const QString source = m_work + QStringLiteral("/source.bin");
    ASSERT_TRUE(writeFile(held, "under the mount"));
    ASSERT_TRUE(writeFile(source, "mounted"));
    // A bind mount puts source's file over held, which makes held a mount point.
    ASSERT_EQ(::mount(QFile::encodeName(source).constData(), QFile::encodeName(held).constData(),
                      nullptr, MS_BIND, nullptr),
              0)
        << std::strerror(errno);
    const QString archive =
        zip({{QStringLiteral("first.txt"), "first"}, {QStringLiteral("held.bin"), "new"}});
    QString failure;
    const QStringList extracted = Common::extractDir(archive, m_target, failure);
    // Checked before unmounting: the mount still shows source's bytes, so the extraction replaced
    // nothing.
    EXPECT_EQ(readAll(held), QByteArray("mounted"));
    EXPECT_EQ(::umount(QFile::encodeName(held).constData()), 0) << std::strerror(errno);

    EXPECT_TRUE(extracted.isEmpty());
    // Renaming over a mount point fails with EBUSY, whose system text ends the reason.
    EXPECT_EQ(failure, held + QStringLiteral(": Device or resource busy"));
    EXPECT_EQ(everythingBelow(m_target), QStringList{held});
    // After unmounting, the file underneath is unchanged, and first.txt has been removed again.
    EXPECT_EQ(readAll(held), QByteArray("under the mount"));
}

TEST(ExtractDirSmallFileSystem, RunsTheNamespaceTests)
{
    // 1048576 bytes is 1 MiB.
    ConnectLib::Test::runOnSmallFileSystem(QStringLiteral("ExtractDirInANamespace.*"), 1048576);
}

} // namespace
