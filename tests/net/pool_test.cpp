// The download pool with real worker threads against the simulator.

#include <gtest/gtest.h>
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "services/downloads.h"
#include "shell/global_module.h"
#include "services/system.h"
#include "net/download_pool.h"
#include "tests/support/settings_file.h"
#include "tests/support/sim.h"
#include "tests/support/test_env.h"

// Allocations fail on a thread that asks for it, as they do when memory runs out.
namespace {
thread_local bool t_allocationsFail = false;
}  // namespace

void* operator new(size_t size)
{
    void* block = t_allocationsFail ? nullptr : std::malloc(size ? size : 1);
    if (!block) throw std::bad_alloc();
    return block;
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, size_t) noexcept
{
    std::free(block);
}

namespace {

struct Journal {
    CCriticalSection lock;
    std::vector<std::wstring> lines;  // "start 1", "done 1 0"
    std::atomic<int> running{0};
    std::atomic<int> mostRunning{0};

    void Add(const std::wstring& line)
    {
        CLock hold(lock);
        lines.push_back(line);
    }
    std::vector<std::wstring> Lines()
    {
        CLock hold(lock);
        return lines;
    }
};

int Record(void* context, int tag, int event, int result, intptr_t)
{
    Journal& journal = *static_cast<Journal*>(context);
    if (event == DOWNLOAD_EVENT_START) {
        const int now = ++journal.running;
        int most = journal.mostRunning;
        while (now > most && !journal.mostRunning.compare_exchange_weak(most, now)) {
        }
        journal.Add(L"start " + std::to_wstring(tag));
    } else if (event == DOWNLOAD_EVENT_DONE) {
        --journal.running;
        journal.Add(L"done " + std::to_wstring(tag) + L" " + std::to_wstring(result));
    }
    return 0;
}

CDownloadTask Task(const std::wstring& path, int tag, Journal& journal, const std::wstring& file = std::wstring())
{
    CDownloadTask task;
    task.url = sim::Url(path);
    task.filePath = file;
    task.callback = Record;
    task.context = &journal;
    task.tag = tag;
    return task;
}

bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs)
{
    for (DWORD start = GetTickCount(); !condition(); Sleep(20))
        if (GetTickCount() - start > timeoutMs) return false;
    return true;
}

class Pool : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings_file::Remove();
        sim::Reset();
    }
    void TearDown() override { settings_file::Remove(); }
    CGlobalModule app_{L"tests.exe"};
};

TEST_F(Pool, TakesTasksInArrivalOrderWithAtMostTwoAtOnce)
{
    Journal journal;
    CDownloadPool pool;
    // Queued before the workers exist: they wait, then run once the pool starts.
    for (int tag = 1; tag <= 3; ++tag) pool.QueueTask(Task(L"/_fault/slow/40/x", tag, journal, std::wstring()));
    Sleep(300);
    EXPECT_TRUE(journal.Lines().empty());

    ASSERT_TRUE(pool.Start());
    ASSERT_TRUE(pool.Start());  // no further threads
    ASSERT_TRUE(WaitFor([&] { return journal.Lines().size() == 6; }, 20000));
    const std::vector<std::wstring> lines = journal.Lines();
    EXPECT_EQ(journal.mostRunning, 2);
    // The third starts only after one of the first two is done.
    const auto third = std::find(lines.begin(), lines.end(), L"start 3");
    ASSERT_NE(third, lines.end());
    EXPECT_GE(third - lines.begin(), 3);
    EXPECT_TRUE(lines[0] == L"start 1" || lines[1] == L"start 1");
    EXPECT_TRUE(lines[0] == L"start 2" || lines[1] == L"start 2");
    for (int tag = 1; tag <= 3; ++tag)
        EXPECT_NE(std::find(lines.begin(), lines.end(), L"done " + std::to_wstring(tag) + L" 0"), lines.end());
}

