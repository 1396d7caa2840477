#include "vcl/MediaPlayer.h"

namespace {
constexpr const char* kNoDevice = "No MCI device open";
}

TMediaPlayer::TMediaPlayer(TComponent* owner, TMediaOutput output)
    : TComponent(owner), player_(output) {}

TMediaPlayer::~TMediaPlayer() = default;

void TMediaPlayer::Open() {
    try {
        player_.Open(FileName);
    } catch (const audio::OpenFailure& failure) {
        throw EMCIDeviceError(failure.what());
    }
}

void TMediaPlayer::Play() {
    if (!player_.IsOpen())
        throw EMCIDeviceError(kNoDevice);
    player_.Play();
}

void TMediaPlayer::Pause() {
    if (!player_.IsOpen())
        throw EMCIDeviceError(kNoDevice);
    player_.Pause();
}
