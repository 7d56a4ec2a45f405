// The text and URL helpers against seeded random input. The seed is printed; set
// PORTICO_RANDOM_SEED to run again with another one (or to repeat a failure).
// Each property is one that the helper's own description states.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "services/text.h"
#include "res/version.h"
#include "services/version_check.h"

namespace {

const unsigned kDefaultSeed = 20261218;
const int kRounds = 4000;

unsigned Seed()
{
    const char* text = std::getenv("PORTICO_RANDOM_SEED");
    const unsigned seed = text && *text ? unsigned(std::strtoul(text, nullptr, 10)) : kDefaultSeed;
    return seed;
}

class RandomText : public ::testing::Test {
protected:
    void SetUp() override
    {
        seed_ = Seed();
        random_.seed(seed_);
        std::printf("[ seed     ] %u\n", seed_);
    }

    size_t Below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }

    // Short texts most of the time, now and then a long one.
    size_t Length() { return Below(10) == 0 ? Below(5000) : Below(24); }

    std::string Bytes()
    {
        std::string text(Length(), '\0');
        for (char& c : text) c = char(Below(256));
        return text;
    }

    // Wide text built from pieces that the helpers treat specially, mixed with
    // plain characters, CJK text, NULs and lone surrogates.
    std::wstring Wide(const std::vector<std::wstring>& pieces)
    {
        std::wstring text;
        for (size_t n = Length(); text.size() < n;) {
            if (Below(3) == 0) {
                text += pieces[Below(pieces.size())];
            } else {
                static const wchar_t kPlain[] = L"09aZ =&?%+-,. \t\r\n游戏\xD800\xDFFF";
                text += kPlain[Below(sizeof(kPlain) / sizeof(kPlain[0]) - 1)];
                if (Below(40) == 0) text += L'\0';
            }
        }
        return text;
    }

    unsigned seed_ = 0;
    std::mt19937 random_;
};

std::string Show(const std::wstring& text)
{
    std::string shown;
    for (wchar_t c : text) {
        if (c >= 32 && c < 127) {
            shown += char(c);
        } else {
            char escape[12];
            std::snprintf(escape, sizeof(escape), "\\x%04X", unsigned(c));
            shown += escape;
        }
    }
    return shown.size() > 400 ? shown.substr(0, 400) + "..." : shown;
}

std::string ShowBytes(const std::string& text)
{
    std::string shown;
    for (unsigned char c : text) {
        char escape[8];
        std::snprintf(escape, sizeof(escape), c >= 32 && c < 127 ? "%c" : "\\x%02X", c);
        shown += escape;
    }
    return shown.size() > 400 ? shown.substr(0, 400) + "..." : shown;
}

bool IsPlainUrlByte(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '~' || c == '!' ||
           c == '*' || c == '(' || c == ')' || c == '\'';
}

TEST_F(RandomText, UrlEncodeRoundTripsAndKeepsOnlyItsAlphabet)
{
    for (int round = 0; round < kRounds; ++round) {
        const std::string text = Bytes();
        const std::string encoded = UrlEncode(text);
        SCOPED_TRACE(ShowBytes(text));
        ASSERT_EQ(UrlDecode(encoded), text);
        size_t plain = 0;
        for (unsigned char c : text) plain += IsPlainUrlByte(c);
        ASSERT_EQ(encoded.size(), plain + 3 * (text.size() - plain));
        for (size_t i = 0; i < encoded.size(); ++i) {
            const unsigned char c = encoded[i];
            if (c != '%') {
                ASSERT_TRUE(IsPlainUrlByte(c)) << i;
                continue;
            }
            ASSERT_LT(i + 2, encoded.size());
            for (size_t k = i + 1; k <= i + 2; ++k)
                ASSERT_TRUE((encoded[k] >= '0' && encoded[k] <= '9') || (encoded[k] >= 'a' && encoded[k] <= 'f'));
            i += 2;
        }
    }
}

TEST_F(RandomText, UrlDecodeNeverGrowsAndLeavesPlainTextAlone)
{
    for (int round = 0; round < kRounds; ++round) {
        // Bytes with many '%' and hex digits, so that escapes well and badly formed both occur.
        std::string text = Bytes();
        for (char& c : text)
            if (Below(3) == 0) c = "%%+0a9FgZ"[Below(9)];
        SCOPED_TRACE(ShowBytes(text));
        const std::string decoded = UrlDecode(text);
        ASSERT_LE(decoded.size(), text.size());
        if (text.find_first_of("%+") == std::string::npos) {
            ASSERT_EQ(decoded, text);
        }
        // Only a well-formed escape shrinks the text, by two characters each.
        size_t escapes = 0;
        for (size_t i = 0; i + 2 < text.size(); ++i)
            if (text[i] == '%' && isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                isxdigit(static_cast<unsigned char>(text[i + 2]))) {
                ++escapes;
                i += 2;
            }
        ASSERT_EQ(decoded.size(), text.size() - 2 * escapes);
    }
}

