#include "vcl/Dispatch.h"

#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"

#include <vector>

namespace {
// The errors set aside by each handler being dispatched, the innermost last.
std::vector<std::vector<Exception>*> g_pendingErrors;

void ShowError(const Exception& error) {
    if (Application)
        Application->ShowException(error);
}
} // namespace

void ReportAfterHandler(const Exception& error) {
    if (g_pendingErrors.empty())
        ShowError(error);
    else
        g_pendingErrors.back()->push_back(error);
}

void Dispatch(const std::function<void()>& handler) noexcept {
    // Whatever the handler does, the tick sees it on its next run.
    WakeRestingTimers();
    std::vector<Exception> errors;
    g_pendingErrors.push_back(&errors);
    try {
        handler();
    } catch (const Exception& e) {
        errors.push_back(e);
    } catch (...) {
        errors.emplace_back(AnsiString());
    }
    g_pendingErrors.pop_back();
    for (const Exception& e : errors) {
        try {
            ShowError(e);
        } catch (...) {
            // An error box that cannot be shown must not take the game down with it.
        }
    }
}

int RunEntry(const std::function<void()>& body) noexcept {
    try {
        body();
    } catch (const Exception& error) {
        ShowError(error);
    } catch (...) {
        ShowError(Exception(AnsiString()));
    }
    return 0;
}

AnsiString ErrorBoxText(const AnsiString& message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        return message + ".";
    return message;
}
