#include "vcl/Menus.h"

#include "vcl/Controls.h"
#include "vcl/Dispatch.h"
#include "vcl/detail/Controls.h"

#include <QAction>
#include <QMenu>

TMenuItem::TMenuItem(TMenuItem* parent, const AnsiString& name, const AnsiString& caption)
    : TComponent(parent), caption_(caption), qt_(std::make_unique<vcl::detail::MenuRef>()) {
    Name = name;
    if (!parent)
        return;
    qt_->action = parent->qt_->EnsureMenu()->addAction(QString());
    ShowCaption();
    QObject::connect(qt_->action, &QAction::triggered, [this] {
        if (items_.empty() && OnClick)
            Dispatch([this] { OnClick(this); });
    });
}

TMenuItem::~TMenuItem() {
    // The children's actions live in this item's menu: they go first.
    DestroyComponents();
}

TMenuItem* TMenuItem::Add(const AnsiString& name, const AnsiString& caption) {
    items_.push_back(new TMenuItem(this, name, caption));
    return items_.back();
}

void TMenuItem::ShowCaption() {
    ++rewrites_;
    qt_->action->setSeparator(IsSeparator());
    // A separator shows its line only (a text would be drawn beside it as a heading). Other
    // captions are shown as they stand: "&" is no accelerator mark in this game's menu.
    qt_->action->setText(IsSeparator() ? QString()
                                       : QString::fromStdString(caption_).replace('&', "&&"));
}

void TMenuItem::SetCaption(const AnsiString& caption) {
    if (caption == caption_)
        return;
    caption_ = caption;
    NoteControlChange();
    if (qt_->action)
        ShowCaption();
}

void TMenuItem::Click() {
    if (items_.empty() && OnClick)
        OnClick(this);
}

TPopupMenu::TPopupMenu(TComponent* owner) : TComponent(owner), root_(nullptr, "", "") {}
TPopupMenu::~TPopupMenu() = default;

void TPopupMenu::Popup(int x, int y) {
    if (QMenu* menu = root_.qt_->menu.get())
        menu->popup(QPoint(x, y));
}
