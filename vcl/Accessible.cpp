#include "vcl/Accessible.h"

#include "vcl/Dispatch.h"
#include "vcl/Forms.h"
#include "vcl/detail/Accessible.h"
#include "vcl/detail/Controls.h"
#include "vcl/detail/FormSurface.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

using vcl::detail::AccessibleChange;
using vcl::detail::FormSurface;

namespace {

// The accessible object of each picture that a screen reader has asked for, kept as long as
// the picture lives, so the reader sees one object per picture all along.
std::unordered_map<const TImage*, QAccessible::Id> g_pictures;

std::vector<TImage*> PicturesOf(const TForm& form) {
    std::vector<TImage*> pictures;
    for (TControl* control : form.Controls())
        if (auto* picture = dynamic_cast<TImage*>(control))
            pictures.push_back(picture);
    return pictures;
}

QAccessibleInterface* PictureInterface(TImage* picture);
QAccessibleInterface* NewsInterface(FormSurface* surface);
void Tell(FormSurface* surface);

} // namespace

namespace vcl::detail {

// A picture on its form's surface. All of a form's pictures are children of its surface, the
// hidden ones too, marked invisible, as hidden widgets are: a screen reader then sees a change
// of picture as one object showing and another hiding, never as a list of children that shifts.
class PictureAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    explicit PictureAccessible(TImage* picture) : picture_(picture) {}

    TImage* Picture() const { return picture_; }

    bool isValid() const override { return true; } // deleted together with its picture
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return Surface()->windowHandle(); }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(Surface());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return QString::fromStdString(picture_->AccessibleName());
        if (t == QAccessible::Description)
            return QString::fromStdString(picture_->AccessibleDescription());
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        const QRect& bounds = vcl::detail::Bounds(*picture_);
        return {Surface()->mapToGlobal(bounds.topLeft()), bounds.size()};
    }
    QAccessible::Role role() const override {
        return ReadAsButton() ? QAccessible::Button : QAccessible::Graphic;
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.invisible = !picture_->Visible() || !Surface()->isVisible();
        // A button that takes no press now is read as unavailable.
        state.disabled = ReadAsButton() && !Pressable(picture_);
        state.offscreen = !Surface()->rect().intersects(vcl::detail::Bounds(*picture_));
        // Under the keyboard's highlight, in the window that has the keyboard.
        state.focusable = state.focused =
            picture_ == Surface()->FocusedPicture() && Surface()->isActiveWindow();
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }
    QStringList actionNames() const override {
        if (Pressable(picture_))
            return {pressAction()};
        return {};
    }
    // A picture takes a press as it takes a click: shown, with a click handler, and not while
    // a modal window holds the input of its form.
    static bool Pressable(const TImage* picture) {
        const QWidget* modal = QApplication::activeModalWidget();
        const QWidget* form = picture->Form()->Surface();
        return picture->Visible() && picture->OnClick && (!modal || modal == form);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    void doAction(const QString& name) override {
        if (name != pressAction() || actionNames().isEmpty())
            return;
        // The click runs once the reader has had its answer: what it sets off may open a modal
        // window, whose loop would otherwise hold the answer back.
        const TImage* pressed = picture_;
        QTimer::singleShot(0, Surface(), [pressed] {
            const auto it = g_pictures.find(pressed);
            if (it == g_pictures.end())
                return; // gone in the meantime
            auto* self =
                static_cast<PictureAccessible*>(QAccessible::accessibleInterface(it->second));
            TImage* picture = self->Picture();
            if (Pressable(picture))
                Dispatch([picture] { picture->Click(); });
        });
    }

private:
    FormSurface* Surface() const { return picture_->Form()->Surface(); }
    bool ReadAsButton() const { return picture_->AccessibleRole() == TAccessibleRole::Button; }
    TImage* picture_;
};

// What a form tells a screen reader: a notification, named by the news, listed after the
// pictures once the form has told any. It takes no room on the screen, and shows while it has
// news, for a reader speaks a notification as it shows.
class NewsAccessible : public QAccessibleInterface {
public:
    explicit NewsAccessible(FormSurface* surface) : surface_(surface) {}

