// How long the program's end takes with many sync windows open: the
// controller is deleted (as main does once the event dispatch has ended)
// with one window per device, each showing the main page of the fake
// content server, its shell started.
#include "app/bridge/jsobject.h"
#include "app/controller/connect_client_main.h"
#include "app/synchronizer/data_synchronizer.h"
#include "app/windows/web_view.h"
#include "bench/app/app_bench_env.h"
#include "connectlib/common/common.h"
#include "tests/app/support/fake_provider.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

using RavoSync::Bench::dispatchUntil;

ConnectLib::TCData device(quint64 id)
{
    return ConnectLib::TCData(id, QStringLiteral("watch"), QStringLiteral("Zarvo V800"), true,
                              QStringLiteral("HID"), QString(), QString(), QString(), QString(),
                              QString(), ConnectLib::OK);
}

// Whether the window's main page has started its shell and has no request
// open.
bool pageStarted(DataSynchronizer* window)
{
    return window->bridge()
        ->webView()
        ->page()
        ->mainFrame()
        ->evaluateJavaScript(QStringLiteral("typeof smain !== 'undefined' && smain !== null && "
                                            "typeof jQuery !== 'undefined' && "
                                            "jQuery.active === 0"))
        .toBool();
}

void BM_QuitWithWindowsOpen(benchmark::State& state)
{
    if (!RavoSync::Bench::fakeWeb()) {
        state.SkipWithError("the fake web service did not start");
        return;
    }
    // Past its first use: no window opens by itself.
    ConnectLib::Common::setSettingsValue(QStringLiteral("secondtimeuse"), QStringLiteral("1"));
    // The controller sets the proxy from its settings: the fake service's.
    ConnectLib::Common::setSettingsValue(QStringLiteral("proxytype"), QStringLiteral("2"));
    ConnectLib::Common::setSettingsValue(QStringLiteral("proxyname"), QStringLiteral("::1"));
    ConnectLib::Common::setSettingsValue(QStringLiteral("proxyport"),
                                         QString::number(RavoSync::Bench::fakeWeb()->port()));
    ConnectClientMain::setProviderFactory([](QObject* parent) -> QObject* {
        auto* provider = new RavoSync::Test::FakeProvider;
        provider->setParent(parent);
        return provider;
    });
    // The machine's provider again for whatever runs next, on every way out.
    const std::shared_ptr<void> factoryBack(
        nullptr, [](void*) { ConnectClientMain::setProviderFactory(nullptr); });
    const int windows = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto controller = std::make_unique<ConnectClientMain>();
        auto* provider = controller->findChild<RavoSync::Test::FakeProvider*>();
        for (int i = 0; i < windows; ++i)
            emit provider->SIGNAL_TCAppeared(device(0x4000 + quint64(i)));
        const QList<DataSynchronizer*> open = controller->synchronizers();
        if (open.size() != windows) {
            state.SkipWithError("not one window per device");
            return;
        }
        if (!dispatchUntil(
                [&] {
                    for (DataSynchronizer* window : open) {
                        if (!pageStarted(window))
                            return false;
                    }
                    return true;
                },
                120000)) {
            state.SkipWithError("the pages did not start");
            return;
        }
        state.ResumeTiming();

        QElapsedTimer clock;
        clock.start();
        ConnectClientMain::endProgram(std::move(controller));
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);

        state.PauseTiming();
        // What the end left for the dispatch goes before the next round.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        QWebSettings::clearMemoryCaches();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_QuitWithWindowsOpen)
    ->ArgName("windows")
    ->Arg(1)
    ->Arg(6)
    ->Arg(24)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
