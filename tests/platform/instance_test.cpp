/*
 * Checks that a name can be claimed by one process at a time, using forked children that compete
 * with the test process over files in a temporary directory. The fixture sets that directory
 * before a child is forked, so both sides look in the same place. A child does its work, reports
 * one byte and then stays alive until its pipe is closed, which lets the test decide when it goes
 * away. Reading the report first is what guarantees that the child's call has finished.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "platform/win32/instance.h"
#include "platform/win32/window.h"
#include "support/temp_dir.h"

namespace {

// A child process that runs `work` and then waits until told to exit; its
// first report comes back through a pipe.
class Child {
public:
    // The child never returns from this constructor: it runs the work, waits and leaves through
    // _exit. If a pipe can't be made, pid_ stays -1, report() gives 0 and finish() does nothing.
    template <typename Work>
    explicit Child(Work work)
    {
        int toParent[2];
        int toChild[2];
        if (pipe(toParent) != 0 || pipe(toChild) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            // The child must drop its own copy of the parent's write end. While that copy is open,
            // the read below would never see end of file and the child would never exit.
            close(toParent[0]);
            close(toChild[1]);
            const char report = work();
            if (write(toParent[1], &report, 1) != 1)
                _exit(2);
            char ignored;
            if (read(toChild[0], &ignored, 1) < 0)
                _exit(3);
            // _exit runs no destructors or exit handlers, so the claim is not given back by any
            // cleanup code but ends with the process.
            _exit(0);
        }
        close(toParent[1]);
        close(toChild[0]);
        fromChild_ = toParent[0];
        toChild_ = toChild[1];
    }

    ~Child() { finish(); }

    pid_t pid() const { return pid_; }

    // Blocks until the byte arrives and gives 0 if the child died without writing. Call it once:
    // the child keeps its end open while it waits, so a second read would hang.
    char report()
    {
        char value = 0;
        if (read(fromChild_, &value, 1) != 1)
            return 0;
        return value;
    }

    // Closing the pipe has to come before waitpid, since end of file is what makes the child exit.
    // Clearing pid_ lets the destructor call this again without effect.
    void finish()
    {
        if (pid_ <= 0)
            return;
        close(toChild_);
        close(fromChild_);
        waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }

    void kill()
    {
        ::kill(pid_, SIGKILL);
        finish();
    }

private:
    pid_t pid_ = -1;
    int fromChild_ = -1;
    int toChild_ = -1;
};

class SingleInstance : public ::testing::Test {
protected:
    void SetUp() override { instanceSetDirectory(dir.path().c_str()); }
    // The name is released while the test's directory is still set, because claims and directory
    // outlive the fixture within this process.
    void TearDown() override
    {
        instanceRelease("Game");
        instanceSetDirectory(nullptr);
    }
    TempDir dir;
};

TEST_F(SingleInstance, SecondClaimElsewhereFailsUntilTheHolderExits)
{
    Child holder([] { return instanceClaim("Game", nullptr) == InstanceClaim::Claimed ? 'y' : 'n'; });
    ASSERT_EQ(holder.report(), 'y');

    DWORD process = 0;
    EXPECT_EQ(instanceClaim("Game", &process), InstanceClaim::HeldElsewhere);
    EXPECT_EQ(process, static_cast<DWORD>(holder.pid()));
    EXPECT_FALSE(instanceIsClaimed("Game"));
    // Another name is free.
    EXPECT_EQ(instanceClaim("Other", nullptr), InstanceClaim::Claimed);
    instanceRelease("Other");

    holder.finish();
    EXPECT_EQ(instanceClaim("Game", nullptr), InstanceClaim::Claimed);
    EXPECT_TRUE(instanceIsClaimed("Game"));
    EXPECT_EQ(instanceClaim("Game", nullptr), InstanceClaim::Claimed);  // still ours
}

TEST_F(SingleInstance, AHolderThatCrashedLeavesNothingBehind)
{
    Child holder([] { return instanceClaim("Game", nullptr) == InstanceClaim::Claimed ? 'y' : 'n'; });
    ASSERT_EQ(holder.report(), 'y');
    holder.kill();
    EXPECT_EQ(instanceClaim("Game", nullptr), InstanceClaim::Claimed);
}

TEST_F(SingleInstance, StaleFilesFromAnEarlierRunDoNotBlock)
{
    dir.write("zept-Game.lock", "999999999\ngarbage");
    dir.write("zept-Game.sock", "not a socket");
    DWORD process = 1;
    EXPECT_EQ(instanceClaim("Game", &process), InstanceClaim::Claimed);
    // The value started at 1, so a successful claim has to write 0 and not just leave it alone.
    EXPECT_EQ(process, 0u);
    // The old content must be cut off: writing "1234\n" over the start of it would leave
    // "9999\ngarbage" behind.
    EXPECT_EQ(dir.read("zept-Game.lock"), std::to_string(getpid()) + "\n");
}

TEST_F(SingleInstance, TheOtherCopyIsAskedToComeForward)
{
    // The handler captures nothing, so what it shares with the test has to be static.
    static std::mutex lock;
    static std::condition_variable asked;
    static std::string name;
    const InstanceNudgeHandler previous = instanceSetNudgeHandler([](const char* claimed) {
        std::lock_guard<std::mutex> hold(lock);
        name = claimed;
        asked.notify_all();
    });
    ASSERT_EQ(instanceClaim("Game", nullptr), InstanceClaim::Claimed);
    Child other([] { return instanceNudge("Game") ? 'y' : 'n'; });
    EXPECT_EQ(other.report(), 'y');
    {
        std::unique_lock<std::mutex> hold(lock);
        asked.wait(hold, [] { return !name.empty(); });
    }
    EXPECT_EQ(name, "Game");
    instanceSetNudgeHandler(previous);
    EXPECT_FALSE(instanceNudge("Nobody"));
}

TEST_F(SingleInstance, BadNamesAndDirectoriesSayNothing)
{
    EXPECT_EQ(instanceClaim(nullptr, nullptr), InstanceClaim::Failed);
    EXPECT_EQ(instanceClaim("", nullptr), InstanceClaim::Failed);
    instanceSetDirectory((dir.path() + "/missing").c_str());
    EXPECT_EQ(instanceClaim("Game", nullptr), InstanceClaim::Failed);
    // Odd characters stay inside the directory.
    instanceSetDirectory(dir.path().c_str());
    // Slashes and the space turn into underscores while dots stay, which makes the whole name a
    // single file name.
    EXPECT_EQ(instanceClaim("../../x y", nullptr), InstanceClaim::Claimed);
    EXPECT_FALSE(dir.read("zept-.._.._x_y.lock").empty());
    instanceRelease("../../x y");
}

// The single-instance check as the entry makes it, across two processes.
TEST_F(SingleInstance, FindWindowSeesTheFirstCopy)
{
    // Finding nothing also claims the name for the caller, so this search makes the child the
    // first copy.
    Child first([] { return FindWindowA("Game", nullptr) == nullptr ? 'y' : 'n'; });
    ASSERT_EQ(first.report(), 'y');

    HWND found = FindWindowA("Game", nullptr);
    ASSERT_NE(found, nullptr);
    EXPECT_FALSE(IsIconic(found));
    DWORD process = 0;
    EXPECT_EQ(GetWindowThreadProcessId(found, &process), static_cast<DWORD>(first.pid()));
    EXPECT_NE(GetWindowThreadProcessId(found, nullptr), GetWindowThreadProcessId(GetForegroundWindow(), nullptr));
    EXPECT_EQ(GetLastActivePopup(found), found);
    EXPECT_TRUE(ShowWindow(found, SW_RESTORE));
    EXPECT_TRUE(BringWindowToTop(found));
    EXPECT_TRUE(SetForegroundWindow(found));
    RECT r;
    // The handle stands for a window in another process: it can be brought forward, but not
    // measured or destroyed from here.
    EXPECT_FALSE(GetClientRect(found, &r));
    EXPECT_FALSE(DestroyWindow(found));

    first.finish();
    // With the first copy gone, this one is the first.
    EXPECT_EQ(FindWindowA("Game", nullptr), nullptr);
    EXPECT_FALSE(IsWindow(found));
    EXPECT_TRUE(instanceIsClaimed("Game"));
}

}  // namespace
