// File downloads through the fake web service: maps streamed into the
// offline store against the device's free space, the names a page may give,
// the map's later offline write, and other content types read whole.
#include "app/bridge/jsobject_p.h"
#include "tests/app/bridge/download_fixture.h"

#include "app/common/offline_paths.h"
#include "connectlib/common/common.h"
#include "tests/support/param_name.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QTemporaryDir>

#include <limits>
#include <sstream>

namespace {

using ConnectLib::Common;
using RavoSync::Test::DownloadTest;
using RavoSync::Test::FakeWeb;

// The content type that makes a download stream into the offline store instead of being read whole
// and handed to the page.
const QString mapType = QStringLiteral("application/x-zarvo-map");
const QString mapBase = QStringLiteral("https://content.ravo.test/maps/");
// Binary megabytes, used for body sizes and free-space figures.
constexpr qint64 MB = 1048576;
// Given as the free space, the largest quint64 lets a map arrive whole without any size refusal,
// as the no_free_space_figure case expects.
constexpr quint64 noFigure = std::numeric_limits<quint64>::max();

QByteArray sha(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// A file that cannot be opened gives an empty array, which never equals a 32-byte SHA-256, so a
// missing file fails the comparison instead of stopping the test.
QByteArray fileSha(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

// The store's folder for device 0xabcd.
QString storeFile(const QString& name)
{
    // 0xabcd matches the device id "0000ABCD" that SetUp saves, so this path is where the bridge
    // writes.
    return ConnectGlobals::offlineStorePath(0xabcd, name);
}

class MapDownload : public DownloadTest {
protected:
    void SetUp() override
    {
        DownloadTest::SetUp();
        // A device id must be saved before a download, because the store folder is named after it.
        m_bridge->SLOT_saveVariable(QStringLiteral("tcdeviceid"), QStringLiteral("0000ABCD"));
        // Removes the device's store folder so that no file left over from an earlier test can
        // satisfy or upset the checks.
        QDir(QFileInfo(storeFile(QStringLiteral("x"))).absolutePath()).removeRecursively();
    }
    void TearDown() override
    {
        // Resets the request timer that the stalled case lowers, so later tests run with the
        // default.
        Common::setSettingsValue(QStringLiteral("nwreqtimer"), QString());
        DownloadTest::TearDown();
    }
    // The device's free space as its result gives it; none: never asked.
    void freeSpace(quint64 bytes) { m_bridge->SLOT_freeSpaceReceived(bytes, ConnectLib::OK); }
    // The page's progress message from here on: the received figure of each
    // bytes-received text (other texts show as their key).
    void recordTexts()
    {
        // Replaces the page's setText: a bytes-received message records its arguments as text,
        // e.g. "0.2", and any other message records only its key.
        js(QStringLiteral("Stub.texts = []; App.Common.setText = function (id, key, args) {"
                          " Stub.texts.push(id === 'progress_syncmessage' &&"
                          " key === 'maps_downloading_received' ? String(args) : key); };"));
    }
    QString texts() { return js(QStringLiteral("JSON.stringify(Stub.texts)")).toString(); }
    // Passes mapType as both type arguments, so every call here is a map download.
    bool download(const QString& name, const QString& showErrorDialog = QStringLiteral("true"))
    {
        return m_bridge->SLOT_downloadFile(mapBase + name, QStringLiteral("GET"), mapType, mapType,
                                           showErrorDialog);
    }
};

struct MapCase {
    const char* name;
    qint64 size;
    bool chunked;
    // The device's free space; 0 stands for never asked.
    quint64 free;
    // SIGNAL_fail's flags text; empty: the map arrives whole.
    const char* flags;
    // Further keys of the map's rule.
    std::function<QJsonObject()> extra = [] { return QJsonObject(); };
    // "false" makes the failure text the status instead of the page's flags, as the not_found rows
    // show: "404" against "INVALID_CONTENT, FW_UPDATE_FAILED".
    const char* showErrorDialog = "true";
    // 0 leaves the nwreqtimer setting alone; the stalled case sets it to 1 second so the stall
    // ends in a failure within the wait.
    int timeoutSeconds = 0;
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const MapCase& c, std::ostream* os)
{
    *os << c.name;
}

class MapOutcome : public MapDownload, public ::testing::WithParamInterface<MapCase> {};

TEST_P(MapOutcome, StreamsIntoTheStoreOrLeavesNothing)
{
    const MapCase& c = GetParam();
    if (c.timeoutSeconds)
        Common::setSettingsValue(QStringLiteral("nwreqtimer"), QString::number(c.timeoutSeconds));
    // The extra keys come first; path, bodySize and chunked are inserted afterwards, so they win
    // over anything extra gives for the same key.
    QJsonObject route = c.extra();
    route.insert(QStringLiteral("path"), QStringLiteral("/maps/m.map"));
    route.insert(QStringLiteral("bodySize"), double(c.size));
    route.insert(QStringLiteral("chunked"), c.chunked);
    m_web->setRoutes({route});
    // A free space of 0 means freeSpace is never called, which is the free_space_never_asked case.
    if (c.free)
        freeSpace(c.free);
    // Left by an earlier transfer: it never goes out with the map.
    JsObjectPrivate::get(m_downloads)->web->keepInLocalBuffer(QByteArray("left over"));

    // The download must be accepted to start even in the failing cases; their failure only comes
    // later, once the reply arrives.
    ASSERT_TRUE(download(QStringLiteral("m.map"), QString::fromLatin1(c.showErrorDialog)));
    // The leftover buffer is dropped as soon as the map starts, before any data arrives.
    EXPECT_TRUE(JsObjectPrivate::get(m_downloads)->web->localBuffer().isEmpty());
    ASSERT_TRUE(waitForAnswers(1));
    // The extra 50 ms lets a second answer show up if one were sent, and the next line counts
    // exactly one.
    ConnectLib::Test::processFor(50);
    EXPECT_EQ(answers(), 1);
    // The map's name is saved even when the download fails.
    EXPECT_EQ(m_bridge->SLOT_getVariable(QStringLiteral("storagefilename")),
              QStringLiteral("m.map"));
    const QString path = storeFile(QStringLiteral("m.map"));
    EXPECT_TRUE(path.contains(QStringLiteral("/zarvo/resources/abcd/m.map"))) << path.toStdString();
    if (QString::fromLatin1(c.flags).isEmpty()) {
        const QList<QVariantList> read = emitted(QStringLiteral("SIGNAL_fileRead"));
        ASSERT_EQ(read.size(), 1) << failFlags().toStdString();
        // The fileRead arguments are the byte count as text (e.g. "8388608" for 8 MB) and the HTTP
        // status as text.
        EXPECT_EQ(read[0][0].toString(), QString::number(c.size));
        EXPECT_EQ(read[0][1].toString(), QStringLiteral("200"));
        // The stored file has to match the fake service's body byte for byte, not only in size.
        EXPECT_EQ(fileSha(path), sha(FakeWeb::deterministicBody(int(c.size))));
        EXPECT_EQ(JsObjectPrivate::get(m_downloads)->web->localBuffer().size(), 0);
        // A whole map asks for exactly one view resize.
        EXPECT_EQ(emitted(QStringLiteral("SIGNAL_resizeView")).size(), 1);
    } else {
        EXPECT_EQ(failFlags(), QString::fromLatin1(c.flags));
        // A failure leaves no file under the map's name, whatever stage it failed at.
        EXPECT_FALSE(QFileInfo::exists(path));
        EXPECT_TRUE(emitted(QStringLiteral("SIGNAL_fileRead")).isEmpty());
    }
}

// A redirect answer's keys.
QJsonObject redirectRule(int status)
{
    return QJsonObject{
        {QStringLiteral("status"), status},
        {QStringLiteral("headers"),
         QJsonObject{{QStringLiteral("Location"), QStringLiteral("https://www.ravo.test/moved")}}}};
}

// Worked edges: with 8 MB free, an 8 MB map passes whether or not its length is sent, because only
// more than the free space fails; with 4 MB free it fails as DISK_FULL, FW_UPDATE_FAILED. An empty
// body with a known length of 0 also fails.
INSTANTIATE_TEST_SUITE_P(
    Table, MapOutcome,
    ::testing::Values(
        MapCase{"with_length", 8 * MB, false, 16 * MB, ""},
        MapCase{"without_length", 8 * MB, true, 16 * MB, ""},
        MapCase{"free_space_never_asked", 8 * MB, false, 0, "DISK_FULL, FW_UPDATE_FAILED"},
        MapCase{"no_free_space_figure", 8 * MB, false, noFigure, ""},
        MapCase{"exactly_the_free_space", 8 * MB, false, 8 * MB, ""},
        MapCase{"exactly_the_free_space_without_length", 8 * MB, true, 8 * MB, ""},
        MapCase{"too_large", 8 * MB, false, 4 * MB, "DISK_FULL, FW_UPDATE_FAILED"},
        MapCase{"too_large_without_length", 8 * MB, true, 4 * MB, "DISK_FULL, FW_UPDATE_FAILED"},
        MapCase{"cancelled_without_dialog", 8 * MB, false, 4 * MB, "DISK_FULL, FW_UPDATE_FAILED",
                [] { return QJsonObject(); }, "false"},
        MapCase{"not_found", 2000, false, 16 * MB, "INVALID_CONTENT, FW_UPDATE_FAILED",
                [] {
                    return QJsonObject{{QStringLiteral("status"), 404}};
                }},
        MapCase{"not_found_without_dialog", 2000, false, 16 * MB, "404",
                [] {
                    return QJsonObject{{QStringLiteral("status"), 404}};
                },
                "false"},
        // A redirect's page is never the map.
        MapCase{"moved_301", 18, false, 16 * MB, "INVALID_CONTENT, FW_UPDATE_FAILED",
                [] { return redirectRule(301); }},
        MapCase{"found_302_without_dialog", 18, false, 16 * MB, "302",
                [] { return redirectRule(302); }, "false"},
        MapCase{"not_modified_304_without_dialog", 0, false, 16 * MB, "304",
                [] { return redirectRule(304); }, "false"},
        MapCase{"cut_short", 2 * MB, false, 16 * MB, "INVALID_CONTENT, FW_UPDATE_FAILED",
                [] {
                    return QJsonObject{{QStringLiteral("cutAfter"), 100000}};
                }},
        MapCase{"cut_short_without_dialog", 2 * MB, false, 16 * MB,
                "INVALID_CONTENT, FW_UPDATE_FAILED",
                [] {
                    return QJsonObject{{QStringLiteral("cutAfter"), 100000}};
                },
                "false"},
        MapCase{"stalled", 2 * MB, false, 16 * MB, "INVALID_CONTENT, FW_UPDATE_FAILED",
                [] {
                    return QJsonObject{{QStringLiteral("stallAfter"), 100000}};
                },
                "true", 1},
        // Proven whole and empty: no map.
        MapCase{"empty", 0, false, 16 * MB, "INVALID_CONTENT, FW_UPDATE_FAILED"}),
    [](const ::testing::TestParamInfo<MapCase>& info) { return info.param.name; });

TEST_F(MapDownload, ContentServerFailureOpensTheOfflineDialog)
{
    // Every map path answers 500, so the failure comes from the content server itself and not from
    // a missing file.
    m_web->setRoutes({rule(QStringLiteral("/maps/*"), {{QStringLiteral("status"), 500}})});
    freeSpace(16 * MB);
    // The address is built from the configured content server, which turns this failure into the
    // offline dialog instead of SIGNAL_fail.
    const QString contentServer = Common::getSettingsValue(QStringLiteral("contenturl"));
    ASSERT_FALSE(contentServer.isEmpty());
    ASSERT_TRUE(m_bridge->SLOT_downloadFile(contentServer + QStringLiteral("/maps/c.map"),
                                            QStringLiteral("GET"), mapType, mapType,
                                            QStringLiteral("true")));
    ASSERT_TRUE(waitForAnswers(1));
    const QList<QVariantList> dialogs = emitted(QStringLiteral("SIGNAL_showOfflineDialog"));
    ASSERT_EQ(dialogs.size(), 1) << failFlags().toStdString();
    // The dialog is asked to show the progress page.
    EXPECT_EQ(dialogs[0][0].toString(), QStringLiteral("ui/progress.html"));
    EXPECT_FALSE(QFileInfo::exists(storeFile(QStringLiteral("c.map"))));
}

TEST_F(MapDownload, BlockedStoreFolderFailsBeforeAnyRequest)
{
    const QString folder = QFileInfo(storeFile(QStringLiteral("x"))).absolutePath();
    // Creates only the parent folder, so that the store folder's own path can be taken by a plain
    // file.
    QDir().mkpath(QFileInfo(folder).absolutePath());
    // A plain file where the store folder should be means the folder cannot be created.
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    m_web->setRoutes({rule(QStringLiteral("/maps/*"), {{QStringLiteral("bodySize"), 100}})});
    freeSpace(16 * MB);
    // The refusal is synchronous: the call returns false and has already emitted its failure.
    EXPECT_FALSE(download(QStringLiteral("b.map")));
    EXPECT_EQ(failFlags(), QStringLiteral("FILE_OPERATION_FAILED"));
    // Waits 100 ms so that a request sent late would still be counted below.
    ConnectLib::Test::processFor(100);
    EXPECT_EQ(requestsFor(QStringLiteral("/maps/b.map")), 0);
    // Removes the blocking file so later tests can create the folder.
    QFile::remove(folder);
}

// Names a page gives that would be joined to a folder: each refused with
// INVALID_PARAMETER before any request, nothing written.
struct NameCase {
    const char* name;
    const char* address; // after the maps folder's address
    const char* deviceId;
};

void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.name;
}

class MapNames : public MapDownload, public ::testing::WithParamInterface<NameCase> {};

TEST_P(MapNames, RefusedBeforeAnyRequest)
{
    // Every path answers, so any request the bridge sent would be recorded.
    m_web->setRoutes({rule(QStringLiteral("*"), {{QStringLiteral("bodySize"), 100}})});
    freeSpace(16 * MB);
    m_bridge->SLOT_saveVariable(QStringLiteral("tcdeviceid"),
                                QString::fromLatin1(GetParam().deviceId));
    // "\0" written as text stands for a NUL character.
    const QString address =
        QString::fromLatin1(GetParam().address).replace(QStringLiteral("\\0"), QString(QChar(0)));
    // Each name is refused inside the call itself; the return value is false and the single
    // failure has already been emitted.
    EXPECT_FALSE(m_bridge->SLOT_downloadFile(mapBase + address, QStringLiteral("GET"), mapType,
                                             mapType, QStringLiteral("true")));
    const QList<QVariantList> fails = emitted(QStringLiteral("SIGNAL_fail"));
    ASSERT_EQ(fails.size(), 1);
    // The failure carries only INVALID_PARAMETER, with empty first and third values.
    EXPECT_EQ(fails[0], (QVariantList{QString(), QStringLiteral("INVALID_PARAMETER"), QString()}));
    ConnectLib::Test::processFor(100);
    EXPECT_TRUE(m_web->requests().isEmpty());
    // The device's store folder is never created for a refused name.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(storeFile(QStringLiteral("x"))).absolutePath()));
}

// The unsafe addresses are "..", an empty tail, a backslash and an embedded NUL; the unsafe device
// ids are a path, an empty id, a "0x" prefix, an 18-character id and a leading blank, while "ABCD"
// itself is accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, MapNames,
    ::testing::Values(NameCase{"dot_dot", "..", "ABCD"}, NameCase{"empty_tail", "", "ABCD"},
                      NameCase{"backslash", "a\\b", "ABCD"}, NameCase{"nul", "a\\0b.map", "ABCD"},
                      NameCase{"device_id_path", "m.map", "../../x"},
                      NameCase{"device_id_empty", "m.map", ""},
                      NameCase{"device_id_prefixed", "m.map", "0xABCD"},
                      NameCase{"device_id_too_long", "m.map", "00000000000000ABCD"},
                      NameCase{"device_id_blank", "m.map", " ABCD"}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return info.param.name; });

TEST_F(MapDownload, PlainHttpIsRefused)
{
    // Only the scheme differs from a good map address, so the refusal is down to plain HTTP alone.
    EXPECT_FALSE(m_bridge->SLOT_downloadFile(QStringLiteral("http://content.ravo.test/maps/h.map"),
                                             QStringLiteral("GET"), mapType, mapType,
                                             QStringLiteral("true")));
    EXPECT_EQ(failFlags(), QStringLiteral("INVALID_PARAMETER"));
    ConnectLib::Test::processFor(100);
    EXPECT_TRUE(m_web->requests().isEmpty());
}

// The map's later offline write takes the streamed file, never the buffer,
// and answers through the write result.
TEST_F(MapDownload, OfflineWriteOfAStreamedMapUsesTheStoredFile)
{
    // 17 bytes past a whole number of megabytes, so the size is not a round figure.
    const qint64 size = 3 * MB + 17;
    m_web->setRoutes(
        {rule(QStringLiteral("/maps/*"), {{QStringLiteral("bodySize"), double(size)}})});
    freeSpace(16 * MB);
    ASSERT_TRUE(download(QStringLiteral("w.map")));
    ASSERT_TRUE(waitForAnswers(1));
    ASSERT_EQ(emitted(QStringLiteral("SIGNAL_fileRead")).size(), 1) << failFlags().toStdString();
    const QByteArray expected = sha(FakeWeb::deterministicBody(int(size)));

    // Under its own name: nothing to write.
    m_signals->clear();
    // Empty content with the map's own name: the write result is reported with neither write
    // signal sent, and the stored file is unchanged.
    m_bridge->SLOT_writeOfflineFile(QStringLiteral("w.map"), QString(), QStringLiteral("true"));
    EXPECT_EQ(emitted(QStringLiteral("SIGNAL_fileWritten")).size(), 1);
    EXPECT_TRUE(emitted(QStringLiteral("SIGNAL_writeOfflineBinaryFile")).isEmpty());
    EXPECT_TRUE(emitted(QStringLiteral("SIGNAL_writeOfflineFile")).isEmpty());
    EXPECT_EQ(fileSha(storeFile(QStringLiteral("w.map"))), expected);

    // Under another name: a whole copy.
    m_signals->clear();
    // Another name, even in a subfolder, gets a full copy of the stored map.
    m_bridge->SLOT_writeOfflineFile(QStringLiteral("sub/copy.map"), QString(),
                                    QStringLiteral("true"));
    EXPECT_EQ(emitted(QStringLiteral("SIGNAL_fileWritten")).size(), 1);
    EXPECT_EQ(fileSha(storeFile(QStringLiteral("sub/copy.map"))), expected);

    // A name that would leave the store fails through the write result.
    m_signals->clear();
    // "../x.map" would leave the store, so it fails with FILE_OPERATION_FAILED instead of
    // fileWritten.
    m_bridge->SLOT_writeOfflineFile(QStringLiteral("../x.map"), QString(), QStringLiteral("true"));
    EXPECT_EQ(failFlags(), QStringLiteral("FILE_OPERATION_FAILED"));
    EXPECT_TRUE(emitted(QStringLiteral("SIGNAL_fileWritten")).isEmpty());
}

// A whole map with status 200 that the page's verdict refuses fails, and its
// file goes: the device never gets a map the page did not accept.
class RefusedMap : public MapDownload, public ::testing::WithParamInterface<bool> {};

TEST_P(RefusedMap, LeavesNoFile)
{
    const bool showErrorDialog = GetParam();
    m_web->setRoutes({rule(QStringLiteral("/maps/*"), {{QStringLiteral("bodySize"), 4096}})});
    freeSpace(16 * MB);
    // The page's remote judge records the status and always refuses, even though the service
    // answers 200.
    js(QStringLiteral("App.Common.parseRemoteReply = function (s) {"
                      " Stub.remoteReplies.push(s); return false; };"));
    ASSERT_TRUE(download(QStringLiteral("r.map"),
                         showErrorDialog ? QStringLiteral("true") : QStringLiteral("false")));
    ASSERT_TRUE(waitForAnswers(1));
    ConnectLib::Test::processFor(50);
    EXPECT_EQ(answers(), 1);
    EXPECT_TRUE(emitted(QStringLiteral("SIGNAL_fileRead")).isEmpty());
    // The page is asked exactly once, with status 200.
    EXPECT_EQ(js(QStringLiteral("Stub.remoteReplies.join()")).toString(), QStringLiteral("200"));
    if (!showErrorDialog) {
        // Without the dialog, the failure's flags text is the refused status itself.
        EXPECT_EQ(failFlags(), QStringLiteral("200"));
    }
    EXPECT_FALSE(QFileInfo::exists(storeFile(QStringLiteral("r.map"))));
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedMap, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Names the two instances by whether the error dialog is shown.
                             return std::string(info.param ? "WithDialog" : "Quiet");
                         });

