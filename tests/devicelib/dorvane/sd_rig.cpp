/*
 * Sets up a service-discovery driver against a fake DNS-SD library for tests. The constructor
 * resets the fake and builds the driver with the rig's poster. It installs a lookup that answers
 * only targets registered through map_target, always with the loopback address. Tests call
 * announce, or prepare alone, to register a name's resolve data and target mapping before the fake
 * announces it. finish destroys the driver before clearing the poster.
 */
#include "tests/devicelib/dorvane/sd_rig.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

namespace zarvo::test {

sd_rig::sd_rig()
{
    fake_dnssd::reset();
    driver = std::make_unique<dorvane::sd_driver>(&poster);
    driver->set_library_name(std::string("libdns_sd.so.1"));
    driver->set_lookup([this](const std::string& target, std::uint32_t interface_index,
                              sockaddr_in6& address) {
        // The lock pairs with the one in map_target, so targets_ is never read while a test is
        // adding a target.
        std::lock_guard<std::mutex> guard(mutex_);
        auto found = targets_.find(target);
        if (found == targets_.end())
            return false;
        address = sockaddr_in6{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_loopback;
        // A target mapped to interface_scope takes the index of the interface being looked up on;
        // any other mapped value is used as the scope id directly.
        address.sin6_scope_id = found->second == interface_scope ? interface_index : found->second;
        return true;
    });
    auto& bounds = driver->bounds();
    bounds.retry_pause = std::chrono::milliseconds(20);
    bounds.connect_timeout = std::chrono::milliseconds(5000);
    bounds.lookup_wait = std::chrono::milliseconds(2000);
    bounds.exchange.idle = std::chrono::milliseconds(5000);
    bounds.exchange.first_exchange = std::chrono::milliseconds(5000);
}

sd_rig::~sd_rig()
{
    finish();
}

void sd_rig::finish()
{
    // The driver goes first because it was built holding a pointer to poster.
    driver.reset();
    poster.clear();
}

void sd_rig::map_target(const std::string& target, std::uint32_t scope_id)
{
    std::lock_guard<std::mutex> guard(mutex_);
    targets_[target] = scope_id;
}

void sd_rig::prepare(const std::string& name, const net_device& device,
                     std::uint32_t interface_index, std::uint32_t scope_id)
{
    // The target is the name with ".local." appended, so "printer" becomes "printer.local.". The
    // same string is mapped and handed to the fake resolve.
    const std::string target = name + ".local.";
    map_target(target, scope_id);
    fake_dnssd::set_resolve(name, target, device.port(), interface_index);
}

void sd_rig::announce(const std::string& name, const net_device& device,
                      std::uint32_t interface_index)
{
    // The interface index doubles as the scope id.
    announce(name, device, interface_index, interface_index);
}

void sd_rig::announce(const std::string& name, const net_device& device,
                      std::uint32_t interface_index, std::uint32_t scope_id)
{
    prepare(name, device, interface_index, scope_id);
    fake_dnssd::announce(name, service_type, "local", interface_index);
}

std::string sd_rig::link_of(const net_device& device, std::uint32_t scope_id)
{
    // Builds the link the lookup yields. Port 8080 with scope 3 gives "[::1%3]:8080", while scope
    // 0 drops the suffix and gives "[::1]:8080".
    return "[::1" + (scope_id != 0 ? "%" + std::to_string(scope_id) : std::string()) +
           "]:" + std::to_string(device.port());
}

} // namespace zarvo::test
