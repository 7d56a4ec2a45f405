/*
 * Keeps the reasons for silence and passes their combined result to the process's audio session.
 * Each setter stores its state, the two player settings also go to the INI file, and then Apply()
 * compares Silent() with what the session was last told. Only a difference reaches the audio
 * interface, which tests can replace.
 */
#include "services/audio_session.h"

#include <audiopolicy.h>
#include <mmdeviceapi.h>
#include <wrl/client.h>

#include "base/log.h"
#include "services/storage.h"

using Microsoft::WRL::ComPtr;

namespace {
const wchar_t kSection[] = L"Sound";
const wchar_t kMutedKey[] = L"Muted";
const wchar_t kMuteWhenHiddenKey[] = L"MuteWhenHidden";

// Borrowed, not owned: it must stay valid until UseAudioForTests() is given another object or
// null.
IAudioMute* g_testAudio = nullptr;

std::wstring Flag(bool on)
{
    return on ? L"1" : L"0";
}
}  // namespace

// Looks everything up anew on each call, so the mute goes to the device that is the default at
// that moment. The first step that fails ends the call with its own error code.
HRESULT CProcessAudioSession::SetMute(bool mute)
{
    ComPtr<IMMDeviceEnumerator> devices;
    HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_INPROC_SERVER,
                                  IID_PPV_ARGS(devices.GetAddressOf()));
    if (FAILED(hr)) return hr;
    ComPtr<IMMDevice> speakers;
    hr = devices->GetDefaultAudioEndpoint(eRender, eConsole, speakers.GetAddressOf());
    if (FAILED(hr)) return hr;
    ComPtr<IAudioSessionManager> sessions;
    hr = speakers->Activate(__uuidof(IAudioSessionManager), CLSCTX_INPROC_SERVER, nullptr,
                            reinterpret_cast<void**>(sessions.GetAddressOf()));
    if (FAILED(hr)) return hr;
    ComPtr<ISimpleAudioVolume> volume;
    // A null id and FALSE select this process's default session, not one shared across processes.
    hr = sessions->GetSimpleAudioVolume(nullptr, FALSE, volume.GetAddressOf());
    if (FAILED(hr)) return hr;
    return volume->SetMute(mute ? TRUE : FALSE, nullptr);
}

CClientSound::CClientSound() = default;

void UseAudioForTests(IAudioMute* audio)
{
    g_testAudio = audio;
}

IAudioMute& CClientSound::Audio()
{
    return g_testAudio ? *g_testAudio : session_;
}

void CClientSound::Load()
{
    // Only a stored 1 switches a setting on; any other number reads as off.
    muted_ = IniReadInt(kSection, kMutedKey, 0) == 1;
    muteWhenHidden_ = IniReadInt(kSection, kMuteWhenHiddenKey, 0) == 1;
    Apply();
}

void CClientSound::SetMuted(bool muted)
{
    muted_ = muted;
    IniWriteString(kSection, kMutedKey, Flag(muted));
    Apply();
}

void CClientSound::SetMuteWhenHidden(bool on)
{
    muteWhenHidden_ = on;
    IniWriteString(kSection, kMuteWhenHiddenKey, Flag(on));
    Apply();
}

void CClientSound::SetGameOutOfSight(bool outOfSight)
{
    gameOutOfSight_ = outOfSight;
    Apply();
}

void CClientSound::SetClientHidden(bool hidden)
{
    clientHidden_ = hidden;
    Apply();
}

void CClientSound::Apply()
{
    const bool silent = Silent();
    // If the player has muted the client and then hides it, Silent() stays true and the session is
    // not called again.
    if (silent == sessionMuted_) return;
    // A machine without a playback device has no session: the setting stays
    // as the player chose it, and the next change tries again.
    const HRESULT hr = Audio().SetMute(silent);
    if (SUCCEEDED(hr)) {
        // Recorded on success only: after a failure the difference remains, so the next Apply()
        // tries again.
        sessionMuted_ = silent;
    } else if (!failureLogged_) {
        // Retries may fail each time; only the first failure of this object is logged.
        failureLogged_ = true;
        wchar_t code[16];
        swprintf(code, 16, L"0x%08lX", static_cast<unsigned long>(hr));
        Log(std::wstring(L"the sound could not be ") + (silent ? L"muted" : L"unmuted") + L": " + code);
    }
}
