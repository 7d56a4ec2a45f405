#pragma once

#include <string>
#include <vector>

// Text helpers shared across the client. Narrow text is the ANSI code page and is
// used only for bytes that go into URLs, digests and files.

// Wide to ANSI (no best-fit characters) and back; false (output untouched) for null input.
bool ToNarrow(const wchar_t* wide, std::string& out);
bool ToWide(const char* narrow, std::wstring& out);

// 16 bytes as 32 lower-case hexadecimal digits.
std::wstring BytesToHex(const unsigned char bytes[16]);

// The value after the first "name=" in url, up to the next "&"; empty when absent.
// No percent-decoding.
std::wstring GetUrlParam(const std::wstring& name, const std::wstring& url);

// Percent-encoding with lower-case digits; only 0-9 A-Z a-z and ~!*()' stay as they are.
std::string UrlEncode(const std::string& text);
// "+" becomes a space and "%hh" its byte; a malformed "%" is copied unchanged.
std::string UrlDecode(const std::string& text);

// text with every occurrence of what removed, searching on from each hit.
std::wstring RemoveAll(std::wstring text, const std::wstring& what);

// A decimal integer as stream extraction reads it: leading white space, optional
// sign, digits up to the first non-digit. 0 when none, or out of 32-bit range.
int ParseInt(const std::wstring& text);

// The pieces between separators; a trailing separator adds no empty last piece.
std::vector<std::wstring> SplitString(const std::wstring& text, wchar_t separator);

// True when url starts with "http://" or "https://" (the scheme in any letter case).
bool IsHttpUrl(const std::wstring& url);