TEST_F(RandomText, GetUrlParamGivesTheTextAfterTheFirstNameUpToAnAmpersand)
{
    const std::vector<std::wstring> names = {L"wd_server", L"forward", L"a", L"wd_username"};
    const std::vector<std::wstring> pieces = {L"wd_server=", L"forward=", L"a=", L"&", L"=", L"wd_server", L"?"};
    for (int round = 0; round < kRounds; ++round) {
        const std::wstring& name = names[Below(names.size())];
        const std::wstring url = Wide(pieces);
        SCOPED_TRACE(Show(name + L" in " + url));
        const std::wstring value = GetUrlParam(name, url);
        const size_t at = url.find(name + L"=");
        if (at == std::wstring::npos) {
            ASSERT_EQ(value, L"");
            continue;
        }
        const size_t start = at + name.size() + 1;
        ASSERT_EQ(value.find(L'&'), std::wstring::npos);
        ASSERT_EQ(url.compare(start, value.size(), value), 0);
        const size_t end = start + value.size();
        ASSERT_TRUE(end == url.size() || url[end] == L'&');
    }
}

TEST_F(RandomText, SplitStringPiecesJoinBackToTheText)
{
    const std::vector<std::wstring> pieces = {L",", L",,", L"-", L"3000"};
    for (int round = 0; round < kRounds; ++round) {
        const wchar_t separator = Below(2) ? L',' : L'-';
        const std::wstring text = Wide(pieces);
        SCOPED_TRACE(Show(text));
        const std::vector<std::wstring> split = SplitString(text, separator);
        std::wstring joined;
        for (size_t i = 0; i < split.size(); ++i) {
            ASSERT_EQ(split[i].find(separator), std::wstring::npos);
            joined += (i ? std::wstring(1, separator) : std::wstring()) + split[i];
        }
        // A trailing separator adds no empty last piece; everything else is kept.
        const bool trailing = !text.empty() && text.back() == separator;
        ASSERT_EQ(joined, trailing ? text.substr(0, text.size() - 1) : text);
        size_t separators = 0;
        for (wchar_t c : text) separators += c == separator;
        ASSERT_EQ(split.size(), separators + (text.empty() || trailing ? 0 : 1));
    }
}

// The stated reference: formatted stream extraction of an int, 0 where it fails.
int StreamInt(const std::wstring& text)
{
    std::wistringstream stream(text);
    int value = 0;
    return stream >> value ? value : 0;
}

TEST_F(RandomText, ParseIntReadsAsStreamExtractionDoes)
{
    const std::vector<std::wstring> pieces = {L"-", L"+", L" ", L"2147483647", L"2147483648", L"-2147483648",
                                              L"99999999999", L"3.0.0.1", L"007", L"\t"};
    for (int round = 0; round < kRounds; ++round) {
        std::wstring text = Wide(pieces);
        // The stream stops at a NUL as the text does not; compare up to it.
        text = text.substr(0, text.find(L'\0'));
        SCOPED_TRACE(Show(text));
        ASSERT_EQ(ParseInt(text), StreamInt(text));
    }
    for (int round = 0; round < kRounds; ++round) {
        const int value = int(std::uniform_int_distribution<long long>(INT_MIN, INT_MAX)(random_));
        ASSERT_EQ(ParseInt(L"  " + std::to_wstring(value) + L".5x"), value);
    }
}

TEST_F(RandomText, UpgradeRangeItemsDecideOneByOne)
{
    const std::wstring version = std::to_wstring(CLIENT_VERSION);
    const std::vector<std::wstring> pieces = {L",", L"-", version, L"2999", L"3001", L"0", L" ", L"a"};
    for (int round = 0; round < kRounds; ++round) {
        const std::wstring first = Wide(pieces), second = Wide(pieces);
        SCOPED_TRACE(Show(first + L" | " + second));
        // No crash on anything; the client's own version always applies.
        InUpgradeRange(first);
        ASSERT_TRUE(InUpgradeRange(first + L"," + version));
        ASSERT_TRUE(InUpgradeRange(version + L"," + first));
        // Items are independent: a list applies when one of its items does.
        if (!first.empty() && !second.empty()) {
            ASSERT_EQ(InUpgradeRange(first + L"," + second), InUpgradeRange(first) || InUpgradeRange(second));
        }
    }
    for (int round = 0; round < kRounds; ++round) {
        const int low = int(Below(6000)), high = int(Below(6000));
        const std::wstring range = std::to_wstring(low) + L"-" + std::to_wstring(high);
        ASSERT_EQ(InUpgradeRange(range), low <= CLIENT_VERSION && high >= CLIENT_VERSION) << Show(range);
        ASSERT_FALSE(InUpgradeRange(range + L"-" + version)) << "three numbers are no range";
    }
}

}  // namespace
