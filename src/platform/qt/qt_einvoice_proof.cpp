#include "platform/qt/qt_einvoice_proof.h"

#include <qrencode.h>

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <memory>
#include <vector>

namespace ps {

namespace {

constexpr int kWidth = 384;
constexpr int kTopMargin = 8;
constexpr int kLineGap = 6;
constexpr int kBarHeight = 50;
// Code39 wants ten narrow bars of white on each side; the bars are one dot narrow.
constexpr int kBarQuiet = 10;
// A QR code wants four modules of white all round it, the other code's white counting too.
constexpr int kQrQuietModules = 4;
// The largest module first: three dots read best on thermal paper, two is the smallest that a
// phone still reads off the paper.
constexpr int kQrModules[] = {3, 2};
constexpr const char* kFontFamily = "AR PL UMing TW";

struct QrFree {
    void operator()(QRcode* q) const { QRcode_free(q); }
};
using Qr = std::unique_ptr<QRcode, QrFree>;

// A QR code of the text, at least of the given version; null when the text fits none.
Qr MakeQr(const std::string& text, int version) {
    return Qr(QRcode_encodeString8bit(text.c_str(), version, QR_ECLEVEL_L));
}

void DrawQr(QPainter& p, const QRcode& qr, int left, int top, int module) {
    for (int y = 0; y < qr.width; ++y)
        for (int x = 0; x < qr.width; ++x)
            if (qr.data[y * qr.width + x] & 1)
                p.fillRect(left + x * module, top + y * module, module, module, Qt::black);
}

// One text line, centred; the font shrinks until the whole text fits the paper's width.
struct TextLine {
    int pixels;
    bool bold;
    std::string text;
};

QFont LineFont(const TextLine& l, const QString& text) {
    QFont f(kFontFamily);
    f.setBold(l.bold);
    for (int px = l.pixels;; --px) {
        f.setPixelSize(px);
        if (px <= 8 || QFontMetrics(f).horizontalAdvance(text) <= kWidth) return f;
    }
}

}  // namespace

std::optional<MonoImage> DrawEInvoiceProof(const EInvoiceProof& proof) {
    const std::vector<TextLine> lines = {
        {34, true, "電子發票證明聯"},
        {34, true, proof.periodText},
        {34, true, proof.number},
        {20, false, proof.dateText},
        {20, false, "隨機碼：" + proof.randomCode + "    總計：" + std::to_string(proof.total)},
        {20, false,
         "賣方：" + proof.seller + (proof.buyer.empty() ? "" : "    買方：" + proof.buyer)},
    };
    const std::vector<bool> bars = Code39Modules(proof.barcode);
    if (static_cast<int>(bars.size()) + 2 * kBarQuiet > kWidth) return std::nullopt;
    // The two QR codes the same size: the right one takes the left one's version.
    const Qr left = MakeQr(proof.leftQr, 0);
    if (!left) return std::nullopt;
    const Qr right = MakeQr(proof.rightQr, left->version);
    if (!right || right->width != left->width) return std::nullopt;
    int module = 0;
    for (int m : kQrModules) {
        if (2 * left->width * m + 3 * kQrQuietModules * m <= kWidth) {
            module = m;
            break;
        }
    }
    if (module == 0) return std::nullopt;

    // Each part starts below what is drawn above it: the texts by their fonts' heights, the bar
    // code below the last text, the QR codes a quiet zone below the bars.
    struct Placed {
        QFont font;
        QString text;
        int top;
    };
    std::vector<Placed> placed;
    int y = kTopMargin;
    for (const TextLine& l : lines) {
        const QString text = QString::fromStdString(l.text);
        const QFont f = LineFont(l, text);
        placed.push_back({f, text, y});
        y += QFontMetrics(f).height() + kLineGap;
    }
    const int barTop = y + kLineGap;
    const int qrTop = barTop + kBarHeight + kQrQuietModules * module;
    const int qrSize = left->width * module;
    const int gap = (kWidth - 2 * qrSize) / 3;
    const int height = qrTop + qrSize + kQrQuietModules * module;

    QImage image(kWidth, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, false);
    p.setPen(Qt::black);
    for (const Placed& l : placed) {
        p.setFont(l.font);
        const QFontMetrics fm(l.font);
        p.drawText((kWidth - fm.horizontalAdvance(l.text)) / 2, l.top + fm.ascent(), l.text);
    }
    // The bar code centred, one dot a module.
    const int barLeft = (kWidth - static_cast<int>(bars.size())) / 2;
    for (size_t i = 0; i < bars.size(); ++i)
        if (bars[i]) p.fillRect(barLeft + static_cast<int>(i), barTop, 1, kBarHeight, Qt::black);
    // The two QR codes side by side, with the same white beside, between and after them.
    DrawQr(p, *left, gap, qrTop, module);
    DrawQr(p, *right, kWidth - gap - qrSize, qrTop, module);
    p.end();

    MonoImage mono;
    mono.width = kWidth;
    mono.height = height;
    mono.rows.assign(static_cast<size_t>(mono.stride() * height), 0);
    for (int row = 0; row < height; ++row) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(row));
        for (int x = 0; x < kWidth; ++x)
            if (qGray(line[x]) < 128)
                mono.rows[static_cast<size_t>(row * mono.stride() + x / 8)] |=
                    static_cast<uint8_t>(0x80 >> (x % 8));
    }
    return mono;
}

}  // namespace ps
