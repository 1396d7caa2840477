#include "vcl/Controls.h"

#include "vcl/Accessible.h"
#include "vcl/FormWidget.h"
#include "vcl/Forms.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>

#include <algorithm>
#include <cmath>

namespace {
long g_controlChanges = 0;

// Contrast of two colours as the web's accessibility guidelines reckon it, 1 to 21.
double Contrast(const QColor& a, const QColor& b) {
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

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

long ControlChanges() {
    return g_controlChanges;
}
void NoteControlChange() {
    ++g_controlChanges;
}

// ---- TControl -------------------------------------------------------------------------------

TControl::TControl(TForm* owner) : owner_(owner) {
    owner_->RegisterControl(this);
}
TControl::~TControl() {
    owner_->UnregisterControl(this);
}

void TControl::SetBounds(int left, int top, int width, int height) {
    const QRect r(left, top, width, height);
    if (r == rect_)
        return;
    const QRect before = rect_;
    rect_ = r;
    NoteControlChange();
    BoundsChanged(before);
}

void TControl::SetVisible(bool v) {
    if (v == visible_)
        return;
    visible_ = v;
    NoteControlChange();
    VisibleChanged();
}

void TControl::SetEnabled(bool v) {
    if (v == enabled_)
        return;
    enabled_ = v;
    NoteControlChange();
    EnabledChanged();
}

void TControl::Click() {
    if (OnClick)
        OnClick(this);
}

void TControl::SetAccessibleName(const AnsiString& name) {
    if (name == accessibleName_)
        return;
    accessibleName_ = name;
    AccessibleNameChanged();
}

void TControl::SetAccessibleDescription(const AnsiString& description) {
    if (description == accessibleDescription_)
        return;
    accessibleDescription_ = description;
    AccessibleDescriptionChanged();
}

// ---- TWinControl ----------------------------------------------------------------------------

TWinControl::~TWinControl() {
    delete widget_;
}

void TWinControl::Attach(QWidget* widget) {
    widget_ = widget;
    widget_->setParent(owner_->Widget());
    widget_->setGeometry(rect_);
    widget_->setVisible(visible_);
    widget_->setEnabled(enabled_);
}

void TWinControl::BoundsChanged(const QRect&) {
    widget_->setGeometry(rect_);
}
// A control that is hidden or disabled gives the focus back to its window, which then takes
// the keys itself; Qt would pass it on to the next control, or leave it on a hidden one.
void TWinControl::VisibleChanged() {
    if (!visible_)
        GiveUpFocus();
    widget_->setVisible(visible_);
}
void TWinControl::EnabledChanged() {
    if (!enabled_)
        GiveUpFocus();
    widget_->setEnabled(enabled_);
}
void TWinControl::GiveUpFocus() {
    QWidget* focus = widget_->window()->focusWidget();
    if (focus && (focus == widget_ || widget_->isAncestorOf(focus)))
        focus->clearFocus();
}
void TWinControl::AccessibleNameChanged() {
    widget_->setAccessibleName(QString::fromStdString(accessibleName_));
}
void TWinControl::AccessibleDescriptionChanged() {
    widget_->setAccessibleDescription(QString::fromStdString(accessibleDescription_));
}

void TWinControl::SetFont(const TFont& font) {
    font_ = font;
    widget_->setFont(ToQFont(font));
    QPalette pal = widget_->palette();
    pal.setColor(QPalette::WindowText, ToQColor(font.Color));
    pal.setColor(QPalette::Text, ToQColor(font.Color));
    widget_->setPalette(pal);
}

void TWinControl::SetFocus() {
    widget_->setFocus(Qt::OtherFocusReason);
}
bool TWinControl::Focused() const {
    return widget_->hasFocus();
}

// ---- TEdit ----------------------------------------------------------------------------------

class KLineEdit : public QLineEdit {
public:
    explicit KLineEdit(TEdit* edit) : edit_(edit) {
        // A right click takes the focus and hands the menu request to the form.
        setContextMenuPolicy(Qt::NoContextMenu);
        // Moves over an enabled cell stay with it; a disabled one passes them to the form.
        setMouseTracking(true);
        setFrame(true);
        // Whoever changes the text, the player typing or a screen reader setting it, the game
        // sees it, so the next write of the game's own text replaces it.
        connect(this, &QLineEdit::textChanged, [this](const QString& t) {
            AnsiString text = t.toStdString();
            if (text == edit_->text_)
                return;
            edit_->text_ = std::move(text);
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

TEdit::TEdit(TForm* owner) : TWinControl(owner) {
    Attach(new KLineEdit(this));
    MakeDisabledTextReadable(widget_);
}

QLineEdit* TEdit::LineEdit() const {
    return static_cast<QLineEdit*>(widget_);
}

void TEdit::SetText(const AnsiString& text) {
    if (text == text_)
        return;
    text_ = text;
    NoteControlChange();
    LineEdit()->setText(QString::fromStdString(text));
}

// ---- TLabel ---------------------------------------------------------------------------------

TLabel::TLabel(TForm* owner) : TWinControl(owner) {
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setAutoFillBackground(false);
    Attach(label);
}

QLabel* TLabel::Label() const {
    return static_cast<QLabel*>(widget_);
}

void TLabel::SetCaption(const AnsiString& caption) {
    if (caption == caption_)
        return;
    caption_ = caption;
    Label()->setText(QString::fromStdString(caption));
    Fit();
}

void TLabel::SetColor(TColor color) {
    QPalette pal = widget_->palette();
    pal.setColor(QPalette::Window, ToQColor(color));
    widget_->setPalette(pal);
    widget_->setAutoFillBackground(true);
}

void TLabel::Fit() {
    if (!AutoSize)
        return;
    const QSize hint = Label()->sizeHint();
    SetBounds(Left(), Top(), hint.width(), hint.height());
}

// ---- TButton --------------------------------------------------------------------------------

// A push button that Enter presses while it has the focus, as Space does.
class KPushButton : public QPushButton {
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

TButton::TButton(TForm* owner) : TWinControl(owner) {
    auto* button = new KPushButton;
    button->setAutoDefault(false);
    button->setDefault(false);
    QObject::connect(button, &QPushButton::clicked, [this] {
        if (OnClick)
            Dispatch([this] { OnClick(this); });
    });
    Attach(button);
}

QPushButton* TButton::Button() const {
    return static_cast<QPushButton*>(widget_);
}

void TButton::SetCaption(const AnsiString& caption) {
    if (caption == caption_)
        return;
    caption_ = caption;
    Button()->setText(QString::fromStdString(caption));
}

// ---- TMemo ----------------------------------------------------------------------------------

TMemo::TMemo(TForm* owner) : TWinControl(owner) {
    auto* editor = new QPlainTextEdit;
    editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    editor->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab moves on to the next control, as the class library's memo does unless told to want
    // tabs.
    editor->setTabChangesFocus(true);
    Attach(editor);
}

QPlainTextEdit* TMemo::Editor() const {
    return static_cast<QPlainTextEdit*>(widget_);
}

AnsiString TMemo::Text() const {
    return Editor()->toPlainText().toStdString();
}

void TMemo::SetText(const AnsiString& text) {
    Editor()->setPlainText(QString::fromStdString(text));
}

void TMemo::AddLine(const AnsiString& line) {
    // Written at the end through a cursor of its own, so the view stays where it was and a text
    // filled from the top is read from the top. The caret stays where it was too: it would
    // otherwise ride along at the end, and the first key would scroll the view down there.
    QTextDocument* doc = Editor()->document();
    const int caret = Editor()->textCursor().position();
    QTextCursor end(doc);
    end.movePosition(QTextCursor::End);
    if (!doc->isEmpty())
        end.insertBlock();
    end.insertText(QString::fromStdString(line));
    if (Editor()->textCursor().position() != caret) {
        QTextCursor back = Editor()->textCursor();
        back.setPosition(caret);
        Editor()->setTextCursor(back);
    }
}

std::vector<AnsiString> TMemo::Lines() const {
    std::vector<AnsiString> lines;
    const QTextDocument* doc = Editor()->document();
    if (doc->isEmpty())
        return lines;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        lines.push_back(b.text().toStdString());
    return lines;
}

// ---- TImage ---------------------------------------------------------------------------------

TImage::TImage(TForm* owner) : TControl(owner) {
    visible_ = false;
}

TImage::~TImage() {
    AccessiblePictureGone(this);
}

void TImage::LoadPicture(const QString& resource) {
    picture_ = QImage(resource).convertToFormat(QImage::Format_RGB32);
    if (visible_)
        owner_->Surface()->RedrawRect(rect_);
}

void TImage::BoundsChanged(const QRect& before) {
    if (visible_)
        owner_->Surface()->RedrawRect(before.united(rect_));
    AccessiblePictureChanged(this, AccessibleChange::Place);
}

void TImage::VisibleChanged() {
    owner_->Surface()->RedrawRect(rect_);
    AccessiblePictureChanged(this, AccessibleChange::Visibility);
}

void TImage::AccessibleNameChanged() {
    AccessiblePictureChanged(this, AccessibleChange::Name);
}
void TImage::AccessibleDescriptionChanged() {
    AccessiblePictureChanged(this, AccessibleChange::Description);
}
