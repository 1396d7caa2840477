// The pop-up menu and its items. An item with children opens a submenu; an item captioned "-"
// is a separator. Writing an unchanged caption rebuilds nothing.
#pragma once

#include "vcl/System.h"

#include <memory>
#include <vector>

namespace vcl::detail {
struct Access;
struct MenuRef;
} // namespace vcl::detail

class TMenuItem : public TComponent {
public:
    ~TMenuItem() override;

    // Makes a child at the end, owned by this item, and returns it; the item becomes a submenu.
    TMenuItem* Add(const AnsiString& name, const AnsiString& caption);

    const AnsiString& Caption() const { return caption_; }
    void SetCaption(const AnsiString& caption);
    bool IsSeparator() const { return caption_ == "-"; }
    // A choice in force, as a screen reader reads it ("checked"); the menu draws no mark for
    // it, the game showing its choices in the captions where it shows them at all.
    bool AccessibleChecked() const { return accessibleChecked_; }
    void SetAccessibleChecked(bool checked);
    int Count() const { return static_cast<int>(items_.size()); }
    TMenuItem* Items(int i) const { return items_[static_cast<std::size_t>(i)]; }
    // Runs what choosing the item runs: its OnClick, for a command.
    void Click();
    TNotifyEvent OnClick;

private:
    friend class TPopupMenu;
    friend struct vcl::detail::Access;
    TMenuItem(TMenuItem* parent, const AnsiString& name, const AnsiString& caption);
    void ShowCaption();
    AnsiString caption_;
    std::vector<TMenuItem*> items_;
    std::unique_ptr<vcl::detail::MenuRef> qt_; // the item's action and, with children, its menu
    long rewrites_ = 0;
    bool accessibleChecked_ = false;
};

class TPopupMenu : public TComponent {
public:
    explicit TPopupMenu(TComponent* owner);
    ~TPopupMenu() override;
    TMenuItem& Items() { return root_; }
    // Opens the menu with its top-left corner at a point of the screen.
    void Popup(int x, int y);

private:
    friend struct vcl::detail::Access;
    TMenuItem root_;
};
