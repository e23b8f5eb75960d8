/*
 * Runs a device_command on a library session. Each send serialises the parameters into fresh
 * streams, and resend_while_busy repeats sends while the device answers busy. finish turns the
 * final answer code into a return or a library error. One scoped_hold spans all the sends.
 */
#include "devicelib/core/device_command.h"

#include "devicelib/core/answer_limits.h"
#include "devicelib/core/core_session.h"
#include "devicelib/core/device_answer.h"
#include "devicelib/core/resend.h"
#include "devicelib/errors/errors.h"
#include "devicelib/proto/message_io.h"

#include <google/protobuf/message.h>

#include <sstream>

namespace zarvo::core {

namespace {

void write_parameters(const device_command& command, std::ostream& out)
{
    // Null parameters leave the stream empty.
    if (command.parameters)
        write_message(*command.parameters, out);
}

void finish(const device_command& command, int answer)
{
    // Answer 0, or also_done when it is set, returns quietly; every other code goes to
    // raise_device_error with the label and user.
    if (answer == 0 || (command.also_done != 0 && answer == command.also_done))
        return;
    raise_device_error(answer, {}, command.label, nullptr, command.user);
}

} // namespace

session& command_session(const zarvo::session& s)
{
    // The commands change nothing of the client's object, only the device.
    auto* found = dynamic_cast<session*>(const_cast<zarvo::session*>(&s));
    // dynamic_cast yields null for any session type other than this library's.
    if (!found)
        throw invalid_function("device commands need a session of this library");
    return *found;
}

std::string run_query(session& s, const device_command& command)
{
    // Across the sends: the session stays between them.
    const scoped_hold hold(s, "device command");
    std::string result;
    // Each attempt rebuilds the streams, because a stream consumed by one send cannot be read
    // again.
    const auto send = [&] {
        std::stringstream parameters;
        write_parameters(command, parameters);
        bounded_answer out(small_answer_limit);
        const int code = take_bounded(out, [&] { return s.query(command.id, parameters, out); });
        // Overwritten on each send, so only the last send's bytes are returned.
        result = out.str();
        return code;
    };
    // also_resend is passed as an extra code to resend on, alongside the busy answer.
    const int answer = command.also_resend != 0 ? resend_while_busy(send, {command.also_resend})
                                                : resend_while_busy(send);
    finish(command, answer);
    return result;
}

void run_notification(session& s, const device_command& command)
{
    const scoped_hold hold(s, "device command");
    const int answer = resend_while_busy([&] {
        std::stringstream parameters;
        write_parameters(command, parameters);
        return s.notify(command.id, parameters);
    });
    finish(command, answer);
}

} // namespace zarvo::core
