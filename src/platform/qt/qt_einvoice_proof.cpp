#include "platform/qt/qt_einvoice_proof.h"

#include <qrencode.h>

#include <QFont>
#include <QImage>
#include <QPainter>
#include <memory>

namespace ps {

namespace {

constexpr int kWidth = 384;
constexpr int kHeight = 410;
constexpr int kBarHeight = 50;
constexpr int kQrModule = 3;
constexpr int kQrTop = 270;
constexpr const char* kFontFamily = "AR PL UMing TW";

struct QrFree {
    void operator()(QRcode* q) const { QRcode_free(q); }
};

// A QR code at (left, top), one module kQrModule dots, at least of the given version; its version,
// or 0 when the text does not fit one.
int DrawQr(QPainter& p, const std::string& text, int left, int top, int version) {
    std::unique_ptr<QRcode, QrFree> qr(
        QRcode_encodeString8bit(text.c_str(), version, QR_ECLEVEL_L));
    if (!qr) return 0;
    for (int y = 0; y < qr->width; ++y)
        for (int x = 0; x < qr->width; ++x)
            if (qr->data[y * qr->width + x] & 1)
                p.fillRect(left + x * kQrModule, top + y * kQrModule, kQrModule, kQrModule,
                           Qt::black);
    return qr->version;
}

void Line(QPainter& p, int& y, int pixels, bool bold, const std::string& text) {
    QFont f(kFontFamily);
    f.setPixelSize(pixels);
    f.setBold(bold);
    p.setFont(f);
    p.drawText(QRect(0, y, kWidth, pixels + 8), Qt::AlignHCenter | Qt::AlignVCenter,
               QString::fromStdString(text));
    y += pixels + 10;
}

}  // namespace

std::optional<MonoImage> DrawEInvoiceProof(const EInvoiceProof& proof) {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, false);
    p.setPen(Qt::black);
    int y = 8;
    Line(p, y, 34, true, "電子發票證明聯");
    Line(p, y, 34, true, proof.periodText);
    Line(p, y, 34, true, proof.number);
    Line(p, y, 20, false, proof.dateText);
    Line(p, y, 20, false,
         "隨機碼：" + proof.randomCode + "    總計：" + std::to_string(proof.total));
    Line(p, y, 20, false,
         "賣方：" + proof.seller + (proof.buyer.empty() ? "" : "    買方：" + proof.buyer));
    // The bar code centred, one dot a module.
    const std::vector<bool> bars = Code39Modules(proof.barcode);
    const int left = (kWidth - static_cast<int>(bars.size())) / 2;
    for (size_t i = 0; i < bars.size(); ++i)
        if (bars[i]) p.fillRect(left + static_cast<int>(i), y, 1, kBarHeight, Qt::black);
    // The two QR codes side by side, tops aligned, the same size.
    const int version = DrawQr(p, proof.leftQr, 16, kQrTop, 0);
    const bool drawn = version > 0 && DrawQr(p, proof.rightQr, 216, kQrTop, version) > 0;
    p.end();
    if (!drawn) return std::nullopt;

    MonoImage mono;
    mono.width = kWidth;
    mono.height = kHeight;
    mono.rows.assign(static_cast<size_t>(mono.stride() * kHeight), 0);
    for (int row = 0; row < kHeight; ++row) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(row));
        for (int x = 0; x < kWidth; ++x)
            if (qGray(line[x]) < 128)
                mono.rows[static_cast<size_t>(row * mono.stride() + x / 8)] |=
                    static_cast<uint8_t>(0x80 >> (x % 8));
    }
    return mono;
}

}  // namespace ps
