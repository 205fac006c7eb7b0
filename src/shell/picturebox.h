// A picture on a window: the image scaled to the box keeping its proportions, centred; the
// box shows an empty frame when the picture is missing or could not be decoded.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QWidget>

namespace tarvel {

class PictureBox : public QWidget {
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent = nullptr);
    // Loads the shipped picture `name` (loadNamedPicture).
    explicit PictureBox(const QString& name, QWidget* parent = nullptr);

    void setImage(const QImage& image);
    void setPictureName(const QString& name);
    const QImage& image() const { return image_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
    QPixmap scaled_; // image_ scaled for the current size, made on first paint after a change
};

} // namespace tarvel
