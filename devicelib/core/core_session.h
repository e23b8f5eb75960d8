#pragma once

#include "devicelib/core/pending_events.h"
#include "devicelib/core/session.h"
#include "devicelib/core/types.h"

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace zarvo::core {

class interprocess_mutex;

// The live state of one device: its connections, the current one through
// which every device operation runs, and the device's cross-process lock.
//
// Its life is counted (session_hold.h): the creator's reference, given up
// with release(), and one per holder. Every public member holds the session
// for its whole call, outside its mutexes; the last holder deletes it.
//
// Lock order: device lock, then the operation mutex, then the cancel mutex.
// The operation mutex is held for the whole of a device operation; the cancel
// mutex alone guards the current connection for cancel and for the release of
// a session lock holder, which must never wait for a running transfer.
class session final : public zarvo::session {
public:
    // Opens the device lock; without it (opening failed) every operation that
    // needs it raises zarvo::insufficient_permissions. A lock object held or
    // closed by another program or user is zarvo::system_busy with
    // core::held_elsewhere_text instead (create_interprocess_mutex).
    explicit session(std::uint64_t device_id);
    // Waits for nothing: it runs when the last holder lets go, after the
    // core's notification threads on it have ended. The device lock's object
    // goes with it, unless another program holds it (interprocess_mutex).
    ~session() override;

    // One more holder. Only while the caller knows the session alive: it
    // holds it already, or the core's reference stands (session_hold.h).
    void retain() noexcept;
    // A holder lets go, holder naming it for the hold observer; the last one
    // deletes the session. Never under a mutex of the session.
    void release(const char* holder) noexcept;

    session(const session&) = delete;
    session& operator=(const session&) = delete;

    // Core entry points, called on the engine thread.
    bool add_connection(connection* connection, bool make_current);
    bool remove_connection(connection* connection);
    // Returns once the session is established; the wait is a Boost
    // interruption point wherever interruption is enabled.
    void wait_established();
    // The notification threads the core runs for this session; changed only
    // on the engine thread. The session never touches the threads.
    thread_set& threads() { return threads_; }
    // The device events waiting for each listener; changed only on the
    // engine thread (the entries themselves are shared with their thread).
    std::map<zarvo::listener*, std::shared_ptr<pending_events>>& events() { return events_; }

    // Raw device exchanges under the device operation frame; they return the
    // device's answer code.
    int query(int id, std::istream& parameters, std::iostream& result);
    int notify(int id, std::istream& parameters);

    // For zarvo::session_lock.
    interprocess_mutex* device_lock() const { return device_lock_.get(); }
    std::atomic<std::uint32_t>& lock_level() { return lock_level_; }
    boost::mutex& cancel_mutex() { return cancel_mutex_; }
    // The current connection; only with the cancel mutex held.
    connection* current_for_cancel() const { return current_; }

    connection* current_connection() override;
    bool select_connection(connection* connection) override;
    void connections(std::set<connection*>& out) override;
    int connection_count() override;
    void snapshot(connection_snapshot& out) override;
    bool added_connections(const std::set<connection*>& known, std::set<connection*>& out) override;
    bool removed_connections(const std::set<connection*>& known,
                             std::set<connection*>& out) override;
    std::string transport(connection* connection) override;
    bool has_connection(connection* connection) override;
    connection* find_connection(const std::string& transport) override;
    std::string family(connection* connection) override;
    connection::placement_type placement(connection* connection) override;
    std::uint64_t device_id() override;
    zarvo::disk_space disk_space() override;
    bool fetch(const std::string& path, std::set<zarvo::entry>& out) override;
    bool create(const std::string& directory) override;
    void read(const std::string& file, std::ostream& out) override;
    void write(const std::string& file, std::istream& in) override;
    void merge(const std::string& file, std::istream& in) override;
    bool remove(const std::string& path) override;
    void cancel() override;
    bool ready() override;
    void set_established() override;
    void mark_registered() override;
    bool end_unregistered_link() override;

private:
    template <typename Operation>
    auto device_operation(const char* name, Operation&& operation);
    template <typename Ask>
    auto ask(connection* connection, Ask&& ask);
    // The current connection, or zarvo::session_expired; operation mutex held.
    connection* current();

    const std::uint64_t device_id_;
    // The creator's reference and one per holder.
    std::atomic<std::size_t> holds_{1};
    thread_set threads_;
    std::map<zarvo::listener*, std::shared_ptr<pending_events>> events_;
    std::set<connection*> connections_;
    connection* current_ = nullptr;
    boost::mutex operation_mutex_;
    std::unique_ptr<interprocess_mutex> device_lock_;
    // Read by session_lock observers while the holding thread changes it.
    std::atomic<std::uint32_t> lock_level_{0};
    boost::mutex cancel_mutex_;
    std::atomic<bool> established_{false};
    // Its own mutex: a wait for established must not queue behind a device
    // operation, which may take up to its time-out.
    boost::mutex established_mutex_;
    boost::condition_variable established_condition_;
};

// How many sessions exist (made and not yet deleted).
std::size_t live_sessions();

// Holds s for its own life: the frame of a session member, outermost, so that
// the hold ends after every lock the member took.
class scoped_hold {
public:
    scoped_hold(session& s, const char* holder) noexcept
        : session_(s)
        , holder_(holder)
    {
        session_.retain();
    }
    ~scoped_hold() { session_.release(holder_); }
    scoped_hold(const scoped_hold&) = delete;
    scoped_hold& operator=(const scoped_hold&) = delete;

private:
    session& session_;
    const char* holder_;
};

} // namespace zarvo::core
