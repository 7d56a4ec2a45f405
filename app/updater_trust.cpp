// Who may update the client: the downloaded updater's Authenticode signature
// must be intact, its chain trusted and not revoked, and its signer the
// publisher the client expects.

#include "app/updater_trust.h"

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cwchar>
#include <memory>
#include <vector>

#include "base/log.h"

namespace {

// The subject as one X.500 string, in the same format for both sides of the publisher comparison:
// the client's own signer and the updater's.
std::wstring SubjectText(PCCERT_CONTEXT cert)
{
    const DWORD type = CERT_X500_NAME_STR;
    DWORD size = CertNameToStrW(X509_ASN_ENCODING, &cert->pCertInfo->Subject, type, nullptr, 0);
    // The size includes the terminating null, so 1 stands for an empty name.
    if (size <= 1) return std::wstring();
    std::wstring text(size, L'\0');
    CertNameToStrW(X509_ASN_ENCODING, &cert->pCertInfo->Subject, type, &text[0], size);
    // Drops the null that the API wrote inside the string; with it, two equal subjects of
    // different origin could compare as different.
    text.resize(size - 1);
    return text;
}

std::wstring SimpleName(PCCERT_CONTEXT cert)
{
    wchar_t name[512] = {};
    CertGetNameStringW(cert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, 512);
    return name;
}

// Reads the signer from the state of a finished verification, so it must run before that state is
// closed. Entry 0 of the chain is the signing certificate itself; the issuers follow it.
bool SignerMatches(HANDLE stateData, const CPublisherRule& rule)
{
    if (rule.name.empty() && rule.subject.empty()) return true;
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(stateData);
    CRYPT_PROVIDER_SGNR* signer = provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    // A signer that cannot be read never satisfies a rule that asks for a publisher.
    if (!signer || signer->csCertChain == 0 || !signer->pasCertChain[0].pCert) return false;
    PCCERT_CONTEXT cert = signer->pasCertChain[0].pCert;
    return rule.name.empty() ? SubjectText(cert) == rule.subject : SimpleName(cert) == rule.name;
}

// One WinVerifyTrust pass; verdict of the signature alone, the publisher
// judged from the same state.
LONG VerifyOnce(const std::wstring& path, HANDLE file, DWORD revocation, const CPublisherRule& rule, bool* matches)
{
    WINTRUST_FILE_INFO fileInfo = {};
    fileInfo.cbStruct = sizeof(fileInfo);
    fileInfo.pcwszFilePath = path.c_str();
    // Hands over the caller's open handle, so the file judged is the one the caller holds.
    fileInfo.hFile = file;
    WINTRUST_DATA data = {};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = revocation;
    // The root is left out of the revocation check because it is trusted through the local store,
    // not through an issuer that could revoke it.
    data.dwProvFlags = revocation == WTD_REVOKE_NONE ? 0 : WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &fileInfo;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID policy = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    // INVALID_HANDLE_VALUE in place of a window tells the API that no user is there to be asked.
    const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &policy, &data);
    *matches = status == ERROR_SUCCESS && SignerMatches(data.hWVTStateData, rule);
    // The verify action left state allocated that only this second call frees. The signer has to
    // be compared before it, and the status returned is that of the first call.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &policy, &data);
    return status;
}

// Whose signature was wanted, for the log.
std::wstring RuleText(const CPublisherRule& rule)
{
    if (!rule.name.empty()) return L"the publisher named \"" + rule.name + L"\"";
    if (!rule.subject.empty()) return L"the client's own publisher";
    return L"any valid signature";
}

std::wstring StatusText(LONG status)
{
    wchar_t text[16];
    swprintf(text, 16, L"0x%08lX", static_cast<unsigned long>(status));
    return text;
}

// These two deleters let unique_ptr own the raw handles, so each early return in SignerSubject
// closes both the store and the message.
struct CStoreCloser {
    void operator()(void* store) const { CertCloseStore(store, 0); }
};
struct CMessageCloser {
    void operator()(void* message) const { CryptMsgClose(message); }
};

}  // namespace

// Fills at most one field, and the setting wins over the client's own subject. When both inputs
// are empty the rule stays empty, and SignerMatches then accepts any signer.
CPublisherRule UpdaterPublisherRule(const std::wstring& ownSubject, const std::wstring& setting)
{
    CPublisherRule rule;
    if (!setting.empty())
        rule.name = setting;
    else
        rule.subject = ownSubject;
    return rule;
}

