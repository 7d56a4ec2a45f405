#pragma once

#include <array>

// Whether this machine belongs to an internet café: such machines run one of a
// number of café management, game-menu or diskless-boot products, recognised by
// a registry key they create under HKEY_LOCAL_MACHINE or a process they run.

enum class NetBarSignKind { Key, Process };

struct NetBarSign {
    NetBarSignKind kind;
    const wchar_t* name;  // a key under HKEY_LOCAL_MACHINE, or an executable file name
};

// In the order they are tested.
extern const std::array<NetBarSign, 30> kNetBarSigns;

// True when the key opens for querying values (the process's default registry view).
bool NetBarKeyExists(const wchar_t* name);
// True when a running process's executable file name equals exeName exactly,
// letter case included.
bool NetBarProcessRunning(const wchar_t* exeName);

bool IsNetBarSignPresent(const NetBarSign& sign);

// True at the first sign present; each call tests again.
bool IsNetBarMachine();
