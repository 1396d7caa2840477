// A bare Qt window of the game window's shape, kept only as a yardstick for the whole-process
// benchmark (bench/whole_process.py): nine hidden 21x21 line edits, nine 50x50 pictures painted
// by one plain widget, a context menu of about fifty items and a 10 ms timer with an empty slot.
// Whatever the game costs beyond this is the game's own.

#include <QApplication>
#include <QContextMenuEvent>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QWidget>

namespace {

constexpr int kCell = 50;
constexpr int kFrame = 3;
constexpr int kFirst = 10;
constexpr int kStep = 60;

// An empty picture: a white square with a navy frame.
QImage emptyPicture() {
    QImage image(kCell, kCell, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(0, 0, kCell, kCell, Qt::white);
    const QColor navy(0, 0, 128);
    p.fillRect(0, 0, kCell, kFrame, navy);
    p.fillRect(0, kCell - kFrame, kCell, kFrame, navy);
    p.fillRect(0, 0, kFrame, kCell, navy);
    p.fillRect(kCell - kFrame, 0, kFrame, kCell, navy);
    return image;
}

// The client surface: paints the background and all nine pictures in one paint event.
class Surface : public QWidget {
public:
    explicit Surface(QWidget* parent) : QWidget(parent), picture_(emptyPicture()) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), palette().window());
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col)
                p.drawImage(kFirst + col * kStep, kFirst + row * kStep, picture_);
    }

private:
    QImage picture_;
};

class Window : public QWidget {
public:
    Window() {
        setWindowTitle(QStringLiteral("reference"));
        setFixedSize(208, 228);
        move(292, 128);

        auto* surface = new Surface(this);
        surface->setGeometry(rect());

        for (int i = 0; i < 9; ++i) {
            auto* edit = new QLineEdit(this);
            edit->setGeometry(kFirst + (i % 3) * kStep, kFirst + (i / 3) * kStep, 21, 21);
            edit->hide();
        }

        buildMenu();

        connect(&timer_, &QTimer::timeout, this, [] {});
        timer_.start(10);
    }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override { menu_.popup(event->globalPos()); }

private:
    // 30 items in the menu itself and four submenus of five: fifty in all.
    void buildMenu() {
        for (int i = 0; i < 30; ++i) {
            QAction* action = menu_.addAction(QStringLiteral("Пункт %1").arg(i + 1));
            if (i % 3 == 0)
                action->setCheckable(true);
            if (i % 5 == 4)
                menu_.addSeparator();
        }
        for (int s = 0; s < 4; ++s) {
            QMenu* sub = menu_.addMenu(QStringLiteral("Подменю %1").arg(s + 1));
            for (int i = 0; i < 5; ++i)
                sub->addAction(QStringLiteral("Вариант %1").arg(i + 1));
        }
    }

    QMenu menu_;
    QTimer timer_;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Window window;
    window.show();
    return app.exec();
}
