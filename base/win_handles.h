#pragma once

#include <windows.h>

// Small owners for the kernel objects the client holds. Not copyable; movable
// where a function hands one back.

class CUniqueHandle {
public:
    CUniqueHandle() = default;
    explicit CUniqueHandle(HANDLE handle) : handle_(handle) {}
    ~CUniqueHandle() { Reset(); }
    CUniqueHandle(CUniqueHandle&& other) noexcept : handle_(other.Release()) {}
    CUniqueHandle& operator=(CUniqueHandle&& other) noexcept
    {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    CUniqueHandle(const CUniqueHandle&) = delete;
    CUniqueHandle& operator=(const CUniqueHandle&) = delete;

    HANDLE Get() const { return handle_; }
    // Null and INVALID_HANDLE_VALUE both mean "no object": the APIs use either.
    explicit operator bool() const { return handle_ && handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Release()
    {
        HANDLE handle = handle_;
        handle_ = nullptr;
        return handle;
    }
    void Reset(HANDLE handle = nullptr)
    {
        if (*this) CloseHandle(handle_);
        handle_ = handle;
    }

private:
    HANDLE handle_ = nullptr;
};

class CRegKey {
public:
    CRegKey() = default;
    ~CRegKey()
    {
        if (key_) RegCloseKey(key_);
    }
    CRegKey(const CRegKey&) = delete;
    CRegKey& operator=(const CRegKey&) = delete;

    LONG Open(HKEY parent, const wchar_t* path, REGSAM access)
    {
        return RegOpenKeyExW(parent, path, 0, access, &key_);
    }
    HKEY Get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

class CCriticalSection {
public:
    CCriticalSection() { InitializeCriticalSection(&section_); }
    ~CCriticalSection() { DeleteCriticalSection(&section_); }
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;

    void Enter() { EnterCriticalSection(&section_); }
    void Leave() { LeaveCriticalSection(&section_); }
    CRITICAL_SECTION* Native() { return &section_; }

private:
    CRITICAL_SECTION section_;
};

// A thread sleeps on it, under a section, until another wakes it. No kernel
// object: a wake with nobody asleep costs next to nothing.
class CConditionVariable {
public:
    CConditionVariable() { InitializeConditionVariable(&condition_); }
    CConditionVariable(const CConditionVariable&) = delete;
    CConditionVariable& operator=(const CConditionVariable&) = delete;

    // With section entered; it is left while asleep. False when waitMs passed
    // (a wake may also come for nothing: check what was waited for).
    bool Wait(CCriticalSection& section, DWORD waitMs)
    {
        return SleepConditionVariableCS(&condition_, section.Native(), waitMs) != FALSE;
    }
    void WakeOne() { WakeConditionVariable(&condition_); }
    void WakeAll() { WakeAllConditionVariable(&condition_); }

private:
    CONDITION_VARIABLE condition_;
};

class CLock {
public:
    explicit CLock(CCriticalSection& section) : section_(section) { section_.Enter(); }
    ~CLock() { section_.Leave(); }
    CLock(const CLock&) = delete;
    CLock& operator=(const CLock&) = delete;

private:
    CCriticalSection& section_;
};
