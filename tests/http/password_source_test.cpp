// Passwords from an environment variable and from a file: the first line
// of what the file holds, and every file that cannot serve, named.
#include "kespplugin/http/detail/password_source.hpp"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

using kespplugin::http::detail::max_password_line;
using kespplugin::http::detail::password_from_content;
using kespplugin::http::detail::password_from_environment;
using kespplugin::http::detail::password_from_file;
using kespplugin::http::detail::PasswordSource;

void expect_source(const PasswordSource& got, const std::optional<std::string>& password,
                   const std::string& failure, const std::string& trace) {
    EXPECT_EQ(got.password, password) << trace;
    EXPECT_EQ(got.failure, failure) << trace;
}

TEST(PasswordSource, FromTheEnvironment) {
    expect_source(password_from_environment("PW", "s3 cr3t\n"), "s3 cr3t\n", "", "set");
    expect_source(password_from_environment("PW", nullptr), std::nullopt,
                  "The environment variable 'PW' of --password-env is not set: set it to the password",
                  "unset");
    expect_source(password_from_environment("PW", ""), std::nullopt,
                  "The environment variable 'PW' of --password-env is empty: set it to the password",
                  "empty");
    // A name cannot forge a report line.
    expect_source(
        password_from_environment("P\nOK - W", nullptr), std::nullopt,
        "The environment variable 'P\\x0AOK - W' of --password-env is not set: set it to the password",
        "line break");
}

class PasswordFile : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "kesp-password-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    std::string write(const std::string& name, const std::string& content) const {
        std::ofstream(path(name), std::ios::binary) << content;
        return path(name);
    }
    std::filesystem::path dir_;
};

// Each content as given and as a file's: reading the file must come to the
// same, however its first line ends.
TEST_F(PasswordFile, TheFirstLineOfAFile) {
    const std::string of = "The password file /f of --password-file ";
    const std::string longest(max_password_line, 'a');
    const std::string too_long = of + "has a first line longer than " + std::to_string(max_password_line) +
                                 " bytes: it must be the password alone";
    const struct {
        std::string content;
        std::optional<std::string> password;
        std::string failure;
    } cases[] = {
        {"s3cr3t", "s3cr3t", ""},
        {"s3cr3t\n", "s3cr3t", ""},
        {"s3cr3t\r\n", "s3cr3t", ""},
        {"s3cr3t\r", "s3cr3t", ""},
        {"s3cr3t\nsecond line\n", "s3cr3t", ""},
        {" with blanks \t\n", " with blanks \t", ""},  // blanks are the password's own
        {"a\rb\n", "a\rb", ""},
        {longest + "\n", longest, ""},
        {longest + "\r\n", longest, ""},
        {"", std::nullopt, of + "is empty: its first line must be the password"},
        {"\n", std::nullopt, of + "has an empty first line: it must be the password"},
        {"\r\nsecond\n", std::nullopt, of + "has an empty first line: it must be the password"},
        {longest + "a", std::nullopt, too_long},
        // A CR that is not the line's last byte is the password's own.
        {longest + "\rb\n", std::nullopt, too_long},
        {longest + "\rbc\n", std::nullopt, too_long},
        {longest + "\rb", std::nullopt, too_long},
    };
    const std::string file = path("f");
    for (const auto& c : cases) {
        const std::string trace = testing::PrintToString(c.content);
        expect_source(password_from_content("/f", c.content), c.password, c.failure, trace);
        std::string failure = c.failure;
        if (failure.starts_with(of))
            failure.replace(0, of.size(), "The password file " + file + " of --password-file ");
        expect_source(password_from_file(write("f", c.content)), c.password, failure, "file " + trace);
    }
}

TEST_F(PasswordFile, ReadsTheFirstLineOfARegularFile) {
    expect_source(password_from_file(write("pw", "s3cr3t\r\nrest")), "s3cr3t", "", "CR LF");
    // The read ends at the first line: a long rest is never needed.
    expect_source(password_from_file(write("big", "s3cr3t\n" + std::string(1 << 20, 'x'))), "s3cr3t", "",
                  "big");
    const std::string link = path("link");
    std::filesystem::create_symlink(path("pw"), link);
    expect_source(password_from_file(link), "s3cr3t", "", "a link to a regular file");
    expect_source(password_from_file(write("empty", "")), std::nullopt,
                  "The password file " + path("empty") +
                      " of --password-file is empty: its first line must be the password",
                  "empty");
}

TEST_F(PasswordFile, NamesWhatCannotServeAndNeverBlocks) {
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink(path("fifo"), path("fifo-link"));
    std::filesystem::create_directory(path("folder"));
    const std::pair<std::string, std::string> cases[] = {
        // A FIFO without a writer: opened without waiting, never read.
        {path("fifo"), "is not a regular file"},
        {path("fifo-link"), "is not a regular file"},
        {path("folder"), "is not a regular file"},
        {"/dev/zero", "is not a regular file"},
        {path("missing"), "cannot be read: No such file or directory"},
    };
    for (const auto& [file, problem] : cases)
        expect_source(
            password_from_file(file), std::nullopt,
            std::string("The password file ").append(file).append(" of --password-file ").append(problem),
            file);
    // Not even opened: opening a device can act on it (a tape rewinds, a
    // watchdog starts), and a FIFO's open wakes a writer waiting for a
    // reader.
    const int watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watcher, 0);
    ASSERT_GE(::inotify_add_watch(watcher, path("fifo").c_str(), IN_OPEN), 0);
    password_from_file(path("fifo"));
    password_from_file(path("fifo-link"));
    std::array<char, 4096> events{};
    EXPECT_LT(::read(watcher, events.data(), events.size()), 0) << "the FIFO was opened";
    ::close(watcher);
    if (::geteuid() != 0) {  // root reads any file
        const std::string locked = write("locked", "s3cr3t\n");
        ::chmod(locked.c_str(), 0);
        expect_source(password_from_file(locked), std::nullopt,
                      "The password file " + locked + " of --password-file cannot be read: Permission denied",
                      "locked");
    }
}

}  // namespace
