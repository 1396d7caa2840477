#include "vcl/Menus.h"

#include "vcl/Controls.h"
#include "vcl/Dispatch.h"
#include "vcl/detail/Controls.h"

#include <QCoreApplication>

#include <QAction>
#include <QMenu>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

namespace {
// Draws and measures every item as one that cannot be checked, in a menu with no such items:
// a checked state is there for screen readers only, and the menu looks as it did without.
class UncheckedMenuStyle : public QProxyStyle {
public:
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
            const QStyleOptionMenuItem plain = Unchecked(*item);
            QProxyStyle::drawControl(element, &plain, painter, widget);
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
            const QStyleOptionMenuItem plain = Unchecked(*item);
            return QProxyStyle::sizeFromContents(type, &plain, size, widget);
        }
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }

private:
    static QStyleOptionMenuItem Unchecked(QStyleOptionMenuItem item) {
        item.checkType = QStyleOptionMenuItem::NotCheckable;
        item.checked = false;
        item.menuHasCheckableItems = false;
        return item;
    }
};
} // namespace

std::unique_ptr<QMenu> vcl::detail::MakeMenu() {
    // One style for all the menus, made with the first and kept for the application's life.
    static UncheckedMenuStyle* style = [] {
        auto* made = new UncheckedMenuStyle;
        made->setParent(QCoreApplication::instance());
        return made;
    }();
    auto menu = std::make_unique<QMenu>();
    menu->setStyle(style);
    return menu;
}

TMenuItem::TMenuItem(TMenuItem* parent, const AnsiString& name, const AnsiString& caption)
    : TComponent(parent), caption_(caption), qt_(std::make_unique<vcl::detail::MenuRef>()) {
    Name = name;
    if (!parent)
        return;
    qt_->action = parent->qt_->EnsureMenu()->addAction(QString());
    ShowCaption();
    QObject::connect(qt_->action, &QAction::triggered, [this] {
        // Choosing a checkable item would toggle it: the game alone says what is in force.
        if (qt_->action->isCheckable())
            qt_->action->setChecked(accessibleChecked_);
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

void TMenuItem::SetAccessibleChecked(bool checked) {
    if (checked == accessibleChecked_)
        return;
    accessibleChecked_ = checked;
    if (!qt_->action)
        return;
    qt_->action->setCheckable(true);
    qt_->action->setChecked(checked);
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
