/*
 * Looks for known registry keys and running executables, and answers yes at the first one present.
 * Each table entry's kind picks one of two probes, and a probe that fails for whatever reason
 * counts as a sign not found. Nothing is kept between probes, so a machine without signs pays for
 * 19 key lookups and 11 process snapshots per call.
 */
#include "stats/net_bar.h"

#include <windows.h>
#include <tlhelp32.h>

#include <cwchar>

#include "base/win_handles.h"

namespace {

const NetBarSignKind kKey = NetBarSignKind::Key;
const NetBarSignKind kProcess = NetBarSignKind::Process;

}  // namespace

// Three names start with a backslash; they go to the registry as written, and
// the system refuses such a name, so those signs are never found.
const std::array<NetBarSign, 30> kNetBarSigns = {{
    {kKey, L"SOFTWARE\\Hintsoft\\PubwinClient"},
    {kKey, L"SOFTWARE\\Hintsoft\\pubwin"},
    {kKey, L"SOFTWARE\\Sicent\\wx2004Clt"},
    {kKey, L"SOFTWARE\\MpSoft\\smenu"},
    {kKey, L"SOFTWARE\\Microsoft\\jingzu"},
    {kKey, L"SOFTWARE\\iCafe8"},
    {kKey, L"SOFTWARE\\Goyoo\\i8desk"},
    {kKey, L"SOFTWARE\\Hintsoft1\\XunShanPro"},
    {kKey, L"SOFTWARE\\SyncExpertNetBar"},
    {kKey, L"SOFTWARE\\EYOOCLIENTSTATUS"},
    {kKey, L"SOFTWARE\\Richtech"},
    {kKey, L"SOFTWARE\\杭州顺网信息技术有限公司\\网维大师蝌蚪娱乐平台"},
    {kKey, L"SOFTWARE\\Sicent\\WxAdv"},
    {kKey, L"SOFTWARE\\Grabsun\\Netsense"},
    {kProcess, L"娱乐中心.exe"},
    {kProcess, L"网吧游戏外挂总管管理器.exe"},
    {kProcess, L"QQmenu.exe"},
    {kProcess, L"Txwu.exe"},
    {kProcess, L"网吧游戏管理专家2006.exe"},
    {kProcess, L"connetbar.exe"},
    {kKey, L"SOFTWARE\\MpSoft\\scon"},
    {kProcess, L"wbc.exe"},
    {kProcess, L"sunflowerTools.exe"},
    {kKey, L"SOFTWARE\\MpSoft\\VOD"},
    {kProcess, L"LBSserver.exe"},
    {kKey, L"\\QvodNetBar\\install"},
    {kProcess, L"TLnbLdr.exe"},
    {kProcess, L"DeepinStatus.exe"},
    {kKey, L"\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\网升游戏更新客户端"},
    {kKey, L"\\SOFTWARE\\netcafesuite.example"},
}};

bool NetBarKeyExists(const wchar_t* name)
{
    // A key that exists but denies this user query access also reads as absent.
    CRegKey key;
    return key.Open(HKEY_LOCAL_MACHINE, name, KEY_QUERY_VALUE) == ERROR_SUCCESS;
}

bool NetBarProcessRunning(const wchar_t* exeName)
{
    CUniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return false;
    PROCESSENTRY32W entry = {};
    // Process32FirstW fails unless dwSize is set beforehand.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more; more = Process32NextW(snapshot.Get(), &entry)) {
        // szExeFile holds the file name without its folder, so the table needs no paths.
        if (wcscmp(entry.szExeFile, exeName) == 0) return true;
    }
    return false;
}

bool IsNetBarSignPresent(const NetBarSign& sign)
{
    return sign.kind == NetBarSignKind::Key ? NetBarKeyExists(sign.name) : NetBarProcessRunning(sign.name);
}

bool IsNetBarMachine()
{
    // The first 14 entries are keys, so the process list is walked only when none of those is
    // found.
    for (const NetBarSign& sign : kNetBarSigns) {
        if (IsNetBarSignPresent(sign)) return true;
    }
    return false;
}
