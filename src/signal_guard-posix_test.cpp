// The signal guard: the files it makes, which of them it removes and when,
// the dispositions it installs and puts back, and a guarded file going with a
// signal that then ends the process as it would have.
#include "signal_guard-posix.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

bool exists(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

std::string contents(const std::string& path)
{
    std::string text(64, '\0');
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return "(none)";
    const ssize_t n = read(fd, text.data(), text.size());
    close(fd);
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return text;
}

void write_file(const std::string& path, const std::string& text)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ASSERT_EQ(close(fd), 0);
}

// The nanoseconds of a file's modification time, or -1 where struct stat
// has none.
template <typename Stat>
long mtime_nanoseconds(const Stat& st)
{
    if constexpr (requires { st.st_mtim.tv_nsec; })
        return st.st_mtim.tv_nsec;
    else
        return -1;
}

using Handler = void (*)(int);

Handler handler_of(int signal_number)
{
    struct sigaction action {};
    sigaction(signal_number, nullptr, &action);
    return action.sa_handler;
}

// Each test works in a scratch directory of its own, removed with whatever
// is left in it.
class SignalGuardTest : public testing::Test {
protected:
    void SetUp() override
    {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp")
            + "/unfcd-guard.XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        for (const char* name : {"temporary", "placeholder", "victim", "link"})
            unlink(path(name).c_str());
        rmdir(dir.c_str());
    }
    std::string path(const char* name) const { return dir + "/" + name; }

    std::string dir;
};

TEST_F(SignalGuardTest, CreatesExclusivelyAndRemovesWhatItMade)
{
    // A sanitizer may have its own handler for the crash signals.
    const Handler segv_before = handler_of(SIGSEGV);
    int guard = -1;
    const int fd = create_guarded_file(GUARDED_TEMPORARY, path("temporary").c_str(), guard);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_NE(handler_of(SIGTERM), SIG_DFL) << "no handler while a file is guarded";
    // Taken: refused, whichever kind of file it would be.
    int second = -1;
    EXPECT_EQ(create_guarded_file(GUARDED_PLACEHOLDER, path("temporary").c_str(), second), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(second, -1);
    EXPECT_NE(handler_of(SIGTERM), SIG_DFL) << "the handler went with a failed creation";
    EXPECT_EQ(remove_guarded_file(guard), 0);
    EXPECT_FALSE(exists(path("temporary")));
    EXPECT_EQ(handler_of(SIGTERM), SIG_DFL);
    EXPECT_EQ(handler_of(SIGSEGV), segv_before);
    // Removing again is nothing.
    EXPECT_EQ(remove_guarded_file(guard), 0);
}

TEST_F(SignalGuardTest, NeverThroughASymbolicLink)
{
    write_file(path("victim"), "someone's\n");
    for (const char* target : {"victim", "nowhere"}) {
        unlink(path("link").c_str());
        ASSERT_EQ(symlink(target, path("link").c_str()), 0);
        int guard = -1;
        EXPECT_EQ(create_guarded_file(GUARDED_TEMPORARY, path("link").c_str(), guard), -1) << target;
        EXPECT_EQ(errno, EEXIST) << target;
        EXPECT_EQ(handler_of(SIGTERM), SIG_DFL) << "a handler stayed with nothing guarded";
    }
    EXPECT_EQ(contents(path("victim")), "someone's\n");
}

TEST_F(SignalGuardTest, ReleasedFilesStay)
{
    int guard = -1;
    const int fd = create_guarded_file(GUARDED_PLACEHOLDER, path("placeholder").c_str(), guard);
    ASSERT_GE(fd, 0);
    close(fd);
    release_guarded_file(guard);
    EXPECT_TRUE(exists(path("placeholder")));
    EXPECT_EQ(handler_of(SIGINT), SIG_DFL);
    EXPECT_EQ(remove_guarded_file(guard), 0);
    EXPECT_TRUE(exists(path("placeholder"))) << "a released file was removed";
}

TEST_F(SignalGuardTest, APlaceholderReplacedBySomeoneElseStays)
{
    int guard = -1;
    const int fd = create_guarded_file(GUARDED_PLACEHOLDER, path("placeholder").c_str(), guard);
    ASSERT_GE(fd, 0);
    close(fd);
    // The new file may well get the inode number of the one removed.
    ASSERT_EQ(unlink(path("placeholder").c_str()), 0);
    write_file(path("placeholder"), "theirs\n");
    EXPECT_EQ(remove_guarded_file(guard), 0);
    EXPECT_EQ(contents(path("placeholder")), "theirs\n");
}

// The placeholder is told apart from a file made in its place by its size
// and times, to the nanosecond where the system keeps them: on ext4 a file
// made in the same second can get the removed one's inode number.
TEST_F(SignalGuardTest, AFileIsUnchangedOnlyIfAllOfItsIdentityIs)
{
    write_file(path("victim"), "");
    struct stat made {};
    ASSERT_EQ(lstat(path("victim").c_str(), &made), 0);
    // Each row changes one field of the file as made; the nanosecond rows
    // apply only where struct stat has them.
    const struct {
        const char* field;
        void (*change)(struct stat&);
    } rows[] =
        {
            {"inode", [](struct stat& st) { ++st.st_ino; }},
            {"device", [](struct stat& st) { ++st.st_dev; }},
            {"size", [](struct stat& st) { ++st.st_size; }},
            {"mtime", [](struct stat& st) { ++st.st_mtime; }},
            {"ctime", [](struct stat& st) { ++st.st_ctime; }},
            {"mtime nanoseconds",
             [](auto& st) {
        if constexpr (requires { st.st_mtim.tv_nsec; })
            st.st_mtim.tv_nsec = (st.st_mtim.tv_nsec + 1) % 1000000000;
             }},
            {"ctime nanoseconds",
             [](auto& st) {
        if constexpr (requires { st.st_ctim.tv_nsec; })
            st.st_ctim.tv_nsec = (st.st_ctim.tv_nsec + 1) % 1000000000;
             }},
      };
    EXPECT_TRUE(unchanged_since_made(made, made));
    for (const auto& row : rows) {
        struct stat now = made;
        row.change(now);
        if (std::memcmp(&now, &made, sizeof now) != 0) {
            EXPECT_FALSE(unchanged_since_made(now, made)) << row.field;
        }
    }
}

// The same on a real placeholder: its modification time moved within the
// same second, as a file made in its place would have it (its change time
// moves too, to the nanosecond, and to the next second only should one go
// by meanwhile).
TEST_F(SignalGuardTest, APlaceholderChangedWithinTheSecondStays)
{
    int guard = -1;
    const int fd = create_guarded_file(GUARDED_PLACEHOLDER, path("placeholder").c_str(), guard);
    ASSERT_GE(fd, 0);
    struct stat made {};
    ASSERT_EQ(fstat(fd, &made), 0);
    close(fd);
    const long nanoseconds = mtime_nanoseconds(made) == 500000000 ? 250000000 : 500000000;
    const struct timespec times[2] = {{0, UTIME_OMIT}, {made.st_mtime, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, path("placeholder").c_str(), times, 0), 0);
    struct stat now {};
    ASSERT_EQ(lstat(path("placeholder").c_str(), &now), 0);
    if (mtime_nanoseconds(now) != nanoseconds)
        GTEST_SKIP() << "the file system or struct stat keeps no nanoseconds";
    EXPECT_EQ(remove_guarded_file(guard), 0);
    EXPECT_TRUE(exists(path("placeholder"))) << "a changed placeholder was removed";
}

// No output is named once an ending signal has come, even one that no
// thread has taken yet: it ends the program first, as it would a run that
// names in the thread that takes the signal.
TEST_F(SignalGuardTest, NoNamingBeginsWhileAnEndingSignalWaits)
{
    sigset_t usr1;
    sigset_t previous;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &usr1, &previous), 0);
    {
        const NamingStep step;
        EXPECT_TRUE(step.may_go_on);
    }
    raise(SIGUSR1);
    {
        const NamingStep step;
        EXPECT_FALSE(step.may_go_on) << "a naming began with SIGUSR1 waiting";
    }
    // Ignoring it discards it; then all is as it was.
    signal(SIGUSR1, SIG_IGN);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    signal(SIGUSR1, SIG_DFL);
}

