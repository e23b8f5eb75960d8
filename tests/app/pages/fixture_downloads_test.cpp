// The download paths of the content server's phase fixtures in a sync through
// the page shell: a firmware archive named by "fwupdate.json" reaches the
// device update from where it was stored, a map streams into the offline
// store before it is written to the device, and a mandatory program update
// in the version file ends with the installer for the controller.
#include "app/bridge/jsobject.h"
#include "app/common/offline_paths.h"
#include "connectlib/common/common.h"
#include "tests/app/support/fake_web.h"
#include "tests/app/support/stub_synchroniser.h"
#include "tests/app/support/web_wait.h"
#include "tests/connectlib/support/ktlib_test_support.h"
#include "tests/connectlib/support/process_events.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QWebFrame>
#include <QWebPage>
#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace RavoSync::Test {
namespace {

using ConnectLib::Common;
using ConnectLib::Test::readBytes;

// Parsed as hexadecimal by the map answer below: "0000ABCD" gives 0xABCD, or 43981. The map test
// expects the store folder for this id to end in "/abcd".
const QString hexDeviceId = QStringLiteral("0000ABCD");
// Matches the tcmodel "zarvotovri" and the tcfirmware "1.2.3" that SetUp saves, and the phase
// rules below are served under this folder, so changing either variable means changing this path
// too.
const QString fixtureFolder = QStringLiteral("/contentserver/sync/zarvotovri/1.2.3/");

// A GET route that answers path with body written out as compact JSON text and an application/json
// Content-Type; the rule names no host.
QJsonObject jsonRule(const QString& path, const QJsonObject& body)
{
    return QJsonObject{
        {QStringLiteral("method"), QStringLiteral("GET")},
        {QStringLiteral("path"), path},
        {QStringLiteral("headers"),
         QJsonObject{{QStringLiteral("Content-Type"), QStringLiteral("application/json")}}},
        {QStringLiteral("body"),
         QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact))}};
}

// A route on the cdn.ravo.test host whose body travels Base64-encoded, so arbitrary bytes survive
// inside the JSON route table; the rule names no method.
QJsonObject cdnRule(const QString& path, const QByteArray& body)
{
    return QJsonObject{{QStringLiteral("host"), QStringLiteral("cdn.ravo.test")},
                       {QStringLiteral("path"), path},
                       {QStringLiteral("bodyBase64"), QString::fromLatin1(body.toBase64())}};
}

// The sync logic of the fixture device names only phase.
QJsonObject onlyPhase(const QString& phase)
{
    // The files list holds the one name, so onlyPhase("maps") serves {"files":["maps"]} at
    // fixtureFolder + "synclogic.json".
    return jsonRule(fixtureFolder + QStringLiteral("synclogic.json"),
                    QJsonObject{{QStringLiteral("files"), QJsonArray{phase}}});
}

