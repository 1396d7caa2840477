// MIDI: the header, then every track read event by event. SDL reads a file written anew from
// what was read: the header with the tracks' true count, each track up to its end-of-track
// event, nothing else. A piece must also be playable in time: FluidSynth reads the whole file
// on the audio thread when it starts, then, in each call of that thread, plays every event
// due, all while the mixer is locked; so the events a file holds, those in one instant and in
// one second, and its system exclusive messages (a reset of the synthesiser each) are bounded.
// An effect is rendered whole before it plays, and ends with its tracks, notes held or not: its
// length comes from the ticks and the tempo changes, and what FluidSynth would spend on
// rendering it (the length, and the notes sounding at once over it) is bounded. Bytes after
// the tracks the header announces are not read, as FluidSynth reads none.
#include "mediacheck/MediaFormats.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>
#include <queue>
#include <string>
#include <utility>
#include <vector>

namespace mediacheck {
namespace {

constexpr const char* kBroken = "заголовок MIDI повреждён";
constexpr const char* kTimeUnit = "в заголовке MIDI неверная единица времени";
constexpr const char* kTooBigFile = "файл MIDI больше 16 МБ";
constexpr const char* kTrackBeyondFile = "дорожка MIDI длиннее самого файла";
constexpr const char* kTrackBroken = "дорожка MIDI повреждена";
constexpr const char* kNoTracks = "в файле MIDI нет дорожек";
constexpr const char* kTooManyTracks = "в файле MIDI больше 255 дорожек";
constexpr const char* kTooCostly =
    "в MIDI слишком много нот звучит подолгу, такой звуковой эффект долго готовить";

constexpr std::int64_t kMostBytes = std::int64_t{16} << 20;
constexpr std::size_t kMostTracks = 255;

// What a piece may ask of FluidSynth, which reads a whole piece when it starts and plays every
// event due in one call of the audio thread, with the mixer locked. The bounds lie far above
// what music holds (the game's own pieces, a dense piano piece with its pedal, a sequencer's
// controller sweeps, a file's set-up on its first tick, a few resets or a synthesiser's
// settings as system exclusive messages), and low enough that one call at the bounds still
// ends within the sound it makes. What FluidSynth pays for each kind of event, and what music
// holds, are measured in docs/sounds.md.
constexpr std::size_t kMostAtOneInstant = 1024;
constexpr std::size_t kMostInASecond = 16384;
constexpr std::size_t kMostSysEx = 1024;
constexpr std::size_t kMostEvents = std::size_t{1} << 20;
constexpr std::uint64_t kMostTicks = 0x7FFFFFFF; // what FluidSynth counts in an int
constexpr std::uint32_t kDefaultTempo = 500000;  // microseconds a quarter note: 120 a minute
constexpr int kDrums = 9;                        // its notes are struck and die away by themselves

// What rendering an effect costs FluidSynth through SDL_mixer with TimGM6mb (measured in
// docs/sounds.md): so much a second of sound however quiet, so much a second for each note
// sounding (from its start to the end of its release, a drum's until its sound has died away;
// no more at once than FluidSynth has voices), and so much an event, a note or any other. An
// effect may cost about as much as a move may wait.
constexpr double kMicrosPerSecond = 1700, kMicrosPerNoteSecond = 400;
constexpr double kMicrosPerNote = 8, kMicrosPerEvent = 1;
constexpr double kMostRenderMicros = 350000;
constexpr double kReleaseSeconds = 0.3, kDrumSeconds = 2;
constexpr std::size_t kVoices = 256;

constexpr unsigned char kMeta = 0xFF, kSysEx = 0xF0, kEndOfTrack = 0x2F, kTempo = 0x51;

struct Event {
    std::uint64_t tick = 0;
    unsigned char status = 0, data1 = 0, data2 = 0;
    std::uint32_t tempo = 0; // when the event sets the tempo
};

[[noreturn]] void TooBusy(std::size_t most, const char* what) {
    throw TRefusal{"в MIDI больше " + std::to_string(most) + " " + what +
                   ", его не сыграть вовремя"};
}

// Reads a track's events in order, checking each; throws TRefusal at the first bad one.
class TrackReader {
public:
    TrackReader(const unsigned char* bytes, std::size_t length) : p_(bytes), length_(length) {}

