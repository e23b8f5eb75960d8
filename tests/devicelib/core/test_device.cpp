/*
 * Gives each test a device id built from a fixed top marker, the process id and a per-process
 * counter, and manages the lock object file under /dev/shm named after that id. The file is
 * removed when a test_device is made and again when it is destroyed. In between, the helpers plant
 * a sized object, exact bytes or a FIFO at that name, then check whether it exists or read it
 * back.
 */
#include "tests/devicelib/core/test_device.h"

#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace zarvo::test {

namespace {

std::uint64_t next_id()
{
    // Only the low 16 bits of the counter reach the id, so ids from one process repeat after 65536
    // devices.
    static std::atomic<std::uint32_t> counter{0};
    // A marker in the top bits keeps clear of real device ids; the pid makes
    // the id unique among running processes.
    return (std::uint64_t{0xC0DE} << 48) | (std::uint64_t(::getpid()) << 16) |
           (counter.fetch_add(1) & 0xFFFF);
}

} // namespace

test_device::test_device()
    : id_(next_id())
{
    ::unlink(shm_path().c_str());
}

test_device::~test_device()
{
    ::unlink(shm_path().c_str());
}

std::string test_device::shm_path() const
{
    return "/dev/shm/libzarvo2-session-" + std::to_string(id_);
}

void test_device::plant(std::size_t size, std::uint32_t state) const
{
    std::string content(size, '\0');
    // The state goes in low byte first; a size under 4 keeps only the low bytes that fit, and size
    // 0 leaves an empty object.
    for (std::size_t i = 0; i < 4 && i < size; ++i)
        content[i] = static_cast<char>(state >> (8 * i));
    plant_bytes(content);
}

void test_device::plant_bytes(const std::string& content) const
{
    std::ofstream out(shm_path(), std::ios::binary | std::ios::trunc);
    out << content;
}

void test_device::plant_fifo() const
{
    ::unlink(shm_path().c_str());
    ::mkfifo(shm_path().c_str(), 0600);
}

bool test_device::exists() const
{
    struct stat st;
    return ::lstat(shm_path().c_str(), &st) == 0;
}

std::vector<unsigned char> test_device::bytes() const
{
    std::ifstream in(shm_path(), std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

} // namespace zarvo::test
