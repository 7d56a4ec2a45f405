// Who may update the client: the downloaded updater's Authenticode signature
// must be intact and not revoked, its signer's chain must end in a root this
// machine trusts for code signing, and its signer must be the publisher the
// client expects. A client that expects nobody starts nothing.
//
// The chain is judged on its own beside WinVerifyTrust, because a platform's
// own check may be lax about the root (Wine's lets any self-signed one pass).

#include "services/updater_trust.h"

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <algorithm>
#include <cwchar>
#include <memory>
#include <vector>

#include "base/log.h"

namespace {

// The signature libraries, loaded from the system folder the first time an
// updater is judged: nothing before that needs them, and a start that loads
// them maps crypt32 before user32, which (under Wine) then has to move from
// its base and costs its pages.
struct CTrustApi {
    decltype(&::CertNameToStrW) CertNameToStrW = nullptr;
    decltype(&::CertGetNameStringW) CertGetNameStringW = nullptr;
    decltype(&::CertGetCertificateChain) CertGetCertificateChain = nullptr;
    decltype(&::CertVerifyCertificateChainPolicy) CertVerifyCertificateChainPolicy = nullptr;
    decltype(&::CertFreeCertificateChain) CertFreeCertificateChain = nullptr;
    decltype(&::CertCloseStore) CertCloseStore = nullptr;
    decltype(&::CertFindCertificateInStore) CertFindCertificateInStore = nullptr;
    decltype(&::CertFreeCertificateContext) CertFreeCertificateContext = nullptr;
    decltype(&::CryptMsgClose) CryptMsgClose = nullptr;
    decltype(&::CryptMsgGetParam) CryptMsgGetParam = nullptr;
    decltype(&::CryptQueryObject) CryptQueryObject = nullptr;
    decltype(&::CryptHashPublicKeyInfo) CryptHashPublicKeyInfo = nullptr;
    decltype(&::WinVerifyTrust) WinVerifyTrust = nullptr;
    decltype(&::WTHelperProvDataFromStateData) WTHelperProvDataFromStateData = nullptr;
    decltype(&::WTHelperGetProvSignerFromChain) WTHelperGetProvSignerFromChain = nullptr;
    bool loaded = false;
};

HMODULE LoadSystemLibrary(const wchar_t* name)
{
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;
    return LoadLibraryW((std::wstring(folder) + L"\\" + name).c_str());
}

template <typename Function>
bool Find(HMODULE module, const char* name, Function& function)
{
    function = module ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
    return function != nullptr;
}

CTrustApi LoadTrustApi()
{
    CTrustApi api;
    const HMODULE crypt32 = LoadSystemLibrary(L"crypt32.dll"), wintrust = LoadSystemLibrary(L"wintrust.dll");
    api.loaded = Find(crypt32, "CertNameToStrW", api.CertNameToStrW) &&
                 Find(crypt32, "CertGetNameStringW", api.CertGetNameStringW) &&
                 Find(crypt32, "CertGetCertificateChain", api.CertGetCertificateChain) &&
                 Find(crypt32, "CertVerifyCertificateChainPolicy", api.CertVerifyCertificateChainPolicy) &&
                 Find(crypt32, "CertFreeCertificateChain", api.CertFreeCertificateChain) &&
                 Find(crypt32, "CertCloseStore", api.CertCloseStore) &&
                 Find(crypt32, "CertFindCertificateInStore", api.CertFindCertificateInStore) &&
                 Find(crypt32, "CertFreeCertificateContext", api.CertFreeCertificateContext) &&
                 Find(crypt32, "CryptMsgClose", api.CryptMsgClose) &&
                 Find(crypt32, "CryptMsgGetParam", api.CryptMsgGetParam) &&
                 Find(crypt32, "CryptQueryObject", api.CryptQueryObject) &&
                 Find(crypt32, "CryptHashPublicKeyInfo", api.CryptHashPublicKeyInfo) &&
                 Find(wintrust, "WinVerifyTrust", api.WinVerifyTrust) &&
                 Find(wintrust, "WTHelperProvDataFromStateData", api.WTHelperProvDataFromStateData) &&
                 Find(wintrust, "WTHelperGetProvSignerFromChain", api.WTHelperGetProvSignerFromChain);
    return api;  // the libraries stay loaded for the rest of the run
}

// The functions, or null when the libraries could not be loaded (then no
// updater is trusted).
const CTrustApi* TrustApi()
{
    static const CTrustApi api = LoadTrustApi();
    return api.loaded ? &api : nullptr;
}

// Only once TrustApi() has answered.
const CTrustApi& Api()
{
    return *TrustApi();
}

std::wstring SubjectText(PCCERT_CONTEXT cert)
{
    const DWORD type = CERT_X500_NAME_STR;
    DWORD size = Api().CertNameToStrW(X509_ASN_ENCODING, &cert->pCertInfo->Subject, type, nullptr, 0);
    if (size <= 1) return std::wstring();
    std::wstring text(size, L'\0');
    Api().CertNameToStrW(X509_ASN_ENCODING, &cert->pCertInfo->Subject, type, &text[0], size);
    text.resize(size - 1);
    return text;
}

std::wstring SimpleName(PCCERT_CONTEXT cert)
{
    wchar_t name[512] = {};
    Api().CertGetNameStringW(cert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, 512);
    return name;
}

bool SignerMatches(PCCERT_CONTEXT cert, const CPublisherRule& rule)
{
    if (!rule.keys.empty()) {
        const std::wstring digest = PublicKeyDigest(cert);
        return !digest.empty() && std::find(rule.keys.begin(), rule.keys.end(), digest) != rule.keys.end();
    }
    if (!rule.name.empty()) return SimpleName(cert) == rule.name;
    return !rule.subject.empty() && SubjectText(cert) == rule.subject;
}

// The signer's chain, built from the machine's stores and the certificates
// the signature carries, under the Authenticode chain policy: it must end in a
// trusted root and serve code signing. Revocation is WinVerifyTrust's part
// (asking again would wait a second time for a revocation server that is down).
// ERROR_SUCCESS, or why not.
DWORD ChainVerdict(PCCERT_CONTEXT cert, const FILETIME* when)
{
    LPSTR usages[] = {const_cast<LPSTR>(szOID_PKIX_KP_CODE_SIGNING)};
    CERT_CHAIN_PARA para = {};
    para.cbSize = sizeof(para);
    para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    para.RequestedUsage.Usage.cUsageIdentifier = ARRAYSIZE(usages);
    para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    if (!Api().CertGetCertificateChain(nullptr, cert, const_cast<FILETIME*>(when), cert->hCertStore, &para, 0,
                                       nullptr, &chain))
        return GetLastError() ? GetLastError() : DWORD(CERT_E_CHAINING);
    CERT_CHAIN_POLICY_PARA policy = {};
    policy.cbSize = sizeof(policy);
    CERT_CHAIN_POLICY_STATUS status = {};
    status.cbSize = sizeof(status);
    const BOOL judged =
        Api().CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_AUTHENTICODE, chain, &policy, &status);
    const DWORD error = judged ? status.dwError : (GetLastError() ? GetLastError() : DWORD(CERT_E_CHAINING));
    Api().CertFreeCertificateChain(chain);
    return error;
}

