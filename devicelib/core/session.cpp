/*
 * Defaults: registration does nothing, no link is ended, and timestamp reads zero.
 */
#include "devicelib/core/session.h"

namespace zarvo {

session::~session() = default;

void session::mark_registered() {}

bool session::end_unregistered_link()
{
    return false;
}

std::int64_t session::timestamp() const
{
    return 0;
}

} // namespace zarvo
