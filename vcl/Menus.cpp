#include "vcl/Menus.h"

#include "vcl/Forms.h"

#include <QAction>
#include <QMenu>

TMenuItem::TMenuItem(TMenuItem* parent, const AnsiString& name, const AnsiString& caption)
    : parent_(parent), caption_(caption) {
    Name = name;
    if (!parent_)
        return;
    QMenu* into = parent_->EnsureMenu();
    action_ = into->addAction(QString());
    ShowCaption();
    QObject::connect(action_, &QAction::triggered, [this] {
        if (items_.empty() && OnClick)
            Dispatch([this] { OnClick(this); });
    });
}

TMenuItem::~TMenuItem() {
    items_.clear();
    menu_.reset();
}

QMenu* TMenuItem::EnsureMenu() {
    if (!menu_) {
        menu_ = std::make_unique<QMenu>();
        if (action_)
            action_->setMenu(menu_.get());
    }
    return menu_.get();
}

TMenuItem* TMenuItem::Add(const AnsiString& name, const AnsiString& caption) {
    items_.push_back(std::make_unique<TMenuItem>(this, name, caption));
    return items_.back().get();
}

void TMenuItem::ShowCaption() {
    ++rewrites_;
    action_->setSeparator(IsSeparator());
    // A separator shows its line only (a text would be drawn beside it as a heading). Other
    // captions are shown as they stand: "&" is no accelerator mark in this game's menu.
    action_->setText(IsSeparator() ? QString()
                                   : QString::fromStdString(caption_).replace('&', "&&"));
}

void TMenuItem::SetCaption(const AnsiString& caption) {
    if (caption == caption_)
        return;
    caption_ = caption;
    NoteControlChange();
    if (action_)
        ShowCaption();
}

void TMenuItem::Click() {
    if (items_.empty() && OnClick)
        OnClick(this);
}

TPopupMenu::TPopupMenu() : root_(nullptr, "", "") {}
TPopupMenu::~TPopupMenu() = default;

void TPopupMenu::Popup(int x, int y) {
    if (QMenu* menu = root_.Menu())
        menu->popup(QPoint(x, y));
}
