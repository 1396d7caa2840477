// The pop-up menu and its items. An item with children opens a submenu; an item captioned "-"
// is a separator. Writing an unchanged caption rebuilds nothing.
#pragma once

#include "vcl/Controls.h"

#include <memory>
#include <vector>

class QAction;
class QMenu;

class TMenuItem : public TComponent {
public:
    TMenuItem(TMenuItem* parent, const AnsiString& name, const AnsiString& caption);
    ~TMenuItem() override;

    // Adds a child at the end and returns it; the item becomes a submenu.
    TMenuItem* Add(const AnsiString& name, const AnsiString& caption);

    const AnsiString& Caption() const { return caption_; }
    void SetCaption(const AnsiString& caption);
    bool IsSeparator() const { return caption_ == "-"; }
    int Count() const { return static_cast<int>(items_.size()); }
    TMenuItem* Items(int i) const { return items_[static_cast<std::size_t>(i)].get(); }
    TMenuItem* Parent() const { return parent_; }
    // Runs what choosing the item runs: its OnClick, for a command.
    void Click();
    TNotifyEvent OnClick;

    QAction* Action() const { return action_; }
    QMenu* Menu() const { return menu_.get(); }
    // Times the Qt side was rewritten, for tests of the steady state.
    long Rewrites() const { return rewrites_; }

private:
    QMenu* EnsureMenu();
    void ShowCaption();
    TMenuItem* parent_;
    AnsiString caption_;
    std::vector<std::unique_ptr<TMenuItem>> items_;
    std::unique_ptr<QMenu> menu_; // only for items with children, and the root
    QAction* action_ = nullptr;   // owned by the parent's menu
    long rewrites_ = 0;
};

class TPopupMenu : public TComponent {
public:
    TPopupMenu();
    ~TPopupMenu() override;
    TMenuItem& Items() { return root_; }
    // Opens the menu with its top-left corner at a point of the screen.
    void Popup(int x, int y);
    QMenu* Menu() const { return root_.Menu(); }

private:
    TMenuItem root_;
};
