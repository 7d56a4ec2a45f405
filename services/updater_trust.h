#pragma once

#include <windows.h>
#include <wincrypt.h>

#include <string>
#include <vector>

#include "base/win_handles.h"

// Whose signature an updater must carry. With key digests, the signer's public
// key must be one of them (the build setting that pins the key), whatever its
// subject; otherwise, with a name, the signer certificate's simple name must be
// exactly that (the build setting); otherwise, with a subject, its whole X.500
// subject must be (the client's own publisher, which a renewed certificate
// keeps). With none of them nobody's updater may run.
struct CPublisherRule {
    std::wstring name;
    std::wstring subject;
    // Lower-case hex SHA-256 digests of the encoded SubjectPublicKeyInfo.
    std::vector<std::wstring> keys;
};

// True when the rule names nobody: no updater may start.
bool IsEmptyRule(const CPublisherRule& rule);

// The rule of a client whose own signer subject is ownSubject (empty: an
// unsigned development build), whose build setting names nameSetting, and
// whose key setting lists the pinned digests (hex, separated by ; or ,).
CPublisherRule UpdaterPublisherRule(const std::wstring& ownSubject, const std::wstring& nameSetting,
                                    const std::wstring& keySetting = std::wstring());

// The digests of a key setting: each 64 hex digits, lower-cased, spaces
// around them ignored; empty items are skipped, and a malformed item is kept
// as it was written so it can match no key (a typo must not widen the rule).
std::vector<std::wstring> ParseKeyDigests(const std::wstring& setting);

// The X.500 subject of the certificate that signed a file's embedded
// signature, read without judging the signature; empty when it has none.
std::wstring SignerSubject(const std::wstring& path);

// The lower-case hex SHA-256 digest of a certificate's encoded
// SubjectPublicKeyInfo; empty when it cannot be worked out.
std::wstring PublicKeyDigest(PCCERT_CONTEXT cert);

enum TrustVerdict {
    TRUST_OK,
    TRUST_INVALID,          // unsigned, altered, expired, untrusted or unreadable
    TRUST_REVOKED,          // a certificate of the chain is known to be revoked
    TRUST_OTHER_PUBLISHER,  // a valid signature of someone else
    TRUST_NO_PUBLISHER,     // the rule names nobody, so nobody's updater runs
};

// "TRUST_OK" and so on, for the log.
const wchar_t* TrustVerdictName(TrustVerdict verdict);

// WinVerifyTrust with the Authenticode policy, no user interface and a check of
// the whole chain's revocation, over the open file; a revocation server that
// cannot be reached does not count against the signature. Then the signer's
// chain on its own: it must end in a root this machine trusts, under the
// Authenticode chain policy. Then the publisher. The verdict goes to the log.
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
