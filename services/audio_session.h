#pragma once

#include <windows.h>

#include <memory>
#include <string>

// Muting the client's own sound: the audio session of this process on the
// default playback device, so that the player's other programs keep theirs.

// What the client asks of the system's audio; the tests stand in for it.
class IAudioMute {
public:
    virtual ~IAudioMute() = default;
    virtual HRESULT SetMute(bool mute) = 0;
};

// The process's own session on the default render endpoint (Core Audio).
// Needs COM on the calling thread.
class CProcessAudioSession : public IAudioMute {
public:
    HRESULT SetMute(bool mute) override;
};

// The player's sound settings ([Sound] in Portico.ini) and what silences the
// client now: the player's own choice, the game window out of sight while that
// option is on, or the whole client hidden by its key. The session is touched
// only when that changes, so a player who never mutes leaves it alone.
class CClientSound {
public:
    CClientSound();
    CClientSound(const CClientSound&) = delete;
    CClientSound& operator=(const CClientSound&) = delete;

    // Reads the settings and mutes at once when the player left it muted.
    void Load();
    bool Muted() const { return muted_; }
    void SetMuted(bool muted);
    bool MuteWhenHidden() const { return muteWhenHidden_; }
    void SetMuteWhenHidden(bool on);
    // The game window is minimised or in the tray.
    void SetGameOutOfSight(bool outOfSight);
    // The whole client is hidden by its key.
    void SetClientHidden(bool hidden);
    // Whether the client is silenced now.
    bool Silent() const { return muted_ || clientHidden_ || (muteWhenHidden_ && gameOutOfSight_); }

private:
    void Apply();
    IAudioMute& Audio();

    CProcessAudioSession session_;
    bool muted_ = false;
    bool muteWhenHidden_ = false;
    bool gameOutOfSight_ = false;
    bool clientHidden_ = false;
    bool sessionMuted_ = false;  // what the session was last told
    bool failureLogged_ = false;
};

// Every CClientSound talks to this one instead of the system while it is set.
void UseAudioForTests(IAudioMute* audio);