// A run's thousands of beacons, some of them failing on the way (so that their
// handles are given up rather than closed on the worker), all come back.
// Closes that overlapped the workers' next requests corrupted Wine's WinINet
// heap within a few thousand.
// One in ten fails on its status, its answer left unread; one in a hundred is a
// body dripped byte by byte that runs out of time while WinINet reads on for
// it, so that its read comes back after the worker has let go of it.
TEST_F(Pool, ThousandsOfRequestsEndWithoutHarm)
{
    Journal journal;
    sim::SetFile(L"/drip.bin", std::string(200, 'd'));
    CDownloadPool pool;
    ASSERT_TRUE(pool.Start());
    const int kRequests = 4000;
    for (int tag = 1; tag <= kRequests; ++tag) {
        if (tag % 100 == 55) {
            CDownloadTask drip = Task(L"/_fault/drip/20/drip.bin", tag, journal);
            drip.limits.deadlineMs = 50;
            pool.QueueTask(drip);
            continue;
        }
        pool.QueueTask(Task(tag % 10 == 0 ? L"/_fault/status/503/ps.gif" : L"/ps.gif", tag, journal));
    }
    // Within the runner's limit, so that a request that never ends is named.
    const bool allDone = WaitFor([&] { return journal.Lines().size() == 2 * kRequests; }, 45000);
    if (!allDone) {
        std::vector<std::wstring> lines = journal.Lines();
        std::vector<std::wstring> open;
        for (const std::wstring& line : lines) {
            if (line.rfind(L"start ", 0) == 0) open.push_back(line.substr(6));
            else open.erase(std::remove(open.begin(), open.end(), line.substr(5, line.rfind(L' ') - 5)), open.end());
        }
        FAIL() << lines.size() / 2 << " requests done in 45 s; under way: " << testing::PrintToString(open);
    }
    int failed = 0, late = 0;
    for (const std::wstring& line : journal.Lines()) {
        if (line.rfind(L"done ", 0) != 0) continue;
        const std::wstring result = line.substr(line.rfind(L' ') + 1);
        if (result != L"0") ++failed;
        if (result == std::to_wstring(DOWNLOAD_TIMED_OUT)) ++late;
    }
    EXPECT_EQ(failed, kRequests / 10 + kRequests / 100);
    EXPECT_EQ(late, kRequests / 100);
}

TEST_F(Pool, PopTaskHandsOutTheOldestFirst)
{
    Journal journal;
    CDownloadPool pool;
    for (int tag = 1; tag <= 3; ++tag) pool.QueueTask(Task(L"/x", tag, journal));
    for (int tag = 1; tag <= 3; ++tag) {
        auto task = pool.PopTask();
        ASSERT_TRUE(task);
        EXPECT_EQ(task->tag, tag);
    }
    EXPECT_FALSE(pool.PopTask());
}

// Both workers are held by stalled downloads while three more tasks wait; the
// stop ends the two and drops the three unstarted.
TEST_F(Pool, TasksPendingAtExitAreDroppedWithoutEvents)
{
    Journal journal;
    sim::SetFile(L"/big.bin", std::string(60000, 'x'));  // within a task's default cap
    {
        CDownloadPool pool;
        ASSERT_TRUE(pool.Start());
        for (int tag = 1; tag <= 2; ++tag) {
            const std::wstring file = GetTempDir() + L"portico-held-" + std::to_wstring(tag) + L".bin";
            pool.QueueTask(Task(L"/_fault/stall/big.bin", tag, journal, file));
        }
        ASSERT_TRUE(WaitFor([&] { return journal.Lines().size() == 2; }, 10000));
        for (int tag = 3; tag <= 5; ++tag) pool.QueueTask(Task(L"/kefu.html", tag, journal));
        pool.StopAll();
    }
    Sleep(200);
    std::vector<std::wstring> lines = journal.Lines();
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::wstring>{L"start 1", L"start 2"}));
    EXPECT_EQ(sim::Log(L"/kefu.html"), "");
}

TEST_F(Pool, OutOfMemoryQueuesNothingAndSaysSo)
{
    Journal journal;
    CDownloadPool pool;
    const CDownloadTask task = Task(L"/kefu.html", 1, journal);
    t_allocationsFail = true;
    bool queued = true;
    try {
        queued = pool.QueueTask(task);
    } catch (...) {
        t_allocationsFail = false;
        FAIL() << "QueueTask let an allocation failure escape";
    }
    t_allocationsFail = false;
    EXPECT_FALSE(queued);
    EXPECT_FALSE(pool.PopTask());
    EXPECT_TRUE(pool.QueueTask(Task(L"/kefu.html", 2, journal)));
    ASSERT_TRUE(pool.PopTask());
}