    bool Ended() const { return ended_ || at_ == length_; }
    std::size_t At() const { return at_; }
    std::uint64_t Tick() const { return tick_; }
    bool SawEnd() const { return ended_; }
    // Where the end-of-track event starts, and the ticks before it; the whole track and none
    // when it has none.
    std::size_t EndStart() const { return ended_ ? endStart_ : at_; }
    std::uint32_t EndDelta() const { return ended_ ? endDelta_ : 0; }

    Event Next() {
        tempo_ = 0;
        const std::size_t start = at_;
        const std::uint32_t delta = VarLen();
        tick_ += delta;
        if (tick_ > kMostTicks)
            throw TRefusal{kTrackBroken};
        Event e{tick_};
        unsigned char status = Byte();
        if (status < 0x80) {
            if (running_ == 0)
                throw TRefusal{kTrackBroken};
            --at_; // the byte is the first data byte
            status = running_;
        }
        e.status = status;
        if (status == kMeta) {
            running_ = 0;
            Meta();
            e.tempo = tempo_;
            if (ended_) {
                endStart_ = start;
                endDelta_ = delta;
            }
        } else if (status == kSysEx) {
            running_ = 0;
            Skip(VarLen());
        } else if (status >= 0xF0) {
            throw TRefusal{kTrackBroken};
        } else {
            running_ = status;
            e.data1 = Data();
            const unsigned kind = status & 0xF0;
            if (kind != 0xC0 && kind != 0xD0)
                e.data2 = Data();
        }
        return e;
    }

private:
    unsigned char Byte() {
        if (at_ >= length_)
            throw TRefusal{kTrackBroken};
        return p_[at_++];
    }
    unsigned char Data() {
        const unsigned char c = Byte();
        if (c >= 0x80)
            throw TRefusal{kTrackBroken};
        return c;
    }
    std::uint32_t VarLen() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const unsigned char c = Byte();
            value = (value << 7) | (c & 0x7F);
            if ((c & 0x80) == 0)
                return value;
        }
        throw TRefusal{kTrackBroken};
    }
    void Skip(std::uint32_t count) {
        if (count > length_ - at_)
            throw TRefusal{kTrackBroken};
        at_ += count;
    }
    // The lengths FluidSynth insists on, so that it does not throw away a file this took.
    void Meta() {
        const unsigned char type = Data();
        const std::uint32_t length = VarLen();
        const std::size_t start = at_;
        Skip(length);
        const std::uint32_t required = type == kEndOfTrack ? 0
                                       : type == kTempo    ? 3
                                       : type == 0x54      ? 5
                                       : type == 0x58      ? 4
                                       : type == 0x59      ? 2
                                                           : length;
        if (length != required)
            throw TRefusal{kTrackBroken};
        if (type == kEndOfTrack)
            ended_ = true;
        if (type == kTempo) {
            tempo_ = (std::uint32_t{p_[start]} << 16) | (p_[start + 1] << 8) | p_[start + 2];
            if (tempo_ == 0)
                throw TRefusal{"в MIDI задан нулевой темп"};
        }
    }

    const unsigned char* p_;
    std::size_t length_, at_ = 0;
    std::uint64_t tick_ = 0;
    unsigned char running_ = 0;
    bool ended_ = false;
    std::uint32_t tempo_ = 0;
    std::size_t endStart_ = 0;
    std::uint32_t endDelta_ = 0;
};

struct Track {
    std::size_t body, length; // in the file
    std::size_t events;       // bytes up to its end-of-track event
    std::uint32_t endDelta;   // ticks from its last event to its end
    std::size_t kept;         // bytes up to and with its end-of-track event
    std::uint64_t endTick;
};

