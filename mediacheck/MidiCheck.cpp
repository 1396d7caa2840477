// MIDI: the header, then every track read event by event. SDL reads a file written anew from
// what was read: the header with the tracks' true count, each track up to its end-of-track
// event, nothing else. A piece must also be playable in time: FluidSynth reads the whole file
// on the audio thread when it starts, then, in each call of that thread, plays every event
// due, all while the mixer is locked; so the events a file holds, those in one instant and in
// one second, and its system exclusive messages (a reset of the synthesiser each) are bounded.
// An effect must also end: its length comes from the ticks and the tempo changes, and every
// note it strikes must be let go, or FluidSynth plays it for ever.
#include "mediacheck/MediaFormats.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>
#include <queue>
#include <string>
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
constexpr const char* kNotesHeld = "в MIDI к концу не отпущены ноты, такой звук не кончится";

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

    Event Next() {
        tempo_ = 0;
        tick_ += VarLen();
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
};

struct Track {
    std::size_t body, length; // in the file
    std::size_t kept;         // bytes up to and with its end-of-track event
    bool sawEnd;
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

// Counts the events of each instant and of every stretch of a second, as they are played, and
// refuses the piece once either is over its bound.
class Crowding {
public:
    explicit Crowding(unsigned division) : division_(division), recent_(kMostInASecond) {}

    void Play(const Event& e) {
        microseconds_ += static_cast<double>(e.tick - tick_) * tempo_ / division_;
        if (e.tick != tick_)
            atInstant_ = 0;
        tick_ = e.tick;
        if (e.tempo != 0)
            tempo_ = e.tempo;
        if (++atInstant_ > kMostAtOneInstant)
            TooBusy(kMostAtOneInstant, "событий в один момент");
        // The event kMostInASecond before this one, when there is one, is in the ring's slot.
        double& slot = recent_[count_ % kMostInASecond];
        if (count_ >= kMostInASecond && microseconds_ - slot < 1e6)
            TooBusy(kMostInASecond, "событий за одну секунду");
        slot = microseconds_;
        ++count_;
    }

private:
    unsigned division_;
    std::uint32_t tempo_ = kDefaultTempo;
    std::uint64_t tick_ = 0;
    double microseconds_ = 0;
    std::size_t atInstant_ = 0, count_ = 0;
    std::vector<double> recent_; // when the last kMostInASecond events were played
};

// Follows the notes and pedals as they are played, to tell whether a note still sounds at the
// end, held down or by the sustain pedal.
class Sounding {
public:
    void Play(const Event& e) {
        const unsigned kind = e.status & 0xF0, number = e.status & 0x0F;
        if (e.status >= 0xF0 || number == kDrums)
            return;
        Channel& c = channels_[number];
        const bool noteOff = kind == 0x80 || (kind == 0x90 && e.data2 == 0);
        if (kind == 0x90 && !noteOff) {
            c.down.set(e.data1);
            c.sustained.reset(e.data1);
        } else if (noteOff && c.down.test(e.data1)) {
            c.down.reset(e.data1);
            if (c.pedal)
                c.sustained.set(e.data1);
        } else if (kind == 0xB0 && e.data1 == 64) {
            c.pedal = e.data2 >= 64;
            if (!c.pedal)
                c.sustained.reset();
        } else if (kind == 0xB0 && e.data1 == 120) { // all sound off
            c.down.reset();
            c.sustained.reset();
        } else if (kind == 0xB0 && e.data1 == 121) { // controllers reset: the pedal is up
            c.pedal = false;
            c.sustained.reset();
        } else if (kind == 0xB0 && e.data1 >= 123) { // all notes off, and the mode changes
            if (c.pedal)
                c.sustained |= c.down;
            c.down.reset();
        }
    }

    bool NoteLeft() const {
        return std::any_of(channels_.begin(), channels_.end(),
                           [](const Channel& c) { return c.down.any() || c.sustained.any(); });
    }

private:
    struct Channel {
        std::bitset<128> down, sustained;
        bool pedal = false;
    };
    std::array<Channel, 16> channels_;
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

    std::vector<Track> tracks;
    std::vector<TempoChange> tempos;
    std::size_t events = 0, sysEx = 0;
    for (std::size_t at = 14; at + 8 <= bytes.size();) {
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
        tracks.push_back({body, length, reader.At(), reader.SawEnd(), reader.Tick()});
    }
    if (tracks.empty())
        throw TRefusal{kNoTracks};

    std::uint64_t endTick = 0;
    for (const Track& track : tracks)
        endTick = std::max(endTick, track.endTick);
    const double seconds = Seconds(tempos, endTick, division);
    if (use == TUse::Effect && seconds > kEffectSeconds)
        throw TRefusal{kTooLong};
    Crowding crowding(division);
    Sounding sounding;
    InPlayingOrder(bytes, tracks, [&](const Event& e) {
        crowding.Play(e);
        if (use == TUse::Effect)
            sounding.Play(e);
    });
    if (use == TUse::Effect && sounding.NoteLeft())
        throw TRefusal{kNotesHeld};

    std::string midi = "MThd";
    PutBe(midi, 6, 4);
    PutBe(midi, format, 2);
    PutBe(midi, static_cast<std::uint32_t>(tracks.size()), 2);
    PutBe(midi, division, 2);
    for (const Track& track : tracks) {
        static constexpr char kEnd[] = {0x00, static_cast<char>(kMeta), kEndOfTrack, 0x00};
        midi += "MTrk";
        PutBe(midi, static_cast<std::uint32_t>(track.kept + (track.sawEnd ? 0 : sizeof kEnd)), 4);
        midi.append(reinterpret_cast<const char*>(&bytes[track.body]), track.kept);
        if (!track.sawEnd)
            midi.append(kEnd, sizeof kEnd);
    }
    TCheckedSound sound;
    sound.pieces.push_back({std::move(midi)});
    sound.midiSeconds = seconds;
    return sound;
}

} // namespace mediacheck
