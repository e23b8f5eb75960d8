/*
 * Starts a program as a child process with pipes on its standard input and output, then exchanges
 * text lines with it. The constructor builds the environment and argument arrays, opens the
 * optional error file, forks and execs. command writes one line and then calls read_line, which
 * keeps bytes after the first newline in buffer_ for the next call. close_input gives the child
 * end of file. wait_exit reaps the child and sets exited_, so the destructor kills and reaps only
 * a child that has not been reaped.
 */
#include "tests/support/child_program.h"

#include <chrono>
#include <csignal>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zarvo::test {

child_program::child_program(const std::string& path, const std::vector<std::string>& arguments)
    : child_program(path, arguments, {})
{
}

child_program::child_program(const std::string& path, const std::vector<std::string>& arguments,
                             const std::vector<std::string>& environment,
                             const std::string& stderr_path)
{
    // Built before the fork: the child only calls async-signal-safe functions.
    std::vector<std::string> entries;
    // An inherited entry is dropped when any given entry starts with its name and '='. For
    // example, a given "HOME=/t" drops an inherited "HOME=/x", and the given entries are appended
    // after this loop.
    for (char** entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        const std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const std::string& own : environment)
            replaced = replaced || own.compare(0, name.size() + 1, name + "=") == 0;
        if (!replaced)
            entries.push_back(text);
    }
    entries.insert(entries.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    // envp points into the strings held by entries, so entries must stay alive and unchanged until
    // execve.
    for (std::string& entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    int error_file = -1;
    if (!stderr_path.empty()) {
        error_file =
            ::open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_APPEND, 0600);
        if (error_file < 0)
            throw std::runtime_error("cannot open " + stderr_path);
    }

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    int in[2], out[2];
    // Every pipe end is close-on-exec, so only the dup2 copies on descriptors 0 and 1 reach the
    // new program. The child then holds no spare write end that would keep its own input open.
    if (::pipe2(in, O_CLOEXEC) < 0 || ::pipe2(out, O_CLOEXEC) < 0)
        throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        if (error_file >= 0)
            ::dup2(error_file, STDERR_FILENO);
        ::execve(path.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    // The parent closes the child's pipe ends. Without this, read_line would never see end of file
    // when the child ends, and the child would never see end of file after close_input.
    if (error_file >= 0)
        ::close(error_file);
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
}

child_program::~child_program()
{
    close_input();
    if (pid_ > 0 && !exited_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    ::close(output_);
}

std::string child_program::command(const std::string& line)
{
    const std::string text = line + "\n";
    // A short or failed write returns "" without reading, so no answer is taken from the pipe.
    if (::write(input_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        return {};
    return read_line();
}

void child_program::terminate()
{
    ::kill(pid_, SIGTERM);
}

void child_program::close_input()
{
    if (input_ >= 0)
        ::close(input_);
    // Setting -1 makes a second call, such as the one in the destructor, close nothing.
    input_ = -1;
}

int child_program::wait_exit(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            // A death by signal becomes 128 plus the signal number. For example, SIGKILL (9) gives
            // 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

std::string child_program::read_line(int timeout_ms)
{
    for (;;) {
        const auto end = buffer_.find('\n');
        if (end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return line;
        }
        pollfd p{output_, POLLIN, 0};
        // On a time-out or poll error, "" is returned and any partial line stays in buffer_ for a
        // later call.
        if (::poll(&p, 1, timeout_ms) <= 0)
            return {};
        char chunk[256];
        const ssize_t got = ::read(output_, chunk, sizeof chunk);
        // A read of 0 means the child closed its output, which gives "".
        if (got <= 0)
            return {};
        buffer_.append(chunk, static_cast<std::size_t>(got));
    }
}

} // namespace zarvo::test
