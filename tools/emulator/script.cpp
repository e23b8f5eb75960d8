/*
 * Scripts how the emulator answers exchanges. A script holds rules, each with a match, a count,
 * and either a scripted reply or a shared stall. take gives the model the outcome of the first
 * rule whose count is not spent and whose match fits. A stall lets a test hold the model's thread
 * inside an exchange: hold counts each arrival and blocks, wait_reached lets the test wait for a
 * given count, and release frees every held and later arrival.
 */
#include "tools/emulator/script.h"

namespace zarvo::emulator {

const char* to_string(exchange_kind kind)
{
    switch (kind) {
    case exchange_kind::file_operation:
        return "file operation";
    case exchange_kind::query:
        return "query";
    case exchange_kind::host_notification:
        return "host notification";
    case exchange_kind::device_notification:
        return "device notification";
    }
    // Reached only for a value outside the listed kinds.
    return "?";
}

match match::file(command c, std::optional<std::string> path)
{
    return {exchange_kind::file_operation, static_cast<int>(c), std::move(path)};
}

match match::query(int id)
{
    return {exchange_kind::query, id, std::nullopt};
}

match match::notification(int id)
{
    return {exchange_kind::host_notification, id, std::nullopt};
}

bool match::matches(exchange_kind k, int c, const std::string& p) const
{
    return kind == k && code == c && (!path || *path == p);
}

void stall::release()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // released_ is never reset, so once released the stall lets every later hold through at
        // once.
        released_ = true;
    }
    cond_.notify_all();
}

bool stall::wait_reached(int count, std::chrono::milliseconds limit) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_for(lock, limit, [&] { return reached_ >= count; });
}

int stall::reached() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return reached_;
}

void stall::on_reached(std::function<void()> action)
{
    std::lock_guard<std::mutex> lock(mutex_);
    on_reached_ = std::move(action);
}

void stall::hold()
{
    std::function<void()> action;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++reached_;
        // Copied under the lock so a concurrent on_reached cannot change the action while it runs.
        action = on_reached_;
    }
    cond_.notify_all();
    // Outside the lock: the action may release the stall at once.
    if (action)
        action();
    std::unique_lock<std::mutex> lock(mutex_);
    cond_.wait(lock, [&] { return released_; });
}

void script::answer(const match& m, int code, int times, std::optional<std::string> payload)
{
    rule r;
    r.when = m;
    r.remaining = times;
    r.scripted.answer = code;
    if (payload)
        r.scripted.payload = std::move(*payload);
    rules_.push_back(std::move(r));
}

void script::answer_after_acting(const match& m, int code, int times)
{
    answer(m, code, times, std::nullopt);
    // Relies on answer having just pushed this rule to the back of rules_.
    rules_.back().acts = true;
}

void script::add_stall(const match& m, std::shared_ptr<emulator::stall> s, int times)
{
    rule r;
    r.when = m;
    r.remaining = times;
    r.held = std::move(s);
    rules_.push_back(std::move(r));
}

script::outcome script::take(exchange_kind kind, int code, const std::string& path)
{
    for (auto& r : rules_) {
        // A remaining of 0 is spent. The value always (-1) is never counted down, so such a rule
        // matches for good.
        if (r.remaining == 0 || !r.when.matches(kind, code, path))
            continue;
        if (r.remaining > 0)
            --r.remaining;
        outcome out;
        if (r.held)
            out.stall = r.held;
        else
            out.scripted = r.scripted;
        out.acts = r.acts;
        return out;
    }
    return {};
}

void script::clear()
{
    // Release comes before clearing, so threads held by a stall that is about to be dropped are
    // not left waiting.
    release_all();
    rules_.clear();
}

void script::release_all()
{
    for (auto& r : rules_)
        if (r.held)
            r.held->release();
}

} // namespace zarvo::emulator
