#pragma once

// A worker on its own thread, what it emits, and what the log receives.

#include "connectlib/logging/logger.h"
#include "connectlib/worker/tc_worker.h"
#include "tests/connectlib/support/log_lines.h"
#include "tests/support/latch.h"

#include <QMetaObject>
#include <QStringList>
#include <QThread>
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

namespace ConnectLib::Test {

// The disk-space value that stands for no answer.
constexpr quint64 allOnes = ~quint64(0);

// Every emission of one worker signal, recorded on the emitting thread.
template <typename... Args>
class SignalLog {
public:
    using Item = std::tuple<std::decay_t<Args>...>;

    SignalLog(TCWorker* worker, void (TCWorker::*signal)(Args...))
        : m_connection(QObject::connect(worker, signal, [this](Args... args) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_items.emplace_back(args...);
            m_changed.notify_all();
        }))
    {
    }
    ~SignalLog() { QObject::disconnect(m_connection); }
    SignalLog(const SignalLog&) = delete;
    SignalLog& operator=(const SignalLog&) = delete;

    // The n-th emission (from 1); fails the test when it does not come.
    Item wait(std::size_t n = 1)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_changed.wait_for(lock, zarvo::test::latch::default_limit,
                                [&] { return m_items.size() >= n; })) {
            ADD_FAILURE() << "signal " << n << " never came";
            return Item();
        }
        return m_items.at(n - 1);
    }
    std::vector<Item> items() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_items;
    }
    std::size_t count() const { return items().size(); }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Item> m_items;
    QMetaObject::Connection m_connection;
};

template <typename... Args>
SignalLog(TCWorker*, void (TCWorker::*)(Args...)) -> SignalLog<Args...>;

// Owns a worker and the thread it runs on; the thread ends, and the worker is
// deleted, when this goes away.
class WorkerThread {
public:
    explicit WorkerThread(TCWorker* worker);
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    TCWorker* worker() const { return m_worker; }
    QThread& thread() { return m_thread; }

    // Queues f onto the worker's thread, as a queued slot call.
    template <typename F>
    void post(F f)
    {
        QMetaObject::invokeMethod(m_worker, std::move(f), Qt::QueuedConnection);
    }
    // Runs f on the worker's thread and waits for it.
    template <typename F>
    void run(F f)
    {
        QMetaObject::invokeMethod(m_worker, std::move(f), Qt::BlockingQueuedConnection);
    }

private:
    QThread m_thread;
    TCWorker* m_worker;
};

// Sends one request (request(worker) on the worker's thread) and returns the
// first emission of signal on that thread during that very call: a worker's
// slot answers on its own thread before it returns, so a late answer to an
// earlier request is never taken for this one's. A request under way is waited for however
// long a loaded machine makes it take (a hang is the test program's time-out);
// the worker must take it up within the latch's limit, and a request that
// ends without the signal fails the test at once.
template <typename... Args, typename Request>
std::tuple<std::decay_t<Args>...> ask(WorkerThread& thread, void (TCWorker::*signal)(Args...),
                                      Request request)
{
    using Item = std::tuple<std::decay_t<Args>...>;
    struct Reply {
        std::mutex mutex;
        std::condition_variable changed;
        bool started = false;
        bool finished = false;
        std::optional<Item> item;
    };
    const auto reply = std::make_shared<Reply>();
    TCWorker* worker = thread.worker();
    thread.post([worker, signal, request, reply] {
        {
            std::lock_guard<std::mutex> lock(reply->mutex);
            reply->started = true;
        }
        reply->changed.notify_all();
        std::optional<Item> first;
        QThread* const own = QThread::currentThread();
        const QMetaObject::Connection connection =
            QObject::connect(worker, signal, [&first, own](Args... args) {
                if (QThread::currentThread() == own && !first)
                    first.emplace(args...);
            });
        request(worker);
        QObject::disconnect(connection);
        {
            std::lock_guard<std::mutex> lock(reply->mutex);
            reply->item = std::move(first);
            reply->finished = true;
        }
        reply->changed.notify_all();
    });
    std::unique_lock<std::mutex> lock(reply->mutex);
    if (!reply->changed.wait_for(lock, zarvo::test::latch::default_limit,
                                 [&] { return reply->started; })) {
        ADD_FAILURE() << "the worker never took the request up";
        return Item();
    }
    reply->changed.wait(lock, [&] { return reply->finished; });
    if (!reply->item) {
        ADD_FAILURE() << "the request ended without its signal";
        return Item();
    }
    return *reply->item;
}

// The flags of a result, always its last argument.
template <typename... T>
CPStateFlags flagsOf(const std::tuple<T...>& result)
{
    return std::get<sizeof...(T) - 1>(result);
}

} // namespace ConnectLib::Test
