// Base types of our small class layer: strings, objects, events, exceptions.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <utility>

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
