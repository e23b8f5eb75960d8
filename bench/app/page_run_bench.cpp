// What the page's runs cost every page load: the evaluation of page_run.js
// and its jQuery patch, page_run_jquery.js, in a fresh document of a sync
// window (jQuery, the page library's bridge helper and the bridge itself in
// place, as in the main page), timed as the user interface thread's CPU
// time. The wall time and the number of handler properties the runs took
// over show as counters.
#include "bench/app/app_bench_env.h"

#include <QFile>
#include <QWebFrame>
#include <QWebView>
#include <benchmark/benchmark.h>

#include <ctime>

namespace {

using RavoSync::Bench::BenchWindow;
using RavoSync::Bench::dispatchUntil;

// The head of the main page up to the runs' script.
const QLatin1String hostPage("<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
                             "<script src=\"../lib/jquery.min.js\"></script>"
                             "<script>var App = {};</script>"
                             "<script src=\"../bridge.js\"></script>"
                             "</head><body><div id=\"mainpage\"></div></body></html>");

double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double wallSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// A fresh document of the window, ready for the runs' script.
bool freshDocument(BenchWindow& window)
{
    window.bridge()->webView()->setHtml(hostPage,
                                        QUrl(QStringLiteral("qrc:/resources/ui/bench.html")));
    return dispatchUntil([&] {
        return window
            .js(QStringLiteral("typeof jQuery !== 'undefined' && typeof App.bridge === 'object' "
                               "&& typeof JSObject !== 'undefined' && document.readyState === "
                               "'complete'"))
            .toBool();
    });
}

// How many handler properties of the window and of its interfaces the runs
// own.
const QLatin1String countOwnedHandlers(
    "(function () {"
    " var holders = [window];"
    " Object.getOwnPropertyNames(window).forEach(function (name) {"
    "  var value = null;"
    "  try { value = window[name]; } catch (e) { value = null; }"
    "  if (typeof value === 'function' && value.prototype) holders.push(value.prototype);"
    " });"
    " var owned = 0;"
    " holders.forEach(function (holder) {"
    "  Object.getOwnPropertyNames(holder).forEach(function (key) {"
    "   var d = /^on[a-z]/.test(key) && Object.getOwnPropertyDescriptor(holder, key);"
    "   if (d && d.set && d.set.pageRunOwned) ++owned;"
    "  });"
    " });"
    " return owned;"
    "}())");

// The runs' scripts in the order the main page loads them.
QString runScripts()
{
    QString script;
    for (const QString& name :
         {QStringLiteral("page_run.js"), QStringLiteral("page_run_jquery.js")}) {
        QFile file(QStringLiteral(":/resources/") + name);
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        script += QString::fromUtf8(file.readAll()) + QLatin1Char('\n');
    }
    return script;
}

void BM_PageRunEvaluation(benchmark::State& state)
{
    const QString script = runScripts();
    if (script.isEmpty()) {
        state.SkipWithError("no built-in page_run.js or page_run_jquery.js");
        return;
    }
    BenchWindow window;
    double wall = 0;
    for (auto _ : state) {
        if (!freshDocument(window)) {
            state.SkipWithError("the host document did not load");
            return;
        }
        const double cpuStart = threadSeconds();
        const double wallStart = wallSeconds();
        window.frame()->evaluateJavaScript(script);
        state.SetIterationTime(threadSeconds() - cpuStart);
        wall += wallSeconds() - wallStart;
        if (!window
                 .js(QStringLiteral("typeof App.Run === 'function' && "
                                    "typeof App.Run.prototype.ajax === 'function'"))
                 .toBool()) {
            state.SkipWithError("the runs' scripts did not set up the runs");
            return;
        }
    }
    state.counters["wall_ms"] = benchmark::Counter(wall * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["handler_properties"] = window.js(countOwnedHandlers).toInt();
}
BENCHMARK(BM_PageRunEvaluation)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
