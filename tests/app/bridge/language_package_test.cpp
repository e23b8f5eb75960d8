// Language packages: the downloaded archive staged for the window's device
// in a folder of its own, other languages removed, its "SYS" folder handed
// on for that device; refused names, contents, sizes and paths touch nothing
// outside.
#include "app/bridge/jsobject_p.h"
#include "tests/app/bridge/device_fixture.h"

#include "connectlib/common/common.h"
#include "connectlib/common/language_staging.h"
#include "tests/connectlib/support/ktlib_test_support.h"
#include "tests/connectlib/support/small_file_system.h"
#include "tests/connectlib/worker/zip_archive.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/param_name.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

namespace {

using ConnectLib::Common;
using ConnectLib::Test::ArchiveEntry;
using ConnectLib::Test::writeArchive;
using RavoSync::Test::DeviceBridgeTest;

using ConnectLib::Test::filesBelow;
using ConnectLib::Test::readBytes;

// Written with the folders it needs.
bool writeNewFile(const QString& path, const QByteArray& content)
{
    return QDir().mkpath(QFileInfo(path).path()) && ConnectLib::Test::writeFile(path, content);
}

// The window's device.
constexpr quint64 deviceId = 0xabcd;

class LanguagePackage : public DeviceBridgeTest {
protected:
    void SetUp() override
    {
        DeviceBridgeTest::SetUp();
        m_bridge->SLOT_saveVariable(QStringLiteral("tcdeviceid"), QStringLiteral("0000ABCD"));
        m_firmware = Common::getFWUpdateDataPath();
        ASSERT_FALSE(m_firmware.isEmpty());
        ASSERT_TRUE(Common::deleteLocalDirectory(m_firmware));
        m_firmware = Common::getFWUpdateDataPath();
        ASSERT_FALSE(m_firmware.isEmpty());
        m_staging = ConnectLib::LanguageStaging::folderOf(deviceId);
        ASSERT_FALSE(m_staging.isEmpty());
        ASSERT_TRUE(Common::deleteLocalDirectory(m_staging));
        m_staging = ConnectLib::LanguageStaging::folderOf(deviceId);
        m_outside = QDir::tempPath() + QStringLiteral("/outside");
        ASSERT_TRUE(Common::deleteLocalDirectory(m_outside));
        ASSERT_TRUE(writeNewFile(m_outside + QStringLiteral("/fi.txt"), "user's"));
        ASSERT_TRUE(writeNewFile(m_outside + QStringLiteral("/x.zip"), "user's"));
        m_stub->clearCalls();
    }

    // The package as the page's download leaves it in the local buffer.
    void downloaded(const std::vector<ArchiveEntry>& entries)
    {
        const QString path = QDir::tempPath() + QStringLiteral("/package.zip");
        ASSERT_TRUE(writeArchive(path, entries));
        JsObjectPrivate::get(m_device)->web->keepInLocalBuffer(readBytes(path));
        ASSERT_FALSE(JsObjectPrivate::get(m_device)->web->localBuffer().isEmpty());
    }

    int answers()
    {
        int count = m_stub->callNames().count(QStringLiteral("copyFirmwareData"));
        for (const auto& emission : m_signals->emissions())
            count += emission.name == QLatin1String("SIGNAL_firmwareDataCopied") ? 1 : 0;
        return count;
    }
    // The one answer the page got once the package was unpacked: copied on
    // to the device ("/SYS") or a failure text.
    QString outcome()
    {
        if (!ConnectLib::Test::processUntil([&] { return answers() > 0; }, 30000))
            return QStringLiteral("no answer");
        ConnectLib::Test::processFor(20);
        if (answers() != 1)
            return QStringLiteral("answered %1 times").arg(answers());
        QString text;
        for (const auto& emission : m_signals->emissions()) {
            if (emission.name == QLatin1String("SIGNAL_firmwareDataCopied"))
                text = emission.arguments.at(0).toString();
        }
        return text.isEmpty() ? m_stub->calls().last().arguments.at(0).toString() : text;
    }

    bool outsideUntouched()
    {
        return filesBelow(m_outside) ==
               QStringList{QStringLiteral("fi.txt"), QStringLiteral("x.zip")};
    }

