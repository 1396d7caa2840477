// Every change the game makes to the whole process, in one place: what other libraries read
// from the environment or keep for the process as a whole. Each is made in Process.cpp with a
// line saying why.
#pragma once

namespace platform {

// Before the QApplication exists, on the thread that will run the game: the environment, Qt's
// thread pool, the OpenMP threads of this thread.
void PrepareProcess();

// Once SDL_mixer is loaded (the handle dlopen() gave), before its first call: FluidSynth's log,
// which is the process's.
void PrepareMixer(void* mixer);

// A new allowance of FluidSynth's error lines, given each time the audio device opens.
void AllowMixerErrorLines();

// Before the first MIDI file is loaded (once SDL_mixer is loaded; later calls do nothing):
// the instrument library behind FluidSynth, initialised for the whole process.
void PrepareSynthesizers();

} // namespace platform
