// The settings panel in the real main page: "ui/index.html" from the fake
// content server with every sync phase a quiet stand-in, a device published
// to the window and the progress page in the content area. The tables are
// settings_page.js; the cases here look at what lies outside the page (the
// settings store, the autostart entry, the configuration signal, the fetched
// translation file, the bridge's own scripts).
#include "app/windows/viewer.h"
#include "app/windows/web_view.h"
#include "connectlib/common/common.h"
#include "tests/app/support/page_script_test.h"
#include "tests/app/support/stub_device_script.h"
#include "tests/app/support/web_wait.h"
#include "tests/connectlib/support/process_events.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QStandardPaths>
#include <QWebFrame>

#include <sys/stat.h>

namespace RavoSync::Test {
namespace {

using ConnectLib::Common;

// Used both as the settings store's app_name and as the autostart entry's name, so SetUp and
// TearDown can remove the same entry the tests create.
const QString appName = QStringLiteral("RavoSyncSettingsTest");

// Every phase of the sync logic, each doing nothing: the window starts its
// sync, shows the progress page and waits there.
QString quietPhases()
{
    const char* const names[] = {
        "Authenticate", "SelfUpdate", "DeviceInfo",    "UserSettings",    "Exercises",
        "Activities",   "Sensors",    "SportProfiles", "TrainingTargets", "Routes",
        "Totals",       "Fwupdate",   "FirstTimeUse",  "Sports",          "Tests",
        "Histories",    "Agps",       "Languages",     "Apkupdate",       "Maps",
        "Downloads",    "ResetSync",  "PhysicalInfo"};
    QString script;
    for (const char* name : names)
        script += QStringLiteral("function %1() { this.runSyncPhase = function () {}; }\n")
                      .arg(QLatin1String(name));
    return script;
}

// The route is always a GET. A Content-Type header is added only for a non-empty contentType. A
// body is added unless it is null: the default QString() is left out, but an explicit empty string
// is still sent as an empty body.
QJsonObject rule(const QString& host, const QString& path, int status,
                 const QString& contentType = QString(), const QString& body = QString())
{
    QJsonObject answer{{"method", "GET"}, {"host", host}, {"path", path}, {"status", status}};
    if (!contentType.isEmpty())
        answer.insert(QStringLiteral("headers"), QJsonObject{{"Content-Type", contentType}});
    if (!body.isNull())
        answer.insert(QStringLiteral("body"), body);
    return answer;
}

// A language package: one file below "SYS/".
QJsonObject package(const QString& host, const QString& path)
{
    // Passing no body leaves the "body" key out, so the package bytes travel only in bodyBase64.
    QJsonObject answer = rule(host, path, 200, QStringLiteral("application/zip"));
    answer.insert(QStringLiteral("bodyBase64"),
                  QStringLiteral("UEsDBBQAAAAAAAAAIVyLKZB9AgAAAAIAAAAPAAAAU1lTL0xBTkcvREUuQklOZGVQ"
                                 "SwECFAMUAAAAAAAAACFciymQfQIAAAACAAAADwAAAAAAAAAAAAAAgAEAAAAAU1lT"
                                 "L0xBTkcvREUuQklOUEsFBgAAAAABAAEAPQAAAC8AAAAAAA=="));
    return answer;
}

QJsonArray routes()
{
    const QString content = QStringLiteral("content.ravo.test");
    // The version file points at the cdn host. The package is served twice: under a path carrying
    // the same model and firmware ("zarvotovri2/1.2.3") that loadMainPage saves, and under an
    // unversioned path on the content host.
    return QJsonArray{
        rule(content, QStringLiteral("/contentserver/sync/*.js"), 200,
             QStringLiteral("application/javascript"), quietPhases()),
        rule(content, QStringLiteral("/contentserver/ver/rs_ver.json"), 200,
             QStringLiteral("application/json"),
             QStringLiteral("{\"url\":\"https://cdn.ravo.test/\"}")),
        package(QStringLiteral("cdn.ravo.test"),
                QStringLiteral("/contentserver/sync/zarvotovri2/1.2.3/langs.zip")),
        package(content, QStringLiteral("/contentserver/sync/zarvotovri2/langs.zip"))};
}

class SettingsPanel : public PageScriptTest {
protected:
    // An early return keeps a fatal failure in the base setup from being followed by further
    // setup. The rest starts every test in English, with startwithos false and no autostart entry.
    void SetUp() override
    {
        PageScriptTest::SetUp();
        // Without this return the stub device and routes would be set up on a base that failed.
        if (HasFatalFailure())
            return;
        exposeStubDevice();
        m_web->setRoutes(routes());
        Common::setSettingsValue(QStringLiteral("app_name"), appName);
        Common::setSettingsValue(QStringLiteral("language"), QStringLiteral("en"));
        Common::setSettingsValue(QStringLiteral("startwithos"), QStringLiteral("false"));
        Common::setApplicationAutostart(appName, false);
    }