// A store folder a page, or a settings file written before the key was
// guarded, points out of the working folder: the built-in folder is used,
// with a log line, and nothing lands outside. The test folder setting a page
// may write leads nowhere either.
struct FolderCase {
    const char* name;
    const char* value; // %1: a folder outside the working folder
};

void PrintTo(const FolderCase& c, std::ostream* os)
{
    *os << c.name;
}

class MapStoreFolder : public MapDownload, public ::testing::WithParamInterface<FolderCase> {
protected:
    void TearDown() override
    {
        // Both keys are removed and synced so that later tests read the default folders.
        QSettings settings;
        settings.remove(QStringLiteral("offlinefiledir"));
        settings.remove(QStringLiteral("localdatadir"));
        settings.sync();
        MapDownload::TearDown();
    }
};

QStringList filesBelow(const QString& folder)
{
    QStringList files;
    // Hidden and system files are listed too, so that nothing written outside can go unseen.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    return files;
}

TEST_P(MapStoreFolder, NeverLeavesTheStore)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    // %1 is replaced only in the Absolute case; the other values contain no placeholder and stay
    // as written.
    const QString value = QString::fromLatin1(GetParam().value).arg(outside.path());
    // Where "../.." puts the device's folder: beside the working folder.
    const QString climbed =
        QFileInfo(Common::getTempFilesDataPath() + QStringLiteral("/../../abcd"))
            .absoluteFilePath();
    // Removes anything an earlier run left where "../.." would lead.
    QDir(climbed).removeRecursively();
    // The value becomes a JavaScript string literal by encoding it as a one-element JSON array and
    // cutting off the brackets, so quotes and backslashes in a temporary path stay escaped.
    js(QStringLiteral("JSObject.SLOT_saveAppSetting('offlinefiledir', %1);"
                      "JSObject.SLOT_saveAppSetting('localdatadir', %1);")
           .arg(QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact))
                    .mid(1)
                    .chopped(1)));
    {
        // Also written straight into the settings, as a settings file written before the key was
        // guarded would hold it.
        QSettings settings;
        settings.setValue(QStringLiteral("offlinefiledir"), value);
        settings.sync();
    }
    // The unsafe value is really stored, so what follows shows the download ignoring it, not the
    // setting being dropped.
    ASSERT_EQ(Common::getSettingsValue(QStringLiteral("offlinefiledir")), value);
    m_web->setRoutes({rule(QStringLiteral("/maps/*"), {{QStringLiteral("bodySize"), 4096}})});
    freeSpace(16 * MB);

    ASSERT_TRUE(download(QStringLiteral("m.map")));
    ASSERT_TRUE(waitForAnswers(1));
    ASSERT_EQ(emitted(QStringLiteral("SIGNAL_fileRead")).size(), 1) << failFlags().toStdString();
    m_bridge->SLOT_writeOfflineFile(QStringLiteral("sub/copy.map"), QString(),
                                    QStringLiteral("true"));
    ASSERT_EQ(emitted(QStringLiteral("SIGNAL_fileWritten")).size(), 1) << failFlags().toStdString();

    // The built-in store under the temporary data path, which both the map and its copy have to
    // reach.
    const QString store = Common::getTempFilesDataPath() + QStringLiteral("/resources/abcd/");
    const QByteArray expected = sha(FakeWeb::deterministicBody(4096));
    EXPECT_EQ(fileSha(store + QStringLiteral("m.map")), expected);
    EXPECT_EQ(fileSha(store + QStringLiteral("sub/copy.map")), expected);
    EXPECT_TRUE(filesBelow(outside.path()).isEmpty())
        << filesBelow(outside.path()).join(' ').toStdString();
    // Nothing is created where "../.." would have put the device's folder.
    EXPECT_FALSE(QFileInfo::exists(climbed));
    EXPECT_TRUE(m_log.contains(QStringLiteral("Folder setting refused: offlinefiledir = '") +
                               value + QStringLiteral("', using 'resources'")))
        << m_log.lines().join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, MapStoreFolder,
                         ::testing::Values(FolderCase{"ParentOfParent", "../.."},
                                           FolderCase{"Absolute", "%1"},
                                           FolderCase{"ClimbingFromInside", "resources/../../.."}),
                         [](const ::testing::TestParamInfo<FolderCase>& info) {
                             return info.param.name;
                         });

