/*
 * Turns a device result code into the matching library exception: 1 returns normally, a few codes
 * throw fixed exceptions, other codes in 100–108 or 200–208 go to the core's device-error raiser,
 * and anything else becomes bad_response.
 */
#include "devicelib/dorvane/zftp_answers.h"

#include "devicelib/core/device_answer.h"
#include "devicelib/errors/errors.h"

namespace zarvo::dorvane {

void zftp_error_to_exception(int code, const std::string& path)
{
    switch (code) {
    case 1:
        return;
    case 101:
        throw invalid_command();
    case 106:
        throw operation_not_permitted();
    case 107:
        throw no_such_user();
    case 220:
        throw operation_timed_out();
    case 440:
        throw operation_canceled();
    case 460:
        // An answer longer than its operation allows.
        throw bad_data();
    default:
        break;
    }
    // If raise_device_error returns, the code still ends as bad_response below.
    if ((code >= 100 && code <= 108) || (code >= 200 && code <= 208))
        core::raise_device_error(code, path, std::string(), nullptr, 0);
    throw bad_response("Unknown error code " + std::to_string(code) + ".");
}

} // namespace zarvo::dorvane