// Each test gets a fresh fake server, page bridge and stub synchroniser, and the stub answers two
// synchroniser requests with file work of its own so the tests can check what reached the disk.
class FixtureDownloads : public ::testing::Test {
protected:
    // Order matters here: the bridge exists before the stub that takes its pointer, and the
    // variables are saved before run() loads any page. A failed ASSERT ends SetUp, and gtest then
    // skips the test body.
    void SetUp() override
    {
        // Kept as a stored setting, so it is fixed here rather than left at whatever an earlier
        // test stored.
        Common::setSettingsValue(QStringLiteral("openwebaftersync"), QStringLiteral("false"));
        // No extra mounts; the sync fixtures folder is served, and each test's run() adds its own
        // routes.
        m_web = std::make_unique<FakeWeb>(FakeWeb::Trust::TestCa, QList<FakeWeb::Mount>{},
                                          QStringList{FakeWeb::syncFixturesDir()});
        ASSERT_TRUE(m_web->started());
        m_bridge = std::make_unique<JsObject>(nullptr);
        // Holds the bridge's raw pointer, which is why TearDown resets the stub before the bridge.
        m_stub = std::make_unique<StubSynchroniser>(m_bridge.get());
        // Failing here stops the test before waits that could only time out.
        ASSERT_TRUE(m_stub->wiredAll());
        // The device as the page expects to find it; a std::map saves the entries in key order.
        const std::map<QString, QString> variables = {
            {QStringLiteral("tcdeviceid"), hexDeviceId},
            {QStringLiteral("tcstatus"), QStringLiteral("OK")},
            {QStringLiteral("currentuserdir"), QStringLiteral("U/0")},
            {QStringLiteral("tcmodel"), QStringLiteral("zarvotovri")},
            {QStringLiteral("tcfullmodel"), QStringLiteral("Zarvo Tovri")},
            {QStringLiteral("tcfirmware"), QStringLiteral("1.2.3")},
            {QStringLiteral("username"), FakeWeb::defaultUser},
            {QStringLiteral("password"), FakeWeb::defaultPassword},
        };
        for (const auto& [key, value] : variables)
            m_bridge->SLOT_saveVariable(key, value);
        StubSynchroniser::DeviceAnswers device;
        // 16 MiB, or 16777216 bytes, which leaves room for the 3145745-byte map in the map test.
        device.freeSpace = 16 * 1024 * 1024;
        m_stub->playDevice(StubSynchroniser::When::Later, device);

        // The synchroniser's side of a stored firmware archive: written
        // whole below the working folder, its path kept for the page.
        m_stub->answer(QStringLiteral("writeFWFileToAbsolutePath"), StubSynchroniser::When::Later,
                       [](JsObject* bridge, const QVariantList& arguments) {
                           const QString path = arguments.value(0).toString();
                           QSaveFile file(path);
                           const QByteArray data = arguments.value(1).toByteArray();
                           // && short-circuits: a path outside the temp files folder is never
                           // opened, and a failed open or short write skips commit, so QSaveFile
                           // drops the partial file instead of replacing the target.
                           const bool written =
                               Common::isInsideDirectory(Common::getTempFilesDataPath(), path) &&
                               file.open(QIODevice::WriteOnly) && file.write(data) == data.size() &&
                               file.commit();
                           // The variable is kept only after a full commit. The firmware test
                           // expects it to equal the stored path, so that test passes only when
                           // the firmware folder lies below the temp files folder.
                           if (written)
                               bridge->SLOT_saveVariable(QStringLiteral("fwupdfilezippath"), path);
                           // The page is answered either way, OK or FILE_OPERATION_FAILED.
                           bridge->SLOT_writeToLocalDone(
                               written ? ConnectLib::OK : ConnectLib::FILE_OPERATION_FAILED);
                       });
        // And of a write of the stored map to the device: the provider reads
        // the source file whole from the offline store.
        m_stub->answer(
            QStringLiteral("writeOfflineToTCFile"), StubSynchroniser::When::Later,
            [this](JsObject* bridge, const QVariantList&) {
                bool ok = false;
                // "0000ABCD" read base 16 gives 43981; ok is not checked, and an unreadable id
                // gives 0.
                const quint64 id =
                    bridge->SLOT_getVariable(QStringLiteral("tcdeviceid")).toULongLong(&ok, 16);
                // storagefilename is not set by this fixture, so it comes from the run; the folder
                // and name built here are what m_mapSource shows afterwards.
                m_mapSource = ConnectGlobals::offlineStorePath(
                    id, bridge->SLOT_getVariable(QStringLiteral("storagefilename")));
                // Read whole; an empty or missing file both report FILE_OPERATION_FAILED, so a
                // zero-byte map counts as failed too.
                m_mapOnDevice = readBytes(m_mapSource);
                bridge->SLOT_writeToLocalDone(
                    m_mapOnDevice.isEmpty() ? ConnectLib::FILE_OPERATION_FAILED : ConnectLib::OK);
            });
    }

    void TearDown() override
    {
        // The stub goes first since it holds the bridge's pointer, then the bridge, then the
        // server the page talked to.
        m_stub.reset();
        m_bridge.reset();
        m_web.reset();
    }

    // Taken by value so the test's own rules can be extended: they come first in the list,
    // followed by the standard web service routes, and loading the page then starts the whole run.
    void run(QJsonArray routes)
    {
        for (const QJsonValue& rule : FakeWeb::webServiceRoutes())
            routes.append(rule);
        m_web->setRoutes(routes);
        m_bridge->loadPage(QStringLiteral("ui/index.html"));
    }