TEST_F(SignalGuardTest, IgnoredSignalsStayIgnored)
{
    signal(SIGUSR1, SIG_IGN);
    int guard = -1;
    const int fd = create_guarded_file(GUARDED_TEMPORARY, path("temporary").c_str(), guard);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(handler_of(SIGUSR1), SIG_IGN);
    EXPECT_NE(handler_of(SIGUSR2), SIG_DFL);
    EXPECT_EQ(remove_guarded_file(guard), 0);
    EXPECT_EQ(handler_of(SIGUSR1), SIG_IGN);
    EXPECT_EQ(handler_of(SIGUSR2), SIG_DFL);
    signal(SIGUSR1, SIG_DFL);
}

// A signal removes both guarded files, but not one that someone else put in
// the place of ours, and the process ends by that signal.
TEST_F(SignalGuardTest, AnEndingSignalRemovesThemAndEndsTheProcess)
{
#ifdef SIGRTMIN
    const int real_time = SIGRTMIN + 1;
#else
    const int real_time = SIGTERM;
#endif
    for (const int signal_number : {SIGHUP, SIGINT, SIGTERM, SIGUSR1, SIGALRM, real_time}) {
        for (const bool replaced : {false, true}) {
            EXPECT_EXIT(
                {
                    int temporary = -1;
                    int placeholder = -1;
                    close(create_guarded_file(GUARDED_TEMPORARY, path("temporary").c_str(), temporary));
                    close(create_guarded_file(GUARDED_PLACEHOLDER, path("placeholder").c_str(), placeholder));
                    if (replaced) {
                        unlink(path("placeholder").c_str());
                        write_file(path("placeholder"), "theirs\n");
                    }
                    raise(signal_number);
                    _exit(0);
                },
                testing::KilledBySignal(signal_number), "")
                << "signal " << signal_number;
            EXPECT_FALSE(exists(path("temporary"))) << "signal " << signal_number;
            if (replaced)
                EXPECT_EQ(contents(path("placeholder")), "theirs\n") << "signal " << signal_number;
            else
                EXPECT_FALSE(exists(path("placeholder"))) << "signal " << signal_number;
            unlink(path("placeholder").c_str());
        }
    }
}

}  // namespace