struct CPass {
    LONG status = ERROR_SUCCESS;  // WinVerifyTrust's
    DWORD chain = ERROR_SUCCESS;  // the chain policy's, when the signature held
    bool matches = false;
};

// One WinVerifyTrust pass; the chain and the publisher judged from the same
// state, while the signer's certificate is at hand.
CPass VerifyOnce(const std::wstring& path, HANDLE file, DWORD revocation, const CPublisherRule& rule)
{
    WINTRUST_FILE_INFO fileInfo = {};
    fileInfo.cbStruct = sizeof(fileInfo);
    fileInfo.pcwszFilePath = path.c_str();
    fileInfo.hFile = file;
    WINTRUST_DATA data = {};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = revocation;
    data.dwProvFlags = revocation == WTD_REVOKE_NONE ? 0 : WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &fileInfo;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID policy = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    CPass pass;
    pass.status = Api().WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &policy, &data);
    if (pass.status == ERROR_SUCCESS) {
        CRYPT_PROVIDER_DATA* provider = Api().WTHelperProvDataFromStateData(data.hWVTStateData);
        CRYPT_PROVIDER_SGNR* signer =
            provider ? Api().WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
        PCCERT_CONTEXT cert = signer && signer->csCertChain > 0 ? signer->pasCertChain[0].pCert : nullptr;
        if (!cert) {
            pass.chain = DWORD(TRUST_E_NOSIGNATURE);
        } else {
            // As of the signature's time stamp when it has one, as WinVerifyTrust judged it.
            const FILETIME& asOf = signer->sftVerifyAsOf;
            pass.chain = ChainVerdict(cert, asOf.dwLowDateTime || asOf.dwHighDateTime ? &asOf : nullptr);
            pass.matches = SignerMatches(cert, rule);
        }
    }
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    Api().WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &policy, &data);
    return pass;
}