struct TempoChange {
    std::uint64_t tick;
    std::uint32_t tempo;
};

void PutBe(std::string& out, std::uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void PutVarLen(std::string& out, std::uint32_t value) {
    std::string bytes(1, static_cast<char>(value & 0x7F));
    while ((value >>= 7) != 0)
        bytes.insert(bytes.begin(), static_cast<char>(0x80 | (value & 0x7F)));
    out += bytes;
}

double Seconds(std::vector<TempoChange> changes, std::uint64_t endTick, unsigned division) {
    std::stable_sort(changes.begin(), changes.end(),
                     [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
    double microseconds = 0;
    std::uint64_t tick = 0;
    std::uint32_t tempo = kDefaultTempo;
    for (const TempoChange& change : changes) {
        if (change.tick >= endTick)
            break;
        microseconds += static_cast<double>(change.tick - tick) * tempo / division;
        tick = change.tick;
        tempo = change.tempo;
    }
    microseconds += static_cast<double>(endTick - tick) * tempo / division;
    return microseconds / 1e6;
}

// Calls `play` with the tracks' events in the order FluidSynth meets them: by tick, and in
// one tick track by track.
template <typename Play>
void InPlayingOrder(const std::vector<unsigned char>& bytes, const std::vector<Track>& tracks,
                    Play play) {
    std::vector<TrackReader> readers;
    using Pending = std::pair<std::uint64_t, std::size_t>; // tick of its next event, track
    std::priority_queue<Pending, std::vector<Pending>, std::greater<>> next;
    std::vector<Event> ahead(tracks.size());
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        readers.emplace_back(bytes.data() + tracks[i].body, tracks[i].kept);
        if (!readers[i].Ended()) {
            ahead[i] = readers[i].Next();
            next.push({ahead[i].tick, i});
        }
    }
    while (!next.empty()) {
        const std::size_t i = next.top().second;
        next.pop();
        const Event e = ahead[i];
        if (!readers[i].Ended()) {
            ahead[i] = readers[i].Next();
            next.push({ahead[i].tick, i});
        }
        play(e);
    }
}

// The time of each event as it is played, in microseconds from the start.
class Clock {
public:
    explicit Clock(unsigned division) : division_(division) {}

    double Play(const Event& e) {
        microseconds_ += static_cast<double>(e.tick - tick_) * tempo_ / division_;
        tick_ = e.tick;
        if (e.tempo != 0)
            tempo_ = e.tempo;
        return microseconds_;
    }

private:
    unsigned division_;
    std::uint32_t tempo_ = kDefaultTempo;
    std::uint64_t tick_ = 0;
    double microseconds_ = 0;
};

// Counts the events of each instant and of every stretch of a second, as they are played, and
// refuses the piece once either is over its bound.
class Crowding {
public:
    Crowding() : recent_(kMostInASecond) {}

    void Play(const Event& e, double microseconds) {
        if (e.tick != tick_)
            atInstant_ = 0;
        tick_ = e.tick;
        if (++atInstant_ > kMostAtOneInstant)
            TooBusy(kMostAtOneInstant, "событий в один момент");
        // The event kMostInASecond before this one, when there is one, is in the ring's slot.
        double& slot = recent_[count_ % kMostInASecond];
        if (count_ >= kMostInASecond && microseconds - slot < 1e6)
            TooBusy(kMostInASecond, "событий за одну секунду");
        slot = microseconds;
        ++count_;
    }

private:
    std::uint64_t tick_ = 0;
    std::size_t atInstant_ = 0, count_ = 0;
    std::vector<double> recent_; // when the last kMostInASecond events were played
};

// Adds up the seconds that notes sound, as they are played: a note from its start until it is
// let go (or its pedal let up) and released, a drum for as long as its sound lasts; never
// more notes at once than FluidSynth has voices. Refuses the effect once rendering it would
// cost more than a move may wait.
class RenderCost {
public:
    void Play(const Event& e, double microseconds) {
        Advance(microseconds / 1e6);
        const unsigned kind = e.status & 0xF0, number = e.status & 0x0F;
        eventMicros_ += kind == 0x90 ? kMicrosPerNote : kMicrosPerEvent;
        if (e.status >= 0xF0)
            return;
        Channel& c = channels_[number];
        const bool noteOff = kind == 0x80 || (kind == 0x90 && e.data2 == 0);
        if (kind == 0x90 && !noteOff) {
            if (number == kDrums) {
                dying_.push(now_ + kDrumSeconds);
            } else if (!c.down.test(e.data1) && !c.sustained.test(e.data1)) {
                c.down.set(e.data1);
                ++held_;
            }
        } else if (noteOff && c.down.test(e.data1)) {
            c.down.reset(e.data1);
            if (c.pedal) {
                c.sustained.set(e.data1);
            } else {
                Release(1);
            }
        } else if (kind == 0xB0 && e.data1 == 64) {
            c.pedal = e.data2 >= 64;
            if (!c.pedal)
                Release(std::exchange(c.sustained, {}).count());
        } else if (kind == 0xB0 && (e.data1 == 120 || e.data1 >= 123)) { // sound or notes off
            Release((c.down | c.sustained).count());
            c.down.reset();
            c.sustained.reset();
        }
    }

    // What lets go of every note still held at `tick`: on each channel that holds one, its
    // pedal up, then all its notes off.
    std::vector<Event> LetGo(std::uint64_t tick) const {
        std::vector<Event> events;
        for (unsigned number = 0; number < channels_.size(); ++number) {
            const Channel& c = channels_[number];
            if (c.down.none() && c.sustained.none())
                continue;
            const auto status = static_cast<unsigned char>(0xB0 | number);
            if (c.pedal)
                events.push_back({tick, status, 64, 0});
            events.push_back({tick, status, 123, 0});
        }
        return events;
    }

    // Refuses the effect that ends at `seconds` when it costs too much to render.
    void End(double seconds) {
        Advance(seconds);
        if (seconds * kMicrosPerSecond + Micros() > kMostRenderMicros)
            throw TRefusal{kTooCostly};
    }

private:
    struct Channel {
        std::bitset<128> down, sustained;
        bool pedal = false;
    };

    void Release(std::size_t notes) {
        held_ -= notes;
        for (std::size_t i = 0; i < notes; ++i)
            dying_.push(now_ + kReleaseSeconds);
    }

    // Counts the notes sounding from now_ until `seconds`.
    void Advance(double seconds) {
        while (now_ < seconds) {
            const double until =
                dying_.empty() ? seconds : std::min(seconds, std::max(now_, dying_.top()));
            noteSeconds_ +=
                static_cast<double>(std::min(held_ + dying_.size(), kVoices)) * (until - now_);
            now_ = until;
            while (!dying_.empty() && dying_.top() <= now_)
                dying_.pop();
        }
        if (Micros() > kMostRenderMicros)
            throw TRefusal{kTooCostly}; // no need to read on
    }

    double Micros() const { return noteSeconds_ * kMicrosPerNoteSecond + eventMicros_; }

    std::array<Channel, 16> channels_;
    std::size_t held_ = 0; // notes held down, or by the pedal
    std::priority_queue<double, std::vector<double>, std::greater<>> dying_; // when each ends
    double now_ = 0, noteSeconds_ = 0, eventMicros_ = 0;
};

} // namespace

std::optional<TCheckedSound> CheckMidi(TMediaFile& file, TUse use) {
    unsigned char magic[4];
    if (!file.Read(0, magic, sizeof magic) || std::memcmp(magic, "MThd", 4) != 0)
        return std::nullopt;
    if (file.Size() > kMostBytes)
        throw TRefusal{kTooBigFile};
    std::vector<unsigned char> bytes(static_cast<std::size_t>(file.Size()));
    if (bytes.size() < 14 || !file.Read(0, bytes.data(), bytes.size()))
        throw TRefusal{kBroken};
    const std::uint32_t format = Be16(&bytes[8]), division = Be16(&bytes[12]);
    if (Be32(&bytes[4]) != 6 || format > 2)
        throw TRefusal{kBroken};
    if (division == 0 || (division & 0x8000) != 0)
        throw TRefusal{kTimeUnit};

    const std::size_t announced = Be16(&bytes[10]);
    std::vector<Track> tracks;
    std::vector<TempoChange> tempos;
    std::size_t events = 0, sysEx = 0;
    for (std::size_t at = 14; at + 8 <= bytes.size() && tracks.size() < announced;) {
        const unsigned char* head = &bytes[at];
        const std::size_t body = at + 8, length = Be32(head + 4);
        const bool isTrack = std::memcmp(head, "MTrk", 4) == 0;
        if (length > bytes.size() - body)
            throw TRefusal{isTrack ? kTrackBeyondFile : kBroken};
        if (std::any_of(head, head + 4, [](unsigned char c) { return c < 0x20 || c > 0x7E; }))
            throw TRefusal{kBroken};
        at = body + length;
        if (!isTrack)
            continue;
        if (tracks.size() == kMostTracks)
            throw TRefusal{kTooManyTracks};
        TrackReader reader(&bytes[body], length);
        while (!reader.Ended()) {
            const Event e = reader.Next();
            if (e.tempo != 0)
                tempos.push_back({e.tick, e.tempo});
            if (++events > kMostEvents)
                TooBusy(kMostEvents, "событий");
            if (e.status == kSysEx && ++sysEx > kMostSysEx)
                TooBusy(kMostSysEx, "системных сообщений");
        }
        tracks.push_back(
            {body, length, reader.EndStart(), reader.EndDelta(), reader.At(), reader.Tick()});
    }
    if (tracks.empty())
        throw TRefusal{kNoTracks};

    std::uint64_t endTick = 0;
    for (const Track& track : tracks)
        endTick = std::max(endTick, track.endTick);
    const double seconds = Seconds(tempos, endTick, division);
    if (use == TUse::Effect && seconds > kEffectSeconds)
        throw TRefusal{kTooLong};
    Clock clock(division);
    Crowding crowding;
    RenderCost cost;
    const auto play = [&](const Event& e) {
        const double microseconds = clock.Play(e);
        crowding.Play(e, microseconds);
        if (use == TUse::Effect)
            cost.Play(e, microseconds);
    };
    InPlayingOrder(bytes, tracks, play);
    // FluidSynth renders an effect until its last note has died away: one still held where the
    // tracks end (an organ's, say) is let go there, and counted as the events of the file.
    const std::vector<Event> letGo =
        use == TUse::Effect ? cost.LetGo(endTick) : std::vector<Event>();
    for (const Event& e : letGo)
        play(e);
    if (use == TUse::Effect)
        cost.End(seconds);

    std::string midi = "MThd";
    PutBe(midi, 6, 4);
    PutBe(midi, format, 2);
    PutBe(midi, static_cast<std::uint32_t>(tracks.size()), 2);
    PutBe(midi, division, 2);
    // The notes let go at the end of the last track to end, the last to play at that tick.
    std::size_t last = 0;
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].endTick == endTick)
            last = i;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const Track& track = tracks[i];
        std::string body(reinterpret_cast<const char*>(&bytes[track.body]), track.events);
        PutVarLen(body, track.endDelta);
        if (i == last)
            for (const Event& e : letGo)
                body += {static_cast<char>(e.status), static_cast<char>(e.data1),
                         static_cast<char>(e.data2), '\0'};
        body += {static_cast<char>(kMeta), kEndOfTrack, '\0'};
        midi += "MTrk";
        PutBe(midi, static_cast<std::uint32_t>(body.size()), 4);
        midi += body;
    }
    TCheckedSound sound;
    sound.pieces.push_back({std::move(midi)});
    sound.midiSeconds = seconds;
    return sound;
}

} // namespace mediacheck
