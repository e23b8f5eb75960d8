// The translation file reader on any bytes: it returns, whatever the file
// holds (a program included), and it keeps no more properties than the
// file names.
#include "connectlib/common/common.h"

#include <QCoreApplication>
#include <QFile>
#include <QScriptEngine>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

// The first script engine of the process fills a few tables of the script
// library that live as long as the process; those allocations are made
// inside QScriptEngine's constructor, which calls none of our code, so they
// are matched by that frame alone. A match on the whole library would also
// hide a leak of ours in a function the engine calls (the ctest entry
// fuzz.translation_file.project_leak_reported shows it is reported). Qt's
// JSON parser loses the first value of a repeated key when that value is an
// object or an array (plain Qt does the same); the reader must still take
// such a file, the later value winning.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:QScriptEngine::QScriptEngine\n"
           "leak:QJsonDocument::fromJson\n";
}

// Qt is built without frame pointers: the quick unwinder ends inside Qt, so
// an allocation's stack would never reach QJsonDocument::fromJson or
// QScriptEngine's constructor.
extern "C" const char* __lsan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

#ifdef RAVO_FUZZ_PROJECT_LEAK
// The leak check's variant: a function of ours, called by the script
// engine, that loses what it allocates. LeakSanitizer must report it
// through the suppressions above.
namespace {
char* volatile g_lost = nullptr;

QScriptValue leakFromScriptCallback(QScriptContext*, QScriptEngine*)
{
    g_lost = new char[48];
    g_lost = nullptr;
    return QScriptValue();
}

void leakThroughTheEngine()
{
    QScriptEngine engine;
    engine.globalObject().setProperty(QStringLiteral("lose"),
                                      engine.newFunction(leakFromScriptCallback));
    engine.evaluate(QStringLiteral("lose()"));
}
} // namespace
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The script engine needs an application object, as in the program.
    static int argc = 1;
    static char name[] = "fuzz_translation_file";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir dir;
    if (!dir.isValid())
        std::abort();
    const QString path = dir.filePath(QStringLiteral("translations_xx.json"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    const QHash<QString, QString> table = ConnectLib::Common::parseJSONFile(path);
    // Every property needs its colon.
    if (table.size() >
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size)).count(':'))
        std::abort();
#ifdef RAVO_FUZZ_PROJECT_LEAK
    leakThroughTheEngine();
#endif
    return 0;
}
