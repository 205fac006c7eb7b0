/*
 * Draws an image fitted into a widget and names it for screen readers. Setting a picture by name
 * or directly ends in setImage, which drops the cached pixmap. paintEvent rebuilds that cache only
 * when the fitted size differs, so repeated paints skip the smooth scaling.
 */
#include "shell/picturebox.h"

#include <QAccessibleWidget>
#include <QFileInfo>
#include <QPainter>
#include <QPalette>

#include "shell/pictures.h"

namespace tarvel {

namespace {

// A screen reader sees a picture as a picture, named after what it shows.
QAccessibleInterface* pictureAccessibility(const QString& className, QObject* object) {
    if (className == QLatin1String("tarvel::PictureBox") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Graphic);
    // Null leaves the object to Qt's other accessibility factories.
    return nullptr;
}

void installPictureAccessibility() {
    // The static initializer runs once, so many boxes register one factory.
    static const bool installed = [] {
        QAccessible::installFactory(pictureAccessibility);
        return true;
    }();
    (void)installed;
}

} // namespace

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {
    installPictureAccessibility();
}

PictureBox::PictureBox(const QString& name, QWidget* parent) : QWidget(parent) {
    installPictureAccessibility();
    setPictureName(name);
}

void PictureBox::setImage(const QImage& image) {
    image_ = image;
    // Without this, a new image with the same fitted size would pass paintEvent's size check and
    // the old picture would stay.
    scaled_ = QPixmap();
    updateGeometry();
    update();
}

void PictureBox::setPictureName(const QString& name) {
    // "Заяц.jpg" is the picture "Заяц"; "потомки.jpg" is "Потомки".
    QString shown = QFileInfo(name).completeBaseName();
    if (!shown.isEmpty()) shown[0] = shown[0].toUpper();
    setAccessibleName(shown);
    setImage(loadNamedPicture(name));
}

QSize PictureBox::sizeHint() const {
    return image_.isNull() ? QSize(160, 120) : image_.size();
}

void PictureBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (image_.isNull()) {
        painter.setPen(palette().color(QPalette::Mid));
        // The outline is drawn one pixel beyond the rectangle's width and height, hence the -1.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
        return;
    }
    // A 400x300 image in a 200x200 box becomes 200x150, drawn at (0, 25).
    const QSize target = image_.size().scaled(size(), Qt::KeepAspectRatio);
    if (target.isEmpty()) return;
    if (scaled_.size() != target)
        scaled_ = QPixmap::fromImage(
            image_.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    painter.drawPixmap((width() - target.width()) / 2, (height() - target.height()) / 2, scaled_);
}

} // namespace tarvel
