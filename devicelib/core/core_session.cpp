/*
 * Implements the core session: each device operation runs inside device_operation, which takes the
 * device's interprocess lock without waiting, then the operation mutex, and calls the current
 * connection. If a link is lost, it moves current_ to another connection before rethrowing.
 * Connection bookkeeping runs under the operation mutex, and every change of current_ also takes
 * the cancel mutex, so cancel can read current_ without waiting for a transfer. Most members keep
 * the session alive with a scoped_hold, and release deletes it when the count reaches zero. File
 * paths are checked and normalised before any lock is taken.
 */
#include "devicelib/core/core_session.h"

#include "devicelib/core/connection.h"
#include "devicelib/core/hold_observer.h"
#include "devicelib/core/interprocess_mutex.h"
#include "devicelib/core/running_operations.h"
#include "devicelib/errors/errors.h"

#include <boost/filesystem/path.hpp>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <stdexcept>

namespace zarvo::core {

namespace {

// Incremented by each constructor and decremented by each destructor; live_sessions reads it.
std::atomic<std::size_t> sessions_alive{0};

// The device path of a file operation: absolute, normalised. Relative text is
// refused although normalisation alone would make it absolute.
boost::filesystem::path device_path(const std::string& text, const char* argument)
{
    if (text.empty() || text.front() != '/')
        throw invalid_parameter(argument);
    std::string normalised = zarvo::path::normalize(text);
    // The normalised text is checked again rather than relying on normalize to keep the leading
    // slash.
    if (normalised.empty() || normalised.front() != '/')
        throw invalid_parameter(argument);
    return boost::filesystem::path(normalised);
}

// Streams must leave failures to the connection, which tests their state as it
// transfers; a stream that would throw on its own is refused up front.
void check_stream(const std::ios& stream)
{
    // Any exception mask other than goodbit is refused; for example, a stream with
    // exceptions(failbit) raises stream_failure before any lock is taken.
    if (stream.exceptions() != std::ios_base::goodbit)
        throw stream_failure();
}

// out = a without b; true when that is not empty.
bool difference(const std::set<connection*>& a, const std::set<connection*>& b,
                std::set<connection*>& out)
{
    // set_difference needs sorted ranges; both sets iterate in pointer order, so they are. It
    // appends to out, so callers clear out first. For example, a={p,q} and b={q} give out={p} and
    // true.
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
    return !out.empty();
}

// A name the connection fills in; no answer means the link is gone.
std::string name_from(connection& c, bool (connection::*fill)(std::string&))
{
    std::string name;
    // fill is a member such as transport or family; a false return means no answer and becomes
    // link_lost.
    if (!(c.*fill)(name))
        throw link_lost();
    return name;
}

} // namespace

session::session(std::uint64_t device_id)
    : device_id_(device_id)
    , device_lock_(create_interprocess_mutex(device_id))
{
    ++sessions_alive;
}

session::~session()
{
    --sessions_alive;
}

std::size_t live_sessions()
{
    return sessions_alive;
}

void session::retain() noexcept
{
    holds_.fetch_add(1, std::memory_order_relaxed);
}

void session::release(const char* holder) noexcept
{
    // The address is saved before the hold can drop, so the observer can still be told which
    // session it was after deletion.
    const auto identity = reinterpret_cast<std::uintptr_t>(this);
    observe_hold(identity, holder, hold_moment::letting_go);
    // Whatever this holder did to the session happens before the deletion.
    if (holds_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete this;
        // After delete, only the saved number and holder are used; no member is touched.
        observe_hold(identity, holder, hold_moment::deleted);
    }
    // Every holder reports let_go, including the one that deleted, which reports it after deleted.
    observe_hold(identity, holder, hold_moment::let_go);
}

// The frame of every device operation: device lock (never waited for), then
// the operation mutex for the whole transfer. Whatever the connection throws
// passes unchanged; both are released in reverse order on every path. The
// operation counts as running, and holds the session, throughout: a system
// sleep waits for it, and the session outlives the frame.
template <typename Operation>
auto session::device_operation(const char* name, Operation&& operation)
{
    // Constructed first, so it is destroyed last, after both locks are released.
    const running_operation running(*this, name);
    // A null lock means opening failed in the constructor.
    if (!device_lock_)
        throw insufficient_permissions();
    // try_take counts another level when this thread already owns the lock and returns taken.
    // Another thread of this process gives held_here, and another process gives held_elsewhere.
    switch (device_lock_->try_take()) {
    case interprocess_mutex::attempt::taken:
        break;
    case interprocess_mutex::attempt::held_here:
        throw system_busy();
    case interprocess_mutex::attempt::held_elsewhere:
        throw system_busy(held_elsewhere_text);
    }
    // This releases one lock level. It is declared before the operation-mutex guard, so it runs
    // after that guard is destroyed.
    struct release_level {
        interprocess_mutex& lock;
        ~release_level() { lock.unlock(); }
    } release{*device_lock_};
    boost::lock_guard<boost::mutex> guard(operation_mutex_);
    try {
        // Only link_lost is caught; every other exception from the connection passes through
        // untouched.
        return operation();
    } catch (const link_lost&) {
        // The device may still be there over another link: the next
        // operation goes through that one, before the lost link is
        // withdrawn.
        if (current_ && connections_.size() > 1) {
            // current_ is read by cancel under the cancel mutex alone, so changing it needs that
            // mutex too.
            boost::lock_guard<boost::mutex> cancel_guard(cancel_mutex_);
            // The first other connection in pointer order is chosen. For example, with {A,B,C} and
            // B lost, current_ becomes A. The lost link stays in connections_ until
            // remove_connection.
            for (connection* other : connections_) {
                if (other != current_) {
                    current_ = other;
                    break;
                }
            }
        }
        // The original link_lost is rethrown after the switch.
        throw;
    }
}

template <typename Ask>
auto session::ask(connection* connection, Ask&& ask)
{
    // The hold comes before the mutex, so it ends after the mutex is released.
    const scoped_hold hold(*this, "connection question");
    if (!connection)
        throw session_expired();
    boost::lock_guard<boost::mutex> guard(operation_mutex_);
    // An empty set means the session is over, even for a non-null pointer; a pointer the session
    // does not know means that link is gone.
    if (connections_.empty())
        throw session_expired();
    if (connections_.count(connection) == 0)
        throw link_lost();
    // Runs under the operation mutex, so a question waits for any running device operation.
    return ask(*connection);
}

bool session::add_connection(connection* connection, bool make_current)
{
    boost::lock_guard<boost::mutex> guard(operation_mutex_);
    // The first connection becomes current whatever make_current says.
    const bool becomes_current = connections_.empty() || make_current;
    boost::lock_guard<boost::mutex> cancel_guard(cancel_mutex_);
    // Inserting a duplicate keeps a single entry; with make_current it still becomes current.
    auto inserted = connections_.insert(connection).first;
    if (becomes_current)
        current_ = *inserted;
    // True when the set holds exactly one connection, including a duplicate added to a one-entry
    // set.
    return connections_.size() == 1;
}

bool session::remove_connection(connection* connection)
{
    boost::lock_guard<boost::mutex> guard(operation_mutex_);
    auto found = connections_.find(connection);
    if (found == connections_.end())
        throw std::out_of_range("Connection does not belong to the session.");
    const bool was_current = current_ == connection;
    boost::lock_guard<boost::mutex> cancel_guard(cancel_mutex_);
    connections_.erase(found);
    if (was_current)
        current_ = connections_.empty() ? nullptr : *connections_.begin();
    return connections_.empty();
}

void session::wait_established()
{
    // The flag only ever goes from false to true, so a true read can return without the mutex.
    if (established_.load())
        return;
    boost::unique_lock<boost::mutex> guard(established_mutex_);
    // The loop absorbs spurious wake-ups. The flag is set under this same mutex, so a notification
    // cannot slip in between the check and the wait.
    while (!established_.load())
        established_condition_.wait(guard);
}

void session::set_established()
{
    const scoped_hold hold(*this, "set_established");
    boost::lock_guard<boost::mutex> guard(established_mutex_);
    established_.exchange(true);
    established_condition_.notify_all();
}

int session::query(int id, std::istream& parameters, std::iostream& result)
{
    // current() is called inside the frame, under the operation mutex; with no current connection
    // it raises session_expired.
    return device_operation("query", [&] { return current()->query(id, parameters, result); });
}

int session::notify(int id, std::istream& parameters)
{
    return device_operation("notify", [&] { return current()->notify(id, parameters); });
}

connection* session::current()
{
    // Takes no lock of its own; callers already hold the operation mutex.
    if (!current_)
        throw session_expired();
    return current_;
}

connection* session::current_connection()
{
    const scoped_hold hold(*this, "current_connection");
    boost::lock_guard<boost::mutex> guard(operation_mutex_);
    return current_;
}

void session::mark_registered()
{
    const scoped_hold hold(*this, "mark_registered");
    boost::lock_guard<boost::mutex> guard(operation_mutex_);
    for (connection* c : connections_)
        c->mark_registered();
}

bool session::end_unregistered_link()
{
    const scoped_hold hold(*this, "end_unregistered_link");
    // Under the operation mutex: the connection is not withdrawn meanwhile.
    boost::lock_guard<boost::mutex> guard(operation_mutex_);
    // With no link left, there is none to ask again: the failed read was
    // the link's last, however its end raced the caller here.
    return current_ == nullptr || current_->end_unregistered();
}

bool session::select_connection(connection*)
{
    const scoped_hold hold(*this, "select_connection");
    boost::lock_guard<boost::mutex> guard(operation_mutex_);
    boost::lock_guard<boost::mutex> cancel_guard(cancel_mutex_);
    return false;
}

void session::connections(std::set<connection*>& out)
{
    const scoped_hold hold(*this, "connections");
    out.clear();
    boost::lock_guard<boost::mutex> guard(operation_mutex_);
    out = connections_;
}

int session::connection_count()
{
    const scoped_hold hold(*this, "connection_count");
    boost::lock_guard<boost::mutex> guard(operation_mutex_);
    return static_cast<int>(connections_.size());
}

void session::snapshot(connection_snapshot& out)
{
    const scoped_hold hold(*this, "snapshot");
    // current and connections are copied under one lock, so they describe the same moment.
    out.connections.clear();
    boost::lock_guard<boost::mutex> guard(operation_mutex_);
    out.current = current_;
    out.connections = connections_;
}

bool session::added_connections(const std::set<connection*>& known, std::set<connection*>& out)
{
    const scoped_hold hold(*this, "added_connections");
    out.clear();
    boost::lock_guard<boost::mutex> guard(operation_mutex_);
    // Connections present now but not in known.
    return difference(connections_, known, out);
}

bool session::removed_connections(const std::set<connection*>& known, std::set<connection*>& out)
{
    const scoped_hold hold(*this, "removed_connections");
    out.clear();
    boost::lock_guard<boost::mutex> guard(operation_mutex_);
    // Connections in known that are gone now.
    return difference(known, connections_, out);
}

std::string session::transport(connection* connection)
{
    return ask(connection,
               [](core::connection& c) { return name_from(c, &connection::transport); });
}

bool session::has_connection(connection* connection)
{
    const scoped_hold hold(*this, "has_connection");
    boost::lock_guard<boost::mutex> guard(operation_mutex_);
    return connections_.count(connection) != 0;
}

connection* session::find_connection(const std::string& transport)
{
    const scoped_hold hold(*this, "find_connection");
    boost::lock_guard<boost::mutex> guard(operation_mutex_);
    std::string name;
    for (connection* c : connections_) {
        // Connections whose transport call fails are skipped. The first match in pointer order is
        // returned, and nullptr if there is none.
        if (c->transport(name) && name == transport)
            return c;
    }
    return nullptr;
}

std::string session::family(connection* connection)
{
    return ask(connection, [](core::connection& c) { return name_from(c, &connection::family); });
}

connection::placement_type session::placement(connection* connection)
{
    return ask(connection, [](core::connection& c) { return c.placement(); });
}

std::uint64_t session::device_id()
{
    const scoped_hold hold(*this, "device_id");
    // device_id_ is const, so no mutex is needed.
    return device_id_;
}

zarvo::disk_space session::disk_space()
{
    return device_operation("disk_space", [&] { return current()->disk_space(); });
}

bool session::fetch(const std::string& path, std::set<zarvo::entry>& out)
{
    // An invalid path raises invalid_parameter before the device lock is touched.
    const auto device = device_path(path, "path");
    return device_operation("fetch", [&] {
        connection* c = current();
        // out is cleared only once a current connection exists, inside the frame.
        out.clear();
        return c->fetch(device, out);
    });
}

bool session::create(const std::string& directory)
{
    const auto device = device_path(directory, "directory");
    return device_operation("create", [&] { return current()->create(device); });
}

void session::read(const std::string& file, std::ostream& out)
{
    const auto device = device_path(file, "file");
    check_stream(out);
    device_operation("read", [&] { current()->read(device, out); });
}

void session::write(const std::string& file, std::istream& in)
{
    const auto device = device_path(file, "file");
    check_stream(in);
    device_operation("write", [&] { current()->write(device, in); });
}

void session::merge(const std::string& file, std::istream& in)
{
    const auto device = device_path(file, "file");
    check_stream(in);
    device_operation("merge", [&] { current()->merge(device, in); });
}

bool session::remove(const std::string& path)
{
    const auto device = device_path(path, "path");
    return device_operation("remove", [&] { return current()->remove(device); });
}

void session::cancel()
{
    const scoped_hold hold(*this, "cancel");
    // Only the cancel mutex, not the operation mutex, so cancel can reach a connection while its
    // transfer runs.
    boost::lock_guard<boost::mutex> guard(cancel_mutex_);
    if (current_)
        current_->cancel();
}

bool session::ready()
{
    return device_operation("ready", [&] {
        if (connections_.empty())
            throw session_expired();
        // The minimum over all connections decides the result: {1,0} gives false, {1,-1} raises
        // device_busy, and all positive gives true.
        int readiness = 1;
        for (connection* c : connections_)
            readiness = std::min(readiness, c->readiness());
        if (readiness < 0)
            throw device_busy();
        return readiness > 0;
    });
}

} // namespace zarvo::core