// A link inside the store that points out of it: the map is refused before
// any request, and what the link points at stays as it was.
enum class StoreLink { DeviceFolder, MapFile, DanglingMapFile };

void PrintTo(StoreLink link, std::ostream* os)
{
    *os << (link == StoreLink::DeviceFolder ? "DeviceFolder"
            : link == StoreLink::MapFile    ? "MapFile"
                                            : "DanglingMapFile");
}

class MapStoreLinks : public MapDownload, public ::testing::WithParamInterface<StoreLink> {};

// Each case plants a link at a different level: the device folder itself, the map's file pointing
// at an existing outside file, or the map's file pointing at a file that does not exist yet.
TEST_P(MapStoreLinks, AreNotFollowed)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString device = Common::getTempFilesDataPath() + QStringLiteral("/resources/abcd");
    QDir(device).removeRecursively();
    // Only the parent is created, so that the device folder path is free for the link in the first
    // case.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(device).absolutePath()));
    const QString target = outside.filePath(QStringLiteral("m.map"));
    switch (GetParam()) {
    case StoreLink::DeviceFolder:
        ASSERT_TRUE(QFile::link(outside.path(), device));
        break;
    case StoreLink::MapFile: {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // "theirs" lets the check below show that the outside file was neither replaced nor
        // written through.
        file.write("theirs");
        file.close();
        ASSERT_TRUE(QDir().mkpath(device));
        ASSERT_TRUE(QFile::link(target, device + QStringLiteral("/m.map")));
        break;
    }
    case StoreLink::DanglingMapFile:
        ASSERT_TRUE(QDir().mkpath(device));
        ASSERT_TRUE(QFile::link(target, device + QStringLiteral("/m.map")));
        break;
    }
    // A listing taken before the calls, so that any file created or removed outside shows as a
    // difference.
    const QStringList before = filesBelow(outside.path());
    m_web->setRoutes({rule(QStringLiteral("/maps/*"), {{QStringLiteral("bodySize"), 100}})});
    freeSpace(16 * MB);

    // The download is refused inside the call with FILE_OPERATION_FAILED, before any request is
    // sent.
    EXPECT_FALSE(download(QStringLiteral("m.map")));
    EXPECT_EQ(failFlags(), QStringLiteral("FILE_OPERATION_FAILED"));
    // An offline write that brings its own content has to stay out of the link as well.
    m_bridge->SLOT_writeOfflineFile(QStringLiteral("m.map"), QStringLiteral("aGVsbG8="),
                                    QStringLiteral("true"));
    ConnectLib::Test::processFor(100);
    EXPECT_EQ(requestsFor(QStringLiteral("/maps/m.map")), 0);
    EXPECT_EQ(filesBelow(outside.path()), before);
    if (GetParam() == StoreLink::MapFile) {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("theirs"));
    }
    EXPECT_TRUE(m_log.contains(QStringLiteral("Offline path leaves the store: ")));
    // Cleanup goes from the link inside to the link folder and then to whatever real folder
    // remains.
    QFile::remove(device + QStringLiteral("/m.map"));
    QFile::remove(device);
    QDir(device).removeRecursively();
}