    QString m_firmware;
    QString m_staging;
    QString m_outside;
};

TEST_F(LanguagePackage, OnlyTheChosenLanguagesOfThisPackageGoToTheDevice)
{
    // Left by an earlier package of this device, and another device's
    // firmware in the shared folder.
    ASSERT_TRUE(writeNewFile(m_staging + QStringLiteral("/SYS/stale/en.txt"), "old"));
    ASSERT_TRUE(writeNewFile(m_firmware + QStringLiteral("/SYS/SYSUPDAT.IMG"), "other"));
    downloaded({{QStringLiteral("SYS/en.txt"), "en"},
                {QStringLiteral("SYS/fi.txt"), "fi"},
                {QStringLiteral("SYS/sub/de.txt"), "de"},
                {QStringLiteral("SYS/sub/EN.font.bin"), "EN"}});

    m_device->SLOT_copyLangsToLocal(QStringLiteral("langs.zip"), {QStringLiteral("en")});

    EXPECT_EQ(outcome(), QStringLiteral("/SYS"));
    EXPECT_TRUE(JsObjectPrivate::get(m_device)->languages->copyOngoing());
    EXPECT_EQ(filesBelow(m_staging),
              (QStringList{QStringLiteral("SYS/en.txt"), QStringLiteral("SYS/sub/EN.font.bin")}));
    EXPECT_EQ(readBytes(m_staging + QStringLiteral("/SYS/en.txt")), QByteArray("en"));
    // The shared firmware folder is another device's.
    EXPECT_EQ(filesBelow(m_firmware), QStringList{QStringLiteral("SYS/SYSUPDAT.IMG")});

    // The device's answer ends the copy.
    m_device->SLOT_firmwareDataCopied(ConnectLib::OK);
    EXPECT_FALSE(JsObjectPrivate::get(m_device)->languages->copyOngoing());
}

TEST_F(LanguagePackage, WithoutALanguageListEveryFileStays)
{
    downloaded({{QStringLiteral("SYS/en.txt"), "en"}, {QStringLiteral("SYS/fi.txt"), "fi"}});
    m_device->SLOT_copyLangsToLocal(QStringLiteral("langs.zip"));
    EXPECT_EQ(outcome(), QStringLiteral("/SYS"));
    EXPECT_EQ(filesBelow(m_staging),
              (QStringList{QStringLiteral("SYS/en.txt"), QStringLiteral("SYS/fi.txt")}));
}

// Unpacked off the page's thread: the call returns before the answer.
TEST_F(LanguagePackage, TheCallReturnsBeforeThePackageIsUnpacked)
{
    downloaded({{QStringLiteral("SYS/en.txt"), "en"}});
    m_device->SLOT_copyLangsToLocal(QStringLiteral("langs.zip"), {QStringLiteral("en")});
    EXPECT_TRUE(JsObjectPrivate::get(m_device)->languages->staging());
    EXPECT_EQ(answers(), 0);
    // A second package while the first is unpacked is refused.
    m_device->SLOT_copyLangsToLocal(QStringLiteral("langs.zip"), {QStringLiteral("en")});
    ASSERT_TRUE(ConnectLib::Test::processUntil([&] { return answers() == 2; }, 30000));
    QStringList texts;
    for (const auto& emission : m_signals->emissions()) {
        if (emission.name == QLatin1String("SIGNAL_firmwareDataCopied"))
            texts << emission.arguments.at(0).toString();
    }
    EXPECT_EQ(texts, QStringList{QStringLiteral("SYSTEM_BUSY")});
    EXPECT_EQ(m_stub->callNames().count(QStringLiteral("copyFirmwareData")), 1);
}

struct RefusalCase {
    const char* name;
    const char* fileName;
    // What the local buffer holds: an archive of these entries, or (when
    // none are given) these bytes.
    std::vector<ArchiveEntry> entries;
    const char* bytes;
    // The page variable "tcdeviceid".
    const char* device;
    const char* answer;
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class PackageRefusals : public LanguagePackage,
                        public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(PackageRefusals, AnswerThePageAndAskNothingOfTheDevice)
{
    const RefusalCase& c = GetParam();
    if (!c.entries.empty())
        downloaded(c.entries);
    else
        JsObjectPrivate::get(m_device)->web->keepInLocalBuffer(QByteArray(c.bytes));
    m_bridge->SLOT_saveVariable(QStringLiteral("tcdeviceid"), QString::fromLatin1(c.device));
    // "\0" written as text stands for a NUL character.
    const QString fileName =
        QString::fromUtf8(c.fileName).replace(QStringLiteral("\\0"), QString(QChar(0)));

    m_device->SLOT_copyLangsToLocal(fileName, {QStringLiteral("en")});

    EXPECT_EQ(outcome(), QString::fromUtf8(c.answer));
    EXPECT_FALSE(JsObjectPrivate::get(m_device)->languages->copyOngoing());
    EXPECT_FALSE(m_stub->callNames().contains(QStringLiteral("copyFirmwareData")));
    EXPECT_TRUE(outsideUntouched());
    EXPECT_EQ(filesBelow(m_staging), QStringList());
    EXPECT_EQ(filesBelow(m_firmware), QStringList());
}

const std::vector<ArchiveEntry> goodPackage{{QStringLiteral("SYS/en.txt"), "en"}};

INSTANTIATE_TEST_SUITE_P(
    Table, PackageRefusals,
    ::testing::Values(
        RefusalCase{"climbingName", "../x.zip", goodPackage, "", "0000ABCD", "INVALID_PARAMETER"},
        RefusalCase{"emptyName", "", goodPackage, "", "0000ABCD", "INVALID_PARAMETER"},
        RefusalCase{"dotDot", "..", goodPackage, "", "0000ABCD", "INVALID_PARAMETER"},
        RefusalCase{"subFolder", "a/b.zip", goodPackage, "", "0000ABCD", "INVALID_PARAMETER"},
        RefusalCase{"backslash", "a\\b.zip", goodPackage, "", "0000ABCD", "INVALID_PARAMETER"},
        RefusalCase{"nul", "a\\0b.zip", goodPackage, "", "0000ABCD", "INVALID_PARAMETER"},
        RefusalCase{"noDevice", "langs.zip", goodPackage, "", "", "INVALID_PARAMETER"},
        RefusalCase{"notADevice", "langs.zip", goodPackage, "", "../ABCD", "INVALID_PARAMETER"},
        RefusalCase{"notAnArchive", "langs.zip", {}, "not a zip", "0000ABCD", "INVALID_CONTENT"},
        RefusalCase{"nothingDownloaded", "langs.zip", {}, "", "0000ABCD", "INVALID_CONTENT"},
        RefusalCase{"climbingEntry",
                    "langs.zip",
                    {{QStringLiteral("SYS/en.txt"), "en"}, {QStringLiteral("../x"), "x"}},
                    "",
                    "0000ABCD",
                    "INVALID_CONTENT"},
        RefusalCase{"noSysFolder",
                    "langs.zip",
                    {{QStringLiteral("LANG/en.txt"), "en"}},
                    "",
                    "0000ABCD",
                    "INVALID_CONTENT"}),
    zarvo::test::printed_name());

TEST_F(LanguagePackage, ARefusedArchiveLeavesNoFileOfItsOwnOrOfEarlierPackages)
{
    ASSERT_TRUE(writeNewFile(m_staging + QStringLiteral("/SYS/fi.txt"), "old"));
    downloaded({{QStringLiteral("SYS/en.txt"), "en"}, {QStringLiteral("../x"), "x"}});
    m_device->SLOT_copyLangsToLocal(QStringLiteral("langs.zip"), {QStringLiteral("en")});
    EXPECT_EQ(outcome(), QStringLiteral("INVALID_CONTENT"));
    EXPECT_FALSE(QFileInfo::exists(m_staging + QStringLiteral("/SYS")));
}

TEST_F(LanguagePackage, WithoutAPrivateFolderNothingIsWritten)
{
    downloaded(goodPackage);
    // Qt names no temporary folder for a TMPDIR that does not exist.
    const QByteArray saved = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(m_outside + QStringLiteral("/missing")));
    m_device->SLOT_copyLangsToLocal(QStringLiteral("x.zip"), {QStringLiteral("en")});
    const QString answer = outcome();
    qputenv("TMPDIR", saved);
    EXPECT_EQ(answer, QStringLiteral("FILE_OPERATION_FAILED"));
    EXPECT_TRUE(outsideUntouched());
}

// A package the disk cannot hold whole (the file-size limit stands in for a
// full disk; the archive is smaller than the write buffer, so it first
// reaches the disk when put in place) is a failed write, not a damaged
// archive, and leaves nothing behind.
TEST_F(LanguagePackage, AnArchiveTheDiskCannotHoldFailsAsAFileOperation)
{
    // Bytes that do not compress, so the archive passes the limit.
    QByteArray font(3000, '\0');
    quint32 seed = 1;
    for (char& byte : font) {
        seed = seed * 1103515245u + 12345u;
        byte = char(seed >> 16);
    }
    downloaded({{QStringLiteral("SYS/en.txt"), "en"}, {QStringLiteral("SYS/font.bin"), font}});
    ASSERT_GT(JsObjectPrivate::get(m_device)->web->localBuffer().size(), 1024);
    QString answer;
    {
        zarvo::test::file_size_limit limit(1024);
        ASSERT_TRUE(limit.set());
        m_device->SLOT_copyLangsToLocal(QStringLiteral("langs.zip"), {QStringLiteral("en")});
        answer = outcome();
    }
    EXPECT_EQ(answer, QStringLiteral("FILE_OPERATION_FAILED"));
    EXPECT_FALSE(JsObjectPrivate::get(m_device)->languages->copyOngoing());
    EXPECT_EQ(filesBelow(m_staging), QStringList());
    EXPECT_TRUE(m_log.contains(QStringLiteral("Language package refused: ") + m_staging +
                               QStringLiteral(".zip: File too large")));
}

// A package whose files would not fit the device is refused before anything
// is written, where the page has read the device's free space; one that
// fits, or a device that gives no figure, passes.
struct DeviceRoomCase {
    const char* name;
    bool readFreeSpace;
    qulonglong freeSpace;
    const char* answer;
    // How the archive spells the folder: extraction writes every spelling
    // below "SYS", so each counts for the device.
    const char* folder = "SYS/";
};

void PrintTo(const DeviceRoomCase& c, std::ostream* os)
{
    *os << c.name;
}

class DeviceRoom : public LanguagePackage, public ::testing::WithParamInterface<DeviceRoomCase> {};

TEST_P(DeviceRoom, BoundsTheFilesForTheDevice)
{
    const DeviceRoomCase& c = GetParam();
    // 3000 bytes for the device; the other language's 50000 are not.
    const QString folder = QString::fromLatin1(c.folder);
    downloaded({{folder + QStringLiteral("en.bin"), QByteArray(3000, 'e')},
                {folder + QStringLiteral("fi.bin"), QByteArray(50000, 'f')},
                {QStringLiteral("README.txt"), QByteArray(50000, 'r')}});
    if (c.readFreeSpace)
        m_bridge->SLOT_freeSpaceReceived(c.freeSpace, ConnectLib::OK);
    m_device->SLOT_copyLangsToLocal(QStringLiteral("langs.zip"), {QStringLiteral("en")});
    EXPECT_EQ(outcome(), QString::fromLatin1(c.answer));
    if (QLatin1String(c.answer) == QLatin1String("DISK_FULL")) {
        EXPECT_EQ(filesBelow(m_staging), QStringList());
        EXPECT_TRUE(m_log.contains(
            QStringLiteral(
                "Language package refused: 3000 bytes for the device, more than the %1 free on the "
                "device")
                .arg(c.freeSpace)));
    } else {
        EXPECT_EQ(filesBelow(m_staging),
                  (QStringList{QStringLiteral("README.txt"), QStringLiteral("SYS/en.bin")}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeviceRoom,
    ::testing::Values(DeviceRoomCase{"tooLittle", true, 2999, "DISK_FULL"},
                      DeviceRoomCase{"exactly", true, 3000, "/SYS"},
                      DeviceRoomCase{"neverRead", false, 0, "/SYS"},
                      DeviceRoomCase{"noFigure", true, ~qulonglong(0), "/SYS"},
                      DeviceRoomCase{"dotSlashTooLittle", true, 2999, "DISK_FULL", "./SYS/"},
                      DeviceRoomCase{"dotSlashExactly", true, 3000, "/SYS", "./SYS/"},
                      DeviceRoomCase{"climbingBackTooLittle", true, 2999, "DISK_FULL", "x/../SYS/"},
                      DeviceRoomCase{"innerDotTooLittle", true, 2999, "DISK_FULL", "SYS/./"}),
    zarvo::test::printed_name());

// A package whose entries the disk cannot hold (a small entry in the
// archive that unpacks to far more) is refused before anything is written.
class LanguagePackageOnASmallDisk : public LanguagePackage {
protected:
    void SetUp() override
    {
        if (ConnectLib::Test::smallFileSystem().isEmpty())
            GTEST_SKIP() << "runs in LanguagePackageSmallFileSystem.*";
        qputenv("TMPDIR", QFile::encodeName(ConnectLib::Test::smallFileSystem()));
        LanguagePackage::SetUp();
    }
};

TEST_F(LanguagePackageOnASmallDisk, APackageThatUnpacksBeyondTheDiskIsRefusedFirst)
{
    downloaded({{QStringLiteral("SYS/en.txt"), "en"},
                {QStringLiteral("SYS/en.big"), QByteArray(8 * 1048576, '\0')}});
    const QString disk = ConnectLib::Test::smallFileSystem();
    const qint64 freeBefore = QStorageInfo(disk).bytesAvailable();
    m_device->SLOT_copyLangsToLocal(QStringLiteral("langs.zip"));
    EXPECT_EQ(outcome(), QStringLiteral("DISK_FULL"));
    EXPECT_EQ(filesBelow(m_staging), QStringList());
    EXPECT_FALSE(QFileInfo::exists(m_staging + QStringLiteral(".zip")));
    EXPECT_TRUE(m_log.contains(QStringLiteral("free on the disk at ") + m_staging));
    EXPECT_GE(QStorageInfo(disk).bytesAvailable(), freeBefore);
}

TEST(LanguagePackageSmallFileSystem, RunsTheSmallDiskTests)
{
    ConnectLib::Test::runOnSmallFileSystem(QStringLiteral("LanguagePackageOnASmallDisk.*"),
                                           2 * 1048576);
}

// SLOT_deleteUnwantedLangfiles is a page slot: its path is a page's text,
// below the staging folder of the window's device.
class UnwantedLanguages : public LanguagePackage {
protected:
    void SetUp() override
    {
        LanguagePackage::SetUp();
        ASSERT_TRUE(writeNewFile(m_staging + QStringLiteral("/SYS/en.txt"), "en"));
        ASSERT_TRUE(writeNewFile(m_staging + QStringLiteral("/SYS/fi.txt"), "fi"));
        ASSERT_TRUE(writeNewFile(m_staging + QStringLiteral("/SYS/sub/de.txt"), "de"));
        ASSERT_TRUE(writeNewFile(m_staging + QStringLiteral("/fi.zip"), "fi"));
    }
    QStringList stagedFiles() { return filesBelow(m_staging); }
    const QStringList m_all{QStringLiteral("SYS/en.txt"), QStringLiteral("SYS/fi.txt"),
                            QStringLiteral("SYS/sub/de.txt"), QStringLiteral("fi.zip")};
};

TEST_F(UnwantedLanguages, PathsOutsideOrThroughLinksAreRefused)
{
    ASSERT_TRUE(QFile::link(m_outside, m_staging + QStringLiteral("/SYS/linked")));
    ASSERT_TRUE(QFile::link(m_outside, m_staging + QStringLiteral("/linked")));
    const char* const refused[] = {"../..",  "..",         "../../..",   "SYS/../..", "SYS/..",
                                   "",       ".",          "./",         "/",         "/tmp",
                                   "linked", "SYS/linked", "SYS/en.txt", "missing"};
    for (const char* path : refused) {
        EXPECT_FALSE(
            m_device->SLOT_deleteUnwantedLangfiles(QString::fromUtf8(path), {QStringLiteral("en")}))
            << path;
    }
    EXPECT_TRUE(outsideUntouched());
    EXPECT_EQ(stagedFiles(), m_all);
}

TEST_F(UnwantedLanguages, KeepsTheListedLanguagesRecursivelyAndRemovesLinksAsLinks)
{
    ASSERT_TRUE(QFile::link(m_outside, m_staging + QStringLiteral("/SYS/sub/linked")));
    ASSERT_TRUE(QFile::link(m_outside, m_staging + QStringLiteral("/SYS/sub/de.link")));
    EXPECT_TRUE(
        m_device->SLOT_deleteUnwantedLangfiles(QStringLiteral("./SYS/"), {QStringLiteral("de")}));
    EXPECT_EQ(stagedFiles(),
              (QStringList{QStringLiteral("SYS/sub/de.txt"), QStringLiteral("fi.zip")}));
    // The link named for a kept language stays; neither link was followed.
    EXPECT_TRUE(QFileInfo(m_staging + QStringLiteral("/SYS/sub/de.link")).isSymLink());
    EXPECT_FALSE(QFileInfo(m_staging + QStringLiteral("/SYS/sub/linked")).isSymLink());
    EXPECT_TRUE(outsideUntouched());
}

TEST_F(UnwantedLanguages, AnotherDevicesFilesAreOutOfReach)
{
    // The window's device changes: the staged files are no longer its own.
    m_bridge->SLOT_saveVariable(QStringLiteral("tcdeviceid"), QStringLiteral("0000BEEF"));
    EXPECT_FALSE(
        m_device->SLOT_deleteUnwantedLangfiles(QStringLiteral("SYS"), {QStringLiteral("de")}));
    EXPECT_EQ(stagedFiles(), m_all);
}

} // namespace
