#pragma once

#include <string>

// The platform simulator that the test runner starts for each test process.
namespace sim {

// "127.0.0.1:<port>": every platform host in the tests.
std::wstring Host();
std::wstring Url(const std::wstring& pathAndQuery);

// A plain GET that bypasses the URL cache; false when it fails or the status is 400 or above.
bool Get(const std::wstring& url, std::string* body = nullptr);
// A GET as WinINet makes it by default, through the URL cache; the body is read and dropped.
void FetchThroughUrlCache(const std::wstring& url);

// A value of the decoded query in one line of the request log; "<absent>" when
// it has none.
std::string QueryValue(const std::string& line, const std::string& key);

// Control requests: the request log (JSON lines, optionally only one path),
// clearing it, and setting the bytes a path serves.
std::string Log(const std::wstring& path = std::wstring());
bool Reset();
bool SetFile(const std::wstring& path, const std::string& bytes);
// Makes path answer with a fault mode of the simulator (arg < 0: its default).
bool SetFault(const std::wstring& path, const std::wstring& mode, int arg = -1);

}  // namespace sim
