#include "vcl/StdCtrls.h"

#include "vcl/Dispatch.h"
#include "vcl/detail/Controls.h"
#include "vcl/detail/Qt.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>

using vcl::detail::Access;
using vcl::detail::ToQColor;

namespace {
template <class W> W* WidgetAs(const TWinControl& control) {
    return static_cast<W*>(Access::Widget(control));
}
} // namespace

namespace {
using vcl::detail::Contrast;

// A disabled text box keeps the style's grey text, so it still looks disabled, darkened until
// it reads 5:1 on the box's ground: text needs 4.5:1, and the smoothed edges of small letters
// come out lighter than their colour. The style's own grey is barely darker than the ground.
void MakeDisabledTextReadable(QWidget* widget) {
    QPalette pal = widget->palette();
    const QColor ground = pal.color(QPalette::Disabled, QPalette::Base);
    QColor text = pal.color(QPalette::Disabled, QPalette::Text);
    while (Contrast(text, ground) < 5.0 && text.value() > 0)
        text = text.darker(110);
    pal.setColor(QPalette::Disabled, QPalette::Text, text);
    widget->setPalette(pal);
}
} // namespace

// ---- TEdit ----------------------------------------------------------------------------------

namespace vcl::detail {

class LineEdit : public QLineEdit {
public:
    explicit LineEdit(TEdit* edit) : edit_(edit) {
        // A right click takes the focus and hands the menu request to the form.
        setContextMenuPolicy(Qt::NoContextMenu);
        // Moves over an enabled cell stay with it; a disabled one passes them to the form.
        setMouseTracking(true);
        setFrame(true);
        // Whoever changes the text, the player typing or a screen reader setting it, the game
        // sees it, so the next write of the game's own text replaces it.
        connect(this, &QLineEdit::textChanged, [this](const QString& t) {
            AnsiString text = t.toStdString();
            if (text == Access::EditText(*edit_))
                return;
            Access::EditText(*edit_) = std::move(text);
            NoteControlChange();
        });
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton)
            pressed_ = true;
        QLineEdit::mousePressEvent(event);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        pressed_ = false;
        QLineEdit::mouseDoubleClickEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        QLineEdit::mouseReleaseEvent(event);
        const bool click = pressed_ && event->button() == Qt::LeftButton &&
                           rect().contains(event->position().toPoint());
        if (event->button() == Qt::LeftButton)
            pressed_ = false;
        if (click && edit_->OnClick)
            Dispatch([this] { edit_->OnClick(edit_); });
    }

private:
    TEdit* edit_;
    bool pressed_ = false;
};

} // namespace vcl::detail

TEdit::TEdit(TForm* owner) : TWinControl(owner) {}

void TEdit::MakeWidget() {
    auto* edit = new vcl::detail::LineEdit(this);
    edit->setText(QString::fromStdString(text_));
    Access::Attach(*this, edit);
    MakeDisabledTextReadable(edit);
}

void TEdit::SetText(const AnsiString& text) {
    if (text == text_)
        return;
    text_ = text;
    NoteControlChange();
    if (auto* edit = static_cast<QLineEdit*>(Access::MadeWidget(*this)))
        edit->setText(QString::fromStdString(text));
}

// ---- TLabel ---------------------------------------------------------------------------------

namespace vcl::detail {

// A label that takes the size of its caption when it is first shown, not while its window is
// still hidden: measuring text loads the font, and a window that is never shown need not.
class Label : public QLabel {
public:
    explicit Label(TLabel* owner) : owner_(owner) {}
    bool FitPending = false;

protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::Show && FitPending)
            owner_->Fit();
        return QLabel::event(event);
    }

private:
    TLabel* owner_;
};

} // namespace vcl::detail

TLabel::TLabel(TForm* owner) : TWinControl(owner) {
    auto* label = new vcl::detail::Label(this);
    label->setTextFormat(Qt::PlainText);
    label->setAutoFillBackground(false);
    Access::Attach(*this, label);
}

void TLabel::SetCaption(const AnsiString& caption) {
    if (caption == caption_)
        return;
    caption_ = caption;
    WidgetAs<QLabel>(*this)->setText(QString::fromStdString(caption));
    Fit();
}

void TLabel::SetColor(TColor color) {
    QPalette pal = WidgetAs<QWidget>(*this)->palette();
    pal.setColor(QPalette::Window, ToQColor(color));
    WidgetAs<QWidget>(*this)->setPalette(pal);
    WidgetAs<QWidget>(*this)->setAutoFillBackground(true);
}

