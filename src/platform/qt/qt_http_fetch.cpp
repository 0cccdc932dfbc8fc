/*
 * Runs one HTTP GET per call on a shared network manager and answers through done exactly once.
 * URLs that are invalid or not http are refused on the next pass of the event loop. Otherwise
 * readyRead gathers the body under a byte limit, and finished judges the status. A shared flag
 * lets only the first outcome report; the reply is then disconnected, aborted and freed later.
 */
#include "platform/qt/qt_http_fetch.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace ps {
namespace {

class QtHttpFetch : public HttpFetch {
  public:
    void get(const std::string& url, Limits limits, Done done) override {
        const QUrl qurl(QString::fromStdString(url), QUrl::StrictMode);
        if (!qurl.isValid() || qurl.scheme() != QLatin1String("http")) {
            // Deferred by a zero timer, so done never runs inside get itself, just as a network
            // answer would not.
            QTimer::singleShot(0, [done] { done(false, {}); });
            return;
        }
        QNetworkRequest request(qurl);
        request.setTransferTimeout(limits.timeoutMs);
        QNetworkReply* reply = manager_.get(request);
        // Shared by both handlers. Disconnecting before the abort also stops any finished signal
        // the abort raises from reaching done a second time.
        auto finished = std::make_shared<bool>(false);
        auto finish = [reply, done, finished](bool ok, std::string body) {
            if (*finished) return;
            *finished = true;
            reply->disconnect();
            reply->abort();
            reply->deleteLater();
            done(ok, std::move(body));
        };
        auto body = std::make_shared<std::string>();
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, body, limits, finish] {
            const QByteArray chunk = reply->readAll();
            // For example, with maxBytes 1000, 900 bytes held and a 200-byte chunk, 1100 exceeds
            // 1000 and the fetch fails.
            if (body->size() + static_cast<size_t>(chunk.size()) > limits.maxBytes) {
                finish(false, {});  // larger than any picture the station expects
                return;
            }
            body->append(chunk.constData(), static_cast<size_t>(chunk.size()));
        });
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, body, finish] {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // Only status 200 succeeds. A 204 or a 301 gives false with an empty body, even when
            // no network error occurred.
            const bool ok = reply->error() == QNetworkReply::NoError && status == 200;
            finish(ok, ok ? *body : std::string());
        });
    }

  private:
    QNetworkAccessManager manager_;
};

}  // namespace

std::unique_ptr<HttpFetch> MakeQtHttpFetch() {
    return std::make_unique<QtHttpFetch>();
}

}  // namespace ps
