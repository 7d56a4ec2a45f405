/*
 * Puts a certificate into the machine's root store for an object's lifetime and reads key digests
 * from files beside the executable. The destructor finds the store's entry by the bytes kept in
 * der_, and added_ makes it do nothing when the constructor's add did not succeed.
 */
#include "tests/support/test_authority.h"

#include "tests/support/test_env.h"

namespace {

// The store keeps its changes until it is closed, so each change has a handle of its own.
HCERTSTORE OpenRoots()
{
    return CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
}

}  // namespace

CTrustedTestAuthority::CTrustedTestAuthority()
    : der_(testenv::ReadFileBytes(testenv::ExeDirectory() + L"test-authority.cer"))
{
    HCERTSTORE store = OpenRoots();
    if (!store) return;
    // A missing file reads as "<missing>", which is not empty but does not decode as a
    // certificate, so the add fails and added_ stays false. Replacing an existing entry lets a run
    // succeed after one that ended without its destructor.
    added_ = !der_.empty() &&
             CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der_.data()),
                                              DWORD(der_.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    CertCloseStore(store, 0);
}

CTrustedTestAuthority::~CTrustedTestAuthority()
{
    if (!added_) return;
    HCERTSTORE store = OpenRoots();
    if (!store) return;
    PCCERT_CONTEXT wanted = CertCreateCertificateContext(
        X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der_.data()), DWORD(der_.size()));
    PCCERT_CONTEXT found =
        wanted ? CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, wanted, nullptr)
               : nullptr;
    if (found) CertDeleteCertificateFromStore(found);  // frees found
    if (wanted) CertFreeCertificateContext(wanted);
    CertCloseStore(store, 0);
}

std::wstring StandInKeyDigest(const wchar_t* name)
{
    const std::string text =
        testenv::ReadFileBytes(testenv::ExeDirectory() + L"stand-in-" + name + L".key-sha256");
    // A SHA-256 digest is 64 hex digits, so the cut drops a line end or anything else behind them.
    return std::wstring(text.begin(), text.begin() + std::min<size_t>(text.size(), 64));
}
