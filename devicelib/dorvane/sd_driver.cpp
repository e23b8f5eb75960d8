#include "devicelib/dorvane/sd_driver.h"

#include <mutex>

namespace zarvo::dorvane {

class sd_driver::relay : public zftp_client_observer::zftp_client_disconnection_observer {
public:
    explicit relay(sd_driver* driver)
        : driver_(driver)
    {
    }
    void disconnected(zftp_client* client) override
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (driver_ != nullptr)
            driver_->disconnected(client);
    }
    void released(zftp_client* client) override
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (driver_ != nullptr)
            driver_->released(client);
    }
    void revoke()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        driver_ = nullptr;
    }

private:
    std::mutex mutex_;
    sd_driver* driver_;
};

sd_driver::sd_driver(core::connection_poster* poster)
    : poster_(poster ? poster : &core::core_poster())
    , relay_(new relay(this))
    , drops_(bounds_)
    , links_(bounds_, *poster_, drops_, wake_, stop_)
    , attempts_(bounds_, links_, drops_, *relay_, wake_, stop_)
    , front_(bounds_, attempts_, links_, drops_, wake_, stop_)
{
}

sd_driver::~sd_driver()
{
    if (front_.running())
        end_discovery();
    front_.drop(false);
    links_.forget_all();
    relay_->revoke();
    // A client published once may still be alive at the core, and may report
    // its link through the relay: the relay stays (the engine deletes its
    // drivers at process exit only).
    if (!links_.published_any())
        delete relay_;
}

void sd_driver::start()
{
    if (front_.running())
        return;
    if (!front_.load(library_name_ ? *library_name_ : platform::default_dnssd_library_name()))
        return; // idle: USB devices only
    stop_.reset();
    wake_.reset();
    if (lookup_)
        attempts_.set_lookup(lookup_);
    else
        attempts_.set_lookup([this](const std::string& target, std::uint32_t interface_index,
                                    sockaddr_in6& address) {
            return front_.lookup(target, interface_index, address);
        });
    front_.start();
    attempts_.start();
}

void sd_driver::stop()
{
    if (!front_.running())
        return;
    end_discovery();
    links_.withdraw_all();
    drops_.clear();
    // The library stays loaded; the next start looks it up again.
    front_.drop(true);
}

void sd_driver::end_discovery()
{
    // The devices being identified are cancelled as the stop is set: their
    // greeting waits and file reads end, and they are never published.
    stop_.set();
    front_.join();
    attempts_.stop();
}

void sd_driver::disconnected(zftp_client* client)
{
    if (attempts_.lost_while_identifying(client))
        return;
    // Its room is free once the core has deleted the client (released).
    links_.ended(client);
}

void sd_driver::released(zftp_client* client)
{
    if (links_.released(client))
        attempts_.room_freed();
}

int sd_driver::create_server_connection_ipv6(const sockaddr_in6& address,
                                             std::uint32_t interface_index)
{
    const int result = attempts_.connect_device(address, interface_index, std::string());
    return result == sd_link_table::link_busy ? -2 : result;
}

core::driver* create_sd_driver()
{
    return new sd_driver;
}

} // namespace zarvo::dorvane
