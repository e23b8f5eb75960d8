// Every body the bridge keeps or hands on, in every framing a server, a cache,
// a proxy or a cut line can give it: only a body its framing proves whole (a
// length it matches, chunked coding ended by its last chunk), of a status
// that answers what was asked, succeeds; of any other nothing is kept or
// handed on, nothing is left under a final name, and the page hears of a
// failure.
#include "app/bridge/jsobject_p.h"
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
const QString protobufType = QStringLiteral("application/x-protobuf");
const QString cdnBase = QStringLiteral("https://cdn.ravo.test/rs/1.2");

// A raw answer (the fake's "raw" rule): the head's lines, then the pieces.
QJsonArray raw(const QStringList& head, const QJsonArray& pieces)
{
    QJsonArray out{head.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n\r\n")};
    for (const QJsonValue& piece : pieces)
        out.append(piece);
    return out;
}

QJsonObject bodyBytes(int size, int offset = 0)
{
    return QJsonObject{{QStringLiteral("bodySize"), size}, {QStringLiteral("offset"), offset}};
}

QJsonObject chunk(const QJsonObject& piece)
{
    return QJsonObject{{QStringLiteral("chunk"), piece}};
}

const QString ok = QStringLiteral("HTTP/1.1 200 OK");
const QString protobuf = QStringLiteral("Content-Type: application/x-protobuf");
const QString chunked = QStringLiteral("Transfer-Encoding: chunked");

// A chunked body whose second size line is sizeLine: after it the rest of
// the body and the real last chunk still follow.
QJsonArray chunkSizeLine(const QString& sizeLine)
{
    return raw({ok, protobuf, chunked},
               {chunk(bodyBytes(bodySize / 2)), sizeLine + QStringLiteral("\r\n"),
                bodyBytes(bodySize / 2, bodySize / 2), QStringLiteral("\r\n0\r\n\r\n")});
}

// How the answer frames its body, and what of it a whole one gives.
struct Framing {
    const char* name;
    // The rule's keys, or the answer byte for byte.
    std::function<QJsonObject()> keys;
    std::function<QJsonArray()> rawAnswer;
    // The bytes the client takes as the body when the framing proves it
    // whole; -1 when nothing may be kept.
    int kept;
    // The body is whole but its status answers nothing asked: the page hears
    // the status where its kind tells one.
    bool statusRefused = false;
};

const Framing framings[] = {
    {"LengthRight", [] { return QJsonObject(); }, nullptr, bodySize},
    // The announced length is all a client reads: the rest is not the body.
    {"LengthShorter",
     [] {
         return QJsonObject{{QStringLiteral("announceLength"), bodySize - 50000}};
     },
     nullptr, bodySize - 50000},
    {"LengthLonger",
     [] {
         return QJsonObject{{QStringLiteral("announceLength"), bodySize + 50000}};
     },
     nullptr, -1},
    {"ChunkedWhole",
     [] {
         return QJsonObject{{QStringLiteral("chunked"), true}};
     },
     nullptr, bodySize},
    {"ChunkedCut",
     [] {
         return QJsonObject{{QStringLiteral("chunked"), true},
                            {QStringLiteral("cutAfter"), bodySize / 2}};
     },
     nullptr, -1},
    {"CloseDelimitedWhole",
     [] {
         return QJsonObject{{QStringLiteral("closeDelimited"), true}};
     },
     nullptr, -1},
    {"CloseDelimitedCut",
     [] {
         return QJsonObject{{QStringLiteral("closeDelimited"), true},
                            {QStringLiteral("cutAfter"), bodySize / 2}};
     },
     nullptr, -1},
    // Compressed although the request asked for the body as it is: the
    // length it came with is the compressed one.
    {"EncodedAnyway",
     [] {
         return QJsonObject{{QStringLiteral("encoding"), QStringLiteral("gzip")},
                            {QStringLiteral("forceEncoding"), true}};
     },
     nullptr, -1},
    // The same length twice is one length.
    {"TwoLengthsEqual", nullptr,
     [] {
         return raw({ok, protobuf, QStringLiteral("Content-Length: 200000"),
                     QStringLiteral("Content-Length: 200000")},
                    {bodyBytes(bodySize)});
     },
     bodySize},
    // Which one frames the body is anybody's guess.
    {"TwoLengthsDifferent", nullptr,
     [] {
         return raw({ok, protobuf, QStringLiteral("Content-Length: 100000"),
                     QStringLiteral("Content-Length: 200000")},
                    {bodyBytes(bodySize)});
     },
     -1},
    {"LengthWithJunk", nullptr,
     [] {
         return raw({ok, protobuf, QStringLiteral("Content-Length: +200000")},
                    {bodyBytes(bodySize)});
     },
     -1},
    // No range was asked for: half the file is no file.
    {"PartialUnasked", nullptr,
     [] {
         return raw({QStringLiteral("HTTP/1.1 206 Partial Content"), protobuf,
                     QStringLiteral("Content-Range: bytes 0-99999/200000"),
                     QStringLiteral("Content-Length: 100000")},
                    {bodyBytes(bodySize / 2)});
     },
     -1},
    // No request was conditional: "not modified" answers nothing asked.
    {"NotModified", nullptr, [] { return raw({QStringLiteral("HTTP/1.1 304 Not Modified")}, {}); },
     -1, true},
    // Proven whole and empty: an answer, but no file.
    {"EmptyOk", nullptr,
     [] {
         return raw({ok, protobuf, QStringLiteral("Content-Length: 0")}, {});
     },
     0},
    // The chunks frame compressed bytes: the body is not the file.
    {"TransferCodedGzipChunked", nullptr,
     [] {
         return raw({ok, protobuf, QStringLiteral("Transfer-Encoding: gzip, chunked")},
                    {chunk(QJsonObject{{QStringLiteral("bodySize"), bodySize},
                                       {QStringLiteral("gzip"), true}}),
                     QStringLiteral("0\r\n\r\n")});
     },
     -1},
    {"UnreadableChunkSize", nullptr, [] { return chunkSizeLine(QStringLiteral("zz")); }, -1},
    {"OverflowingChunkSize", nullptr,
     [] { return chunkSizeLine(QStringLiteral("10000000000000000186a0")); }, -1},
};

enum class Kind { Map, File, FirmwareArchive, ProgramLibrary, Installer, WebRead, WebWrite };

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
    case Kind::WebWrite:
        return "WebWrite";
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
        const Framing& framing = framings[GetParam().framing];
        QJsonObject route;
        if (framing.rawAnswer) {
            route.insert(QStringLiteral("raw"), framing.rawAnswer());
        } else {
            route = framing.keys();
            route.insert(QStringLiteral("bodySize"), bodySize);
            route.insert(QStringLiteral("headers"),
                         QJsonObject{{QStringLiteral("Content-Type"), protobufType}});
        }
        route.insert(QStringLiteral("host"), host);
        route.insert(QStringLiteral("path"), path);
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
    bool ended()
    {
        return m_installed->count() + answers() +
                   emitted(QStringLiteral("SIGNAL_fileWritten")).size() >
               0;
    }
    // The files of the map's folder in the offline store.
    static QStringList mapFolderFiles()
    {
        return QDir(QFileInfo(mapPath()).absolutePath())
            .entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

    std::unique_ptr<QSignalSpy> m_installed;
    const QByteArray m_installer = QByteArray("installer");
};

TEST_P(WholeBody, OnlyAProvenBodyIsKeptOrHandedOn)
{
    const Row& row = GetParam();
    // An empty body is an answer to a write, never a file.
    const int framedKept = framings[row.framing].kept;
    const int kept = framedKept == 0 && row.kind != Kind::WebWrite ? -1 : framedKept;
    const QByteArray body = FakeWeb::deterministicBody(bodySize);
    const QByteArray whole = kept < 0 ? QByteArray() : body.left(kept);
    // What the page hears of a refused end: the firmware's flags; the
    // status a refused status (a file's with the dialog turned off); else the
    // flags of a file, or a status of 0 (no proof).
    const bool statusRefused = framings[row.framing].statusRefused;
    QString failure = statusRefused ? QStringLiteral("304") : QStringLiteral("0");
    if (row.kind == Kind::FirmwareArchive ||
        (!statusRefused && (row.kind == Kind::Map || row.kind == Kind::File)))
        failure = Common::stringFromStateFlags(ConnectLib::FW_UPDATE_FAILED |
                                               ConnectLib::INVALID_CONTENT);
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
        m_bridge->SLOT_readBinaryFromRemote(QStringLiteral("https://content.ravo.test/v2/read"),
                                            QStringLiteral("GET"), protobufType, true,
                                            QStringLiteral("false"));
        break;
    case Kind::WebWrite:
        m_web->setRoutes({framed(content, QStringLiteral("/v2/write"))});
        m_bridge->SLOT_writeBinaryToRemote(QStringLiteral("https://content.ravo.test/v2/write"),
                                           QStringLiteral("POST"), QStringLiteral("cXVlc3Rpb24="),
                                           protobufType, protobufType);
        break;
    }
    ASSERT_TRUE(ConnectLib::Test::processUntil([&] { return ended(); }, 30000));
    ConnectLib::Test::processFor(50);

    const QList<QVariantList> read = emitted(QStringLiteral("SIGNAL_fileRead"));
    const QList<QVariantList> archives =
        emitted(QStringLiteral("SIGNAL_writeFWFileToAbsolutePath"));
    const QList<QVariantList> fails = emitted(QStringLiteral("SIGNAL_fail"));
    const QList<QVariantList> written = emitted(QStringLiteral("SIGNAL_fileWritten"));
    if (kept >= 0) {
        EXPECT_TRUE(fails.isEmpty()) << failFlags().toStdString();
    } else {
        ASSERT_EQ(fails.size(), 1);
        EXPECT_EQ(failFlags(), failure);
        EXPECT_EQ(m_log.contains(QStringLiteral("Body not proven whole (")), !statusRefused);
    }

    switch (row.kind) {
    case Kind::Map:
        EXPECT_EQ(ConnectLib::Test::readBytes(mapPath()), whole);
        EXPECT_EQ(QFileInfo::exists(mapPath()), kept >= 0);
        EXPECT_EQ(mapFolderFiles(),
                  kept >= 0 ? QStringList{QStringLiteral("m.map")} : QStringList());
        if (kept >= 0) {
            ASSERT_EQ(read.size(), 1);
            EXPECT_EQ(read[0][0].toString(), QString::number(kept));
        }
        break;
    case Kind::File:
        EXPECT_EQ(read.size(), kept >= 0 ? 1 : 0);
        if (kept >= 0) {
            EXPECT_EQ(QByteArray::fromBase64(read[0][0].toString().toLatin1()), whole);
        }
        break;
    case Kind::FirmwareArchive:
        EXPECT_EQ(archives.size(), kept >= 0 ? 1 : 0);
        if (kept >= 0) {
            EXPECT_EQ(archives[0][1].toByteArray(), whole);
        }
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
        EXPECT_EQ(JsObjectPrivate::get(m_bridge.get())->web->localBuffer(), whole);
        break;
    case Kind::WebWrite:
        ASSERT_EQ(written.size(), kept >= 0 ? 1 : 0);
        if (kept >= 0) {
            EXPECT_EQ(QByteArray::fromBase64(written[0][0].toString().toLatin1()), whole);
            EXPECT_EQ(written[0][1].toString(), QStringLiteral("200"));
        }
        break;
    }
}

std::vector<Row> rows()
{
    std::vector<Row> out;
    for (Kind kind : {Kind::Map, Kind::File, Kind::FirmwareArchive, Kind::ProgramLibrary,
                      Kind::Installer, Kind::WebRead, Kind::WebWrite}) {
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
