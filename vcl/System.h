// Base types of our small class layer: strings, objects, events, exceptions.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Texts are UTF-8 byte strings in the source and everywhere in the game.
using AnsiString = std::string;

class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

// A part of the program made with an owner, which frees it with itself: what a component made,
// it owns, and it frees them last made first. A component freed before its owner leaves the
// owner's keeping as it goes. Written here in full, so that the media player, built without
// the rest of the layer, is a component too.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner) : owner_(owner) {
        if (owner_)
            owner_->owned_.push_back(this);
    }
    ~TComponent() override {
        DestroyComponents();
        if (owner_)
            std::erase(owner_->owned_, this);
    }
    TComponent* Owner() const { return owner_; }
    AnsiString Name;

protected:
    // Frees what this component owns now, last made first. A component whose components live
    // on its own window calls it before that window goes.
    void DestroyComponents() {
        while (!owned_.empty()) {
            TComponent* last = owned_.back();
            owned_.pop_back();
            delete last;
        }
    }

private:
    TComponent* owner_;
    std::vector<TComponent*> owned_;
};

// Numbers as the game shows them: a double in the general format with at most 15 significant
// digits and no trailing zeros ("0", "1", "12"), an integer in plain decimal.
AnsiString FloatToStr(double value);
inline AnsiString IntToStr(long long value) {
    return std::to_string(value);
}

// The class of every error the game reports to the user.
class Exception : public std::exception {
public:
    explicit Exception(AnsiString message) : Message(std::move(message)) {}
    const char* what() const noexcept override { return Message.c_str(); }
    AnsiString Message;
};

// A media file that cannot be opened or played, or a player without an open device.
class EMCIDeviceError : public Exception {
public:
    using Exception::Exception;
};
