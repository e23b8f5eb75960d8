// The session's device information and user operations, over the device's
// own files.
#include "devicelib/core/session.h"

#include "devicelib/core/answer_limits.h"
#include "devicelib/core/core_session.h"
#include "devicelib/core/device_command.h"
#include "devicelib/core/session_lock.h"
#include "devicelib/core/user_number.h"
#include "devicelib/errors/errors.h"
#include "devicelib/proto/device_messages.h"
#include "devicelib/proto/message_io.h"
#include "devicelib/proto/user_database.pb.h"
#include "devicelib/proto/user_id.pb.h"
#include "devicelib/trace/trace.h"

#include <sstream>

namespace zarvo {

namespace {

// Paths on the device: the device information file, the user database, and the directory whose
// numbered subdirectories each hold a user's identifier file.
const char* const device_file = "/DEVICE.BPB";
const char* const user_database_file = "/U/UDB.BPB";
const char* const users_directory = "/U";
// Longest password update_credentials accepts, in bytes.
constexpr std::size_t max_password = 16;

// Builds the path from a directory name, e.g. "7" gives /U/7/USERID.BPB.
std::string user_file(const std::string& directory_name)
{
    return std::string(users_directory) + "/" + directory_name + "/USERID.BPB";
}

// user_id uses the listed name instead of this, so its path matches the directory exactly as the
// device lists it.
std::string user_file(unsigned user)
{
    return user_file(std::to_string(user));
}

// Each absent field becomes version::undefined() and an absent specifier an empty string, so a
// partial version still converts.
version to_version(const data::PbVersion& v)
{
    return version(v.has_major() ? v.major() : version::undefined(),
                   v.has_minor() ? v.minor() : version::undefined(),
                   v.has_patch() ? v.patch() : version::undefined(),
                   v.has_specifier() ? v.specifier() : std::string());
}

// The file operations are the session's own; reading changes nothing of the
// client's object.
session& self(const session& s)
{
    // Casts away const only so that the const queries can call the non-const file operations.
    return const_cast<session&>(s);
}

// One of the device's small files, held to what such a file can be: a longer
// answer is invalid content, not a reason to fill the memory.
void read_small_file(session& s, const std::string& path, core::bounded_answer& content)
{
    core::take_bounded(content, [&] {
        s.read(path, content);
        return true;
    });
}

} // namespace

device_info session::info() const
{
    core::bounded_answer content(core::small_answer_limit);
    read_small_file(self(*this), device_file, content);
    data::PbDeviceInfo message;
    // The whole file is read before parsing; a file that does not parse gives bad_data, while each
    // absent field leaves device_info as it was.
    if (!read_message(content, message))
        throw bad_data();
    device_info out;
    if (message.has_model_name())
        out.model(message.model_name());
    if (message.has_bootloader_version())
        out.bootloader(to_version(message.bootloader_version()));
    if (message.has_platform_version())
        out.platform(to_version(message.platform_version()));
    if (message.has_device_version())
        out.firmware(to_version(message.device_version()));
    if (message.has_product_color())
        out.product_color(message.product_color());
    if (message.has_product_design())
        out.product_design(message.product_design());
    return out;
}

unsigned session::current_user() const
{
    core::bounded_answer content(core::small_answer_limit);
    read_small_file(self(*this), user_database_file, content);
    data::PbUserDb message;
    if (!read_message(content, message))
        throw bad_data();
    return message.current_user_index();
}

void session::current_user(unsigned user)
{
    // Sends a database that holds only the current user index; the device refusing it as
    // invalid_content is reported as no_such_user.
    data::PbUserDb message;
    message.set_current_user_index(user);
    std::stringstream content;
    write_message(message, content);
    try {
        merge(user_database_file, content);
    } catch (const invalid_content& e) {
        // The device refuses a user it does not have.
        throw no_such_user(user, e.std_base());
    }
}

std::uint64_t session::master_id(unsigned user) const
{
    core::bounded_answer content(core::small_answer_limit);
    try {
        // A missing identifier file means the user has no files, so the error becomes no_such_user
        // with the file error as its base.
        read_small_file(self(*this), user_file(user), content);
    } catch (const no_such_file_or_directory& e) {
        throw no_such_user(user, e.std_base());
    }
    data::PbUserIdentifier message;
    if (!read_message(content, message))
        throw bad_data();
    // A readable file without the field is a separate case from a missing file.
    if (!message.has_master_identifier())
        throw prerequisite_not_met("Master id not set.");
    return message.master_identifier();
}

std::set<unsigned> session::users() const
{
    std::set<entry> listing;
    self(*this).fetch(users_directory, listing);
    std::set<unsigned> out;
    for (const entry& e : listing) {
        // Plain files in /U are skipped; a directory whose name does not parse as a user number is
        // traced and left out instead of failing the listing.
        if (!e.is_directory())
            continue;
        unsigned user = 0;
        if (core::parse_user_number(e.name(), user))
            out.insert(user);
        else
            ZARVO_TRACE("zarvo::session::users", "%s", core::user_number_error());
    }
    return out;
}

unsigned session::user_id(std::uint64_t master_id) const
{
    session& s = core::command_session(*this);
    // One scan under one hold: no other thread or program gets in between,
    // and a cancel made meanwhile stays for the caller to see.
    session_lock hold(s, session_lock::keep_cancel);
    // Listed under the lock, so the directories read below are the ones this scan saw.
    std::set<entry> listing;
    s.fetch(users_directory, listing);
    for (const entry& e : listing) {
        if (!e.is_directory())
            continue;
        unsigned user = 0;
        if (!core::parse_user_number(e.name(), user)) {
            ZARVO_TRACE("zarvo::session::user_id", "%s", core::user_number_error());
            continue;
        }
        core::bounded_answer content(core::small_answer_limit);
        try {
            read_small_file(s, user_file(e.name()), content);
        } catch (const no_such_file_or_directory& error) {
            ZARVO_TRACE("zarvo::session::user_id", "%s", error.std_base().what());
            continue;
        }
        data::PbUserIdentifier message;
        // A file that fails to parse or lacks the field is skipped, not raised; the first match in
        // the set's order is returned, e.g. users 1 and 3 with the same id give 1.
        if (read_message(content, message) && message.has_master_identifier() &&
            message.master_identifier() == master_id)
            return user;
    }
    // Reached when no listed user carries the id, including when /U has no user directories.
    throw prerequisite_not_met("Master id not assigned.");
}

void session::update_credentials(unsigned user, std::uint64_t master_id,
                                 const std::string& password)
{
    // Checked before anything is built or sent: 16 bytes pass, and 17 raise
    // invalid_parameter("password").
    if (password.size() > max_password)
        throw invalid_parameter("password");
    data::PbUserIdentifier message;
    message.set_master_identifier(master_id);
    data::PbPasswordToken* token = message.mutable_password_token();
    // Stored as given, marked not encrypted: the token is the password itself.
    token->set_token(password);
    token->set_encrypted(false);
    std::stringstream content;
    write_message(message, content);
    try {
        // Merged into the user's identifier file; a user without that file gives no_such_user.
        merge(user_file(user), content);
    } catch (const no_such_file_or_directory& e) {
        throw no_such_user(user, e.std_base());
    }
}

} // namespace zarvo