    bool waitForCall(const QString& name, int timeoutMs = 60000)
    {
        // Processes events until at least one call of that name is recorded; returns false after
        // timeoutMs, which defaults to 60000.
        return ConnectLib::Test::processUntil([&] { return !calls(name).isEmpty(); }, timeoutMs);
    }
    QList<QVariantList> calls(const QString& name) const
    {
        // The argument lists of every recorded call with that name, in recorded order. The list is
        // empty when no such call was made, which is why the tests ASSERT on waitForCall before
        // taking first().
        QList<QVariantList> found;
        for (const StubSynchroniser::Call& call : m_stub->calls()) {
            if (call.name == name)
                found.append(call.arguments);
        }
        return found;
    }
    QVariant js(const QString& expression) const
    {
        // Evaluated in the page's main frame; the result is whatever evalJs converts it to.
        return evalJs(m_bridge->webView()->page()->mainFrame(), expression);
    }

    std::unique_ptr<FakeWeb> m_web;
    std::unique_ptr<JsObject> m_bridge;
    std::unique_ptr<StubSynchroniser> m_stub;
    // Both are filled by the writeOfflineToTCFile answer: where the map was read from and the
    // bytes read. They stay empty if the page never asks for that write.
    QString m_mapSource;
    QByteArray m_mapOnDevice;
};

TEST_F(FixtureDownloads, AFirmwareNamedByTheLookupIsUpdatedFromWhereItWasStored)
{
    // 200000 generated bytes followed by four fixed bytes, 200004 in all; the explicit length
    // keeps all four bytes.
    const QByteArray archive = FakeWeb::deterministicBody(200000) + QByteArray("PK\x05\x06", 4);
    // The sync logic names only fwupdate, fwupdate.json points at a CDN address, and the CDN route
    // serves the archive there.
    run({onlyPhase(QStringLiteral("fwupdate")),
         jsonRule(fixtureFolder + QStringLiteral("fwupdate.json"),
                  QJsonObject{{QStringLiteral("url"),
                               QStringLiteral("https://cdn.ravo.test/fw/ZARVO_2_0_0.ZIP")}}),
         cdnRule(QStringLiteral("/fw/ZARVO_2_0_0.ZIP"), archive)});

    ASSERT_TRUE(waitForCall(QStringLiteral("updateFirmware")));
    // The expected name is the last segment of the URL in fwupdate.json, placed in the firmware
    // update folder.
    const QString stored = Common::getFWUpdateDataPath() + QStringLiteral("/ZARVO_2_0_0.ZIP");
    // Comparing whole lists checks the stored path, the flag true, and that no further argument
    // was passed.
    EXPECT_EQ(calls(QStringLiteral("updateFirmware")).first(), (QVariantList{stored, true}));
    EXPECT_EQ(m_bridge->SLOT_getVariable(QStringLiteral("fwupdfilezippath")), stored);
    // The bytes on disk equal the served archive, all 200004 of them.
    EXPECT_EQ(readBytes(stored), archive);
    EXPECT_EQ(calls(QStringLiteral("stopSync")).size(), 0) << "the device restarts first";

    // The device comes back updated: the phase ends and so does the run.
    m_bridge->SLOT_continueWithDevice(hexDeviceId, ConnectLib::OK);
    // stopSync comes only after continueWithDevice reports OK.
    ASSERT_TRUE(waitForCall(QStringLiteral("stopSync")));
    EXPECT_EQ(calls(QStringLiteral("stopSync")).first(), QVariantList{true});
}

