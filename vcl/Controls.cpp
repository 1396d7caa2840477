#include "vcl/Controls.h"

#include "vcl/Accessible.h"
#include "vcl/FormWidget.h"
#include "vcl/Forms.h"

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>

namespace {
long g_controlChanges = 0;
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
        connect(this, &QLineEdit::textEdited, [this](const QString& t) {
            edit_->text_ = t.toStdString();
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

TButton::TButton(TForm* owner) : TWinControl(owner) {
    auto* button = new QPushButton;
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
    editor->setTabChangesFocus(false);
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
    // filled from the top is read from the top.
    QTextDocument* doc = Editor()->document();
    QTextCursor end(doc);
    end.movePosition(QTextCursor::End);
    if (!doc->isEmpty())
        end.insertBlock();
    end.insertText(QString::fromStdString(line));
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
