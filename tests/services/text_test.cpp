/*
 * Tables of inputs and expected results pin down the text helpers, from URL parameters and
 * escaping to number parsing, splitting, code-page conversion and command-line quoting. Most tests
 * walk a local array of cases and add the input to the failure message, so a wrong row is named
 * and the later rows still run. The tests share no state and can run in any order. The conversion
 * test needs the ANSI code page to be 936.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "services/side_tasks.h"
#include "services/text.h"

namespace {

// The value comes back still escaped, as the forward row shows, so decoding is a separate step. A
// missing name and an empty value both give an empty string.
TEST(GetUrlParam, FindsTheFirstValueUpToTheNextAmpersand)
{
    struct Case {
        const wchar_t* name;
        const wchar_t* url;
        const wchar_t* value;
    };
    const Case cases[] = {
        {L"wd_server", L"http://h/p?a=1&wd_server=42&b=2", L"42"},
        {L"wd_server", L"http://h/p?a=1&b=2", L""},
        {L"wd_server", L"http://h/p?a=1&wd_server=42", L"42"},
        {L"wd_server", L"http://h/p?wd_server=&x=1", L""},
        {L"wd_server", L"http://h/p?wd_server=1&wd_server=2", L"1"},
        {L"forward", L"http://h/server/wan/?forward=http%3A%2F%2Fx%2F%3Fa%3D1", L"http%3A%2F%2Fx%2F%3Fa%3D1"},
        // A longer name that ends with the one asked for matches too: it is a substring search.
        {L"server", L"http://h/p?wd_server=7", L"7"},
        {L"Server", L"http://h/p?server=7", L""},
        {L"x", L"", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(GetUrlParam(c.name, c.url), c.value) << c.url;
}

TEST(UrlEncode, KeepsOnlyAlphanumericsAndTheFewMarks)
{
    struct Case {
        std::string text, encoded;
    };
    // The explicit length in the "\0a" row keeps the zero byte, where a plain literal would end.
    // UTF-8 text is escaped byte by byte, so one Chinese character becomes three escapes.
    const Case cases[] = {
        {"a b-c", "a%20b%2dc"},
        {"http://www.x.cn/a_b", "http%3a%2f%2fwww%2ex%2ecn%2fa%5fb"},
        {"~!*()'", "~!*()'"},
        {"", ""},
        {"\xE4\xB8\xAD", "%e4%b8%ad"},
        {std::string("\0a", 2), "%00a"},
        {"%", "%25"},
    };
    for (const Case& c : cases) EXPECT_EQ(UrlEncode(c.text), c.encoded) << c.text;
}

TEST(UrlDecode, DecodesPlusAndEscapesAndCopiesMalformedOnes)
{
    struct Case {
        std::string text, decoded;
    };
    // In the first row the plus becomes a space and %41 becomes A, but %4 lacks its second digit
    // and is copied as it stands.
    const Case cases[] = {
        {"a+b%41%4", "a bA%4"},
        {"%", "%"},
        {"%%", "%%"},
        {"%zz%4g", "%zz%4g"},
        {"%e4%B8%aD", "\xE4\xB8\xAD"},
        {"%00", std::string("\0", 1)},
        {"100%25", "100%"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(UrlDecode(c.text), c.decoded) << c.text;
}

TEST(UrlEncode, RoundTripsEveryByteThroughUrlDecode)
{
    std::string all;
    // The counter is an int because a char could never reach 256 and the loop would not end.
    for (int b = 0; b < 256; ++b) all += char(b);
    EXPECT_EQ(UrlDecode(UrlEncode(all)), all);
    const std::string longText(100000, '%');
    EXPECT_EQ(UrlDecode(UrlEncode(longText)), longText);
}

// Out-of-range numbers give 0, whereas a standard stream would store the nearest limit.
TEST(ParseInt, ReadsLikeStreamExtraction)
{
    struct Case {
        const wchar_t* text;
        int value;
    };
    // The lowest int is written as -2147483647 - 1 because 2147483648 does not fit an int literal.
    const Case cases[] = {
        {L"3001", 3001},     {L"", 0},          {L"12ab", 12},        {L"ab12", 0},
        {L"  -7", -7},       {L"+5", 5},        {L"-", 0},            {L"+", 0},
        {L"- 5", 0},         {L"\t\r\n 9", 9},  {L"2147483647", 2147483647},
        {L"2147483648", 0},  {L"-2147483648", -2147483647 - 1},       {L"-2147483649", 0},
        {L"99999999999", 0}, {L"3.0.0.1", 3},   {L"007", 7},          {L"１２", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseInt(c.text), c.value) << c.text;
    EXPECT_EQ(ParseInt(std::wstring(100000, L'9')), 0);
}

TEST(SplitString, KeepsInnerEmptyPiecesButNoTrailingOne)
{
    struct Case {
        const wchar_t* text;
        std::vector<std::wstring> pieces;
    };
    // A separator ends a piece, and text after the last one counts only if it is not empty, so "a"
    // and "a," split alike.
    const Case cases[] = {
        {L"1,,2", {L"1", L"", L"2"}},
        {L"", {}},
        {L",", {L""}},
        {L",a", {L"", L"a"}},
        {L"a,", {L"a"}},
        {L",,", {L"", L""}},
        {L"2000-2999,3005", {L"2000-2999", L"3005"}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitString(c.text, L','), c.pieces) << c.text;
}

TEST(RemoveAll, RemovesEveryOccurrenceLeftToRight)
{
    EXPECT_EQ(RemoveAll(L"2026-12-18", L"-"), L"20261218");
    EXPECT_EQ(RemoveAll(L"3.0.0.1", L"."), L"3001");
    // The search goes on where the hit was, so a pair that removal joins before it stays.
    EXPECT_EQ(RemoveAll(L"aabb", L"ab"), L"ab");
    EXPECT_EQ(RemoveAll(L"abab", L"ab"), L"");
    // An empty pattern would match everywhere without shortening the text, so it has to leave the
    // text unchanged.
    EXPECT_EQ(RemoveAll(L"abc", L""), L"abc");
    EXPECT_EQ(RemoveAll(L"", L"-"), L"");
}

TEST(BytesToHex, GivesLowerCaseDigitsInByteOrder)
{
    const unsigned char bytes[16] = {0x00, 0x01, 0x7f, 0x80, 0xab, 0xcd, 0xef, 0xff,
                                     0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x9a};
    EXPECT_EQ(BytesToHex(bytes), L"00017f80abcdefff102030405060709a");
}

// The machines run the Chinese code page; the tests run under it too.
TEST(AnsiConversion, RoundTripsChineseUnderCodePage936)
{
    ASSERT_EQ(GetACP(), 936u);
    std::string narrow;
    ASSERT_TRUE(ToNarrow(L"铁砧王庭OL", narrow));
    // Each Chinese character takes two bytes and each letter one, ten in all; the terminator is
    // not part of the string.
    EXPECT_EQ(narrow, "\xCC\xFA\xD5\xE8\xCD\xF5\xCD\xA5OL");
    std::wstring wide;
    ASSERT_TRUE(ToWide(narrow.c_str(), wide));
    EXPECT_EQ(wide, L"铁砧王庭OL");

    // Characters outside the code page become the default character, not a best fit.
    ASSERT_TRUE(ToNarrow(L"a\u00E9\U0001F600b", narrow));
    EXPECT_EQ(narrow.front(), 'a');
    EXPECT_EQ(narrow.back(), 'b');
    EXPECT_EQ(narrow.find('e'), std::string::npos);

    ASSERT_TRUE(ToNarrow(L"", narrow));
    EXPECT_EQ(narrow, "");
    // Null input fails and leaves the output alone, unlike the empty string above, which succeeds
    // and clears it.
    std::string untouched = "keep";
    EXPECT_FALSE(ToNarrow(nullptr, untouched));
    EXPECT_EQ(untouched, "keep");
    std::wstring untouchedWide = L"keep";
    EXPECT_FALSE(ToWide(nullptr, untouchedWide));
    EXPECT_EQ(untouchedWide, L"keep");
    // A lone lead byte of a double-byte character does not swallow the terminator.
    ASSERT_TRUE(ToWide("a\xCC", wide));
    EXPECT_EQ(wide.substr(0, 1), L"a");
}

TEST(IsHttpUrl, AcceptsOnlyHttpAndHttpsSchemes)
{
    struct Case {
        const wchar_t* url;
        bool http;
    };
    const Case cases[] = {
        {L"http://a/", true},   {L"https://a/", true},     {L"HTTP://a/", true},  {L"file:///c:/x.exe", false},
        {L"mailto:a@b", false}, {L"javascript:x()", false}, {L"http:/a", false},   {L"", false},
        {L" http://a/", false}, {L"ftp://a/", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsHttpUrl(c.url), c.http) << c.url;
}

// What a program splitting its command line gets back from a quoted URL.
TEST(QuoteArgument, SurvivesCommandLineSplittingAsOneArgument)
{
    // Backslashes are special only before a quote, so a trailing one must be doubled or it would
    // escape the closing quote.
    const std::wstring urls[] = {
        L"http://a/b?c=1&d=2",
        L"http://a/b c",
        L"http://a/\" --evil \"",
        L"http://a/x\\\"y",
        L"http://a/ends\\",
        L"http://a/\\\\",
        L"http://a/%20\t-x",
    };
    for (const std::wstring& url : urls) {
        const std::wstring commandLine = L"browser.exe " + QuoteArgument(url);
        int count = 0;
        LPWSTR* args = CommandLineToArgvW(commandLine.c_str(), &count);
        ASSERT_NE(args, nullptr);
        ASSERT_EQ(count, 2) << url;
        EXPECT_EQ(args[1], url);
        LocalFree(args);
    }
}

}  // namespace