// Whose signature was wanted, for the log (never the digests themselves).
std::wstring RuleText(const CPublisherRule& rule)
{
    if (!rule.keys.empty()) return L"a pinned signing key";
    if (!rule.name.empty()) return L"the publisher named \"" + rule.name + L"\"";
    if (!rule.subject.empty()) return L"the client's own publisher";
    return L"nobody";
}

std::wstring StatusText(LONG status)
{
    wchar_t text[16];
    swprintf(text, 16, L"0x%08lX", static_cast<unsigned long>(status));
    return text;
}

struct CStoreCloser {
    void operator()(void* store) const { Api().CertCloseStore(store, 0); }
};
struct CMessageCloser {
    void operator()(void* message) const { Api().CryptMsgClose(message); }
};

}  // namespace

bool IsEmptyRule(const CPublisherRule& rule)
{
    return rule.name.empty() && rule.subject.empty() && rule.keys.empty();
}

std::vector<std::wstring> ParseKeyDigests(const std::wstring& setting)
{
    std::vector<std::wstring> digests;
    std::wstring item;
    for (size_t i = 0; i <= setting.size(); ++i) {
        const wchar_t c = i < setting.size() ? setting[i] : L';';
        if (c != L';' && c != L',') {
            if (c != L' ' && c != L'\t') item += (c >= L'A' && c <= L'F') ? wchar_t(c - L'A' + L'a') : c;
            continue;
        }
        if (!item.empty()) digests.push_back(item);
        item.clear();
    }
    return digests;
}

CPublisherRule UpdaterPublisherRule(const std::wstring& ownSubject, const std::wstring& nameSetting,
                                    const std::wstring& keySetting)
{
    CPublisherRule rule;
    rule.keys = ParseKeyDigests(keySetting);
    if (!rule.keys.empty()) return rule;
    if (!nameSetting.empty())
        rule.name = nameSetting;
    else
        rule.subject = ownSubject;
    return rule;
}

std::wstring PublicKeyDigest(PCCERT_CONTEXT cert)
{
    HCRYPTPROV provider = 0;
    if (!cert || !TrustApi() || !CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT))
        return std::wstring();
    BYTE digest[32] = {};
    DWORD size = sizeof(digest);
    const BOOL hashed = Api().CryptHashPublicKeyInfo(provider, CALG_SHA_256, 0, X509_ASN_ENCODING,
                                               &cert->pCertInfo->SubjectPublicKeyInfo, digest, &size);
    CryptReleaseContext(provider, 0);
    if (!hashed || size != sizeof(digest)) return std::wstring();
    std::wstring text;
    const wchar_t kHex[] = L"0123456789abcdef";
    for (BYTE b : digest) {
        text += kHex[b >> 4];
        text += kHex[b & 15];
    }
    return text;
}

