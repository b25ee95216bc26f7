// The program end, the executable's folder and the environment commands.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "core/file_channels.h"
#include "core/ini.h"
#include "core/line_files.h"
#include "core/runtime.h"
#include "engine/startup.h"
#include "graphics/opengl_spectrel.h"
#include "platform/desktop/emu_process_control.h"
#include "support/captured_output.h"
#include "support/child_check.h"
#include "support/program_end_expect.h"
#include "support/test_folder.h"

namespace {

// A file that cannot be opened gives an empty string, which the polling loop in the shell test
// relies on.
std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// True whenever stat succeeds, whatever kind of entry the path names.
bool FileThere(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// Restores the stand-in's link and the "_" variable after a test.
class ProgramFolder : public ::testing::Test {
protected:
    // Records whether "_" existed at all, so TearDown can unset it instead of setting it to empty.
    void SetUp() override {
        const char* underscore = std::getenv("_");
        hadUnderscore_ = underscore != nullptr;
        if (underscore) underscore_ = underscore;
    }
    void TearDown() override {
        // Puts the real link reader back, undoing any EMU_LINK_FIXED or EMU_LINK_FAIL a test
        // chose.
        EmuSetReadLink(EMU_LINK_REAL);
        if (hadUnderscore_) setenv("_", underscore_.c_str(), 1);
        else unsetenv("_");
    }
    bool hadUnderscore_ = false;
    std::string underscore_;
};

}  // namespace

TEST_F(ProgramFolder, LinkTextIsCutAtItsLastSeparator) {
    // The folder is everything before the last '/' or '\\': "/prog" keeps the lone root slash, a
    // name with no separator comes back whole, and a trailing slash cuts only itself.
    struct Case {
        const char* link;
        const char* folder;
    } cases[] = {
        {"/mnt/sd/game/prog.gpe", "/mnt/sd/game"},
        {"/prog", "/"},  // a program in the root folder lives in "/"
        {"prog", "prog"},
        {"C:\\games\\prog.exe", "C:\\games"},
        {"/mnt/sd/a\\b/", "/mnt/sd/a\\b"},
    };
    for (const Case& c : cases) {
        EmuSetReadLink(EMU_LINK_FIXED, c.link);
        CapturedOutput captured;
        const EngineString folder = FindProgramDirectory();
        const std::string out = captured.Take();
        EXPECT_STREQ(folder.Chars(), c.folder) << c.link;
        // Each call logs getting the pid, reading the link, and the link text it found, one line
        // each.
        EXPECT_EQ(out, std::string("get pid\nread link\nexepath via /proc/ = ") + c.link + "\n");
    }
}

TEST_F(ProgramFolder, RealLinkNamesTheTestProgramsFolder) {
    char self[4096];
    // Reads the real executable path one byte short of the buffer, leaving room for the terminator
    // that readlink does not add.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    std::string expected(self);
    expected.erase(expected.rfind('/'));
    CapturedOutput captured;
    const EngineString folder = FindProgramDirectory();
    // The log is taken only to keep it out of the test output.
    captured.Take();
    EXPECT_EQ(std::string(folder.Chars()), expected);
}

TEST_F(ProgramFolder, FailedLinkFallsBackToUnderscoreThenToDot) {
    // When reading the link fails, the search uses "_", resolved through realpath, so the expected
    // folder is the parent of the resolved path.
    EmuSetReadLink(EMU_LINK_FAIL);
    setenv("_", "/usr/bin/env", 1);
    char resolved[4096];
    ASSERT_NE(realpath("/usr/bin/env", resolved), nullptr);
    std::string expected(resolved);
    CapturedOutput captured;
    EngineString folder = FindProgramDirectory();
    std::string out = captured.Take();
    EXPECT_EQ(std::string(folder.Chars()), expected.substr(0, expected.rfind('/')));
    EXPECT_EQ(out, "get pid\nread link\nexepath via /proc/ failed\ngetenv(\"_\") returns: " + expected + "\n");

    // An empty "_", one naming no file, and an unset "_" each end the search at "." with the
    // "totally failed" line.
    for (const char* unusable : {static_cast<const char*>(""), "/no/such/program", static_cast<const char*>(nullptr)}) {
        if (unusable) setenv("_", unusable, 1);
        else unsetenv("_");
        CapturedOutput fallback;
        folder = FindProgramDirectory();
        out = fallback.Take();
        EXPECT_STREQ(folder.Chars(), ".");
        EXPECT_EQ(out, "get pid\nread link\nexepath via /proc/ failed\nexepath totally failed\n");
    }
}

TEST_F(ProgramFolder, LinkThatFillsTheReadIsAFailureNotACutFolder) {
    unsetenv("_");
    // The slash and 508 'd's make 509 bytes, and "/pqr" brings the link to 513: at 511 bytes the
    // folder comes back, while 512 or 513 bytes fill the read and count as a failure giving ".".
    const std::string folder = "/" + std::string(508, 'd');
    const std::string longLink = folder + "/pqr";  // 513 bytes
    for (size_t length : {511u, 512u, 513u}) {
        EmuSetReadLink(EMU_LINK_FIXED, longLink.substr(0, length).c_str());
        CapturedOutput captured;
        const EngineString found = FindProgramDirectory();
        captured.Take();
        if (length == 511) EXPECT_EQ(std::string(found.Chars()), folder) << length;
        else EXPECT_STREQ(found.Chars(), ".") << length;
    }
}

using ProgramEndDeathTest = InTempFolder;

TEST_F(ProgramEndDeathTest, EndsInTheProgramsFolderAfterTryingEveryMenuProgram) {
    // The expected log is a regular expression, so the parentheses are escaped; the second chdir
    // may return 0 or 1, since that folder may not exist.
    const std::string expected =
        "^shutdown\n-End On Line\n0\n-1\n0\n0\nget pid\nread link\nexepath via /proc/ = " + folder_ +
        "/prog.gpe\nchdir\\(\"" + folder_ +
        "\"\\) = 1\n"
        "qor stand-in: not starting the menu program \"gp2xmenu.pge\"\n"
        "qor stand-in: not starting the menu program \"gp2xmenu.pgu\"\n"
        "qor stand-in: not starting the menu program \"gp2xmenu\"\n"
        "chdir\\(\"/usr/gp2x\"\\) = [01]\n"
        "qor stand-in: not starting the menu program \"gp2xmenu\"\n"
        "exit\n$";
    // In the child, flushing stdout and then dup2(2, 1) send all later printing to stderr, which
    // EXPECT_EXIT matches; the atexit check runs only if the end reaches exit().
    EXPECT_EXIT(
        {
            EmuSetReadLink(EMU_LINK_FIXED, (folder_ + "/prog.gpe").c_str());
            std::fflush(stdout);
            dup2(2, 1);
            debugMode = 1;
            atexit([] {
                // Reached only through exit(): the menu was tried and "sync" run first.
                CHILD_CHECK(EmuMenuStartCount() == 4 && EmuSyncCount() == 1);
            });
            EndStatement();
        },
        ::testing::ExitedWithCode(0), expected);
}

TEST_F(ProgramEndDeathTest, WrittenDataIsSavedBeforeTheMenuProgramReplacesTheProcess) {
    // With menu starts turned on, the end never reaches exit(), so the ini, channel and line-file
    // data must be on disk before the menu takes over; the parent reads the files after the child
    // has gone.
    EXPECT_EXIT(
        {
            EmuSetMenuProgramStarts(true);
            std::fflush(stdout);
            dup2(2, 1);
            OpenIniFile(EngineString("settings.ini"));
            WriteIniValue(EngineString("game"), EngineString("players"), EngineString("3"));
            OpenChannel(0, EngineString("channel.txt"), 0);
            WriteChannelLine(0, EngineString("kept"));
            PutFileLine(EngineString("lines.txt"), 1, EngineString("second"));
            EndProgram();
        },
        ::testing::ExitedWithCode(0), "the menu program replaced the process");
    EXPECT_THAT(ReadWholeFile("settings.ini"), ::testing::HasSubstr("players=3"));
    EXPECT_EQ(ReadWholeFile("channel.txt"), "kept\r\n");
    EXPECT_EQ(ReadWholeFile("lines.txt"), "\r\nsecond\r\n");
}

TEST_F(ProgramEndDeathTest, ExitHandlersWriteTheIniFileBeforeTheLineFile) {
    // Both name one file: the one written last wins.
    std::ofstream("shared.txt") << "old\r\n";
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            dup2(2, 1);
            PutFileLine(EngineString("shared.txt"), 0, EngineString("from the line file"));
            OpenIniFile(EngineString("shared.txt"));
            WriteIniValue(EngineString("s"), EngineString("k"), EngineString("v"));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // The ini is opened after the line file is written, and the file ends up with the line file's
    // text, so the ini was saved first.
    EXPECT_EQ(ReadWholeFile("shared.txt"), "from the line file\r\n");
}

TEST_F(ProgramEndDeathTest, ExitHandlersSaveTheIniFileWhenNoEndRan) {
    // No END runs here: a plain exit(0) must still save the ini.
    EXPECT_EXIT(
        {
            OpenIniFile(EngineString("at_exit.ini"));
            WriteIniValue(EngineString("s"), EngineString("k"), EngineString("v"));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_THAT(ReadWholeFile("at_exit.ini"), ::testing::HasSubstr("k=v"));
}

TEST_F(ProgramEndDeathTest, ProgramThatCannotBeStartedEndsTheProgramNormally) {
    // The failed start prints its line and then a second shutdown; the Not matcher forbids two
    // exit lines, so the end does not run twice.
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            dup2(2, 1);
            debugMode = 1;
            RunProgramAndEnd(EngineString("/no/such/program"));
        },
        ::testing::ExitedWithCode(0),
        ::testing::AllOf(::testing::ContainsRegex("^shutdown\nfailed to call: /no/such/program\nshutdown\n"
                                                  "-End On Line\n0\n"),
                         ::testing::Not(::testing::ContainsRegex("\nexit\n.*\nexit\n"))));
}

TEST_F(ProgramEndDeathTest, StartedProgramReplacesTheProcessAfterTheDataIsSaved) {
    // /bin/true replaces the process, so no "exit" line may appear, yet the ini written just
    // before must already be saved.
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            dup2(2, 1);
            OpenIniFile(EngineString("before_exec.ini"));
            WriteIniValue(EngineString("s"), EngineString("k"), EngineString("v"));
            RunProgramAndEnd(EngineString("/bin/true"));
        },
        ::testing::ExitedWithCode(0), ::testing::Not(::testing::HasSubstr("exit")));
    EXPECT_THAT(ReadWholeFile("before_exec.ini"), ::testing::HasSubstr("k=v"));
}