    bool isValid() const override { return true; } // deleted together with its form
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return surface_->windowHandle(); }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(surface_);
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? surface_->AccessibleNews : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return {}; }
    QAccessible::Role role() const override { return QAccessible::Notification; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.invisible = surface_->AccessibleNews.isEmpty() || !surface_->isVisible();
        return state;
    }

private:
    FormSurface* surface_;
};

// A form's surface: its widgets as Qt lists them, then its pictures in the order they were
// made. The surface is the form's window, so it reads by the form's caption.
class SurfaceAccessible : public QAccessibleWidget {
public:
    explicit SurfaceAccessible(FormSurface* surface)
        : QAccessibleWidget(surface, QAccessible::Window), surface_(surface) {}

    QAccessible::Role role() const override {
        return surface_->Form()->AccessibleRole() == TAccessibleRole::Dialog ? QAccessible::Dialog
                                                                             : QAccessible::Window;
    }
    int childCount() const override {
        return QAccessibleWidget::childCount() + static_cast<int>(Pictures().size()) +
               (surface_->AccessibleNewsId ? 1 : 0);
    }
    QAccessibleInterface* child(int index) const override {
        const int widgets = QAccessibleWidget::childCount();
        if (index < widgets)
            return QAccessibleWidget::child(index);
        const std::vector<TImage*> pictures = Pictures();
        const auto i = static_cast<std::size_t>(index - widgets);
        if (i < pictures.size())
            return PictureInterface(pictures[i]);
        return i == pictures.size() && surface_->AccessibleNewsId ? NewsInterface(surface_)
                                                                  : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (dynamic_cast<const NewsAccessible*>(child))
            return surface_->AccessibleNewsId ? childCount() - 1 : -1;
        const auto* picture = dynamic_cast<const PictureAccessible*>(child);
        if (!picture)
            return QAccessibleWidget::indexOfChild(child);
        const std::vector<TImage*> pictures = Pictures();
        const auto it = std::find(pictures.begin(), pictures.end(), picture->Picture());
        if (it == pictures.end())
            return -1;
        return QAccessibleWidget::childCount() + static_cast<int>(it - pictures.begin());
    }
    // The picture under the keyboard's highlight holds the focus within the window.
    QAccessibleInterface* focusChild() const override {
        if (TImage* picture = surface_->FocusedPicture())
            return PictureInterface(picture);
        return QAccessibleWidget::focusChild();
    }
    // The widgets sit above the surface, so they come before the pictures under them.
    QAccessibleInterface* childAt(int x, int y) const override {
        for (int i = 0; i < QAccessibleWidget::childCount(); ++i) {
            QAccessibleInterface* widget = QAccessibleWidget::child(i);
            if (widget && !widget->state().invisible && widget->rect().contains(x, y))
                return widget;
        }
        if (TImage* picture = surface_->PictureAt(surface_->mapFromGlobal(QPoint(x, y))))
            return PictureInterface(picture);
        return nullptr;
    }

private:
    std::vector<TImage*> Pictures() const { return PicturesOf(*surface_->Form()); }
    FormSurface* surface_;
};

} // namespace vcl::detail

namespace {

QAccessibleInterface* PictureInterface(TImage* picture) {
    if (const auto it = g_pictures.find(picture); it != g_pictures.end())
        return QAccessible::accessibleInterface(it->second);
    auto* interface = new vcl::detail::PictureAccessible(picture);
    g_pictures.emplace(picture, QAccessible::registerAccessibleInterface(interface));
    return interface;
}

QAccessibleInterface* NewsInterface(FormSurface* surface) {
    if (!surface->AccessibleNewsId)
        surface->AccessibleNewsId =
            QAccessible::registerAccessibleInterface(new vcl::detail::NewsAccessible(surface));
    return QAccessible::accessibleInterface(surface->AccessibleNewsId);
}

QAccessibleInterface* SurfaceFactory(const QString&, QObject* object) {
    if (auto* surface = dynamic_cast<FormSurface*>(object))
        return new vcl::detail::SurfaceAccessible(surface);
    return nullptr;
}

} // namespace

