// The bridge's raw-data reads from the fake web service on loopback, over
// TLS through its proxy: a round of 20 reads of 2 KiB one after the other,
// as a sync's phases read protocol buffers, timed per read, with the stub
// page judging every answer. What a connection costs shows here.
#include "bench/app/app_bench_env.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <benchmark/benchmark.h>

namespace {

using RavoSync::Bench::BenchWindow;
using RavoSync::Bench::dispatchUntil;

const QString protobufType = QStringLiteral("application/x-protobuf");

// The stub page of the window, judging as the page library does.
bool pageReady(BenchWindow& window)
{
    window.bridge()->loadPage(QStringLiteral("qrc:/resources/test/ui/index.html"));
    if (!dispatchUntil([&] {
            return window
                .js(QStringLiteral("typeof Stub !== 'undefined' && typeof JSObject !== "
                                   "'undefined' && !JSObject.SLOT_isPageOnItsWayOut()"))
                .toBool();
        }))
        return false;
    window.js(QStringLiteral("App.Common.parseRemoteReply = function (s) {"
                             " return s >= 200 && s < 400 && s !== 305; };"));
    return true;
}

void BM_WebReads2KiB(benchmark::State& state)
{
    RavoSync::Test::FakeWeb* web = RavoSync::Bench::fakeWeb();
    if (!web) {
        state.SkipWithError("the fake web service did not start");
        return;
    }
    QJsonArray routes = RavoSync::Test::FakeWeb::webServiceRoutes();
    routes.prepend(QJsonObject{
        {QStringLiteral("path"), QStringLiteral("/v2/bench/read")},
        {QStringLiteral("bodySize"), 2048},
        {QStringLiteral("headers"), QJsonObject{{QStringLiteral("Content-Type"), protobufType}}}});
    web->setRoutes(routes);
    BenchWindow window;
    if (!pageReady(window)) {
        state.SkipWithError("the stub page did not start");
        return;
    }
    JsObject* bridge = window.bridge();
    constexpr int reads = 20;
    for (auto _ : state) {
        QSignalSpy read(bridge, &JsObject::SIGNAL_fileRead);
        QSignalSpy failed(bridge, &JsObject::SIGNAL_fail);
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < reads; ++i) {
            bridge->SLOT_readBinaryFromRemote(
                QStringLiteral("https://content.ravo.test/v2/bench/read"), QStringLiteral("GET"),
                protobufType, false, QStringLiteral("false"));
            if (!dispatchUntil([&] { return read.size() + failed.size() > i; }) ||
                !failed.isEmpty()) {
                state.SkipWithError("a read failed");
                return;
            }
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9 / reads);
    }
    web->setRoutes(RavoSync::Test::FakeWeb::webServiceRoutes());
}
BENCHMARK(BM_WebReads2KiB)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
