// The files and the socket a request names, looked at before and after
// libcurl: real files, FIFOs, sockets and folders the user may not enter.
#include "kespplugin/http/detail/local_files.hpp"

#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

namespace {

using kespplugin::http::Request;
using kespplugin::http::detail::socket_failure;
using kespplugin::http::detail::unusable_file;

// A folder of fixtures that the unprivileged user may enter, with a
// folder "private" inside that nobody but root may.
class LocalFiles : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "kesp-local-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        ::chmod(dir_.c_str(), 0755);
        write("ca.pem", 0644);
        write("locked.pem", 0000);
        ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0644), 0);
        std::filesystem::create_directory(path("folder"));
        std::filesystem::create_symlink(path("fifo"), path("link"));
        std::filesystem::create_directory(path("private"));
        write("private/ca.pem", 0644);
        bind_socket("refused.sock", false);
        listening_ = bind_socket("listening.sock", true);
        bind_socket("private/s.sock", true);
        const int locked = bind_socket("locked.sock", true);
        ::chmod(path("locked.sock").c_str(), 0000);
        ::close(locked);
        ::chmod(path("private").c_str(), 0000);
    }

    void TearDown() override {
        if (listening_ >= 0) ::close(listening_);
        ::chmod(path("private").c_str(), 0755);
        std::filesystem::remove_all(dir_);
    }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    void write(const std::string& name, mode_t mode) {
        const int fd = ::open(path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "x\n", 2), 2);
        ::close(fd);
        ::chmod(path(name).c_str(), mode);
    }

    // A socket bound to `name`, listening or not; the listening one stays
    // open (returned), the other is closed: nobody listens there.
    int bind_socket(const std::string& name, bool listen) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string p = path(name);
        std::memcpy(address.sun_path, p.c_str(), p.size() + 1);
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the socket API's address type
        EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << p;
        ::chmod(p.c_str(), 0666);  // anyone may connect
        if (!listen) {
            ::close(fd);
            return -1;
        }
        EXPECT_EQ(::listen(fd, 4), 0);
        return fd;
    }

    std::string dir_;
    int listening_ = -1;
};

// `probe` as a user without privileges: root may enter any folder, so
// under root it runs in a child that has become nobody.
std::string unprivileged(const std::function<std::string()>& probe) {
    if (::geteuid() != 0) return probe();
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
        const std::string result = probe();
        const auto written = ::write(pipe_fds[1], result.data(), result.size());
        ::_exit(written == static_cast<ssize_t>(result.size()) ? 0 : 1);
    }
    ::close(pipe_fds[1]);
    std::string result;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) result.append(buffer, n);
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the unprivileged child failed";
    return result;
}

TEST_F(LocalFiles, OnlyARegularReadableFileServes) {
    struct Case {
        std::string name;
        std::string problem;  // empty: the file serves
    };
    const Case table[] = {
        {"ca.pem", ""},
        {"missing.pem", "cannot be read: No such file or directory"},
        {"folder", "is not a regular file"},
        {"fifo", "is not a regular file"},
        {"link", "is not a regular file"},  // a link to the FIFO
        {"listening.sock", "is not a regular file"},
        {"private/ca.pem", "cannot be read: Permission denied"},
        {"locked.pem", "cannot be read: Permission denied"},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        const std::string file = path(c.name);
        Request request;
        request.ca_file = file;
        const std::string seen = unprivileged([&] { return unusable_file(request).value_or(""); });
        EXPECT_EQ(seen, c.problem.empty() ? "" : "the CA file " + file + " " + c.problem);
    }
    // A character device: never opened.
    Request device;
    device.client_cert = "/dev/null";
    EXPECT_EQ(unusable_file(device), "the client certificate /dev/null is not a regular file");
}

TEST_F(LocalFiles, TheFirstFileThatCannotServeIsNamed) {
    struct Case {
        std::optional<std::string> ca, cert, key;
        std::optional<std::string> problem;
    };
    const std::string ca = path("ca.pem"), fifo = path("fifo"), missing = path("missing");
    const Case table[] = {
        {ca, ca, ca, {}},
        {"", {}, {}, {}},  // the system store
        {{}, {}, {}, {}},
        {fifo, missing, {}, "the CA file " + fifo + " is not a regular file"},
        {ca, fifo, ca, "the client certificate " + fifo + " is not a regular file"},
        {ca, ca, fifo, "the client key " + fifo + " is not a regular file"},
        {"", missing, missing,
         "the client certificate " + missing + " cannot be read: No such file or directory"},
    };
    for (const auto& c : table) {
        Request request;
        request.ca_file = c.ca;
        request.client_cert = c.cert;
        request.client_key = c.key;
        EXPECT_EQ(unusable_file(request), c.problem) << c.problem.value_or("-");
    }
}

TEST_F(LocalFiles, SocketFailuresInTheSystemsWords) {
    const std::pair<std::string, std::string> table[] = {
        {"missing.sock", "No such file or directory"},
        {"ca.pem", "not a socket"},
        {"folder", "not a socket"},
        {"fifo", "not a socket"},
        {"refused.sock", "Connection refused"},
        {"listening.sock", ""},
        {"private/s.sock", "Permission denied"},
        {"locked.sock", "Permission denied"},
    };
    for (const auto& [name, reason] : table) {
        const std::string socket = path(name);
        EXPECT_EQ(unprivileged([&] { return socket_failure(socket); }), reason) << name;
    }
}

}  // namespace