std::wstring SignerSubject(const std::wstring& path)
{
    if (!TrustApi()) return std::wstring();
    DWORD encoding = 0, contentType = 0, formatType = 0;
    HCERTSTORE rawStore = nullptr;
    HCRYPTMSG rawMessage = nullptr;
    if (!Api().CryptQueryObject(CERT_QUERY_OBJECT_FILE, path.c_str(), CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
                                CERT_QUERY_FORMAT_FLAG_BINARY, 0, &encoding, &contentType, &formatType, &rawStore,
                                &rawMessage, nullptr))
        return std::wstring();
    std::unique_ptr<void, CStoreCloser> store(rawStore);
    std::unique_ptr<void, CMessageCloser> message(rawMessage);

    DWORD size = 0;
    if (!Api().CryptMsgGetParam(message.get(), CMSG_SIGNER_INFO_PARAM, 0, nullptr, &size) || size == 0)
        return std::wstring();
    std::vector<BYTE> buffer(size);
    if (!Api().CryptMsgGetParam(message.get(), CMSG_SIGNER_INFO_PARAM, 0, buffer.data(), &size))
        return std::wstring();
    const CMSG_SIGNER_INFO* signer = reinterpret_cast<const CMSG_SIGNER_INFO*>(buffer.data());

    CERT_INFO wanted = {};
    wanted.Issuer = signer->Issuer;
    wanted.SerialNumber = signer->SerialNumber;
    PCCERT_CONTEXT cert =
        Api().CertFindCertificateInStore(store.get(), encoding, 0, CERT_FIND_SUBJECT_CERT, &wanted, nullptr);
    if (!cert) return std::wstring();
    const std::wstring subject = SubjectText(cert);
    Api().CertFreeCertificateContext(cert);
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
    case TRUST_NO_PUBLISHER:
        return L"TRUST_NO_PUBLISHER";
    default:
        return L"TRUST_?";
    }
}

TrustVerdict VerifyUpdater(const std::wstring& path, HANDLE file, const CPublisherRule& rule)
{
    if (IsEmptyRule(rule)) {
        Log(L"updater trust: TRUST_NO_PUBLISHER (this build knows no publisher: no updater may start)");
        return TRUST_NO_PUBLISHER;
    }
    if (!TrustApi()) {
        Log(L"updater trust: TRUST_INVALID (the signature libraries could not be loaded)");
        return TRUST_INVALID;
    }
    CPass pass = VerifyOnce(path, file, WTD_REVOKE_WHOLECHAIN, rule);
    // Offline, or a revocation server that is down, is no proof of revocation:
    // the signature is judged as it stands without the check.
    const bool unchecked = pass.status == CERT_E_REVOCATION_FAILURE || pass.status == CRYPT_E_REVOCATION_OFFLINE ||
                           pass.status == CRYPT_E_NO_REVOCATION_CHECK;
    if (unchecked) pass = VerifyOnce(path, file, WTD_REVOKE_NONE, rule);
    TrustVerdict verdict = pass.matches ? TRUST_OK : TRUST_OTHER_PUBLISHER;
    if (pass.status == CRYPT_E_REVOKED || pass.status == CERT_E_REVOKED)
        verdict = TRUST_REVOKED;
    else if (pass.status != ERROR_SUCCESS || pass.chain != ERROR_SUCCESS)
        verdict = TRUST_INVALID;
    std::wstring text = L"updater trust: " + std::wstring(TrustVerdictName(verdict)) + L" (WinVerifyTrust " +
                        StatusText(pass.status);
    if (pass.status == ERROR_SUCCESS) text += L", chain " + StatusText(LONG(pass.chain));
    Log(text + (unchecked ? L", revocation could not be checked" : L"") + L"; wanted: " + RuleText(rule) + L")");
    return verdict;
}
