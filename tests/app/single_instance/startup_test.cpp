// The program's start-up steps: where plug-ins come from, what closing the
// last window does, and SIGTERM and SIGINT handed to the ordinary shutdown.
#include "app/startup/startup.h"

#include <QApplication>
#include <QDir>
#include <QImageReader>
#include <QLibraryInfo>
#include <QTimer>
#include <gtest/gtest.h>

#include "tests/connectlib/support/log_lines.h"
#include "tests/support/param_name.h"

#include <csignal>

namespace {

TEST(Startup, PluginsComeFromTheProgramFolderAndQtsOwnOnly)
{
    const QString fromEnvironment = QDir::tempPath() + QStringLiteral("/plugins-from-environment");
    QDir().mkpath(fromEnvironment);
    QCoreApplication::addLibraryPath(fromEnvironment);
    ASSERT_TRUE(QCoreApplication::libraryPaths().contains(fromEnvironment));

    ConnectGlobals::prepareApplication();

    EXPECT_EQ(QCoreApplication::libraryPaths(),
              (QStringList{QCoreApplication::applicationDirPath(),
                           QLibraryInfo::location(QLibraryInfo::PluginsPath)}));
    const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    EXPECT_TRUE(formats.contains("jpeg"));
    EXPECT_TRUE(formats.contains("gif"));
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
}

class QuitSignals : public ::testing::TestWithParam<int> {};

// The signal ends the event dispatch as the tray's Quit does: main's
// dispatch returns 0, so the controller's destructor closes the windows,
// the provider and the log. Afterwards the signal has
// its default action back.
TEST_P(QuitSignals, EndTheDispatchAsTheTraysQuitDoes)
{
    const int signalNumber = GetParam();
    ConnectLib::Test::LogLines log;
    {
        ConnectGlobals::QuitOnSignals quitOnSignals;
        QTimer::singleShot(0, [signalNumber] { ::raise(signalNumber); });
        // Only a guard: the signal ends the dispatch long before.
        bool guardFired = false;
        QTimer::singleShot(60000, [&guardFired] {
            guardFired = true;
            QCoreApplication::exit(1);
        });
        EXPECT_EQ(QCoreApplication::exec(), 0);
        EXPECT_FALSE(guardFired);
    }
    EXPECT_TRUE(log.contains(QStringLiteral("Signal ") + QString::number(signalNumber) +
                             QStringLiteral(" received: quitting.")));
    struct sigaction action {};
    ASSERT_EQ(::sigaction(signalNumber, nullptr, &action), 0);
    EXPECT_EQ(action.sa_handler, SIG_DFL);
}

INSTANTIATE_TEST_SUITE_P(Table, QuitSignals, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGINT ? "SIGINT" : "SIGTERM");
                         });

struct AddressRow {
    const char* label;
    const char* contentUrl;
    const char* remoteUrl;
    const char* proxyType;
    const char* placeholders; // as the note names them; empty: no note
};

class PlaceholderService : public ::testing::TestWithParam<AddressRow> {};

// While the addresses are placeholders nobody serves, the terminal learns
// why the window shows the offline page and what to do.
TEST_P(PlaceholderService, TellsTheTerminalWhatToDo)
{
    const AddressRow& row = GetParam();
    const QString note = ConnectGlobals::placeholderServiceNote(
        QLatin1String(row.contentUrl), QLatin1String(row.remoteUrl), QLatin1String(row.proxyType),
        QStringLiteral("/opt/ravosync/hosts.conf"));
    if (*row.placeholders == '\0') {
        EXPECT_TRUE(note.isEmpty()) << note.toStdString();
        return;
    }
    EXPECT_TRUE(note.contains(QStringLiteral("placeholders (") + QLatin1String(row.placeholders) +
                              QStringLiteral(")")))
        << note.toStdString();
    EXPECT_TRUE(note.contains(QStringLiteral("/opt/ravosync/hosts.conf"))) << note.toStdString();
    EXPECT_TRUE(note.contains(QStringLiteral("scripts/run --demo"))) << note.toStdString();
    EXPECT_TRUE(note.endsWith(QLatin1Char('\n')));
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlaceholderService,
    ::testing::Values(AddressRow{"built_in", "https://content.ravo.test/contentserver",
                                 "https://content.ravo.test/v2", "1", "content.ravo.test"},
                      AddressRow{"built_in_without_a_proxy",
                                 "https://content.ravo.test/contentserver",
                                 "https://content.ravo.test/v2", "0", "content.ravo.test"},
                      AddressRow{"remote_only_placeholder", "https://content.example/contentserver",
                                 "https://API.Ravo.TEST/v2", "", "api.ravo.test"},
                      AddressRow{"both_placeholders", "https://a.test/c", "https://b.test/v2", "1",
                                 "a.test, b.test"},
                      AddressRow{"real_service", "https://content.example/contentserver",
                                 "https://service.example/v2", "1", ""},
                      AddressRow{"manual_proxy_serves_them",
                                 "https://content.ravo.test/contentserver",
                                 "https://content.ravo.test/v2", "2", ""},
                      AddressRow{"test_inside_a_name", "https://test.example/c",
                                 "https://latest.example/v2", "1", ""}),
    [](const ::testing::TestParamInfo<AddressRow>& info) {
        return zarvo::test::param_name(info.param.label);
    });

} // namespace