TEST_F(FixtureDownloads, AMapStreamsIntoTheStoreAndIsWrittenToTheDeviceFromThere)
{
    // 3 MiB plus 17, or 3145745 bytes, well under the 16 MiB the device reports free.
    const int mapSize = 3 * 1024 * 1024 + 17;
    // This CDN route gives bodySize instead of a body, and the test expects the generated bytes to
    // equal deterministicBody(mapSize).
    run({onlyPhase(QStringLiteral("maps")),
         jsonRule(fixtureFolder + QStringLiteral("maps.json"),
                  QJsonObject{{QStringLiteral("url"),
                               QStringLiteral("https://cdn.ravo.test/maps/europe.map")},
                              {QStringLiteral("file"), QStringLiteral("/MAPS/EUROPE.MAP")}}),
         QJsonObject{{QStringLiteral("host"), QStringLiteral("cdn.ravo.test")},
                     {QStringLiteral("path"), QStringLiteral("/maps/europe.map")},
                     {QStringLiteral("bodySize"), mapSize}}});

    // The run ends after the device write was answered.
    ASSERT_TRUE(waitForCall(QStringLiteral("stopSync")));
    // Keeps only these two names from the recorded calls, in order, so the check below needs
    // exactly one free-space query followed by exactly one device write.
    const QStringList asked = m_stub->callNames().filter(
        QRegularExpression(QStringLiteral("^(getFreeSpace|writeOfflineToTCFile)$")));
    EXPECT_EQ(asked, (QStringList{QStringLiteral("getFreeSpace"),
                                  QStringLiteral("writeOfflineToTCFile")}));
    // The device path is the file value of maps.json, passed on unchanged.
    EXPECT_EQ(calls(QStringLiteral("writeOfflineToTCFile")).first().value(0).toString(),
              QStringLiteral("/MAPS/EUROPE.MAP"));
    // The store folder for id 0xABCD ends in "abcd", and the file keeps the URL's last segment,
    // "europe.map".
    EXPECT_TRUE(m_mapSource.endsWith(QStringLiteral("/abcd/europe.map")))
        << m_mapSource.toStdString();
    // The size is checked first, so a cut-off stream fails with a plain count before the full
    // comparison.
    EXPECT_EQ(m_mapOnDevice.size(), mapSize);
    EXPECT_EQ(m_mapOnDevice, FakeWeb::deterministicBody(mapSize));
    EXPECT_EQ(calls(QStringLiteral("stopSync")).first(), QVariantList{true});
    // The page's instruction text holds the map phase's progress text from smain.i18n.
    EXPECT_TRUE(js(QStringLiteral("$('#pageInstrText').text()"))
                    .toString()
                    .contains(js(QStringLiteral("smain.i18n.progress_info_maps")).toString()));
}

TEST_F(FixtureDownloads, AMandatoryProgramUpdateEndsWithTheInstaller)
{
    // The sizes differ, 40000 and 90001, so swapped files fail the byte comparison.
    const QByteArray library = FakeWeb::deterministicBody(40000);
    const QByteArray installer = FakeWeb::deterministicBody(90001);
    run({jsonRule(QStringLiteral("/contentserver/ver/rs_ver.json"),
                  QJsonObject{
                      {QStringLiteral("url"), QStringLiteral("https://cdn.ravo.test/")},
                      {QStringLiteral("version"), QStringLiteral("9.0.0.0")},
                      {QStringLiteral("update"),
                       QJsonObject{
                           {QStringLiteral("mandatory"), true},
                           {QStringLiteral("path"), QStringLiteral("rs/9.0.0")},
                           {QStringLiteral("installer"), QStringLiteral("RavoSyncSetup.zip")},
                           {QStringLiteral("libs"), QJsonArray{QStringLiteral("libktlib.so")}}}}}),
         cdnRule(QStringLiteral("/rs/9.0.0/libktlib.so"), library),
         cdnRule(QStringLiteral("/rs/9.0.0/RavoSyncSetup.zip"), installer)});

    ASSERT_TRUE(waitForCall(QStringLiteral("ravoSyncInstallerDownloadDone")));
    const QString folder = Common::getSelfUpdateDataPath();
    // The installer's local path, then the download folder URL without a trailing slash.
    EXPECT_EQ(calls(QStringLiteral("ravoSyncInstallerDownloadDone")).first(),
              (QVariantList{folder + QStringLiteral("/RavoSyncSetup.zip"),
                            QStringLiteral("https://cdn.ravo.test/rs/9.0.0")}));
    // The library and the installer both end up in the self update folder, byte for byte.
    EXPECT_EQ(readBytes(folder + QStringLiteral("/libktlib.so")), library);
    EXPECT_EQ(readBytes(folder + QStringLiteral("/RavoSyncSetup.zip")), installer);
    // The update comes before any sync.
    EXPECT_TRUE(calls(QStringLiteral("startSync")).isEmpty());
}

} // namespace
} // namespace RavoSync::Test
