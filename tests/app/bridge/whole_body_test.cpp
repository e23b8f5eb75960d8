// Every body the bridge keeps or hands on, in every framing a server or a
// cut line can give it: only a body its framing proves whole (a length it
// matches, chunked coding ended by its last chunk) succeeds; of any other
// nothing is kept or handed on, and the page hears of a failure.
#include "tests/app/bridge/download_fixture.h"

#include "app/common/offline_paths.h"
#include "connectlib/common/common.h"
#include "tests/connectlib/support/ktlib_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

namespace {

using ConnectLib::Common;
using RavoSync::Test::DownloadTest;
using RavoSync::Test::FakeWeb;

constexpr int bodySize = 200000;
const QString mapType = QStringLiteral("application/x-zarvo-map");
const QString cdnBase = QStringLiteral("https://cdn.ravo.test/rs/1.2");

// How the answer frames its body, and what of it a whole one gives.
struct Framing {
    const char* name;
    std::function<QJsonObject()> keys;
    // The bytes the client takes as the body when the framing proves it
    // whole; -1 when nothing may be kept.
    int kept;
};

const Framing framings[] = {
    {"LengthRight", [] { return QJsonObject(); }, bodySize},
    // The announced length is all a client reads: the rest is not the body.
    {"LengthShorter",
     [] {
         return QJsonObject{{QStringLiteral("announceLength"), bodySize - 50000}};
     },
     bodySize - 50000},
    {"LengthLonger",
     [] {
         return QJsonObject{{QStringLiteral("announceLength"), bodySize + 50000}};
     },
     -1},
    {"ChunkedWhole",
     [] {
         return QJsonObject{{QStringLiteral("chunked"), true}};
     },
     bodySize},
    {"ChunkedCut",
     [] {
         return QJsonObject{{QStringLiteral("chunked"), true},
                            {QStringLiteral("cutAfter"), bodySize / 2}};
     },
     -1},
    {"CloseDelimitedWhole",
     [] {
         return QJsonObject{{QStringLiteral("closeDelimited"), true}};
     },
     -1},
    {"CloseDelimitedCut",
     [] {
         return QJsonObject{{QStringLiteral("closeDelimited"), true},
                            {QStringLiteral("cutAfter"), bodySize / 2}};
     },
     -1},
    // Compressed although the request asked for the body as it is: the
    // length it came with is the compressed one.
    {"EncodedAnyway",
     [] {
         return QJsonObject{{QStringLiteral("encoding"), QStringLiteral("gzip")},
                            {QStringLiteral("forceEncoding"), true}};
     },
     -1},
};

enum class Kind { Map, File, FirmwareArchive, ProgramLibrary, Installer, WebRead };

const char* kindName(Kind kind)
{
    switch (kind) {
    case Kind::Map:
        return "Map";
    case Kind::File:
        return "File";
    case Kind::FirmwareArchive:
        return "FirmwareArchive";
    case Kind::ProgramLibrary:
        return "ProgramLibrary";
    case Kind::Installer:
        return "Installer";
    case Kind::WebRead:
        return "WebRead";
    }
    return "";
}

struct Row {
    Kind kind;
    int framing;
};

QString mapPath()
{
    return ConnectGlobals::offlineStorePath(0xabcd, QStringLiteral("m.map"));
}

class WholeBody : public DownloadTest, public ::testing::WithParamInterface<Row> {
protected:
    void SetUp() override
    {
        DownloadTest::SetUp();
        m_installed = std::make_unique<QSignalSpy>(
            m_bridge->requests(), &BridgeRequests::SIGNAL_ravoSyncInstallerDownloadDone);
        ASSERT_TRUE(Common::deleteLocalDirectory(Common::getSelfUpdateDataPath()));
        QDir(QFileInfo(mapPath()).absolutePath()).removeRecursively();
        js(QStringLiteral("App.Common.setText = function () {};"));
    }
    void TearDown() override
    {
        m_installed.reset();
        DownloadTest::TearDown();
    }

    // The rule answering path with the body in the row's framing.
    QJsonObject framed(const QString& host, const QString& path) const
    {
        QJsonObject route = framings[GetParam().framing].keys();
        route.insert(QStringLiteral("host"), host);
        route.insert(QStringLiteral("path"), path);
        route.insert(QStringLiteral("bodySize"), bodySize);
        route.insert(QStringLiteral("headers"),
                     QJsonObject{{QStringLiteral("Content-Type"),
                                  QStringLiteral("application/x-zarvo-test")}});
        return route;
    }
    QJsonObject plain(const QString& host, const QString& path, const QByteArray& body) const
    {
        return QJsonObject{{QStringLiteral("host"), host},
                           {QStringLiteral("path"), path},
                           {QStringLiteral("bodyBase64"), QString::fromLatin1(body.toBase64())}};
    }
    // The self-update folder's file, empty when there is none.
    static QByteArray updateFile(const QString& name)
    {
        return ConnectLib::Test::readBytes(Common::getSelfUpdateDataPath() + QLatin1Char('/') +
                                           name);
    }
    bool ended() { return m_installed->count() + answers() > 0; }

