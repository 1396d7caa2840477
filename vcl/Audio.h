// The one audio device that every media player shares: SDL's audio subsystem and the mixer on
// it. It opens at the first file a player opens, never before, so a game that plays nothing
// touches no sound hardware, and it closes when the last player is destroyed.
#pragma once

namespace vcl::audio {

// Every player enrols when it is made and leaves when it is destroyed. A channel player gets a
// mixer channel that no other player uses, so its sound never cuts off another's.
int JoinWithChannel();
void JoinWithoutChannel();
void Leave(int channel); // the channel from JoinWithChannel, or -1

// Opens the device unless it is open, falling back to SDL's silent dummy driver when no real
// device opens, and makes sure the mixer has every enrolled player's channel. False when not
// even the dummy driver opens.
bool Open();

// Which player's piece the mixer's single music stream holds: set by the player that starts
// it, so that the others do not take its state for theirs.
const void* MusicOwner();
void SetMusicOwner(const void* player);

} // namespace vcl::audio