// Opens the embedded signature, takes the signer's issuer and serial number from it, and looks up
// the matching certificate among those shipped with the signature.
std::wstring SignerSubject(const std::wstring& path)
{
    DWORD encoding = 0, contentType = 0, formatType = 0;
    HCERTSTORE rawStore = nullptr;
    HCRYPTMSG rawMessage = nullptr;
    if (!CryptQueryObject(CERT_QUERY_OBJECT_FILE, path.c_str(), CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
                          CERT_QUERY_FORMAT_FLAG_BINARY, 0, &encoding, &contentType, &formatType, &rawStore,
                          &rawMessage, nullptr))
        return std::wstring();
    std::unique_ptr<void, CStoreCloser> store(rawStore);
    std::unique_ptr<void, CMessageCloser> message(rawMessage);

    DWORD size = 0;
    if (!CryptMsgGetParam(message.get(), CMSG_SIGNER_INFO_PARAM, 0, nullptr, &size) || size == 0)
        return std::wstring();
    // A byte buffer of the reported size is needed because the structure is followed by the data
    // its pointers refer to; signer is valid only while buffer lives.
    std::vector<BYTE> buffer(size);
    if (!CryptMsgGetParam(message.get(), CMSG_SIGNER_INFO_PARAM, 0, buffer.data(), &size)) return std::wstring();
    const CMSG_SIGNER_INFO* signer = reinterpret_cast<const CMSG_SIGNER_INFO*>(buffer.data());

    // The search compares just issuer and serial number, which together identify a certificate, so
    // the other fields can stay zero.
    CERT_INFO wanted = {};
    wanted.Issuer = signer->Issuer;
    wanted.SerialNumber = signer->SerialNumber;
    PCCERT_CONTEXT cert = CertFindCertificateInStore(store.get(), encoding, 0, CERT_FIND_SUBJECT_CERT, &wanted,
                                                     nullptr);
    if (!cert) return std::wstring();
    const std::wstring subject = SubjectText(cert);
    CertFreeCertificateContext(cert);
    return subject;
}

const wchar_t* TrustVerdictName(TrustVerdict verdict)
{
    switch (verdict) {
    case TRUST_OK:
        return L"TRUST_OK";
    case TRUST_INVALID:
        return L"TRUST_INVALID";
    case TRUST_REVOKED:
        return L"TRUST_REVOKED";
    case TRUST_OTHER_PUBLISHER:
        return L"TRUST_OTHER_PUBLISHER";
    default:
        return L"TRUST_?";
    }
}

TrustVerdict VerifyUpdater(const std::wstring& path, HANDLE file, const CPublisherRule& rule)
{
    bool matches = false;
    LONG status = VerifyOnce(path, file, WTD_REVOKE_WHOLECHAIN, rule, &matches);
    // Offline, or a revocation server that is down, is no proof of revocation:
    // the signature is judged as it stands without the check.
    const bool unchecked = status == CERT_E_REVOCATION_FAILURE || status == CRYPT_E_REVOCATION_OFFLINE ||
                           status == CRYPT_E_NO_REVOCATION_CHECK;
    // The second pass replaces both status and matches. The first pass left matches false, since
    // the signer is compared only after a successful status.
    if (unchecked) status = VerifyOnce(path, file, WTD_REVOKE_NONE, rule, &matches);
    // A provisional verdict that counts only if the status is ERROR_SUCCESS. An unsigned file has
    // matches false and starts as TRUST_OTHER_PUBLISHER here, but its failing status turns it into
    // TRUST_INVALID below.
    TrustVerdict verdict = matches ? TRUST_OK : TRUST_OTHER_PUBLISHER;
    if (status == CRYPT_E_REVOKED || status == CERT_E_REVOKED)
        verdict = TRUST_REVOKED;
    else if (status != ERROR_SUCCESS)
        verdict = TRUST_INVALID;
    Log(L"updater trust: " + std::wstring(TrustVerdictName(verdict)) + L" (WinVerifyTrust " + StatusText(status) +
        (unchecked ? L", revocation could not be checked" : L"") + L"; wanted: " +
        RuleText(rule) + L")");
    return verdict;
}
