// What the layer itself reaches behind its public classes: the Qt widget of a windowed
// control, the image of a picture, the Qt side of a menu item.
#pragma once

#include "vcl/ExtCtrls.h"
#include "vcl/Menus.h"
#include "vcl/StdCtrls.h"

#include <QImage>
#include <QRect>
#include <QWidget>

#include <memory>

#include <QAction>
#include <QMenu>

namespace vcl::detail {

// The Qt widget of a windowed control; it goes with the control.
struct WidgetRef {
    explicit WidgetRef(QWidget* w) : widget(w) {}
    WidgetRef(const WidgetRef&) = delete;
    WidgetRef& operator=(const WidgetRef&) = delete;
    ~WidgetRef() { delete widget; }
    QWidget* const widget;
};

struct Picture {
    QImage image;
};

// Makes a menu of the layer's: one that draws no check marks (see TMenuItem::AccessibleChecked).
std::unique_ptr<QMenu> MakeMenu();

// The Qt side of a menu item: its action in the parent's menu (none for the root) and, once it
// has children, its own menu.
struct MenuRef {
    QAction* action = nullptr; // owned by the parent's menu
    std::unique_ptr<QMenu> menu;
    QMenu* EnsureMenu() {
        if (!menu) {
            menu = MakeMenu();
            if (action)
                action->setMenu(menu.get());
        }
        return menu.get();
    }
};

inline QRect Bounds(const TControl& control) {
    return QRect(control.Left(), control.Top(), control.Width(), control.Height());
}

struct Access {
    // Gives a windowed control its widget, on the form's client area, as the control stands;
    // the control's font and its colours are the control's to give (TForm::RealizeControls).
    static void Attach(TWinControl& control, QWidget* widget);
    // The widget, made first if the control still waits for it.
    static QWidget* Widget(const TWinControl& control) {
        if (!control.widget_)
            const_cast<TWinControl&>(control).Realize();
        return control.widget_->widget;
    }
    static QWidget* MadeWidget(const TWinControl& control) {
        return control.widget_ ? control.widget_->widget : nullptr;
    }
    static const QImage& Image(const TImage& picture) { return picture.picture_->image; }
    static AnsiString& EditText(TEdit& edit) { return edit.text_; }
    static QAction* Action(const TMenuItem& item) { return item.qt_->action; }
    static QMenu* Menu(const TMenuItem& item) { return item.qt_->menu.get(); }
    static QMenu* Menu(const TPopupMenu& menu) { return Menu(menu.root_); }
    static long Rewrites(const TMenuItem& item) { return item.rewrites_; }
};

} // namespace vcl::detail