    // The tests switch the language to de and create autostart entries; this puts both back before
    // the base tears down.
    void TearDown() override
    {
        Common::setApplicationAutostart(appName, false);
        Common::setSettingsValue(QStringLiteral("language"), QStringLiteral("en"));
        PageScriptTest::TearDown();
    }

    // The main page with the window's device; true once the settings panel
    // is there and the progress page waits in the content area.
    bool loadMainPage()
    {
        // Saved through the bridge before the page loads, so the page finds this device's id,
        // model, firmware and user directory from its start.
        const QList<QPair<QString, QString>> variables{{"tcdeviceid", "00004001"},
                                                       {"tcmodel", "ZarvoTovri2"},
                                                       {"tcfirmware", "1.2.3"},
                                                       {"tcfullmodel", "Zarvo Tovri 2"},
                                                       {"currentuserdir", "U/1"}};
        for (const auto& variable : variables)
            m_bridge->SLOT_saveVariable(variable.first, variable.second);
        m_bridge->loadPage(QStringLiteral("ui/index.html"));
        // Ready means the sync logic has built its self-update object, the settings functions are
        // defined, the panel and About text are filled in English, the header shows the
        // sync-ongoing text and the stub device is exposed.
        return waitForJs(frame(), QStringLiteral("typeof App !== 'undefined' && App.syncMain && "
                                                 "App.syncMain.selfUpdObj !== undefined && "
                                                 "typeof loadAllSettings === 'function' && "
                                                 "typeof updateProgressbarStatus === 'function' && "
                                                 "$('#generaltab').text() === 'General' && "
                                                 "$('#about_copyright').text() !== '' && "
                                                 "$('#index_header [textid]').attr('textid') === "
                                                 "'progress_syncongoingheader' && "
                                                 "typeof StubDevice !== 'undefined'"));
    }

    // "on" on #pbSettings is taken as the closed panel, so open toggles only from "on" and close
    // only from anything else; calling either twice toggles once.
    void openPanel()
    {
        js(QStringLiteral("if ($('#pbSettings').attr('type') === 'on') "
                          "App.Common.showHideSettings();"));
    }
    void closePanel()
    {
        js(QStringLiteral("if ($('#pbSettings').attr('type') !== 'on') "
                          "App.Common.showHideSettings();"));
    }

    std::string text(const QString& selector)
    {
        // The selector is placed inside a single-quoted script string, so a selector holding a
        // single quote would break the evaluated script.
        return js(QStringLiteral("$('%1').text()").arg(selector)).toString().toStdString();
    }

    // Counts only the calls since the last clearCalls.
    int callsNamed(const QString& name) const { return m_stub->callNames().count(name); }