    std::unique_ptr<QSignalSpy> m_installed;
    const QByteArray m_installer = QByteArray("installer");
};

TEST_P(WholeBody, OnlyAProvenBodyIsKeptOrHandedOn)
{
    const Row& row = GetParam();
    const int kept = framings[row.framing].kept;
    const QByteArray body = FakeWeb::deterministicBody(bodySize);
    const QByteArray whole = kept < 0 ? QByteArray() : body.left(kept);
    const QString failureFlags =
        Common::stringFromStateFlags(ConnectLib::FW_UPDATE_FAILED | ConnectLib::INVALID_CONTENT);
    const QString content = QStringLiteral("content.ravo.test");
    const QString cdn = QStringLiteral("cdn.ravo.test");

    switch (row.kind) {
    case Kind::Map:
        m_web->setRoutes({framed(content, QStringLiteral("/maps/m.map"))});
        m_bridge->SLOT_saveVariable(QStringLiteral("tcdeviceid"), QStringLiteral("0000ABCD"));
        m_bridge->SLOT_freeSpaceReceived(qulonglong(1) << 40, ConnectLib::OK);
        ASSERT_TRUE(m_bridge->SLOT_downloadFile(
            QStringLiteral("https://content.ravo.test/maps/m.map"), QStringLiteral("GET"), mapType,
            mapType, QStringLiteral("false")));
        break;
    case Kind::File:
        m_web->setRoutes({framed(content, QStringLiteral("/files/f.bin"))});
        ASSERT_TRUE(m_bridge->SLOT_downloadFile(
            QStringLiteral("https://content.ravo.test/files/f.bin"), QStringLiteral("GET"),
            QStringLiteral("application/octet-stream"), QStringLiteral("*/*"),
            QStringLiteral("false")));
        break;
    case Kind::FirmwareArchive:
        m_web->setRoutes({framed(QStringLiteral("www.ravo.test"), QStringLiteral("/fw/X.ZIP"))});
        ASSERT_TRUE(
            m_bridge->SLOT_downloadFirmware(QStringLiteral("https://www.ravo.test/fw/X.ZIP")));
        break;
    case Kind::ProgramLibrary:
        m_web->setRoutes({framed(cdn, QStringLiteral("/rs/1.2/lib.so")),
                          plain(cdn, QStringLiteral("/rs/1.2/Setup.zip"), m_installer)});
        ASSERT_TRUE(m_bridge->SLOT_updateRavoSync(cdnBase, QStringLiteral("Setup.zip"),
                                                  {QStringLiteral("lib.so")}));
        break;
    case Kind::Installer:
        m_web->setRoutes({framed(cdn, QStringLiteral("/rs/1.2/Setup.zip"))});
        ASSERT_TRUE(m_bridge->SLOT_updateRavoSync(cdnBase, QStringLiteral("Setup.zip"), {}));
        break;
    case Kind::WebRead:
        m_web->setRoutes({framed(content, QStringLiteral("/v2/read"))});
        m_bridge->SLOT_readBinaryFromRemote(
            QStringLiteral("https://content.ravo.test/v2/read"), QStringLiteral("GET"),
            QStringLiteral("application/x-zarvo-test"), true, QStringLiteral("false"));
        break;
    }
    ASSERT_TRUE(ConnectLib::Test::processUntil([&] { return ended(); }, 30000));
    ConnectLib::Test::processFor(50);

    const QList<QVariantList> read = emitted(QStringLiteral("SIGNAL_fileRead"));
    const QList<QVariantList> archives =
        emitted(QStringLiteral("SIGNAL_writeFWFileToAbsolutePath"));
    const QList<QVariantList> fails = emitted(QStringLiteral("SIGNAL_fail"));
    if (kept >= 0) {
        EXPECT_TRUE(fails.isEmpty()) << failFlags().toStdString();
    } else {
        ASSERT_EQ(fails.size(), 1);
        EXPECT_TRUE(m_log.contains(QStringLiteral("Body not proven whole (")));
    }

    switch (row.kind) {
    case Kind::Map:
        EXPECT_EQ(ConnectLib::Test::readBytes(mapPath()), whole);
        EXPECT_EQ(QFileInfo::exists(mapPath()), kept >= 0);
        if (kept >= 0) {
            ASSERT_EQ(read.size(), 1);
            EXPECT_EQ(read[0][0].toString(), QString::number(kept));
        } else {
            EXPECT_EQ(failFlags(), failureFlags);
        }
        break;
    case Kind::File:
        EXPECT_EQ(read.size(), kept >= 0 ? 1 : 0);
        if (kept >= 0)
            EXPECT_EQ(QByteArray::fromBase64(read[0][0].toString().toLatin1()), whole);
        else
            EXPECT_EQ(failFlags(), failureFlags);
        break;
    case Kind::FirmwareArchive:
        EXPECT_EQ(archives.size(), kept >= 0 ? 1 : 0);
        if (kept >= 0)
            EXPECT_EQ(archives[0][1].toByteArray(), whole);
        else
            EXPECT_EQ(failFlags(), failureFlags);
        break;
    case Kind::ProgramLibrary:
        EXPECT_EQ(updateFile(QStringLiteral("lib.so")), whole);
        EXPECT_EQ(m_installed->count(), kept >= 0 ? 1 : 0);
        EXPECT_EQ(updateFile(QStringLiteral("Setup.zip")), kept >= 0 ? m_installer : QByteArray());
        break;
    case Kind::Installer:
        EXPECT_EQ(updateFile(QStringLiteral("Setup.zip")), whole);
        EXPECT_EQ(m_installed->count(), kept >= 0 ? 1 : 0);
        break;
    case Kind::WebRead:
        EXPECT_EQ(read.size(), kept >= 0 ? 1 : 0);
        EXPECT_EQ(m_bridge->webTransfers()->localBuffer(), whole);
        break;
    }
}

std::vector<Row> rows()
{
    std::vector<Row> out;
    for (Kind kind : {Kind::Map, Kind::File, Kind::FirmwareArchive, Kind::ProgramLibrary,
                      Kind::Installer, Kind::WebRead}) {
        for (int framing = 0; framing < int(std::size(framings)); ++framing)
            out.push_back({kind, framing});
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Table, WholeBody, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(kindName(info.param.kind)) + "_" +
                                    framings[info.param.framing].name;
                         });

} // namespace
