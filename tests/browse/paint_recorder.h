// A paint device that keeps the texts a widget draws instead of pixels: each text with the
// point its baseline starts at and the clip it was drawn under, both in the device's
// coordinates. Render a widget onto it (QWidget::render) to see what its painter did.
#pragma once

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QTextItem>

#include <vector>

namespace tarvel::test {

struct DrawnText {
    QString text;
    QPointF origin; // start of the baseline
    QRectF clip;    // the painter's clip when it was drawn (null: no clip)
    QColor colour;
};

class PaintRecorder : public QPaintDevice {
public:
    explicit PaintRecorder(QSize size) : size_(size), engine_(this) {}
    QPaintEngine* paintEngine() const override { return &engine_; }
    const std::vector<DrawnText>& texts() const { return texts_; }
    void clear() { texts_.clear(); }
    // The first text drawn that equals `text`, or null.
    const DrawnText* find(const QString& text) const {
        for (const auto& t : texts_)
            if (t.text == text) return &t;
        return nullptr;
    }

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth:
            return size_.width();
        case PdmHeight:
            return size_.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return QPaintDevice::metric(m);
        }
    }

private:
    class Engine : public QPaintEngine {
    public:
        explicit Engine(PaintRecorder* device) : QPaintEngine(AllFeatures), device_(device) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawImage(const QRectF&, const QImage&, const QRectF&,
                       Qt::ImageConversionFlags) override {}
        void drawPath(const QPainterPath&) override {}
        void drawRects(const QRectF*, int) override {}
        void drawRects(const QRect*, int) override {}
        void drawLines(const QLineF*, int) override {}
        void drawLines(const QLine*, int) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
        void drawEllipse(const QRectF&) override {}
        void drawPoints(const QPointF*, int) override {}
        void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
        void drawTextItem(const QPointF& p, const QTextItem& item) override {
            QPainter* painter = this->painter();
            const QTransform t = painter->transform();
            DrawnText d;
            d.text = item.text();
            d.origin = t.map(p);
            if (painter->hasClipping()) d.clip = t.mapRect(painter->clipBoundingRect());
            d.colour = painter->pen().color();
            device_->texts_.push_back(d);
        }
        Type type() const override { return User; }

    private:
        PaintRecorder* device_;
    };

    QSize size_;
    mutable Engine engine_;
    std::vector<DrawnText> texts_;
};

} // namespace tarvel::test
