/*
 * Checks how the shell picks its run mode from a command line, and how a message loop offers
 * messages to its filters until the quit code comes back. The loop tests fill their own thread's
 * queue first and only then run the loop, so each run ends by itself. Filters act as observers,
 * leaving a log or a flag that the test reads after the run.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "shell/app_module.h"
#include "shell/run_mode.h"

namespace {

TEST(SelectRunMode, TriesTheSwitchesInOrderAsCaseSensitiveSubstrings)
{
    struct Case {
        const wchar_t* commandLine;
        RunMode mode;
    };
    // Where a switch stands does not matter, the order of the tries does: "/uninstallsucc
    // /setupsucc" gives SetupSuccess. A match inside a longer word or a folder name counts too.
    const Case cases[] = {
        {L"\"C:\\Program Files\\NimboPortico\\NimboPortico.exe\"", RunMode::Normal},
        {L"NimboPortico.exe /setupsucc", RunMode::SetupSuccess},
        {L"NimboPortico.exe /uninstallsucc", RunMode::UninstallSuccess},
        {L"NimboPortico.exe /ShowDeskTop", RunMode::ShowDesktop},
        {L"NimboPortico.exe /uninstallsucc /setupsucc", RunMode::SetupSuccess},
        {L"NimboPortico.exe /ShowDeskTop /uninstallsucc", RunMode::UninstallSuccess},
        {L"NimboPortico.exe /SetupSucc", RunMode::Normal},
        {L"NimboPortico.exe /showdesktop", RunMode::Normal},
        {L"NimboPortico.exe --x/setupsuccy", RunMode::SetupSuccess},
        {L"C:\\a/ShowDeskTop\\NimboPortico.exe", RunMode::ShowDesktop},
        {L"NimboPortico.exe /autorun", RunMode::Normal},
        {L"", RunMode::Normal},
        {nullptr, RunMode::Normal},
    };
    for (const Case& c : cases)
        EXPECT_EQ(int(SelectRunMode(c.commandLine)), int(c.mode)) << (c.commandLine ? c.commandLine : L"(null)");
}

// Records what it saw; consumes the messages it is told to.
class RecordingFilter : public CMessageFilter {
public:
    // The log is held by reference, so it must outlive the filter. With 0 for consumes nothing is
    // consumed, since messages below WM_APP return before the comparison.
    RecordingFilter(std::vector<std::wstring>& log, std::wstring name, UINT consumes)
        : log_(log), name_(std::move(name)), consumes_(consumes)
    {
    }
    BOOL PreTranslateMessage(MSG* msg) override
    {
        if (msg->message < WM_APP) return FALSE;
        log_.push_back(name_ + L":" + std::to_wstring(msg->message - WM_APP));
        return msg->message == consumes_;
    }

private:
    std::vector<std::wstring>& log_;
    std::wstring name_;
    UINT consumes_;
};

TEST(MessageLoop, OffersMessagesToTheLastFilterFirstAndEndsWithTheQuitCode)
{
    std::vector<std::wstring> log;
    RecordingFilter first(log, L"first", 0), last(log, L"last", WM_APP + 1);
    CMessageLoop loop;
    loop.AddMessageFilter(&first);
    loop.AddMessageFilter(&last);

    PostThreadMessageW(GetCurrentThreadId(), WM_APP + 1, 0, 0);  // consumed by the last filter
    PostThreadMessageW(GetCurrentThreadId(), WM_APP + 2, 0, 0);  // passes both
    // WM_QUIT is delivered only after the posted messages are drained, so both reach the filters
    // before Run returns 7.
    PostQuitMessage(7);
    EXPECT_EQ(loop.Run(), 7);
    EXPECT_EQ(log, (std::vector<std::wstring>{L"last:1", L"last:2", L"first:2"}));
}

TEST(AppModule, KnowsTheLoopOfEachThreadWhileItRuns)
{
    CAppModule module;
    module.Init(GetModuleHandleW(nullptr));
    EXPECT_EQ(module.GetMainThreadId(), GetCurrentThreadId());
    EXPECT_EQ(module.GetMessageLoop(), nullptr);

    struct Probe : CMessageFilter {
        CAppModule* module;
        bool sawLoop = false;
        BOOL PreTranslateMessage(MSG* msg) override
        {
            // The lookup has to happen during the run, because the module gives null before and
            // after it.
            if (msg->message == WM_APP) sawLoop = module->GetMessageLoop() != nullptr;
            return FALSE;
        }
    } probe;
    probe.module = &module;
    PostThreadMessageW(GetCurrentThreadId(), WM_APP, 0, 0);
    PostQuitMessage(3);
    EXPECT_EQ(RunMessageLoop(module, &probe), 3);
    EXPECT_TRUE(probe.sawLoop);
    EXPECT_EQ(module.GetMessageLoop(), nullptr);
    module.Term();
}

}  // namespace