// A stop in the middle of a stalled body ends the task as stopped at once,
// whatever time the task has left: no done event, no partial file.
TEST_F(Pool, StoppingAStalledDownloadLeavesNothingBehind)
{
    Journal journal;
    const std::wstring file = GetTempDir() + L"portico-stalled.bin";
    DeleteFileW(file.c_str());
    CDownloadPool pool;
    ASSERT_TRUE(pool.Start());
    sim::SetFile(L"/big.bin", std::string(60000, 'x'));
    CDownloadTask stalled = Task(L"/_fault/stall/big.bin", 1, journal, file);
    stalled.limits.stallMs = 60000;
    stalled.limits.deadlineMs = 60000;
    pool.QueueTask(stalled);
    ASSERT_TRUE(WaitFor([&] { return GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES; }, 10000));
    Sleep(300);

    const DWORD start = GetTickCount();
    EXPECT_TRUE(pool.StopAll());
    const DWORD took = GetTickCount() - start;
    EXPECT_LT(took, 1000u) << "the read is not waited out";
    EXPECT_FALSE(pool.IsStarted());
    EXPECT_EQ(journal.Lines(), std::vector<std::wstring>{L"start 1"});
    EXPECT_EQ(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);
    std::printf("[ stop     ] StopAll with a stalled download took %lu ms\n", took);
}

// Answers that stream without end while the pool stops: the stop returns at
// once, with every worker ended and nothing of the answers on disk.
TEST_F(Pool, StoppingDuringEndlessAnswersNeverWaitsOnTheNetwork)
{
    for (int round = 0; round < 5; ++round) {
        Journal journal;
        const std::wstring file = GetTempDir() + L"portico-endless.bin";
        CDownloadPool pool;
        ASSERT_TRUE(pool.Start());
        // 10 TiB announced: read at the wire's speed, it lasts through the rounds.
        CDownloadTask endless = Task(L"/_fault/huge-length/x", 1, journal, file);
        endless.limits.maxBytes = 1ull << 50;
        pool.QueueTask(endless);
        pool.QueueTask(Task(L"/_fault/endless/x", 2, journal));
        ASSERT_TRUE(WaitFor([&] { return GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES; }, 10000));
        Sleep(100 * round);
        const DWORD start = GetTickCount();
        EXPECT_TRUE(pool.StopAll());
        const DWORD took = GetTickCount() - start;
        EXPECT_LT(took, 2000u);
        EXPECT_TRUE(WaitFor([&] { return GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES; }, 2000));
        std::printf("[ stop     ] round %d: StopAll during endless answers took %lu ms\n", round, took);
    }
}

// One host answers with headers that never end (Wine's WinINet reads them on
// after the send was aborted) to five links, more than there are workers;
// the version file and the activity beacon queued behind them still go out:
// each worker stuck past its bound is given up and a fresh one takes its place,
// four times in all.
TEST_F(Pool, AHostWithEndlessHeadersCannotHoldTheOtherRequests)
{
    Journal journal;
    sim::SetFile(L"/Tovra/dqv/official/app.ini", "[version]\r\ncurrentversion=3.0.0.1\r\n");
    CDownloadPool pool;
    pool.SetGiveUpAfterMs(500);
    ASSERT_TRUE(pool.Start());
    for (int tag = 1; tag <= 5; ++tag) {
        CDownloadTask link = Task(L"/_fault/endless-headers/web/ajax70?l=" + std::to_wstring(tag), tag, journal);
        link.limits.deadlineMs = 1000;
        link.limits.stallMs = 1000;
        pool.QueueTask(link);
    }
    const std::wstring versionFile = GetTempDir() + L"portico-healed-app.ini";
    DeleteFileW(versionFile.c_str());
    const DWORD start = GetTickCount();
    pool.QueueTask(Task(L"/Tovra/dqv/official/app.ini", 6, journal, versionFile));
    pool.QueueTask(Task(L"/ps.gif?at=5", 7, journal));
    const auto done = [&](int tag) {
        const std::vector<std::wstring> lines = journal.Lines();
        return std::find(lines.begin(), lines.end(), L"done " + std::to_wstring(tag) + L" 0") != lines.end();
    };
    // Two rounds of two stuck workers, each given up 1.5 s after it began,
    // then the two requests: well within this.
    EXPECT_TRUE(WaitFor([&] { return done(6) && done(7); }, 15000)) << testing::PrintToString(journal.Lines());
    const DWORD took = GetTickCount() - start;
    EXPECT_EQ(pool.WorkersGivenUp(), CDownloadPool::kMaxWorkersGivenUp);
    EXPECT_EQ(testenv::ReadFileBytes(versionFile), "[version]\r\ncurrentversion=3.0.0.1\r\n");
    EXPECT_NE(sim::Log(L"/ps.gif"), "");
    PROCESS_MEMORY_COUNTERS memory = {};
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof(memory));
    std::printf("[ heal     ] the two requests were done after %lu ms; peak working set %lu MB\n", took,
                static_cast<unsigned long>(memory.PeakWorkingSetSize >> 20));
    // The fifth link's worker waits for its send too, and no more are given
    // up; a stop ends that wait.
    EXPECT_TRUE(pool.StopAll(1000));
    DeleteFileW(versionFile.c_str());
}

