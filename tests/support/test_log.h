#pragma once

#include <string>
#include <vector>

// The client's log pointed at a folder of the test's own while this lives:
// Temp\portico-log-<pid>\, empty to begin with (what was queued before is
// written there first, then removed). Afterwards the log has no folder and
// its default limit again, and the folder is gone.
class CTestLog {
public:
    CTestLog();
    ~CTestLog();
    CTestLog(const CTestLog&) = delete;
    CTestLog& operator=(const CTestLog&) = delete;

    const std::wstring& Folder() const { return folder_; }
    std::wstring Path() const { return folder_ + L"Portico.log"; }
    std::wstring RotatedPath() const { return folder_ + L"Portico.log.1"; }

    // The log file's bytes once every line logged so far is written.
    std::string Text() const;
    // Its lines' texts, without their time and process id (see LogLineTexts).
    std::vector<std::string> Lines() const;
    // Writes what is queued, then removes the log file.
    void Clear() const;

private:
    std::wstring folder_;
};

// The texts of a log file's lines, without their time and process id. The
// file must start with its byte-order mark, and every line must carry this
// process's id and end in CRLF (a failure of the test otherwise).
std::vector<std::string> LogLineTexts(const std::string& file);

std::string Utf8(const std::wstring& text);