void TLabel::SetFocusControl(TWinControl* control) {
    focusControl_ = control;
    ControlsRealized();
}

// Tied once the other control has its widget, which may wait to be made (a text box's).
void TLabel::ControlsRealized() {
    QWidget* buddy = focusControl_ ? Access::MadeWidget(*focusControl_) : nullptr;
    auto* label = WidgetAs<QLabel>(*this);
    if (label->buddy() != buddy)
        label->setBuddy(buddy);
}

void TLabel::Fit() {
    auto* label = WidgetAs<vcl::detail::Label>(*this);
    if (!label->isVisible()) {
        label->FitPending = true;
        return;
    }
    label->FitPending = false;
    const QSize hint = label->sizeHint();
    SetBounds(Left(), Top(), hint.width(), hint.height());
}

// ---- TButton --------------------------------------------------------------------------------

namespace vcl::detail {

// A push button that Enter presses while it has the focus, as Space does.
class PushButton : public QPushButton {
protected:
    void keyPressEvent(QKeyEvent* event) override {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            click();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

} // namespace vcl::detail

TButton::TButton(TForm* owner) : TWinControl(owner) {
    auto* button = new vcl::detail::PushButton;
    button->setAutoDefault(false);
    button->setDefault(false);
    QObject::connect(button, &QPushButton::clicked, [this] {
        if (OnClick)
            Dispatch([this] { OnClick(this); });
    });
    Access::Attach(*this, button);
}

void TButton::SetCaption(const AnsiString& caption) {
    if (caption == caption_)
        return;
    caption_ = caption;
    WidgetAs<QPushButton>(*this)->setText(QString::fromStdString(caption));
}

// ---- TMemo ----------------------------------------------------------------------------------

TMemo::TMemo(TForm* owner) : TWinControl(owner) {}

namespace {
AnsiString JoinLines(const std::vector<AnsiString>& lines) {
    AnsiString text;
    for (std::size_t i = 0; i < lines.size(); ++i)
        text += (i ? "\n" : "") + lines[i];
    return text;
}
} // namespace

void TMemo::MakeWidget() {
    auto* editor = new QPlainTextEdit;
    editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    editor->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab moves on to the next control, as the class library's memo does unless told to want
    // tabs.
    editor->setTabChangesFocus(true);
    // The caret at the top, where the text is read from.
    editor->setPlainText(QString::fromStdString(JoinLines(lines_)));
    lines_.clear();
    Access::Attach(*this, editor);
}

AnsiString TMemo::Text() const {
    if (!HasWidget())
        return JoinLines(lines_);
    return WidgetAs<QPlainTextEdit>(*this)->toPlainText().toStdString();
}

void TMemo::SetText(const AnsiString& text) {
    if (!HasWidget()) {
        lines_.clear();
        if (text.empty())
            return;
        std::size_t from = 0;
        for (std::size_t nl; (nl = text.find('\n', from)) != AnsiString::npos; from = nl + 1)
            lines_.push_back(text.substr(from, nl - from));
        lines_.push_back(text.substr(from));
        return;
    }
    WidgetAs<QPlainTextEdit>(*this)->setPlainText(QString::fromStdString(text));
}

void TMemo::AddLine(const AnsiString& line) {
    if (!HasWidget()) {
        lines_.push_back(line);
        return;
    }
    // Written at the end through a cursor of its own, so the view stays where it was and a text
    // filled from the top is read from the top. The caret stays where it was too: it would
    // otherwise ride along at the end, and the first key would scroll the view down there.
    QTextDocument* doc = WidgetAs<QPlainTextEdit>(*this)->document();
    const int caret = WidgetAs<QPlainTextEdit>(*this)->textCursor().position();
    QTextCursor end(doc);
    end.movePosition(QTextCursor::End);
    if (!doc->isEmpty())
        end.insertBlock();
    end.insertText(QString::fromStdString(line));
    if (WidgetAs<QPlainTextEdit>(*this)->textCursor().position() != caret) {
        QTextCursor back = WidgetAs<QPlainTextEdit>(*this)->textCursor();
        back.setPosition(caret);
        WidgetAs<QPlainTextEdit>(*this)->setTextCursor(back);
    }
}

std::vector<AnsiString> TMemo::Lines() const {
    if (!HasWidget())
        return lines_;
    std::vector<AnsiString> lines;
    const QTextDocument* doc = WidgetAs<QPlainTextEdit>(*this)->document();
    if (doc->isEmpty())
        return lines;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        lines.push_back(b.text().toStdString());
    return lines;
}