void InstallAccessibility() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(SurfaceFactory);
}

namespace {
std::function<void(QAccessibleEvent&)> g_testListener;
} // namespace

bool vcl::detail::ScreenReaderListening() {
    return g_testListener || QAccessible::isActive();
}

void vcl::detail::Announce(QAccessibleEvent& event) {
    if (g_testListener)
        g_testListener(event);
    QAccessible::updateAccessibility(&event);
}

void vcl::detail::ListenForTests(std::function<void(QAccessibleEvent&)> listener) {
    g_testListener = std::move(listener);
}

void vcl::detail::AccessiblePictureChanged(TImage* picture, AccessibleChange change) {
    if (!ScreenReaderListening())
        return;
    QAccessible::Event type = QAccessible::LocationChanged;
    switch (change) {
    case AccessibleChange::Visibility:
        type = picture->Visible() ? QAccessible::ObjectShow : QAccessible::ObjectHide;
        break;
    case AccessibleChange::Place:
        type = QAccessible::LocationChanged;
        break;
    case AccessibleChange::Name:
        type = QAccessible::NameChanged;
        break;
    case AccessibleChange::Description:
        type = QAccessible::DescriptionChanged;
        break;
    }
    QAccessibleEvent event(PictureInterface(picture), type);
    Announce(event);
}

namespace {
// Told once the handler or tick that changed things is done: a cell whose picture changes
// hides one picture before it shows the next, and a reader need not hear of the moment
// between. The focus first, then the news, which a reader would otherwise break off to say
// where the focus went.
void QueueTelling(FormSurface* surface) {
    if (surface->AccessibleTellingQueued)
        return;
    surface->AccessibleTellingQueued = true;
    QMetaObject::invokeMethod(
        surface, [surface] { Tell(surface); }, Qt::QueuedConnection);
}
} // namespace

void vcl::detail::AccessibleFocusMaybeMoved(FormSurface* surface) {
    surface->AccessibleFocusPending = true;
    QueueTelling(surface);
}

void vcl::detail::TellNews(FormSurface* surface, const QString& news) {
    if (news.isEmpty() || !ScreenReaderListening())
        return;
    surface->AccessibleNews = news;
    surface->AccessibleNewsPending = true;
    QueueTelling(surface);
}

namespace {
void AnnounceFocus(FormSurface* surface) {
    TImage* focused = surface->FocusedPicture();
    if (focused == surface->AccessibleFocus)
        return;
    surface->AccessibleFocus = focused;
    if (!vcl::detail::ScreenReaderListening())
        return;
    // Back to the window itself once no picture holds the focus.
    QAccessibleInterface* holder =
        focused ? PictureInterface(focused) : QAccessible::queryAccessibleInterface(surface);
    QAccessibleEvent event(holder, QAccessible::Focus);
    vcl::detail::Announce(event);
}

void Tell(FormSurface* surface) {
    surface->AccessibleTellingQueued = false;
    if (std::exchange(surface->AccessibleFocusPending, false))
        AnnounceFocus(surface);
    if (std::exchange(surface->AccessibleNewsPending, false) && surface->isVisible()) {
        QAccessibleEvent event(NewsInterface(surface), QAccessible::ObjectShow);
        vcl::detail::Announce(event);
    }
}
} // namespace

void vcl::detail::AccessibleFormGone(FormSurface* surface) {
    if (const QAccessible::Id id = std::exchange(surface->AccessibleNewsId, 0))
        QAccessible::deleteAccessibleInterface(id);
}

void vcl::detail::AccessiblePictureGone(TImage* picture) {
    if (FormSurface* surface = picture->Form()->Surface(); surface->AccessibleFocus == picture)
        surface->AccessibleFocus = nullptr;
    const auto it = g_pictures.find(picture);
    if (it == g_pictures.end())
        return;
    const QAccessible::Id id = it->second;
    g_pictures.erase(it);
    QAccessible::deleteAccessibleInterface(id);
}
