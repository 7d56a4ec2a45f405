/*
 * Converts, encodes, splits and parses text without keeping any state between calls. Bad input
 * does not raise errors: it yields an empty string, a zero or an unchanged character, depending on
 * the function. Text bound for a URL goes through ToNarrow before UrlEncode, because the percent
 * functions work on single bytes; UrlDecode and ToWide lead back.
 */
#include "services/text.h"

#include <windows.h>

#include <climits>
#include <cwctype>

bool ToNarrow(const wchar_t* wide, std::string& out)
{
    if (!wide) return false;
    const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, nullptr, 0, nullptr, nullptr);
    // The length -1 makes size include the terminator. If the conversion fails, size is 0 and the
    // zeroed buffer gives an empty out, still with true: the result only tells whether there was
    // input.
    std::string buffer(size_t(size > 0 ? size : 0) + 1, '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, &buffer[0], size, nullptr, nullptr);
    out.assign(buffer.c_str());
    return true;
}

bool ToWide(const char* narrow, std::wstring& out)
{
    if (!narrow) return false;
    const int size = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, narrow, -1, nullptr, 0);
    std::wstring buffer(size_t(size > 0 ? size : 0) + 2, L'\0');
    MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, narrow, -1, &buffer[0], size);
    out.assign(buffer.c_str());
    return true;
}

std::wstring BytesToHex(const unsigned char bytes[16])
{
    static const wchar_t kDigits[] = L"0123456789abcdef";
    std::wstring hex;
    hex.reserve(32);
    for (int i = 0; i < 16; ++i) {
        hex += kDigits[bytes[i] >> 4];
        hex += kDigits[bytes[i] & 0x0F];
    }
    return hex;
}

std::wstring GetUrlParam(const std::wstring& name, const std::wstring& url)
{
    const std::wstring key = name + L"=";
    const size_t at = url.find(key);
    if (at == std::wstring::npos) return std::wstring();
    // For name "uid", "p?uid=7&sid=3" gives "7"; with no "&" after it, the value runs to the end
    // of url.
    const size_t start = at + key.size();
    const size_t end = url.find(L'&', start);
    return url.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
}

std::string UrlEncode(const std::string& text)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string encoded;
    encoded.reserve(text.size() * 3);
    // The bytes must be unsigned: a negative char would index outside kDigits. A space becomes
    // "%20" and a dot "%2e".
    for (unsigned char c : text) {
        const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           c == '~' || c == '!' || c == '*' || c == '(' || c == ')' || c == '\'';
        if (plain) {
            encoded += char(c);
        } else {
            encoded += '%';
            encoded += kDigits[c >> 4];
            encoded += kDigits[c & 0x0F];
        }
    }
    return encoded;
}

namespace {
int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::string UrlDecode(const std::string& text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            // Both digits must exist and be hexadecimal, so "%4a%zz+" decodes to "J%zz" and a
            // space, and a "%4" at the very end is copied as it is.
            decoded += ' ';
        } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            decoded += char(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            decoded += c;
        }
    }
    return decoded;
}

std::wstring RemoveAll(std::wstring text, const std::wstring& what)
{
    // An empty what is found at every position and erases nothing, so the loop would never end.
    if (what.empty()) return text;
    size_t at = 0;
    while ((at = text.find(what, at)) != std::wstring::npos) text.erase(at, what.size());
    // Text that closes up around a removed piece is not searched again: removing "ab" from "aabb"
    // leaves "ab".
    return text;
}

int ParseInt(const std::wstring& text)
{
    size_t i = 0;
    while (i < text.size() && std::iswspace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
    if (i >= text.size() || text[i] < L'0' || text[i] > L'9') return 0;
    long long value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        value = value * 10 + (text[i] - L'0');
        // One more than INT_MAX is let through because "-2147483648" needs it; the range check
        // below turns the positive number into 0. Stopping here also keeps value from overflowing
        // on long digit runs.
        if (value > static_cast<long long>(INT_MAX) + 1) return 0;
    }
    if (negative) value = -value;
    if (value < INT_MIN || value > INT_MAX) return 0;
    return static_cast<int>(value);
}

std::vector<std::wstring> SplitString(const std::wstring& text, wchar_t separator)
{
    std::vector<std::wstring> pieces;
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::wstring::npos; start = at + 1)
        pieces.push_back(text.substr(start, at - start));
    // Empty pieces in the middle are kept, an empty rest is not: "a,,b," gives "a", "" and "b",
    // and empty text gives no pieces.
    if (start < text.size()) pieces.push_back(text.substr(start));
    return pieces;
}

bool IsHttpUrl(const std::wstring& url)
{
    auto startsWith = [&](const wchar_t* prefix) {
        const size_t n = wcslen(prefix);
        return url.size() >= n && _wcsnicmp(url.c_str(), prefix, n) == 0;
    };
    return startsWith(L"http://") || startsWith(L"https://");
}