    static QString autostartEntry() { return Common::autostartEntryPath(); }
};

TEST_F(SettingsPanel, Tables)
{
    ASSERT_TRUE(loadMainPage());
    const QString error = evaluateFile(QStringLiteral("www/bridge_stand_in.js"));
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    runLoadedSuite(QStringLiteral("settings_page.js"));
}

// The start check box writes the setting and the desktop's autostart entry.
TEST_F(SettingsPanel, StartWithTheComputerWritesTheAutostartEntry)
{
    ASSERT_TRUE(loadMainPage());
    // Checks that the entry lies under the test's XDG_CONFIG_HOME, so the file created and removed
    // below stays in that directory.
    ASSERT_TRUE(autostartEntry().startsWith(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"))));
    // True, false, true, false checks creating and removing the entry twice each, so a second
    // write or a removal of an absent file is exercised too.
    for (const bool start : {true, false, true, false}) {
        SCOPED_TRACE(start);
        openPanel();
        js(QStringLiteral("$('#cbRunAutomatically').prop('checked', %1);")
               .arg(start ? QStringLiteral("true") : QStringLiteral("false")));
        // Cleared after the box is set and before the close, so the single initConfigs counted
        // comes from closing the panel.
        m_stub->clearCalls();
        closePanel();
        EXPECT_EQ(Common::getSettingsValue(QStringLiteral("startwithos")),
                  start ? QStringLiteral("true") : QStringLiteral("false"));
        EXPECT_EQ(QFile::exists(autostartEntry()), start);
        EXPECT_EQ(callsNamed(QStringLiteral("initConfigs")), 1);
    }
}

// A new language: the file is fetched, the page (the panel included) is
// re-texted and the program applies the configuration.
TEST_F(SettingsPanel, LanguageChangeRetextsThePage)
{
    ASSERT_TRUE(loadMainPage());
    EXPECT_EQ(text(QStringLiteral("#index_header")), "Syncing") << "English before";
    // Set before the panel opens; the clicks below then open the language list and pick its de
    // entry.
    js(QStringLiteral("App.Common.setSessionVariable('avllangcodes', 'de,en,ja');"));
    openPanel();
    js(QStringLiteral("$('#currentLang').trigger('click');"
                      "$('#langSelection li[lang=de]').trigger('click');"));
    m_stub->clearCalls();
    // Calls are cleared just before the close, so the single initConfigs counted is the close's.
    closePanel();
    EXPECT_EQ(Common::getSettingsValue(QStringLiteral("language")), QStringLiteral("de"));
    EXPECT_EQ(callsNamed(QStringLiteral("initConfigs")), 1);
    // The re-texting follows the translation fetch, so it is waited for rather than read right
    // after the close.
    ASSERT_TRUE(waitForJs(frame(), QStringLiteral("$('#generaltab').text() === 'Allgemein'")));
    EXPECT_EQ(text(QStringLiteral("#index_header")), "Synchronisierung");
    EXPECT_EQ(text(QStringLiteral("#button_factoryreset")), "Zurücksetzen");
    EXPECT_EQ(text(QStringLiteral("#abouttab")), "Info");
    // Any request in the whole log with exactly this path counts; the loop keeps the first hit.
    bool fetched = false;
    for (const FakeRequest& request : m_web->requests())
        fetched =
            fetched || request.path == QLatin1String("/contentserver/tr/translations_de.json");
    EXPECT_TRUE(fetched);

    // Closing again without a change reads no translation file (the read
    // would start inside the save).
    js(QStringLiteral("window.trReads = 0; $(document).on('ajaxSend.settingsTest', function (e, x, "
                      "s) { if (String(s.url).indexOf('/tr/') >= 0) ++window.trReads; });"));
    // The ajaxSend handler set just above counts every request whose URL contains "/tr/"; an open
    // and close with no change must leave it at 0.
    openPanel();
    closePanel();
    EXPECT_EQ(js(QStringLiteral("window.trReads")).toInt(), 0);
}

// A configuration change from outside re-texts the open panel through the
// handler the bridge names.
TEST_F(SettingsPanel, ReinitConfigurationsRetextsTheOpenPanel)
{
    ASSERT_TRUE(loadMainPage());
    openPanel();
    // The language is changed in the store directly, not through the panel, so only the bridge's
    // reinit call can re-text the page.
    Common::setSettingsValue(QStringLiteral("language"), QStringLiteral("de"));
    m_bridge->SLOT_reinitConfigurations();
    ASSERT_TRUE(waitForJs(frame(), QStringLiteral("$('#generaltab').text() === 'Allgemein'")));
    EXPECT_EQ(text(QStringLiteral("#networktab")), "Netzwerk");
    EXPECT_EQ(js(QStringLiteral("App.syncMain.i18n.LANG_CODE")).toString(), QStringLiteral("de"));
    // "off" is the open state, by the same reading openPanel and closePanel use.
    EXPECT_EQ(js(QStringLiteral("$('#pbSettings').attr('type')")).toString(), QStringLiteral("off"))
        << "the panel stays open";
}

// The store holds the proxy password: closing the panel leaves its file to
// the owner alone, even one that others could read before.
TEST_F(SettingsPanel, SettingsFileIsOwnerOnlyAfterSaving)
{
    ASSERT_TRUE(loadMainPage());
    const QByteArray file = QFile::encodeName(qEnvironmentVariable("XDG_CONFIG_HOME") +
                                              QStringLiteral("/Zarvo/ZarvoRavoSync.conf"));
    // Made readable by group and others first, so the check below proves the save narrows an
    // existing file.
    ASSERT_EQ(::chmod(file.constData(), 0644), 0);
    // With a umask of 022 a file rewritten during the save would come out 0644; the old mask is
    // put back right after the close.
    const mode_t oldMask = ::umask(022);
    openPanel();
    js(QStringLiteral("$('#rbManualProxy').trigger('click'); $('#txtProxy').val('p.zarvo.test');"
                      "$('#txtProxyPort').val('3128'); $('#txtProxyUser').val('ann');"
                      "$('#txtProxyPass').val('s3cret');"));
    closePanel();
    ::umask(oldMask);
    EXPECT_EQ(Common::getSettingsValue(QStringLiteral("proxypassword")), QStringLiteral("s3cret"));
    struct stat st {};
    ASSERT_EQ(::stat(file.constData(), &st), 0);
    // Masking with 07777 drops the file-type bits and keeps the permission, setuid, setgid and
    // sticky bits, so only owner read and write may remain.
    EXPECT_EQ(st.st_mode & 07777, mode_t(0600));
}

// The factory reset button's prompt in the window's quick view, once the
// page's run has ended: Yes resets the device (a "zarvotovri" sleeps; once it
// has left the unplug prompt follows with OK alone), Cancel only closes the
// prompt.
TEST_F(SettingsPanel, FactoryResetPromptAnswers)
{
    using ConnectLib::Test::processUntil;
    // button is the id clicked in the quick view; resets says whether doReset must follow.
    struct Row {
        const char* button;
        bool resets;
    };
    for (const Row& row : {Row{"button_yes", true}, Row{"button_cancel", false}}) {
        SCOPED_TRACE(row.button);
        // Reloaded on each row, so the Cancel row does not start from the page the Yes row left
        // behind.
        ASSERT_TRUE(loadMainPage());
        ConnectLayout::Viewer* viewer = m_stub->viewer();
        viewer->SLOT_showDialog(m_bridge->webView());
        // Overrides the ZarvoTovri2 model saved by loadMainPage with the model whose reset is
        // followed by a sleep.
        js(QStringLiteral("App.Common.setSessionVariable('tcmodel', 'ZarvoTovri');"));
        // No factory reset while a sync runs: the page's run ends first.
        js(QStringLiteral("var run = App.syncMain.liveRun();"
                          "if (run) run.enter(function () { App.syncMain.syncReady(false); });"));
        openPanel();
        m_stub->clearCalls();
        js(QStringLiteral("$('#button_factoryreset').trigger('click');"));
        // The quick view counts as shown only when it exists and is visible, so a hidden leftover
        // view does not pass.
        const auto quickShown = [viewer] {
            return viewer->quickView() != nullptr && viewer->quickView()->isVisible();
        };
        ASSERT_TRUE(processUntil(quickShown));
        QWebFrame* quick = viewer->quickView()->page()->mainFrame();
        // The prompt is checked only once jQuery is loaded in the quick view's own frame and its
        // Yes button is visible.
        ASSERT_TRUE(waitForJs(quick, QStringLiteral("typeof $ === 'function' && "
                                                    "$('#button_yes:visible').length === 1")));
        // Exactly the Yes and Cancel buttons are visible, in that order.
        EXPECT_EQ(evalJs(quick, QStringLiteral("$('.button:visible').map(function () { return "
                                               "this.id; }).get()"))
                      .toStringList(),
                  QStringList({QStringLiteral("button_yes"), QStringLiteral("button_cancel")}));
        evalJs(quick, QStringLiteral("$('#%1').trigger('click');").arg(QLatin1String(row.button)));
        if (row.resets) {
            ASSERT_TRUE(processUntil(
                [this] { return m_stub->callNames().contains(QStringLiteral("doReset")); }));
            // The panel closes (its settings saved) before the reset is asked.
            EXPECT_EQ(m_stub->callNames(),
                      (QStringList{QStringLiteral("initConfigs"), QStringLiteral("doReset")}));
            // The last recorded call is doReset, and both of its arguments are true.
            EXPECT_EQ(m_stub->calls().back().arguments, (QVariantList{true, true}));
            // The device goes to sleep and leaves; the unplug prompt then
            // replaces the question.
            m_bridge->SLOT_tcDisappeared(ConnectLib::TCData(
                0x4001u, QString(), QStringLiteral("ZarvoTovri"), true, QStringLiteral("HID"),
                QString(), QString(), QString(), QString(), QString(), ConnectLib::OK));
            // Waits until the quick view is shown again with button_ok as its only visible button.
            ASSERT_TRUE(processUntil([&] {
                return quickShown() &&
                       evalJs(viewer->quickView()->page()->mainFrame(),
                              QStringLiteral("typeof $ === 'function' && "
                                             "$('.button:visible').map(function () { return "
                                             "this.id; }).get().join(',') === 'button_ok'"))
                           .toBool();
            }));
            // "on" is the closed state, the one closePanel leaves.
            EXPECT_EQ(js(QStringLiteral("$('#pbSettings').attr('type')")).toString(),
                      QStringLiteral("on"))
                << "the panel closed";
        } else {
            // Cancel only hides the quick view; no doReset may have been recorded by then.
            ASSERT_TRUE(processUntil([&] { return !quickShown(); }));
            EXPECT_FALSE(m_stub->callNames().contains(QStringLiteral("doReset")));
        }
    }
}

// The offline dialog takes the panel from the built-in resources.
TEST_F(SettingsPanel, OfflineDialogHasThePanel)
{
    // No device variables are saved here. The bundled index loads with the progress page, the
    // no-network error text id, the button setup for the error dialog and a script that calls
    // App.syncMain.errorCase().
    m_bridge->loadPage(
        QStringLiteral("qrc:/resources/ui/index.html"), QStringLiteral("ui/progress.html"),
        QStringList{QStringLiteral("error_nonetworkconnection")},
        QStringLiteral("errorDlgValues.buttons.syncagain=1;errorDlgValues.buttons.close=1;"),
        QStringLiteral("App.syncMain.errorCase();"));
    // Waits for the error to be shown and the panel to be texted in English before opening it.
    ASSERT_TRUE(waitForJs(frame(), QStringLiteral("typeof App !== 'undefined' && App.syncMain && "
                                                  "App.syncMain.errorShown === true && "
                                                  "typeof loadAllSettings === 'function' && "
                                                  "$('#networktab').text() === 'Network'")));
    // Goes through the bridge's own evaluation slot, the same path tray scripts use, rather than
    // the test's js helper.
    m_bridge->SLOT_evaluateJS(QStringLiteral("App.Common.showHideSettings(); showTabIndex(1);"));
    // Tab 1 is the network tab here: its data is displayed and exactly one proxy-type radio button
    // is checked.
    EXPECT_TRUE(js(QStringLiteral("$('#networktabdata').css('display') !== 'none' && "
                                  "$('input[name=proxytype]:checked').length === 1"))
                    .toBool());
    EXPECT_EQ(text(QStringLiteral("#networksettings_manualproxy")), "Manual proxy settings");
    EXPECT_EQ(text(QStringLiteral("#button_factoryreset")), "Factory reset");
}

// The tray's About entry.
TEST_F(SettingsPanel, TrayScriptOpensTheAboutTab)
{
    ASSERT_TRUE(loadMainPage());
    // Tab 2 is the About tab, as the checks below confirm.
    m_bridge->SLOT_evaluateJS(QStringLiteral("App.Common.showHideSettings(); showTabIndex(2);"));
    EXPECT_EQ(js(QStringLiteral("$('#pbSettings').attr('type')")).toString(),
              QStringLiteral("off"));
    EXPECT_TRUE(js(QStringLiteral("$('#pageSettings').css('display') !== 'none' && "
                                  "$('#abouttabdata').css('display') !== 'none' && "
                                  "$('#generaltabdata').css('display') === 'none' && "
                                  "$('#abouttab').hasClass('tabheader_on')"))
                    .toBool());
    // The shown version must equal the stored ktversion; the check below rules out both being
    // empty.
    EXPECT_EQ(text(QStringLiteral("#about_version")),
              Common::getSettingsValue(QStringLiteral("ktversion")).toStdString());
    EXPECT_FALSE(text(QStringLiteral("#about_version")).empty());
    // The year comes from the current date when the test runs.
    EXPECT_EQ(
        text(QStringLiteral("#about_copyright")),
        QStringLiteral("Copyright © Zarvo %1").arg(QDate::currentDate().year()).toStdString());
    EXPECT_EQ(text(QStringLiteral("#about_appname")), "Zarvo RavoSync");
}

} // namespace
} // namespace RavoSync::Test
