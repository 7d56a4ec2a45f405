#pragma once

#include <string>

// The client's settings file in the test prefix, emptied around each test that
// uses it.
namespace settings_file {

void Remove();
// Replaces Portico.ini with exactly this text (ANSI, as the client writes it).
void Write(const std::string& text);
std::wstring Read(const wchar_t* section, const wchar_t* key);

}  // namespace settings_file
