#pragma once

#include <windows.h>
#include <wincrypt.h>

#include <string>

// The throwaway test authority ("Portico Test Authority", test-authority.cer
// beside the test executable) among this Wine prefix's trusted roots for the
// object's lifetime, put there with the store API as an administrator would.
// Make it before anything builds a certificate chain in the process: the
// system's chain engine reads the roots once.
class CTrustedTestAuthority {
public:
    CTrustedTestAuthority();
    ~CTrustedTestAuthority();
    CTrustedTestAuthority(const CTrustedTestAuthority&) = delete;
    CTrustedTestAuthority& operator=(const CTrustedTestAuthority&) = delete;
    bool Added() const { return added_; }

private:
    std::string der_;
    bool added_ = false;
};

// The SHA-256 digest (hex) of a stand-in signer's public key, as openssl
// worked it out when the stand-ins were signed: name is "signed", "other" or
// "lookalike".
std::wstring StandInKeyDigest(const wchar_t* name);
