// Data tests of the built-in translation files: format, key sequence, shared
// values, placeholders, length limits, that every language is really
// translated, and how the native readers see the files.
#include "connectlib/common/common.h"
#include "resources/tr/translation_resources.h"
#include "tests/connectlib/support/ktlib_test_support.h"
#include "tests/resources/json_key_scanner.h"
#include "tests/support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTextCodec>
#include <gtest/gtest.h>

#include <map>
#include <set>

using ConnectLayout::Test::KeyValueList;
using ConnectLayout::Test::scanFlatStringObject;
using ConnectLib::Common;
using namespace ConnectLib::Test;

namespace {

// Keys that may keep the English text in a translation: product names and
// words that are the same in that language.
struct Language {
    // Language code as it appears in the resource name "translations_<code>.json" and as the
    // expected LANG_CODE value of that file.
    const char* code;
    // Keys whose text may equal the English one. The no-English test demands equality exactly when
    // a key is listed here or in kNamesEverywhere, so a listed key that has since been translated
    // fails too.
    std::set<QString> sameAsEnglish;
};

// Eighteen languages, English first. English's empty set is never consulted because the no-English
// test skips "en". The available-codes test sorts its own copy, so the order here does not matter
// there.
const Language kLanguages[] = {
    {"en", {}},
    {"cs",
     {QStringLiteral("button_ok"), QStringLiteral("networksettings_proxy"),
      QStringLiteral("networksettings_port")}},
    {"da",
     {QStringLiteral("app_menu_support"), QStringLiteral("button_ok"),
      QStringLiteral("networksettings_port")}},
    {"de",
     {QStringLiteral("app_menu_support"), QStringLiteral("button_ok"),
      QStringLiteral("networksettings_port")}},
    {"es", {QStringLiteral("button_no"), QStringLiteral("generalsettings_header")}},
    {"fi", {QStringLiteral("button_ok")}},
    {"fr", {QStringLiteral("button_ok"), QStringLiteral("networksettings_port")}},
    {"id",
     {QStringLiteral("button_ok"), QStringLiteral("networksettings_port"),
      QStringLiteral("login_username")}},
    {"it",
     {QStringLiteral("button_ok"), QStringLiteral("button_no"),
      QStringLiteral("networksettings_password"), QStringLiteral("login_password")}},
    {"ja", {QStringLiteral("button_ok")}},
    {"nl",
     {QStringLiteral("app_menu_help"), QStringLiteral("button_ok"), QStringLiteral("button_help"),
      QStringLiteral("button_later")}},
    {"no", {QStringLiteral("button_ok"), QStringLiteral("networksettings_port")}},
    {"pl", {QStringLiteral("button_ok"), QStringLiteral("networksettings_port")}},
    {"pt", {QStringLiteral("button_ok")}},
    {"ru", {}},
    {"sv",
     {QStringLiteral("app_menu_support"), QStringLiteral("button_ok"),
      QStringLiteral("networksettings_port")}},
    {"tr", {}},
    {"zh_CN", {}},
};

// Text keys of the files, by group; every one but the ones in kWithoutNote
// has a translator's note "<key>_comment".
// clang-format off
const char* const kTextKeys[] = {
    // Constants (8)
    "LANG_CODE", "APPNAME", "WEBSERVICENAME", "WEBSERVICEURL", "COMPANYURL", "CUSTOMERCAREURL",
    "APPHELPURL", "APPDOWNLOADURL",
    // Application and tray (15)
    "app_name", "app_menu_sync", "app_menu_settings", "app_menu_networksettings",
    "app_menu_showlog", "app_menu_language", "app_menu_help", "app_menu_support", "app_menu_quit",
    "app_menu_state_idle", "app_menu_state_tcfound", "app_menu_state_syncon",
    "app_menu_state_syncdone", "app_menu_state_syncerror", "app_menu_state_info",
    // Buttons (25)
    "button_ok", "button_retry", "button_networksettings", "button_save", "button_saveandclose",
    "button_close", "button_cancel", "button_synchronize", "button_syncagain", "button_help",
    "button_help_tooltip", "button_yes", "button_no", "button_Device_carging_tip", "button_signin",
    "button_settings", "button_settings_show_tooltip", "button_settings_hide_tooltip",
    "button_openweb", "button_openweb_tooltip", "button_factoryreset", "button_syncreset",
    "button_later", "button_updatenow", "button_copy",
    // General settings (15)
    "generalsettings_header", "generalsettings_language", "generalsettings_openaftersync",
    "generalsettings_startwithos", "generalsettings_quickhelp_tooltip", "generalsettings_quickhelp",
    "generalsettings_factoryreset", "generalsettings_factoryreset_prompt",
    "generalsettings_factoryreset_done", "generalsettings_factoryreset_unplug",
    "generalsettings_factoryreset_done2", "generalsettings_factoryreset_langcopy",
    "generalsettings_factoryreset_resetting", "generalsettings_factoryreset_header",
    "generalsettings_syncreset",
    // Language names (19)
    "language_en", "language_fi", "language_ja", "language_zh_CN", "language_de", "language_es",
    "language_fr", "language_it", "language_nl", "language_no", "language_pl", "language_pt",
    "language_ru", "language_sv", "language_da", "language_cs", "language_id", "language_ko",
    "language_tr",
    // Network settings (10)
    "networksettings_header", "networksettings_noproxy", "networksettings_autoproxy",
    "networksettings_manualproxy", "networksettings_proxy", "networksettings_port",
    "networksettings_username", "networksettings_password", "networksettings_quickhelp_tooltip",
    "networksettings_quickhelp",
    // About (6)
    "about_header", "about_appname", "about_copyright", "about_companyurl", "about_webserviceurl",
    "about_apphelpurl",
    // Device list (5)
    "devicelist_header", "devicelist_header_preconnect", "devicelist_connectusb",
    "devicelist_notcavailable", "devicelist_zarvoproduct",
    // Sign-in (5)
    "login_header", "login_username", "login_password", "login_link_register", "login_link_forgot",
    // Device connection (2)
    "sync_tcconnectedheader", "sync_tcdisconnectedheader",
    // Progress and summary (61)
    "progress_firsttimeuseheader", "progress_syncongoingheader", "progress_firsttimeuse",
    "progress_synccompleted", "progress_productsynccompleted", "progress_info_summary",
    "progress_info_notsynchronized", "progress_info_user", "progress_info_userfail",
    "progress_info_exercises", "progress_info_exercisesfail", "progress_info_programs",
    "progress_info_programsfail", "progress_info_activities", "progress_info_activitiesfail",
    "progress_info_maps", "progress_info_mapsfail", "progress_info_physical_info",
    "progress_info_physical_info_fail", "progress_info_routes", "progress_info_routesfail",
    "progress_info_sensors", "progress_info_sensorsfail", "progress_info_trainingload",
    "progress_info_trainingloadfail", "progress_info_tests", "progress_info_testsfail",
    "progress_info_sports", "progress_info_sportsfail", "progress_info_sportprofiles",
    "progress_info_sportprofilesfail", "progress_info_events", "progress_info_eventsfail",
    "progress_info_fwupdate", "progress_info_fwupdatefail", "progress_info_readytogo",
    "progress_info_syncproblems", "progress_moreinfo_filelist_error", "progress_connecting",
    "progress_connecting_wait", "progress_syncing_user", "progress_syncing_exercise",
    "progress_syncing_activities", "progress_syncing_downloads", "progress_syncing_maps",
    "progress_syncing_physicalinfo", "progress_syncing_programs", "progress_syncing_routes",
    "progress_syncing_sensors", "progress_syncing_trainingload", "progress_syncing_tests",
    "progress_syncing_sports", "progress_syncing_sportprofiles", "progress_syncing_events",
    "progress_syncing_general", "progress_syncing_fwupdate", "progress_info_agps",
    "progress_info_agpsfail", "progress_syncing_agps", "progress_charging",
    "progress_charging_full",
    // Maps (3)
    "maps_downloading_takes_x_minutes", "maps_storing_takes_few_minutes",
    "maps_storing_takes_x_minutes",
    // Firmware update (24)
    "fwupdate_header", "fwupdate_checkheader", "fwupdate_headerupdating",
    "fwupdate_donotdisconnect", "fwupdate_headerdone", "fwupdate_headerfailed",
    "fwupdate_newavailable", "fwupdate_newmandatory", "fwupdate_newupdate",
    "fwupdate_questionupdateorsync", "fwupdate_question", "fwupdate_resethappens",
    "fwupdate_question_still", "fwupdate_mandatoryquestion", "fwupdate_takesminutes",
    "fwupdate_takesmoreminutes", "fwupdate_downloading", "fwupdate_updating",
    "fwupdate_waitingrestart", "fwupdate_reset", "fwupdate_resetunplug", "fwupdate_pleaseunplug",
    "fwupdate_fwupdated", "fwupdate_tryfwupdateagain",
    // Program update (8)
    "ktupdate_header", "ktupdate_headerupdating", "ktupdate_versioncheck",
    "ktupdate_info_mustupdate", "ktupdate_info_downloadingandinstalling", "ktupdate_rights",
    "ktupdate_downloading", "ktupdate_installing",
    // Errors (35)
    "error_header", "error_loginfailed", "error_ktiniterror", "error_ktcrasherror",
    "error_nonetworkconnection", "error_message_302", "error_message_305", "error_message_400",
    "error_message_401", "error_message_407", "error_message_408", "error_message_503",
    "error_message_504", "error_message_sslfail", "error_message_sslhandshakefailed",
    "error_message_mandatoryupdate", "error_message_openbrowser", "error_message_copyaddress",
    "error_message_libcancel", "error_message_libtcnotfound", "error_message_libtcconnfail",
    "error_message_libtcconnbusy_1", "error_message_libtcconnbusy_2",
    "error_message_libtcconnbusy_3", "error_message_libtcconnlost", "error_message_libfileopfail",
    "error_message_libgeneralerror", "error_message_fwupdatedownloaderror",
    "error_message_fwupdatefailed", "error_message_osnotsupported", "error_message_ktupdate_rights",
    "error_message_corrupteddevice", "error_message_customercare",
    "error_message_resource_updatedownloaderror", "error_message_resource_updatestoringfailed",
};
// clang-format on

// Texts the program and the pages show that the groups above lack.
const char* const kAddedTextKeys[] = {"error_message_libtcconnbusy",
                                      "error_message_libfactoryresetfail",
                                      "filewrite_updating",
                                      "filewrite_waitingrestart",
                                      "updator_error_install",
                                      "maps_downloading_received",
                                      "error_message_factoryresetunconfirmed",
                                      "error_message_factoryresetnotconnected",
                                      "error_message_factoryresetbusy",
                                      "error_message_factoryresetkept",
                                      "error_message_libtcheldelsewhere"};

// Text keys that get no "<key>_comment" note. With 241 text keys and 11 added ones there are 252
// texts; all 13 keys here are among them, so 239 notes follow, and 252 + 239 = 491 distinct keys,
// the count the English and native-reader tests expect.
const char* const kWithoutNote[] = {"LANG_CODE",
                                    "APPNAME",
                                    "WEBSERVICENAME",
                                    "WEBSERVICEURL",
                                    "COMPANYURL",
                                    "CUSTOMERCAREURL",
                                    "APPHELPURL",
                                    "APPDOWNLOADURL",
                                    "button_Device_carging_tip",
                                    "about_companyurl",
                                    "about_webserviceurl",
                                    "about_apphelpurl",
                                    "devicelist_zarvoproduct"};

// Notes that occur twice in every file; the later one counts.
const std::map<QString, QString> kRepeatedNotes = {
    {QStringLiteral("button_help_tooltip_comment"), QStringLiteral("Max length 100")},
    {QStringLiteral("devicelist_notcavailable_comment"), QStringLiteral("Max length 100")},
};

// The same in every file.
const std::map<QString, QString> kShared = {
    {QStringLiteral("APPNAME"), QStringLiteral("RavoSync")},
    {QStringLiteral("WEBSERVICENAME"), QStringLiteral("Ravo")},
    {QStringLiteral("WEBSERVICEURL"), QStringLiteral("www.ravo.test")},
    {QStringLiteral("COMPANYURL"), QStringLiteral("www.zarvo.test")},
    {QStringLiteral("APPHELPURL"), QStringLiteral("support.zarvo.test/ravosync")},
    {QStringLiteral("APPDOWNLOADURL"), QStringLiteral("www.zarvo.test/ravosync/download")},
    {QStringLiteral("CUSTOMERCAREURL"),
     QStringLiteral("JSObject.SLOT_openExternalLink('https://support.zarvo.test/customercare')")},
    {QStringLiteral("about_copyright"), QString::fromUtf8("Copyright \xc2\xa9 Zarvo")},
    {QStringLiteral("language_cs"), QString::fromUtf8("\xc4\x8c"
                                                      "e\xc5\xa1tina")},
    {QStringLiteral("language_da"), QStringLiteral("Dansk")},
    {QStringLiteral("language_de"), QStringLiteral("Deutsch")},
    {QStringLiteral("language_en"), QStringLiteral("English")},
    {QStringLiteral("language_es"), QString::fromUtf8("Espa\xc3\xb1ol")},
    {QStringLiteral("language_fi"), QStringLiteral("Suomi")},
    {QStringLiteral("language_fr"), QString::fromUtf8("Fran\xc3\xa7"
                                                      "ais")},
    {QStringLiteral("language_id"), QStringLiteral("Bahasa Indonesia")},
    {QStringLiteral("language_it"), QStringLiteral("Italiano")},
    {QStringLiteral("language_ja"), QString::fromUtf8("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e")},
    {QStringLiteral("language_nl"), QStringLiteral("Nederlands")},
    {QStringLiteral("language_no"), QStringLiteral("Norsk")},
    {QStringLiteral("language_pl"), QStringLiteral("Polski")},
    {QStringLiteral("language_pt"), QString::fromUtf8("Portugu\xc3\xaas")},
    {QStringLiteral("language_ru"),
     QString::fromUtf8("\xd0\xa0\xd1\x83\xd1\x81\xd1\x81\xd0\xba\xd0\xb8\xd0\xb9")},
    {QStringLiteral("language_sv"), QStringLiteral("Svenska")},
    {QStringLiteral("language_tr"), QString::fromUtf8("T\xc3\xbcrk\xc3\xa7"
                                                      "e")},
    {QStringLiteral("language_zh_CN"),
     QString::fromUtf8("\xe7\xae\x80\xe4\xbd\x93\xe4\xb8\xad\xe6\x96\x87")},
    {QStringLiteral("language_ko"), QString::fromUtf8("\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4")},
};

// Keys whose text is a name or an address, the same in every language.
const std::set<QString> kNamesEverywhere = {
    QStringLiteral("app_name"),
    QStringLiteral("app_menu_state_idle"),
    QStringLiteral("about_appname"),
    QStringLiteral("about_companyurl"),
    QStringLiteral("about_webserviceurl"),
    QStringLiteral("about_apphelpurl"),
    QStringLiteral("devicelist_zarvoproduct"),
};

// The English texts the native code shows.
const std::map<QString, QString> kEnglishExact = {
    {QStringLiteral("app_name"), QStringLiteral("Zarvo [APPNAME]")},
    {QStringLiteral("app_menu_sync"), QStringLiteral("Sync")},
    {QStringLiteral("app_menu_settings"), QStringLiteral("Settings")},
    {QStringLiteral("app_menu_help"), QStringLiteral("Help")},
    {QStringLiteral("app_menu_support"), QStringLiteral("Support")},
    {QStringLiteral("about_header"), QStringLiteral("About")},
    {QStringLiteral("app_menu_showlog"), QStringLiteral("Open log")},
    {QStringLiteral("app_menu_quit"), QStringLiteral("Close")},
    {QStringLiteral("app_menu_state_idle"), QStringLiteral("Zarvo [APPNAME]")},
    {QStringLiteral("app_menu_state_tcfound"), QStringLiteral("Zarvo product found")},
    {QStringLiteral("app_menu_state_syncon"), QStringLiteral("Syncing...")},
    {QStringLiteral("app_menu_state_syncdone"), QStringLiteral("Syncing completed.")},
    {QStringLiteral("app_menu_state_syncerror"), QStringLiteral("Some problems in syncing.")},
    {QStringLiteral("app_menu_state_info"), QStringLiteral("Unread message")},
    {QStringLiteral("progress_syncongoingheader"), QStringLiteral("Syncing")},
    {QStringLiteral("APPHELPURL"), QStringLiteral("support.zarvo.test/ravosync")},
};

// Translations checked against what the English text means: code, key, text.
const char* const kReviewed[][3] = {
    {"de", "progress_charging", "Akku wird geladen [LEVEL]"},
    {"de", "generalsettings_factoryreset_header", "Auf Werkseinstellungen zurücksetzen"},
    {"nl", "progress_charging", "Bezig met opladen [LEVEL]"},
    {"nl", "generalsettings_factoryreset_header", "Fabrieksinstellingen herstellen"},
};

// The tray's texts (menu entries and tooltips).
const char* const kTrayKeys[] = {"app_menu_help",
                                 "app_menu_sync",
                                 "app_menu_settings",
                                 "app_menu_support",
                                 "about_header",
                                 "app_menu_showlog",
                                 "app_menu_quit",
                                 "app_menu_state_tcfound",
                                 "app_menu_state_syncdone",
                                 "app_menu_state_syncerror",
                                 "app_menu_state_info",
                                 "app_menu_state_syncon",
                                 "app_menu_state_idle",
                                 "progress_syncongoingheader"};

// UTF-8 byte order mark: every translated file must start with it and the English file must not.
const QByteArray kBom("\xef\xbb\xbf");

// Qt resource path of one language, for example "de" gives ":/resources/tr/translations_de.json".
// It resolves only after SetUpTestSuite has registered the translation resources.
QString resourcePath(const QString& code)
{
    return QStringLiteral(":/resources/tr/translations_") + code + QStringLiteral(".json");
}

// Returns an empty array when the resource cannot be opened, so a missing file and an empty file
// look alike. The format test treats both as a failure.
QByteArray readResource(const QString& code)
{
    QFile file(resourcePath(code));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Takes its argument by value and strips at most one leading mark. The format test then checks
// that no second mark follows.
QByteArray withoutBom(QByteArray data)
{
    if (data.startsWith(kBom))
        data.remove(0, kBom.size());
    return data;
}

// A note is any key ending in "_comment", whatever precedes it.
bool isNote(const QString& key)
{
    return key.endsWith(QStringLiteral("_comment"));
}

// One file as read: its members in order and, of a repeated key, the later value.
struct File {
    // Every member in file order, repeated keys included. The key-sequence test compares these
    // lists whole.
    KeyValueList members;
    // One value per key. QHash::insert replaces an earlier entry, so a repeated key keeps its
    // later value, as the native reader does.
    QHash<QString, QString> values;
};

// Scans each language at most once per process and hands out a reference into the static map.
// std::map nodes do not move, so references from earlier calls stay valid as more languages are
// added.
const File& file(const QString& code)
{
    static std::map<QString, File> cache;
    auto it = cache.find(code);
    if (it == cache.end()) {
        File f;
        // When the scanner yields nothing, the empty File is cached all the same and never
        // rescanned. The format test then fails on its empty member list.
        if (auto members = scanFlatStringObject(withoutBom(readResource(code)))) {
            f.members = *members;
            for (const auto& [key, value] : f.members)
                f.values.insert(key, value);
        }
        // Inserting under the code leaves every File already handed out in place.
        it = cache.emplace(code, std::move(f)).first;
    }
    return it->second;
}

// Latin-1 suffices because every code in kLanguages is plain ASCII.
QString codeOf(const Language& language)
{
    return QString::fromLatin1(language.code);
}

// "[NAME]" and "%n" marks, sorted, repeats kept.
QStringList placeholders(const QString& text)
{
    // Matches an upper-case bracketed name or a percent sign with one digit. For "[LEVEL] %0" the
    // sorted result is ["%0", "[LEVEL]"], since '%' sorts before '['. Sorting lets a translation
    // move marks around, while kept repeats still catch a dropped or doubled one.
    static const QRegularExpression mark(QStringLiteral("\\[[A-Z_]+\\]|%[0-9]"));
    QStringList found;
    auto it = mark.globalMatch(text);
    while (it.hasNext())
        found.append(it.next().captured());
    found.sort();
    return found;
}

// The limit a note gives; -1 for none.
int maxLength(const QString& note)
{
    // The whole note must read exactly "Max length N": "Max length 100" gives 100, while "Context
    // menu text. No max length." gives -1.
    static const QRegularExpression limit(QStringLiteral("^Max length ([0-9]+)$"));
    const auto match = limit.match(note);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

class Translations : public ::testing::Test {
protected:
    // Registers the translation resources once before the first test. Every resource read in this
    // suite depends on it.
    static void SetUpTestSuite() { ConnectLayout::initTranslationResources(); }
};

// Checks each file's bytes: byte order mark, valid UTF-8, no line or paragraph separators, one
// JSON object with string values only. It then compares the scanner's view with Qt's parser.
TEST_F(Translations, EveryFileIsOneStrictObjectOfStrings)
{
    for (const Language& language : kLanguages) {
        const QString code = codeOf(language);
        SCOPED_TRACE(code.toStdString());
        const QByteArray raw = readResource(code);
        // An ASSERT inside the loop ends the whole test, so the languages after a broken one are
        // not checked in that run.
        ASSERT_FALSE(raw.isEmpty());
        // The mark is required on every file except English, where it is forbidden.
        EXPECT_EQ(raw.startsWith(kBom), code != QStringLiteral("en"));
        const QByteArray body = withoutBom(raw);
        EXPECT_FALSE(body.startsWith(kBom));

        // The converter state counts byte sequences that are not valid UTF-8, so a stray Latin-1
        // byte makes invalidChars non-zero.
        QTextCodec::ConverterState state;
        const QString text =
            QTextCodec::codecForName("UTF-8")->toUnicode(body.constData(), body.size(), &state);
        EXPECT_EQ(state.invalidChars, 0);
        // Legal in JSON, but a line end for the script engine that reads the files.
        EXPECT_FALSE(text.contains(QChar(0x2028)) || text.contains(QChar(0x2029)));

        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(body, &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        ASSERT_TRUE(document.isObject());
        const QJsonObject object = document.object();
        for (auto it = object.begin(); it != object.end(); ++it)
            EXPECT_TRUE(it.value().isString()) << it.key().toStdString();

        ASSERT_FALSE(file(code).members.empty());
        // Both sides fold repeated keys into one entry, so this compares counts of distinct keys,
        // not member counts.
        EXPECT_EQ(file(code).values.size(), object.size());
        // Of a repeated key QJsonDocument keeps one value, not necessarily the later.
        for (auto it = object.begin(); it != object.end(); ++it) {
            // Only the two notes known to repeat are skipped; any other repeated key must still
            // agree with whichever value Qt kept.
            if (!kRepeatedNotes.count(it.key())) {
                EXPECT_EQ(file(code).values.value(it.key()), it.value().toString());
            }
        }
    }
}

TEST_F(Translations, EnglishHoldsExactlyTheTextKeysAndTheirNotes)
{
    QStringList expected;
    const std::set<QString> withoutNote(std::begin(kWithoutNote), std::end(kWithoutNote));
    // Appends the text key and, unless it is listed in kWithoutNote, its "_comment" note.
    auto add = [&](const char* key) {
        const QString text = QString::fromLatin1(key);
        expected.append(text);
        if (!withoutNote.count(text))
            expected.append(text + QStringLiteral("_comment"));
    };
    for (const char* key : kTextKeys)
        add(key);
    for (const char* key : kAddedTextKeys)
        add(key);
    // The group counts in kTextKeys add up to 241. This pins the array against an entry being
    // dropped or duplicated by accident.
    EXPECT_EQ(std::size(kTextKeys), 241u);
    EXPECT_EQ(expected.size(), 491);

    const KeyValueList& members = file(QStringLiteral("en")).members;
    QStringList keys;
    std::map<QString, int> occurrences;
    // Keeps each key once, at its first appearance, and counts every occurrence for the repeat
    // check below.
    for (const auto& [key, value] : members) {
        if (!keys.contains(key))
            keys.append(key);
        ++occurrences[key];
    }
    // Both lists are sorted, so this checks the set of keys; order is left to the key-sequence
    // test.
    keys.sort();
    expected.sort();
    EXPECT_EQ(keys, expected);

    std::map<QString, int> repeated;
    for (const auto& [key, count] : occurrences)
        if (count > 1)
            repeated[key] = count;
    // Exactly these two notes may appear twice. A third repeated key, or a third copy of one of
    // them, fails.
    const std::map<QString, int> twice{{QStringLiteral("button_help_tooltip_comment"), 2},
                                       {QStringLiteral("devicelist_notcavailable_comment"), 2}};
    EXPECT_EQ(repeated, twice);
    // The value kept for a repeated note must be the later "Max length 100".
    for (const auto& [key, value] : kRepeatedNotes)
        EXPECT_EQ(file(QStringLiteral("en")).values.value(key), value);
}

// Whole member lists are compared, repeats included, so every file must repeat the same two notes
// at the same positions as English.
TEST_F(Translations, EveryFileHasTheEnglishKeySequence)
{
    QStringList english;
    for (const auto& [key, value] : file(QStringLiteral("en")).members)
        english.append(key);
    for (const Language& language : kLanguages) {
        QStringList keys;
        for (const auto& [key, value] : file(codeOf(language)).members)
            keys.append(key);
        EXPECT_EQ(keys, english) << language.code;
    }
}

// A missing LANG_CODE yields an empty string and fails against the file's code.
TEST_F(Translations, LangCodeIsTheFilesCode)
{
    for (const Language& language : kLanguages)
        EXPECT_EQ(file(codeOf(language)).values.value(QStringLiteral("LANG_CODE")),
                  codeOf(language));
}

TEST_F(Translations, SharedValuesAreTheSameEverywhere)
{
    for (const Language& language : kLanguages) {
        // Each shared constant and language name must match byte for byte in every file, English
        // included.
        const File& f = file(codeOf(language));
        for (const auto& [key, value] : kShared)
            EXPECT_EQ(f.values.value(key), value) << language.code << " " << key.toStdString();
        // Translator notes are written in English for every language.
        for (const auto& [key, value] : file(QStringLiteral("en")).members) {
            if (isNote(key)) {
                EXPECT_EQ(f.values.value(key), file(QStringLiteral("en")).values.value(key))
                    << language.code << " " << key.toStdString();
            }
        }
    }
    // These English texts must stay exactly as listed; changing one means changing this table with
    // it.
    for (const auto& [key, value] : kEnglishExact)
        EXPECT_EQ(file(QStringLiteral("en")).values.value(key), value) << key.toStdString();
}

TEST_F(Translations, EveryTextKeepsTheEnglishPlaceholders)
{
    const File& english = file(QStringLiteral("en"));
    // Repeats are kept, so this text carries two separate [NUMBER] marks.
    EXPECT_EQ(placeholders(english.values.value(QStringLiteral("ktupdate_downloading"))),
              QStringList({QStringLiteral("[NUMBER]"), QStringLiteral("[NUMBER]")}));
    // Every placeholder the English texts may use; a mark outside this set fails for its key.
    const QSet<QString> known{
        QStringLiteral("[APPNAME]"),         QStringLiteral("[WEBSERVICENAME]"),
        QStringLiteral("[WEBSERVICEURL]"),   QStringLiteral("[COMPANYURL]"),
        QStringLiteral("[APPHELPURL]"),      QStringLiteral("[APPDOWNLOADURL]"),
        QStringLiteral("[CUSTOMERCAREURL]"), QStringLiteral("[DEVICENAME]"),
        QStringLiteral("[LEVEL]"),           QStringLiteral("[NUMBER]"),
        QStringLiteral("[FOLDER]"),          QStringLiteral("%0")};
    for (const auto& [key, value] : english.members)
        for (const QString& mark : placeholders(value))
            EXPECT_TRUE(known.contains(mark)) << key.toStdString() << " " << mark.toStdString();

    // The customer-care constant is a script: it only works as a quoted onclick value.
    static const QRegularExpression careLink(QStringLiteral("onclick=\"\\[CUSTOMERCAREURL\\]\""));
    // For each language and each English text key, the marks must match English exactly, and every
    // [CUSTOMERCAREURL] must sit inside onclick="…".
    for (const Language& language : kLanguages) {
        const File& f = file(codeOf(language));
        for (const auto& [key, value] : english.members) {
            if (isNote(key))
                continue;
            // A key missing from the translation reads as an empty string. Its placeholder list is
            // then empty and fails wherever English has marks.
            const QString text = f.values.value(key);
            EXPECT_EQ(placeholders(text), placeholders(value))
                << language.code << " " << key.toStdString();
            // The quoted onclick count must equal the total count, so one bare [CUSTOMERCAREURL]
            // in running text makes them differ by one.
            EXPECT_EQ(text.count(careLink), text.count(QStringLiteral("[CUSTOMERCAREURL]")))
                << language.code << " " << key.toStdString();
        }
    }
}

TEST_F(Translations, EveryTextFitsItsNote)
{
    // Markup does not count toward a limit: "<b>Sync</b>" measures 4 characters after the tags are
    // removed.
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    // The only two note texts accepted without a numeric limit.
    const QSet<QString> unlimited{QStringLiteral("Context menu text. No max length."),
                                  QStringLiteral("Taskbar tooltip text. No max length.")};
    const File& english = file(QStringLiteral("en"));
    for (const auto& [key, note] : english.members) {
        if (!isNote(key))
            continue;
        const QString value = english.values.value(key);
        // Each English note must give a positive limit or be one of the two unlimited texts. A
        // misspelled "Max length" line fails here instead of silently disabling the length check.
        EXPECT_TRUE(maxLength(value) > 0 || unlimited.contains(value)) << key.toStdString();
    }
    for (const Language& language : kLanguages) {
        const File& f = file(codeOf(language));
        for (const auto& [key, value] : f.members) {
            if (isNote(key))
                continue;
            // The limit comes from the same file's note, taking the later copy of a repeated note.
            // Since notes must equal English's, every language gets the English limits.
            const int limit = maxLength(f.values.value(key + QStringLiteral("_comment")));
            if (limit < 0)
                continue;
            QString shown = f.values.value(key);
            shown.remove(tag);
            // QString::size counts UTF-16 code units, so a character outside the Basic
            // Multilingual Plane counts as two.
            EXPECT_LE(shown.size(), limit)
                << language.code << " " << key.toStdString() << ": " << shown.toStdString();
        }
    }
}

TEST_F(Translations, NoTranslationKeepsAnEnglishTextUnlessListed)
{
    const File& english = file(QStringLiteral("en"));
    for (const Language& language : kLanguages) {
        const QString code = codeOf(language);
        if (code == QStringLiteral("en"))
            continue;
        const File& f = file(code);
        for (const auto& [key, value] : english.members) {
            // Notes, shared constants and LANG_CODE are compared elsewhere, so they are exempt
            // here.
            if (isNote(key) || kShared.count(key) || key == QStringLiteral("LANG_CODE"))
                continue;
            // Keys that are names everywhere, or listed for the language, must equal English;
            // every other key must differ from it.
            const bool same = f.values.value(key) == english.values.value(key);
            const bool allowed = kNamesEverywhere.count(key) || language.sameAsEnglish.count(key);
            EXPECT_EQ(same, allowed) << code.toStdString() << " " << key.toStdString() << ": "
                                     << f.values.value(key).toStdString();
        }
    }
}

TEST_F(Translations, ReviewedTextsSayWhatTheEnglishSays)
{
    // Each row gives language code, key and exact expected text; the strings are read as UTF-8 so
    // the umlaut in the German row compares correctly.
    for (const auto& row : kReviewed) {
        EXPECT_EQ(file(QString::fromUtf8(row[0])).values.value(QString::fromUtf8(row[1])),
                  QString::fromUtf8(row[2]))
            << row[0] << " " << row[1];
    }
}

TEST_F(Translations, NativeReaderSeesEveryKeyAndTheLaterNote)
{
    for (const Language& language : kLanguages) {
        // The program's own reader, fed the same resource, must see 491 keys and the same values
        // as the scanner, including the later note of each repeated pair.
        const QHash<QString, QString> table = Common::parseJSONFile(resourcePath(codeOf(language)));
        EXPECT_EQ(table.size(), 491) << language.code;
        EXPECT_EQ(table, file(codeOf(language)).values) << language.code;
        for (const auto& [key, value] : kRepeatedNotes)
            EXPECT_EQ(table.value(key), value) << language.code;
    }
}

TEST_F(Translations, BuiltInLanguagesAreTheEighteenFiles)
{
    // Runs the lookup from an empty temporary directory, then restores the old working directory
    // before any expectation, so a failed comparison does not leave the process in the temporary
    // directory.
    zarvo::test::temp_dir empty;
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(qpath(empty.path())));
    const QStringList codes = Common::getAvailableLangCodes();
    QDir::setCurrent(previous);

    QStringList expected;
    for (const Language& language : kLanguages)
        expected.append(codeOf(language));
    // A case-sensitive sort of the eighteen codes; all start with a lower-case letter, so "zh_CN"
    // comes last, after "tr".
    expected.sort(Qt::CaseSensitive);
    EXPECT_EQ(codes, expected);
}

TEST_F(Translations, TrayTextsAreFilledInEveryLanguage)
{
    const QHash<QString, QString> english =
        Common::parseJSONFile(resourcePath(QStringLiteral("en")));
    // getText fills placeholders from the table: "Zarvo [APPNAME]" becomes "Zarvo RavoSync" using
    // the shared APPNAME value.
    EXPECT_EQ(Common::getText(english, QStringLiteral("app_menu_state_idle")),
              QStringLiteral("Zarvo RavoSync"));
    for (const Language& language : kLanguages) {
        const QHash<QString, QString> table = Common::parseJSONFile(resourcePath(codeOf(language)));
        for (const char* key : kTrayKeys) {
            const QString text = Common::getText(table, QString::fromLatin1(key));
            // Every tray text must resolve to something non-empty, and no '[' may remain, so each
            // placeholder in these texts must get a value in every language.
            EXPECT_FALSE(text.isEmpty()) << language.code << " " << key;
            EXPECT_FALSE(text.contains(QLatin1Char('['))) << language.code << " " << key;
        }
    }
}

} // namespace