// A worker held longer than the stop's bound (by a handler that takes its
// time over a progress event; nothing on the network holds one any more): the
// stop returns within the bound, and says one was left behind.
TEST_F(Pool, AStopOutlastedByAWorkerReturnsWithinItsBoundAndSaysSo)
{
    const std::wstring file = GetTempDir() + L"portico-outlasting.bin";
    DeleteFileW(file.c_str());
    sim::SetFile(L"/big.bin", std::string(60000, 'x'));
    // Freed once stopped; a stop that does not return leaves both to the
    // process's end, so that it fails the test instead of holding it.
    CDownloadPool& pool = *new CDownloadPool;
    ASSERT_TRUE(pool.Start());
    static std::atomic<bool> s_holding{false};
    struct Slow {
        static int Handle(void*, int, int event, int, intptr_t)
        {
            if (event == DOWNLOAD_EVENT_PROGRESS && !s_holding.exchange(true)) Sleep(4000);
            return 0;
        }
    };
    CDownloadTask held;
    held.url = sim::Url(L"/big.bin");
    held.filePath = file;
    held.callback = Slow::Handle;
    pool.QueueTask(held);
    ASSERT_TRUE(WaitFor([&] { return s_holding.load(); }, 10000));

    static constexpr DWORD kBoundMs = 1000;
    struct Stop {
        CDownloadPool& pool;
        std::atomic<bool> allEnded{true};
        static DWORD WINAPI Run(void* self)
        {
            auto* stop = static_cast<Stop*>(self);
            stop->allEnded = stop->pool.StopAll(kBoundMs);
            return 0;
        }
    };
    Stop& stop = *new Stop{pool};
    const DWORD start = GetTickCount();
    CUniqueHandle stopping(CreateThread(nullptr, 0, Stop::Run, &stop, 0, nullptr));
    ASSERT_TRUE(stopping);
    ASSERT_EQ(WaitForSingleObject(stopping.Get(), kBoundMs + 3000), WAIT_OBJECT_0) << "the stop outlasted its bound";
    const DWORD took = GetTickCount() - start;
    EXPECT_FALSE(stop.allEnded) << "the held worker is reported";
    EXPECT_GE(took + 50, kBoundMs);
    EXPECT_FALSE(pool.IsStarted());
    std::printf("[ stop     ] StopAll(%lu) with a worker held for 4 s took %lu ms\n", kBoundMs, took);
    delete &stop;
    delete &pool;
}

// The workers' own threads use no processor time while there is nothing to do
// (the rest of the process, Wine's threads among them, is not theirs to judge).
TEST_F(Pool, IdleWorkersSleep)
{
    const std::map<DWORD, double> before = testenv::ThreadCpuMs(GetCurrentProcessId());
    CDownloadPool pool;
    ASSERT_TRUE(pool.Start());
    Sleep(200);
    std::map<DWORD, double> workers = testenv::ThreadCpuMs(GetCurrentProcessId());
    for (const auto& entry : before) workers.erase(entry.first);
    ASSERT_GE(workers.size(), 2u);
    Sleep(2000);
    const std::map<DWORD, double> later = testenv::ThreadCpuMs(GetCurrentProcessId());
    double used = 0;
    for (const auto& worker : workers) used += later.at(worker.first) - worker.second;
    EXPECT_LT(used, 20.0) << "the idle workers used " << used << " ms of processor time in 2 s";
}

TEST_F(Pool, AnAppDownloadStartsThePoolAndSavesItsFile)
{
    settings_file::Write("");
    const std::wstring file = GetTempDir() + L"PorticoTest.tmp";
    DeleteFileW(file.c_str());
    QueueAppDownload(sim::Url(L"/ps.gif?q=1"), file, false, 99);
    ASSERT_TRUE(app_.pDownloadPool->IsStarted());
    EXPECT_TRUE(WaitFor([&] { return GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES; }, 10000));
    app_.pDownloadPool->StopAll();
    DeleteFileW(file.c_str());
}

}  // namespace
