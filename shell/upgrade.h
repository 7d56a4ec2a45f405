#pragma once

#include <windows.h>

#include <string>

class CGlobalModule;

// The main thread's side of the upgrade: the prompt, the update window and its
// figures and notices. True when message was one of the update nudges.
bool OnUpdateMessage(CGlobalModule& app, UINT message);

// What failed, in the words the update window shows; empty for the others.
std::wstring UpdateNotice(int outcome);
