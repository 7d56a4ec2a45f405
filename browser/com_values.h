#pragma once

#include <windows.h>
#include <oleauto.h>

#include <string>

// Owners for the automation values the browser code passes around. Not copyable.

class CBstr {
public:
    CBstr() = default;
    explicit CBstr(const std::wstring& text) : value_(SysAllocStringLen(text.data(), UINT(text.size()))) {}
    ~CBstr() { SysFreeString(value_); }
    CBstr(const CBstr&) = delete;
    CBstr& operator=(const CBstr&) = delete;

    BSTR Get() const { return value_; }
    // For an out-parameter: frees what was held first.
    BSTR* Receive()
    {
        SysFreeString(value_);
        value_ = nullptr;
        return &value_;
    }

private:
    BSTR value_ = nullptr;
};

class CVariant {
public:
    CVariant() { VariantInit(&value_); }
    // A string variant; empty (VT_EMPTY) when the string cannot be allocated.
    explicit CVariant(const std::wstring& text) : CVariant()
    {
        value_.bstrVal = SysAllocStringLen(text.data(), UINT(text.size()));
        if (value_.bstrVal) value_.vt = VT_BSTR;
    }
    ~CVariant() { VariantClear(&value_); }
    CVariant(const CVariant&) = delete;
    CVariant& operator=(const CVariant&) = delete;

    VARIANT* Get() { return &value_; }
    VARTYPE Type() const { return value_.vt; }

private:
    VARIANT value_;
};
