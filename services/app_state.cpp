// The application state and its settings initialisation: INI values, the
// platform browser, the first-run install time, the run counter and the login URL.

#include "services/app_state.h"

#include "base/start_marks.h"
#include "services/command_line.h"
#include "services/storage.h"
#include "services/system.h"
#include "services/text.h"

namespace {
const wchar_t kCommon[] = L"Common";
const wchar_t kInstall[] = L"Install";
// More runs than anyone makes: such a stored count is damage, not history.
const int kMaxRunCount = 100000000;
CAppState* g_state = nullptr;
}  // namespace

CAppState& AppState()
{
    return *g_state;
}

CAppState* AppStateIfAny()
{
    return g_state;
}

CAppState::CAppState(const wchar_t* commandLine)
    : commandLine_(commandLine ? commandLine : ::GetCommandLineW())
{
    // Set before the settings are read, so that whatever the initialisation reaches can already
    // use AppState().
    g_state = this;
    szTitle[0] = L'\0';
    szWindowClass[0] = L'\0';
    InitSettings();
    StartMark("settings read");
    pDownloadPool = std::make_unique<CDownloadPool>();
}

CAppState::~CAppState()
{
    // Downloads carry a pointer to this object as their context, so the workers end while the
    // members are still alive.
    StopDownloads();
    // A state constructed later may have taken the pointer over; only its current holder clears
    // it.
    if (g_state == this) g_state = nullptr;
}

void CAppState::StopDownloads()
{
    // Leaves the pool null, so a second call does nothing and QueueAppDownload() turns later
    // requests away.
    if (pDownloadPool) pDownloadPool->StopAll();
    pDownloadPool.reset();
}

void CAppState::NoteEnd(const wchar_t* reason)
{
    const wchar_t* none = nullptr;
    // The exchange succeeds only while the value is null, which makes the first reason stand. The
    // pointer is kept, not the text, so the reason must outlive this object, as a string literal
    // does.
    endReason_.compare_exchange_strong(none, reason);
}

void CAppState::InitSettings()
{
    // Comes first: the login URL and the two download defaults below are built from these hosts.
    hosts.Load();

    runCount = 0;
    loginUrl = HttpUrl(hosts.web, L"/dqv/wd/index.html");

    versionCheckUrl = IniReadString(kCommon, L"VersionCheck", HttpUrl(hosts.download, L"/Tovra/dqv/official/app.ini").c_str());
    updaterUrl = IniReadString(kCommon, L"VersionDownLoad", HttpUrl(hosts.download, L"/Tovra/dqv/official/Tovradqv.exe").c_str());
    refer = IniReadString(kCommon, L"Refer", L"tovraweb");
    uid = IniReadString(kCommon, L"UID", L"dqv");
    topMost = IniReadInt(kCommon, L"TopMost", 0);

    browserPath = FindPlatformBrowser(L"\\TovraExplorer.exe");
    browserUrl.clear();

    // An empty value means a first run: the present time is stored then and read back by later
    // runs.
    std::wstring installTime = IniReadString(kInstall, L"InstallTime", L"");
    if (installTime.empty()) {
        installTime = FormatLocalTime(L"%Y-%m-%d %H:%M:%S");
        IniWriteString(kInstall, L"InstallTime", installTime);
    }
    // "2031-04-05 10:20:30" is cut to its first ten characters and becomes "20310405".
    const std::wstring installDate = RemoveAll(installTime.substr(0, 10), L"-");
    const std::wstring now = FormatLocalTime(L"%Y%m%d%H%M%S");

    std::wstring query = L"referer=" + refer + L"&frm=" + uid + L"&version=" + std::to_wstring(CLIENT_VERSION) +
                         L"&installtime=" + installDate + L"&runcount=" + std::to_wstring(GetRunCount()) +
                         L"&curtime=" + now + L"&showlogintype=3";
    // The query above has already advanced the counter, so 1 means the first counted run; a
    // setup-success start has 0 and gets no such parameter.
    if (GetRunCount() == 1) query += L"&regtimes=1";
    loginUrl += (loginUrl.find(L'?') == std::wstring::npos ? L"?" : L"&") + query;
}

int CAppState::GetRunCount()
{
    // Zero stands for "not counted yet", so any later call returns the number without writing
    // again.
    if (runCount != 0) return runCount;
    if (CommandLineHas(commandLine_.c_str(), L"/setupsucc") || CommandLineHas(commandLine_.c_str(), L"/ShowDeskTop"))
        return runCount;
    int stored = IniReadInt(kCommon, L"RunCount", 0);
    // A stored 99999999 still becomes 100000000; the run after that finds the limit reached and
    // starts over at 1.
    if (stored < 0 || stored >= kMaxRunCount) stored = 0;
    runCount = stored + 1;
    IniWriteString(kCommon, L"RunCount", std::to_wstring(runCount));
    return runCount;
}
