/*
 * Gives a test a log folder of its own and reads the log back as checked lines. Lines are written
 * some time after they are logged, so Text and Clear flush before they touch the file. Lines
 * passes what Text read to LogLineTexts, which reports a malformed file as a test failure and
 * still returns what it could split.
 */
#include "tests/support/test_log.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <regex>

#include "services/system.h"
#include "base/log.h"
#include "base/paths.h"
#include "tests/support/test_env.h"

namespace {
const char kByteOrderMark[] = "\xEF\xBB\xBF";
const unsigned long kFlushWaitMs = 10000;
}  // namespace

CTestLog::CTestLog() : folder_(GetTempDir() + L"portico-log-" + std::to_wstring(GetCurrentProcessId()) + L"\\")
{
    // Process ids are reused, so a folder of the same name may be left from an earlier run.
    testenv::RemoveTree(folder_);
    EXPECT_TRUE(CreateDirTree(folder_.c_str()));
    SetLogFolder(folder_);
    Clear();
}

CTestLog::~CTestLog()
{
    SetLogFolder(L"");
    SetLogSizeLimit(kDefaultLogLimit);
    // A read-only file could withstand the delete, so the attributes are reset first.
    for (const std::wstring& path : {Path(), RotatedPath()}) SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    testenv::RemoveTree(folder_);
}

std::string CTestLog::Text() const
{
    EXPECT_TRUE(FlushLog(kFlushWaitMs)) << "the log was not written in time";
    return testenv::ReadFileBytes(Path());
}

std::vector<std::string> CTestLog::Lines() const
{
    return LogLineTexts(Text());
}

void CTestLog::Clear() const
{
    EXPECT_TRUE(FlushLog(kFlushWaitMs)) << "the log was not written in time";
    DeleteFileW(Path().c_str());
}

std::vector<std::string> LogLineTexts(const std::string& file)
{
    std::vector<std::string> texts;
    EXPECT_EQ(file.compare(0, 3, kByteOrderMark), 0) << file.substr(0, 40);
    // The process id is part of the pattern, so a line from another process fails the check. For
    // process 41, the time followed by "[41] ready" leaves "ready".
    const std::regex prefix("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} \\[" +
                            std::to_string(GetCurrentProcessId()) + "\\] ");
    // Starts behind the 3-byte mark and steps over each CRLF: with "a" and "b" as lines, at is 3,
    // then 6, then 9, which is the file's size.
    for (size_t at = 3, end; at < file.size(); at = end + 2) {
        end = file.find("\r\n", at);
        EXPECT_NE(end, std::string::npos) << "a line without its end: " << file.substr(at);
        if (end == std::string::npos) break;
        const std::string line = file.substr(at, end - at);
        std::smatch match;
        EXPECT_TRUE(std::regex_search(line, match, prefix, std::regex_constants::match_continuous)) << line;
        // A line without the prefix is kept whole, so the texts still correspond to the file's
        // lines one to one.
        texts.push_back(match.empty() ? line : line.substr(size_t(match.length(0))));
    }
    return texts;
}

std::string Utf8(const std::wstring& text)
{
    // The first call measures and the second fills. The length is passed explicitly, so no
    // terminator is counted, and empty text gives size 0 and an empty string.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(size_t(size > 0 ? size : 0), '\0');
    if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), &utf8[0], size, nullptr, nullptr);
    return utf8;
}
