#pragma once

#include <string>

// Small tasks of the application that the start-up code and the screens call.

// Starts deskIconFx.exe from the data folder when it is there.
void StartDeskIconFx();

// [Common] ActiveCount of Portico.ini: "1" once an activity report went out.
bool IsActiveMarked();
void MarkActive();

// Opens an http or https URL in the platform's own browser when it is installed,
// otherwise in Internet Explorer or the system's handler, and keeps it as the
// browser URL. Other URLs are ignored. Says which browser was asked.
enum class BrowserOpened { None, Platform, Other };
BrowserOpened LaunchInBrowser(const std::wstring& url);

// The top-up page for the user and server the login page reported.
std::wstring GetPayUrl();

// url as one command-line argument: quoted, with quotes and the backslashes before
// them escaped the way programs split their command lines.
std::wstring QuoteArgument(const std::wstring& url);