INSTANTIATE_TEST_SUITE_P(Table, MapStoreLinks,
                         ::testing::Values(StoreLink::DeviceFolder, StoreLink::MapFile,
                                           StoreLink::DanglingMapFile),
                         [](const ::testing::TestParamInfo<StoreLink>& info) {
                             std::ostringstream name;
                             // The instance names reuse PrintTo, so they match the names in
                             // failure messages.
                             PrintTo(info.param, &name);
                             return name.str();
                         });

// Offline writes that bring their content write it, whether the map before
// them arrived or failed.
class OfflineTextAfterMap : public MapDownload, public ::testing::WithParamInterface<bool> {};

TEST_P(OfflineTextAfterMap, LeavesTheTextsBytes)
{
    const bool mapArrives = GetParam();
    m_web->setRoutes({rule(QStringLiteral("/maps/*"), {{QStringLiteral("bodySize"), 4096}})});
    // Without a free-space figure the map is cancelled at its first data.
    if (mapArrives)
        freeSpace(16 * MB);
    ASSERT_TRUE(download(QStringLiteral("t.map")));
    ASSERT_TRUE(waitForAnswers(1));
    // With no free-space figure the map never arrives, giving the failed-map case.
    ASSERT_EQ(emitted(QStringLiteral("SIGNAL_fileRead")).size(), mapArrives ? 1 : 0);
    m_signals->clear();
    // Cleared so that only the offline write's signals are seen.
    m_stub->clearCalls();

    m_bridge->SLOT_writeOfflineFile(QStringLiteral("notes.txt"), QStringLiteral("aGVsbG8="),
                                    QStringLiteral("true"));
    const QList<QVariantList> written = emitted(QStringLiteral("SIGNAL_writeOfflineFile"));
    ASSERT_EQ(written.size(), 1) << failFlags().toStdString();
    // Content brought by the page goes out as the write signal carrying the name and the unchanged
    // base64 text.
    EXPECT_EQ(written[0], (QVariantList{QStringLiteral("notes.txt"), QStringLiteral("aGVsbG8=")}));
    // That text write puts no file in the store; only a streamed map lives there.
    EXPECT_FALSE(QFileInfo::exists(storeFile(QStringLiteral("notes.txt"))));
    EXPECT_TRUE(emitted(QStringLiteral("SIGNAL_fail")).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Table, OfflineTextAfterMap, ::testing::Bool(),
                         zarvo::test::printed_name());

// A map is written under a name of its own until it is kept: a program
// killed meanwhile leaves nothing under the map's name, and a bridge
// destroyed meanwhile leaves nothing at all.
TEST_F(MapDownload, AMapInFlightIsNeverUnderItsNameAndABridgeDestroyedLeavesNothing)
{
    // The body stalls after 200000 of its 4 MB bytes, which keeps the download in flight while the
    // folder is inspected.
    m_web->setRoutes({rule(QStringLiteral("/maps/*"), {{QStringLiteral("bodySize"), 4 * MB},
                                                       {QStringLiteral("stallAfter"), 200000}})});
    freeSpace(16 * MB);
    ASSERT_TRUE(download(QStringLiteral("cut.map")));
    const QString path = storeFile(QStringLiteral("cut.map"));
    const QDir folder(QFileInfo(path).absolutePath());
    // Waits until data has arrived, so a partial file exists before the folder is looked at.
    ASSERT_TRUE(ConnectLib::Test::processUntil(
        [&] { return JsObjectPrivate::get(m_downloads)->file->bytesReceived() > 0; }, 20000));
    // Where the system can, the partial file has no name at all.
    EXPECT_FALSE(QFileInfo::exists(path));
    // At most one entry, the partial file under its own name, since on some systems it has no name
    // at all.
    EXPECT_LE(folder.entryList(QDir::Files | QDir::Hidden).size(), 1);
    // The spies go first and the bridge last; after the bridge is destroyed the folder has to be
    // empty.
    m_signals.reset();
    m_stub.reset();
    m_bridge.reset();
    EXPECT_EQ(folder.entryList(QDir::Files | QDir::Hidden), QStringList());
}

TEST_F(MapDownload, OfflineWriteWithoutACompleteMapFails)
{
    m_web->setRoutes({rule(QStringLiteral("/maps/*"), {{QStringLiteral("bodySize"), 4096}})});
    // Never asked for free space: the map is cancelled at its first data.
    ASSERT_TRUE(download(QStringLiteral("f.map")));
    ASSERT_TRUE(waitForAnswers(1));
    m_signals->clear();
    // Empty content when the map failed: there is no stored file to take, so it fails with
    // FILE_OPERATION_FAILED.
    m_bridge->SLOT_writeOfflineFile(QStringLiteral("f.map"), QString(), QStringLiteral("true"));
    EXPECT_EQ(failFlags(), QStringLiteral("FILE_OPERATION_FAILED"));
    EXPECT_FALSE(QFileInfo::exists(storeFile(QStringLiteral("f.map"))));
}

// Any other content type is read whole and handed to the page, with no file
// in the store.
struct OtherCase {
    const char* name;
    const char* replyType;
    bool base64;
};

void PrintTo(const OtherCase& c, std::ostream* os)
{
    *os << c.name;
}

class OtherTypes : public MapDownload, public ::testing::WithParamInterface<OtherCase> {};

TEST_P(OtherTypes, CompleteThroughFileRead)
{
    // The binary case sends 5000 bytes from the fake's body generator; the text case sends JSON
    // with a non-ASCII letter, so that decoding errors would show.
    const QByteArray body =
        GetParam().base64 ? FakeWeb::deterministicBody(5000) : QByteArray("{\"text\":\"Zoë\"}");
    // The body travels as base64, so binary bytes pass through the route's JSON unchanged.
    m_web->setRoutes({rule(
        QStringLiteral("/maps/*"),
        {{QStringLiteral("bodyBase64"), QString::fromLatin1(body.toBase64())},
         {QStringLiteral("headers"), QJsonObject{{QStringLiteral("Content-Type"),
                                                  QString::fromLatin1(GetParam().replyType)}}}})});
    // A content type other than the map's sends the reply to the page whole instead of into the
    // store.
    ASSERT_TRUE(m_bridge->SLOT_downloadFile(
        mapBase + QStringLiteral("o.bin"), QStringLiteral("GET"),
        QStringLiteral("application/x-other"), QStringLiteral("*/*"), QStringLiteral("true")));
    ASSERT_TRUE(waitForAnswers(1));
    const QList<QVariantList> read = emitted(QStringLiteral("SIGNAL_fileRead"));
    ASSERT_EQ(read.size(), 1) << failFlags().toStdString();
    // Binary content reaches the page as base64 text, and text content as decoded UTF-8.
    if (GetParam().base64)
        EXPECT_EQ(QByteArray::fromBase64(read[0][0].toString().toLatin1()), body);
    else
        EXPECT_EQ(read[0][0].toString(), QString::fromUtf8(body));
    EXPECT_EQ(read[0][1].toString(), QStringLiteral("200"));
    EXPECT_FALSE(QFileInfo::exists(storeFile(QStringLiteral("o.bin"))));
}

INSTANTIATE_TEST_SUITE_P(Table, OtherTypes,
                         ::testing::Values(OtherCase{"binary", "application/x-other", true},
                                           OtherCase{"text", "application/json", false}),
                         [](const ::testing::TestParamInfo<OtherCase>& info) {
                             return info.param.name;
                         });

// A redirect answer never reaches the page as the file it asked for.
class OtherTypeRedirects : public MapDownload, public ::testing::WithParamInterface<int> {};

TEST_P(OtherTypeRedirects, FailWithTheirStatus)
{
    QJsonObject route = redirectRule(GetParam());
    route.insert(QStringLiteral("path"), QStringLiteral("/maps/*"));
    // A 304 answer carries no body; the others carry an HTML page that must not be handed over as
    // the file.
    if (GetParam() != 304)
        route.insert(QStringLiteral("body"), QStringLiteral("<html>moved</html>"));
    m_web->setRoutes({route});
    // With the dialog off, the failure's flags text is the redirect status.
    ASSERT_TRUE(m_bridge->SLOT_downloadFile(mapBase + QStringLiteral("o.txt"),
                                            QStringLiteral("GET"), QStringLiteral("text/plain"),
                                            QStringLiteral("*/*"), QStringLiteral("false")));
    ASSERT_TRUE(waitForAnswers(1));
    EXPECT_TRUE(emitted(QStringLiteral("SIGNAL_fileRead")).isEmpty());
    EXPECT_EQ(failFlags(), QString::number(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Table, OtherTypeRedirects, ::testing::Values(301, 302, 304),
                         zarvo::test::printed_name{"status"});

// The sync status of a map moves once per whole percent of a known size; of
// an unknown size the bar runs and the message gives the megabytes received,
// each once.
TEST_F(MapDownload, SyncStatusOncePerWholePercentOrMegabyteTenth)
{
    // The request never completes, so only the progress calls below drive the status and texts.
    m_web->setRoutes({rule(QStringLiteral("/maps/*"), {{QStringLiteral("hang"), true}})});
    // The phase variables reach the page's countMyProgress, which the fixture makes return its
    // arguments, hence [5,2,100,p].
    m_bridge->SLOT_saveVariable(QStringLiteral("major_phases"), QStringLiteral("5"));
    m_bridge->SLOT_saveVariable(QStringLiteral("major_phase"), QStringLiteral("2"));
    recordTexts();
    // No free-space figure, so the size is never refused.
    freeSpace(noFigure);
    ASSERT_TRUE(download(QStringLiteral("s.map")));
    // With an unknown total, the first report sets the status to -1 once, and texts change per
    // tenth of a decimal megabyte, truncated: 260000 gives "0.2", 270000 gives no new text,
    // 2600000 gives "2.6". With a total of 1000, 3 and 9 bytes stay at 0%, 10 gives 1% and 1000
    // gives 100%.
    for (const auto& report : QList<QPair<qint64, qint64>>{{0, -1},
                                                           {10, -1},
                                                           {260000, -1},
                                                           {270000, -1},
                                                           {2600000, -1},
                                                           {0, 1000},
                                                           {3, 1000},
                                                           {9, 1000},
                                                           {10, 1000},
                                                           {1000, 1000}})
        m_bridge->SLOT_fileDownloadProgress(report.first, report.second);
    EXPECT_EQ(js(QStringLiteral("JSON.stringify(Stub.statuses)")).toString().toStdString(),
              "[-1,[5,2,100,0],[5,2,100,1],[5,2,100,100]]");
    EXPECT_EQ(texts().toStdString(), R"(["0.0","0.2","2.6"])");
}

// Streamed from the service: a map of a known size fills its part of the
// bar; one without a length runs the bar and tells the megabytes received.
class MapProgress : public MapDownload, public ::testing::WithParamInterface<bool> {};

TEST_P(MapProgress, ShowsPercentOrMegabytesReceived)
{
    m_web->setRoutes(
        {rule(QStringLiteral("/maps/m.map"),
              {{QStringLiteral("bodySize"), 3 * MB}, {QStringLiteral("chunked"), GetParam()}})});
    // One phase, phase 0, so the map's part is the whole bar.
    m_bridge->SLOT_saveVariable(QStringLiteral("major_phases"), QStringLiteral("1"));
    m_bridge->SLOT_saveVariable(QStringLiteral("major_phase"), QStringLiteral("0"));
    recordTexts();
    freeSpace(16 * MB);
    ASSERT_TRUE(download(QStringLiteral("m.map")));
    ASSERT_TRUE(waitForAnswers(1));
    ASSERT_EQ(emitted(QStringLiteral("SIGNAL_fileRead")).size(), 1) << failFlags().toStdString();
    const QString statuses = js(QStringLiteral("JSON.stringify(Stub.statuses)")).toString();
    // Without a length, the single status is the 100% from the last report; 3 MB is 3145728 bytes,
    // which truncates to "3.1" decimal megabytes.
    if (GetParam()) {
        // The network's last report, at the end, gives the size; the
        // megabytes before it are as many as the body's reads.
        EXPECT_EQ(statuses.toStdString(), "[-1,[1,0,100,100]]");
        EXPECT_TRUE(texts().endsWith(QStringLiteral("\"3.1\"]"))) << texts().toStdString();
    } else {
        // However many reads the body takes (on a busy machine it may be one):
        // whole percents of its part, rising, the last 100.
        EXPECT_TRUE(js(QStringLiteral(
                           "var s = Stub.statuses; s.length > 0 && s[s.length - 1][3] === 100 && "
                           "s.every(function (x, i) { return x.length === 4 && x[0] === 1 && "
                           "x[1] === 0 && x[2] === 100 && (i === 0 || x[3] > s[i - 1][3]); })"))
                        .toBool())
            << statuses.toStdString();
        // A known size shows percentages only, with no bytes-received text.
        EXPECT_EQ(texts().toStdString(), "[]");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, MapProgress, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Chunked replies are the ones that send no length.
                             return info.param ? "without_length" : "with_length";
                         });

} // namespace
