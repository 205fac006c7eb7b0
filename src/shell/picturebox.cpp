#include "shell/picturebox.h"

#include <QPainter>
#include <QPalette>

#include "shell/pictures.h"

namespace tarvel {

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {}

PictureBox::PictureBox(const QString& name, QWidget* parent) : QWidget(parent) {
    setPictureName(name);
}

void PictureBox::setImage(const QImage& image) {
    image_ = image;
    scaled_ = QPixmap();
    updateGeometry();
    update();
}

void PictureBox::setPictureName(const QString& name) {
    setImage(loadNamedPicture(name));
}

QSize PictureBox::sizeHint() const {
    return image_.isNull() ? QSize(160, 120) : image_.size();
}

void PictureBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (image_.isNull()) {
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
        return;
    }
    const QSize target = image_.size().scaled(size(), Qt::KeepAspectRatio);
    if (target.isEmpty()) return;
    if (scaled_.size() != target)
        scaled_ = QPixmap::fromImage(
            image_.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    painter.drawPixmap((width() - target.width()) / 2, (height() - target.height()) / 2, scaled_);
}

} // namespace tarvel