TEST_F(ProgramEndDeathTest, EndReachedFromItsOwnCleanUpEndsAtOnce) {
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            dup2(2, 1);
            debugMode = 1;
            std::atexit([] {
                SetRuntimeError(7);
                // This call comes while the end is already running; EndsOnce checks that it does
                // not run the end a second time.
                EndProgram();
            });
            EndStatement();
        },
        ::testing::ExitedWithCode(0), EndsOnce("^shutdown\n-End On Line\n0\n.*\nexit\n$"));
}

class ShellCommand : public InTempFolder {
protected:
    // Deletes any graphics device a test created before the folder fixture cleans up.
    void TearDown() override {
        delete graphicsDevice;
        graphicsDevice = nullptr;
        InTempFolder::TearDown();
    }
};

TEST_F(ShellCommand, WaitsOrNotLeavesTheCallersTextAndKeepsFullScreen) {
    graphicsDevice = new OpenGLSpectrel();
    double status = -1;
    // Both fullScreen values are tried; a waited command reports the raw wait status, so exit 3
    // reads as 3 * 256, and the flag and the caller's text must come back unchanged.
    for (uint8_t fullScreen : {0, 1}) {
        graphicsDevice->fullScreen = fullScreen;
        const EngineString waited("exit 3");
        EXPECT_EQ(RunShellCommand(waited, 1, 0, status), 1.0);
        EXPECT_EQ(status, 3 * 256.0);
        EXPECT_EQ(graphicsDevice->fullScreen, fullScreen);
        EXPECT_STREQ(waited.Chars(), "exit 3");
    }

    // " &" backgrounds only the last command of a list, so the test's
    // command is one.
    EngineString background("sh -c 'sleep 0.8; echo done > later.txt'");
    for (int run = 0; run < 2; ++run) {
        unlink("later.txt");
        // With no wait the call returns at once with status 0, before the command has written
        // later.txt.
        EXPECT_EQ(RunShellCommand(background, 0, 0, status), 1.0);
        EXPECT_EQ(status, 0.0);
        EXPECT_FALSE(FileThere("later.txt"));  // the shell did not wait
        // The caller's text is unchanged: the second call runs it again.
        EXPECT_STREQ(background.Chars(), "sh -c 'sleep 0.8; echo done > later.txt'");
        // Polls up to 200 times at 25 ms, about five seconds, for the background command's output.
        for (int i = 0; i < 200 && ReadWholeFile("later.txt") != "done\n"; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        EXPECT_EQ(ReadWholeFile("later.txt"), "done\n");
    }
}

TEST(EnvironmentCommands, CurrentDirectoryOutputAndCommandLine) {
    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    CapturedOutput captured;
    // Each change of folder returns 0.0 or 1.0 and logs its chdir with that result.
    EXPECT_EQ(SetCurrentDirectory(EngineString("/no/such/folder")), 0.0);
    EXPECT_EQ(SetCurrentDirectory(EngineString("/")), 1.0);
    EXPECT_EQ(SetCurrentDirectory(EngineString(before)), 1.0);
    EXPECT_EQ(captured.Take(),
              "chdir(\"/no/such/folder\") = 0\nchdir(\"/\") = 1\nchdir(\"" + std::string(before) + "\") = 1\n");

    // Printing is the same in both debug modes: DebugOutput adds a newline and PrintString does
    // not.
    for (int mode : {0, 1}) {
        debugMode = mode;
        CapturedOutput printed;
        DebugOutput("line");
        PrintString(EngineString("no newline"));
        EXPECT_EQ(printed.Take(), "line\nno newline");
    }
    debugMode = 0;

    commandLine.AssignCString("./qor -x ");
    // GetCommandLine hands back a separate string, so appending to it leaves commandLine as it
    // was.
    EngineString copy = GetCommandLine();
    copy.AppendCString("more");
    EXPECT_STREQ(commandLine.Chars(), "./qor -x ");
    EXPECT_STREQ(copy.Chars(), "./qor -x more");
    // Clears the global so later tests see an empty command line.
    commandLine.AssignCString("");
}
