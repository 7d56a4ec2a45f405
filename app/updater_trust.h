#pragma once

#include <windows.h>

#include <string>

#include "base/win_handles.h"

// Whose signature an updater must carry. With a name, the signer certificate's
// simple name must be exactly that (the build setting); otherwise, with a
// subject, its whole X.500 subject must be (the client's own publisher, which a
// renewed certificate keeps); with neither, any valid signature will do.
struct CPublisherRule {
    std::wstring name;
    std::wstring subject;
};

// The rule of a client whose own signer subject is ownSubject (empty: an
// unsigned development build) and whose build setting names setting.
CPublisherRule UpdaterPublisherRule(const std::wstring& ownSubject, const std::wstring& setting);

// The X.500 subject of the certificate that signed a file's embedded
// signature, read without judging the signature; empty when it has none.
std::wstring SignerSubject(const std::wstring& path);

enum TrustVerdict {
    TRUST_OK,
    TRUST_INVALID,          // unsigned, altered, expired, untrusted or unreadable
    TRUST_REVOKED,          // a certificate of the chain is known to be revoked
    TRUST_OTHER_PUBLISHER,  // a valid signature of someone else
};

// "TRUST_OK" and so on, for the log.
const wchar_t* TrustVerdictName(TrustVerdict verdict);

// WinVerifyTrust with the Authenticode policy, no user interface and a check of
// the whole chain's revocation, over the open file; a revocation server that
// cannot be reached does not count against the signature. Then the publisher.
// The verdict goes to the log.
TrustVerdict VerifyUpdater(const std::wstring& path, HANDLE file, const CPublisherRule& rule);

// The downloaded updater from its check until its process has started: opened
// for reading, and nobody else may write, rename or delete it meanwhile.
class CHeldFile {
public:
    explicit CHeldFile(const std::wstring& path)
        : handle_(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr))
    {
    }
    bool IsOpen() const { return bool(handle_); }
    HANDLE Get() const { return handle_.Get(); }
    void Release() { handle_.Reset(); }

private:
    CUniqueHandle handle_;
};
